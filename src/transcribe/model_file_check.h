#pragma once
// A structural check of a speech-model file before the engine reads it.
//
// The engine's loader trusts the file: a model cut short inside its last tensor loads "fine" with
// part of that tensor missing, and absurd extents in a damaged or hostile file make it allocate
// gigabytes or write past its own arrays. This walks the legacy GGML Whisper layout (magic,
// hyper-parameters, mel filters, vocabulary, then tensor headers) seeking over the data, and
// checks every count and extent against the file's size. It reads only headers. Any thread.

#include "base/result.h"

#include <optional>
#include <string>

namespace quillory {

// The deepest models the engine can prepare a decoding state for. It builds each layer's
// operations into one graph of a fixed size and aborts the process when they do not fit (far
// beyond the 32 layers of the largest published models). Found by experiment with generated
// models; the engine tests keep them honest against an updated engine.
inline constexpr int kMaxEncoderLayers = 85;
inline constexpr int kMaxDecoderLayers = 54;

enum class ModelFileFault {
    Damaged,       // not laid out like a model, or its data is not all there
    BeyondEngine,  // a well-formed model the engine cannot run (it would abort the process)
};

struct ModelFileProblem {
    ModelFileFault fault;
    std::string reason;  // e.g. "tensor 'decoder.ln.bias' runs past the end of the file"
};

// What is wrong with the file at `path`; nothing when it is laid out like a model, holds all of
// its data and stays within what the engine can run.
std::optional<ModelFileProblem> find_model_file_problem(const std::string& path);

// The same as a Result: the error is the problem's reason.
Result<void> check_model_file(const std::string& path);

}  // namespace quillory
