/*
 * Checks a feedback message, posts it and words the outcome for the user, and also supplies the
 * metadata the form shows. submit_feedback_task validates the trimmed text, reads the machine
 * identifier, builds a JSON body, runs the POST as a blocking-pool job and waits for it. It then
 * maps each HttpOutcome alternative to success or to one sentence, and status_message picks the
 * sentence for status errors. The character helpers count and cut UTF-8 by lead bytes, and
 * retry_after_seconds with retry_after_text turn a Retry-After header into a rounded wait.
 */
#include "services/feedback.h"

#include "base/text/ascii.h"
#include "base/text/white_space.h"
#include "services/agent_url.h"
#include "services/api_base.h"
#include "services/http_workers.h"

#include <sys/utsname.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quillory {

namespace {

// The same version text appears in the metadata, in the request body and in the POST log line.
constexpr std::string_view kVersion = QUILLORY_VERSION;

// A byte of the form 10xxxxxx continues a UTF-8 sequence and every other byte starts a character;
// count_chars and truncate_chars count characters this way.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Trimmed, and nothing when it holds a character other than tab and printable ASCII.
std::optional<std::string> usable_header_value(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view text = trim_ascii(*value);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // A control byte or any byte from 0x7f up rejects the whole value, so status_message falls
        // back to "Try again later". A value that is empty after trimming passes as an empty
        // string, which retry_after_seconds also rejects.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return std::nullopt;
    }
    return std::string(text);
}

std::string status_message(std::uint16_t status, const std::optional<std::string>& retry_after,
                           const std::string& body_text) {
    if (status == 429) {
        std::optional<std::uint64_t> seconds = retry_after ? retry_after_seconds(*retry_after) : std::nullopt;
        // Zero is treated like an unreadable value, so "Retry-After: 0" gives the "later" wording
        // rather than "about 0 seconds".
        if (seconds && *seconds > 0) {
            return "You've sent a lot of feedback recently. Try again in about " + retry_after_text(*seconds) + ".";
        }
        return "You've sent a lot of feedback recently. Try again later.";
    }
    // Parsing without exceptions gives a discarded value for malformed or empty text, so is_object
    // fails and the plain status sentence is used; a 500 with {"error":"busy"} gives "Couldn't
    // send feedback (500): busy".
    const auto parsed = nlohmann::json::parse(body_text, nullptr, false);
    if (parsed.is_object()) {
        auto error = parsed.find("error");
        if (error != parsed.end() && error->is_string()) {
            return "Couldn't send feedback (" + std::to_string(status) + "): " + error->get<std::string>();
        }
    }
    return "Couldn't send feedback (" + std::to_string(status) + ").";
}

}  // namespace

std::string feedback_os_name() {
    utsname system{};
    // A failed call or an empty system name falls back to the fixed "Linux".
    if (::uname(&system) == 0 && system.sysname[0] != '\0') return system.sysname;
    return "Linux";
}

FeedbackMetadata feedback_metadata(const std::optional<std::string>& machine_id) {
    FeedbackMetadata metadata;
    metadata.version = std::string(kVersion);
    metadata.os = feedback_os_name();
    // Missing and empty identifiers both show "unknown". Otherwise at most kMachineIdShownChars
    // characters are kept and a fixed suffix is added, so a shorter identifier is shown whole plus
    // the suffix.
    if (!machine_id || machine_id->empty()) {
        metadata.machine_id_prefix = "unknown";
    } else {
        metadata.machine_id_prefix = truncate_chars(*machine_id, kMachineIdShownChars) + "\xE2\x80\xA6";
    }
    return metadata;
}

Json to_json(const FeedbackMetadata& metadata) {
    Json out = Json::object();
    out["version"] = metadata.version;
    out["os"] = metadata.os;
    out["machine_id_prefix"] = metadata.machine_id_prefix;
    return out;
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    // Bytes are not validated: a stray continuation byte counts as nothing, and the lead byte of
    // an unfinished sequence counts as one.
    for (char c : text) count += is_continuation_byte(c) ? 0 : 1;
    return count;
}

