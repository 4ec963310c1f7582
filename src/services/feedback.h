#pragma once
// Feedback: the two commands behind the settings page's feedback form. `feedback_metadata` tells
// the form what is sent along with the text; `submit_feedback_task` checks the text, posts it with
// a few facts about the installation to "/feedback" below the API base and words every outcome
// as one sentence for the user. One attempt per call: nothing is stored, queued or retried.
//
// Characters are Unicode scalar values throughout. Diagnostic lines go to the diagnostic log:
// one "[feedback] POST …" per request sent, one "[feedback] ← …" per transport or status error.

#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "base/task_runtime.h"
#include "services/http_agent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

inline constexpr std::size_t kFeedbackMaxChars = 4000;
inline constexpr std::size_t kFeedbackLocaleChars = 32;
inline constexpr std::size_t kFeedbackLogBodyChars = 500;
inline constexpr std::size_t kMachineIdShownChars = 8;
inline constexpr std::uint64_t kFeedbackDeadlineSeconds = 20;

struct FeedbackMetadata {
    std::string version;
    std::string os;
    std::string machine_id_prefix;  // first 8 characters and "…", or "unknown"
};

// From the configuration's machine identifier (copied under the state lock by the caller).
FeedbackMetadata feedback_metadata(const std::optional<std::string>& machine_id);
// {"version", "os", "machine_id_prefix"} in this order.
Json to_json(const FeedbackMetadata& metadata);

// The name of the running system as the feedback reports it ("Linux").
std::string feedback_os_name();

// The first `count` characters of `text` (all of it when shorter), cut between characters.
std::string truncate_chars(std::string_view text, std::size_t count);
// The number of Unicode scalar values in UTF-8 `text`.
std::size_t count_chars(std::string_view text);

// The wording of a wait: "89 seconds", "2 minutes", "1 hours", "3 days" (always plural).
std::string retry_after_text(std::uint64_t seconds);
// A "Retry-After" value read as seconds: an unsigned decimal that fits in 64 bits, optionally
// after one "+"; anything else (an HTTP date included) is nothing.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// What submit_feedback_task reaches besides its arguments. Empty members take the program's own:
// the blocking pool of `runtime` is required; the agent defaults to shared_http_agent(), the API
// base to resolve_api_base(). The request and its answer are written to the diagnostic log.
struct FeedbackServices {
    TaskRuntime* runtime = nullptr;
    std::shared_ptr<HttpAgent> agent;
    std::function<std::string()> api_base;
    Log* log = &process_log();
    std::uint64_t deadline_seconds = kFeedbackDeadlineSeconds;
};

// Reads Config.machine_id under the state lock and releases it; an error is the state lookup's
// own text. Called once, after the text passed its checks.
using MachineIdReader = std::function<Result<std::optional<std::string>>()>;

// The body of `submit_feedback`, on a task-runtime worker: success when the service accepted
// the message, else the sentence for the user. The request runs on the blocking pool; the state
// lock is held only inside `read_machine_id`.
Result<void> submit_feedback_task(std::string_view body, std::string_view locale, const MachineIdReader& read_machine_id,
                                  const FeedbackServices& services);

}  // namespace quillory
