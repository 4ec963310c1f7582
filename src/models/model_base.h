#pragma once
// The model repository base: the folder address below which the model files are fetched, as
// "<base>ggml-<name>.bin". The build names the public repository (QUILLORY_DEFAULT_MODEL_BASE);
// QUILLORY_MODEL_BASE in the environment points a run elsewhere (tests, offline mirrors,
// air-gapped sites).
//
// resolve_model_base() reads QUILLORY_MODEL_BASE afresh at every call (nothing cached):
//   - unset or not valid UTF-8: the default, silently (an empty value is rejected);
//   - accepted: the value, with a "/" appended when it does not end in one;
//   - rejected: one line on the log's standard error, then the default.
// A value is accepted when it reads as an https address (any host), or as an http address whose
// host is exactly "localhost" or "127.0.0.1", read as the API base is read (services/api_base.h):
// so both URL readings must agree on scheme and host, and user information is never printed.
// Any thread; never fails.

#include "base/log.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// The build's base; ends in "/".
std::string_view default_model_base();

// The decision for one value: the base to use (ending in "/") when accepted, nothing when not.
std::optional<std::string> accepted_model_base(std::string_view value);

// "[Quillory] ignoring QUILLORY_MODEL_BASE=\"...\" (only https:// or http://localhost allowed);
// using default", without the newline; the value quoted and escaped, user information hidden.
std::string rejected_model_base_line(std::string_view value);

// A rejected value is one line on `log`'s standard error.
std::string resolve_model_base(Log& log = process_log());

}  // namespace quillory