std::string truncate_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(text[i])) continue;
        // This cuts at the lead byte of character count+1, so a multi-byte character is never
        // split. With count 0 the lead byte at index 0 gives an empty string, and "héllo" with
        // count 2 gives "hé".
        if (seen == count) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::string retry_after_text(std::uint64_t seconds) {
    // Each range rounds to the nearest unit: 90 gives (90+30)/60 = 2 minutes, 3599 gives 60
    // minutes, 3600 gives 1 hours and 86399 gives 24 hours, while 129600 gives 1 +
    // (43200+43200)/86400 = 2 days.
    if (seconds < 90) return std::to_string(seconds) + " seconds";
    if (seconds < 3600) return std::to_string((seconds + 30) / 60) + " minutes";
    if (seconds < 86400) return std::to_string((seconds + 1800) / 3600) + " hours";
    // (s + 43200) cannot overflow in a way that matters: s is at most 2^64 - 1, so divide first.
    return std::to_string(seconds / 86400 + (seconds % 86400 + 43200) / 86400) + " days";
}

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    // Only one leading '+' is dropped, so "+120" gives 120, while "", "+", "-5", "1.5" and "++1"
    // give nothing.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // The check runs before multiplying, so 2^64 - 1 is still accepted, while any larger value
        // returns nothing instead of wrapping.
        if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

Result<void> submit_feedback_task(std::string_view body, std::string_view locale, const MachineIdReader& read_machine_id,
                                  const FeedbackServices& services) {
    const std::string_view trimmed = trim_white_space(body);
    // The checks run on the trimmed text and come before the machine identifier is read, so a
    // rejected message never calls the reader. The limit counts characters, not bytes.
    if (trimmed.empty()) return Error{"Please write something before sending."};
    const std::size_t body_chars = count_chars(trimmed);
    if (body_chars > kFeedbackMaxChars) return Error{"Message is too long (4000 characters max)."};

    // TRY passes the reader's own error back unchanged; a successful read that finds no identifier
    // gets its own message.
    auto machine_id = TRY(read_machine_id());
    if (!machine_id) return Error{"machine_id missing \xE2\x80\x94 restart the app"};

    const std::string locale_kept = truncate_chars(locale, kFeedbackLocaleChars);
    // When services.api_base is set, it replaces resolve_api_base.
    const std::string url = (services.api_base ? services.api_base() : resolve_api_base()) + "/feedback";

    // A map: the keys go out in alphabetical order.
    nlohmann::json request = nlohmann::json::object();
    request["body"] = std::string(trimmed);
    // A locale that is empty after cutting to kFeedbackLocaleChars characters is sent as JSON null
    // rather than "".
    request["locale"] = locale_kept.empty() ? nlohmann::json(nullptr) : nlohmann::json(locale_kept);
    request["machine_id"] = *machine_id;
    request["os"] = feedback_os_name();
    request["version"] = std::string(kVersion);

    auto log = [&](const std::string& line) { services.log->diag(line); };
    // Both log lines use the redacted form; the unredacted url is only used for sending.
    const std::string shown_url = redact_userinfo(url);
    log("[feedback] POST " + shown_url + " (version=" + std::string(kVersion) +
        ", body_chars=" + std::to_string(body_chars) + ")");

    // services.runtime must be non-null here. Without an agent, the overload calls
    // shared_http_agent inside the job.
    HttpJob job = services.agent
                      ? http_post_json_worker(*services.runtime, services.agent, url, std::move(request),
                                              services.deadline_seconds)
                      : http_post_json_worker(*services.runtime, url, std::move(request), services.deadline_seconds);
    // This blocks the task until the job sets its outcome or the runtime drops the job.
    HttpOutcome outcome = job.wait();

    if (auto* failure = std::get_if<HttpJobFailure>(&outcome)) {
        return Error{"worker call panicked: " + failure->description};
    }
    // Success needs nothing from the response, so its body is left unread and dropped with it.
    if (std::holds_alternative<HttpResponse>(outcome)) return {};
    if (auto* transport = std::get_if<HttpTransportError>(&outcome)) {
        log("[feedback] \xE2\x86\x90 transport error to " + shown_url + ": " + transport->text());
        return Error{"Couldn't reach the server. Check your connection and try again."};
    }
    // After the three checks above only a status error remains, so std::get cannot throw here.
    auto& status_error = std::get<HttpStatusError>(outcome);
    HttpResponse& response = status_error.response;
    // The header is read before into_string consumes the body.
    const auto retry_after = usable_header_value(response.header("Retry-After"));
    // A body that cannot be read (too slow, too big) is taken as empty; the status still speaks.
    const std::string body_text = response.into_string().value_or("");
    log("[feedback] \xE2\x86\x90 HTTP " + std::to_string(response.status()) + " from " + shown_url +
        " | body: " + truncate_chars(body_text, kFeedbackLogBodyChars));
    return Error{status_message(response.status(), retry_after, body_text)};
}

}  // namespace quillory
