#pragma once
// Where model files come from and what they must be. The default repository is trusted only for
// the published models: every catalogue model fetched from it must have the SHA-1 the speech
// engine's own source publishes for it (engine/node_modules/nodejs-whisper/cpp/whisper.cpp/
// models/README.md, column "SHA"). A mirror named with QUILLORY_MODEL_BASE is the user's own
// choice of source and may serve its own conversions: there a different checksum is only noted
// in the diagnostic log. Nothing in the environment turns the pins off for the default repository.
//
// Any thread; resolve_model_source reads the environment afresh at every call.

#include "base/log.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

enum class ModelChecksumRule {
    Enforced,  // a differing checksum refuses the file (the default repository)
    Noted,     // a differing checksum is logged and the file kept (a mirror)
};

struct ModelSource {
    std::string base;  // ends in "/"
    ModelChecksumRule checksums = ModelChecksumRule::Enforced;
    // Catalogue name -> SHA-1 as 40 lowercase hexadecimal digits.
    std::map<std::string, std::string, std::less<>> pins;

    // The pin of `name`, if it has one.
    std::optional<std::string_view> pin(std::string_view name) const;
};

// The published SHA-1 of every catalogue model.
const std::map<std::string, std::string, std::less<>>& published_model_sha1();

// The default repository with the published pins, or the accepted QUILLORY_MODEL_BASE as a mirror
// (with the same pins, only noted) when it names another host than the default repository. A rejected value is reported on `log`
// as resolve_model_base does.
ModelSource resolve_model_source(Log& log);

// The largest file accepted for a catalogue model: its catalogue size in MiB plus an eighth, so
// the published files fit with room to spare while an endless answer is stopped early.
std::uint64_t model_size_bound(std::string_view name);

}  // namespace quillory
