#pragma once
// A structural check of a speech-model file before the engine reads it.
//
// The engine's loader trusts the file: a model cut short inside its last tensor loads "fine" with
// part of that tensor missing, and absurd extents in a damaged or hostile file make it allocate
// gigabytes or write past its own arrays. This walks the legacy GGML Whisper layout (magic,
// hyper-parameters, mel filters, vocabulary, then tensor headers) seeking over the data, and
// checks every count and extent against the file's size. It reads only headers. Any thread.

#include "base/result.h"

#include <string>

namespace quillory {

// Succeeds when the file is laid out like a model and holds all of its data; otherwise the error
// says what is wrong, e.g. "tensor 'decoder.ln.bias' runs past the end of the file".
Result<void> check_model_file(const std::string& path);

}  // namespace quillory
