#include "services/sync_service.h"

#include "base/files/data_folder.h"
#include "base/files/replace_file.h"
#include "base/json_text.h"
#include "base/text/base64.h"
#include "config/config_file.h"
#include "config/config_json.h"
#include "services/api_base.h"
#include "services/http_workers.h"
#include "services/sync_crypto.h"

#include <array>
#include <charconv>
#include <future>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

constexpr std::string_view kKeyMask = "***";

UtcTime utc_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

Result<std::filesystem::path> resolve_data_folder(const SyncServices& services) {
    return services.data_folder ? services.data_folder() : data_folder();
}

// The avatar file's bytes in base64, or nothing when it cannot travel: no such regular file,
// unreadable, or larger than kMaxSyncAvatarBytes. Encoded while it is read, so the raw bytes are
// never all in memory next to their text. Read under the state lock, so it must never block: a
// FIFO or device under the avatar's name is not read.
std::optional<std::string> read_avatar_base64(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxSyncAvatarBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    text.reserve((static_cast<std::size_t>(info.st_size) + 2) / 3 * 4 + 1);
    // Whole pieces of a multiple of 3 bytes encode to text that joins without padding.
    std::array<std::uint8_t, 3 * 16384> piece;
    std::size_t filled = 0, total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data() + filled, piece.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        total += static_cast<std::size_t>(n);
        // The file may have grown since fstat: the limit counts what is actually read.
        if (total > kMaxSyncAvatarBytes) {
            ::close(fd);
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
        if (n == 0 || filled == piece.size()) {
            append_base64(text, std::span(piece.data(), filled));
            filled = 0;
        }
        if (n == 0) break;
    }
    ::close(fd);
    return text;
}

// The payload's avatar for a push: the base64 of the file `avatar_path` names, when the name
// passes the avatar rule and the file can travel; else nothing, silently.
std::optional<std::string> avatar_for_push(const OverlayConfig& overlay, const SyncServices& services) {
    if (!overlay.avatar_path || !is_avatar_file_name(*overlay.avatar_path)) return std::nullopt;
    auto folder = resolve_data_folder(services);
    if (!folder) return std::nullopt;
    return read_avatar_base64(*folder / *overlay.avatar_path);
}

// Writes a pulled avatar; true when the file now holds it. The checks run in this order and
// each failure simply leaves the avatar out.
bool restore_avatar(const std::optional<std::string>& name, const std::optional<std::string>& avatar_b64,
                    const Result<std::filesystem::path>& folder) {
    if (!avatar_b64 || !name || !is_avatar_file_name(*name)) return false;
    auto bytes = decode_base64(*avatar_b64);
    if (!bytes || bytes->size() > kMaxSyncAvatarBytes) return false;
    if (!folder) return false;
    if (!create_private_folder(*folder)) return false;
    // The same write as an avatar upload: a temporary file (named like no avatar), fsync, one
    // rename; a failure leaves any earlier file of that name as it was.
    return replace_file(*folder, *name, *bytes, ".avatar-sync-XXXXXX").ok();
}

// The push body after the blob: the other keys in alphabetical order, as compact JSON.
std::string push_body_rest(std::string_view key, std::string_view machine_id, std::string_view salt_b64,
                           std::uint64_t version) {
    return "\",\"key\":" + write_json(Json(key), JsonLayout::Compact) +
           ",\"machine_id\":" + write_json(Json(machine_id), JsonLayout::Compact) +
           ",\"salt_b64\":" + write_json(Json(salt_b64), JsonLayout::Compact) +
           ",\"version\":" + std::to_string(version) + "}";
}

// One request as one job on the blocking pool; the task awaits the returned handle.
HttpJob spawn_sync_request(const SyncServices& services, HttpRequest request) {
    auto promise = std::make_shared<std::promise<HttpOutcome>>();
    HttpJob job(promise->get_future());
    auto shared_request = std::make_shared<HttpRequest>(std::move(request));
    services.runtime->spawn_blocking([promise, shared_request, agent = services.agent] {
        try {
            HttpAgent& sender = agent ? *agent : shared_http_agent();
            promise->set_value(sender.send(std::move(*shared_request)));
        } catch (const std::exception& error) {
            promise->set_value(HttpJobFailure{error.what()});
        } catch (...) {
            promise->set_value(HttpJobFailure{"the request job failed with an unknown error"});
        }
    });
    return job;
}

// POST of the push body with "Content-Type: application/json" and a deadline that grows with it.
HttpJob spawn_sync_push(const SyncServices& services, std::string url, std::string body) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::move(url);
    request.headers.push_back({"Content-Type", "application/json"});
    request.deadline = sync_push_deadline(body.size());
    request.body = std::move(body);
    return spawn_sync_request(services, std::move(request));
}

HttpJob spawn_sync_pull(const SyncServices& services, std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = std::move(url);
    request.deadline = std::chrono::seconds(kSyncDeadlineSeconds);
    request.stall_limit = std::chrono::seconds(kSyncDeadlineSeconds);
    return spawn_sync_request(services, std::move(request));
}

// The whole pull body, up to kMaxSyncPullBodyBytes; a read fails once no byte has come for the
// stall limit.
Result<std::string> read_pull_body(HttpResponse& response) {
    std::string body;
    // Sized once from the announced length (when it is within the limit), not grown by doubling.
    if (auto length = response.header("Content-Length")) {
        std::size_t announced = 0;
        const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
        if (ec == std::errc{} && end == length->data() + length->size() && announced <= kMaxSyncPullBodyBytes) {
            body.reserve(announced);
        }
    }
    std::array<std::byte, 65536> piece;
    for (;;) {
        auto got = TRY(response.read(piece));
        if (got == 0) return body;
        if (body.size() + got > kMaxSyncPullBodyBytes) {
            return Error{"response too big (more than " + std::to_string(kMaxSyncPullBodyBytes) + " bytes)"};
        }
        body.append(reinterpret_cast<const char*>(piece.data()), got);
    }
}

// `version` of the pull answer: a non-negative whole number, else 0 (negative numbers, 3.0,
// texts, null).
std::uint64_t pulled_version(const Json& answer) {
    auto it = answer.find("version");
    if (it == answer.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

// The outcome of a request that is not a response, worded for the page, the key masked.
Error request_error(const HttpOutcome& outcome, std::string_view lead, std::string_view key) {
    if (const auto* failure = std::get_if<HttpJobFailure>(&outcome)) {
        return Error{mask_sync_key("worker call panicked: " + failure->description, key)};
    }
    return Error{std::string(lead) + mask_sync_key(outcome_error_text(outcome), key)};
}

}  // namespace

std::chrono::milliseconds sync_push_deadline(std::size_t body_bytes) {
    return std::chrono::seconds(kSyncDeadlineSeconds + body_bytes / kSyncBytesPerExtraSecond);
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string mask_sync_key(std::string text, std::string_view key) {
    if (key.empty()) return text;
    auto replace_all = [&](std::string_view needle) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
            out.append(text, from, at - from);
            out += kKeyMask;
            from = at + needle.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    };
    // The encoded form first: it is what a URL in the text holds, and it is never shorter.
    const std::string encoded = percent_encode(key);
    replace_all(encoded);
    if (encoded != key) replace_all(key);
    return text;
}

std::string sync_push_url(std::string_view api_base) {
    return std::string(api_base) + "/sync/push";
}

std::string sync_pull_url(std::string_view api_base, std::string_view key, std::string_view machine_id) {
    return std::string(api_base) + "/sync/pull?key=" + percent_encode(key) + "&machine_id=" + percent_encode(machine_id);
}

void apply_sync_payload(SyncPayload payload, Config& config, const Result<std::filesystem::path>& data_folder) {
    config.macros = std::move(payload.macros);
    config.dictionary = std::move(payload.dictionary);
    config.post_processing = payload.post_processing;
    const bool restored = restore_avatar(payload.overlay.avatar_path, payload.avatar_bytes_b64, data_folder);
    std::optional<std::string> avatar_path = restored ? payload.overlay.avatar_path : std::nullopt;
    config.overlay = std::move(payload.overlay);
    config.overlay.avatar_path = std::move(avatar_path);
}

Result<std::uint64_t> push_sync_task(const SyncServices& services, std::string_view command,
                                     const std::string& password) {
    std::string key, machine_id;
    std::optional<std::string> stored_salt;
    std::uint64_t stored_version = 0;
    SyncPayload payload;
    {
        auto guard = TRY(services.store->lock_for(command));
        const Config& config = guard->config;
        if (!config.machine_id) return Error{"machine_id missing"};
        if (!config.sync_key) return Error{std::string(kNoSyncKeyForPush)};
        payload.avatar_bytes_b64 = avatar_for_push(config.overlay, services);
        key = *config.sync_key;
        machine_id = *config.machine_id;
        payload.macros = config.macros;
        payload.dictionary = config.dictionary;
        payload.overlay = config.overlay;
        payload.post_processing = config.post_processing;
        stored_salt = config.sync_salt_b64;
        stored_version = config.sync_version;
    }

    // A salt drawn here reaches the configuration only once the service holds the copy.
    std::string salt_b64;
    if (stored_salt) {
        salt_b64 = std::move(*stored_salt);
    } else {
        auto fresh = new_sync_salt();
        if (!fresh) return sync_error(SyncError::Encrypt, fresh.error());
        salt_b64 = std::move(*fresh);
    }
    auto salt = decode_base64(salt_b64);
    if (!salt) return bad_salt_error(salt.error());
    const std::uint64_t new_version = stored_version + 1;
    // The body is written as text with the blob encrypted straight into it, rather than as a
    // document the worker would serialise into a second copy: with an avatar the blob is about
    // 19 MB, and the agent keeps one more copy while it sends. Our base64 needs no escaping.
    const std::string rest = push_body_rest(key, machine_id, salt_b64, new_version);
    std::string body = "{\"encrypted_blob_b64\":\"";
    {
        auto sync_key = TRY(derive_sync_key(password, *salt));
        if (auto sealed = append_sync_blob(body, std::move(payload), sync_key, rest.size()); !sealed) {
            return Error{sealed.error()};
        }
    }
    body += rest;
    HttpOutcome outcome = spawn_sync_push(services, sync_push_url(resolve_api_base()), std::move(body)).wait();
    if (!std::holds_alternative<HttpResponse>(outcome)) return request_error(outcome, "push failed: ", key);

    auto guard = TRY(services.store->lock_for(command));
    AppState& state = *guard;
    state.config.sync_salt_b64 = salt_b64;
    state.config.sync_version = new_version;
    state.config.sync_last_push_at = utc_now();
    TRY(save_config(state.config, state.config_path));
    return new_version;
}

Result<SyncPullOutcome> pull_sync_task(const SyncServices& services, std::string_view command,
                                       const std::string& password) {
    std::string key, machine_id;
    {
        auto guard = TRY(services.store->lock_for(command));
        const Config& config = guard->config;
        if (!config.machine_id) return Error{"machine_id missing"};
        if (!config.sync_key) return Error{std::string(kNoSyncKeyForPull)};
        key = *config.sync_key;
        machine_id = *config.machine_id;
    }

    HttpOutcome outcome = spawn_sync_pull(services, sync_pull_url(resolve_api_base(), key, machine_id)).wait();
    auto* response = std::get_if<HttpResponse>(&outcome);
    if (!response) return request_error(outcome, "pull failed: ", key);

    Json answer;
    {
        auto body = read_pull_body(*response);
        if (!body) return Error{"bad response: " + mask_sync_key(body.error(), key)};
        auto parsed = parse_json_text(*body);
        if (!parsed) return Error{"bad response: Failed to read JSON: " + parsed.error()};
        answer = std::move(*parsed);
    }
    if (!answer.is_object()) return SyncPullOutcome{};
    auto blob = answer.find("encrypted_blob_b64");
    if (blob == answer.end() || !blob->is_string()) return SyncPullOutcome{};
    auto salt_member = answer.find("salt_b64");
    if (salt_member == answer.end() || !salt_member->is_string()) return Error{"server response missing salt"};
    const std::string salt_b64 = salt_member->get<std::string>();
    const std::uint64_t version = pulled_version(answer);
    std::string blob_text = std::move(blob->get_ref<std::string&>());
    answer = Json();  // the blob text is the big part; it is decrypted from its own copy

    auto salt = decode_base64(salt_b64);
    if (!salt) return bad_salt_error(salt.error());
    Result<SyncPayload> payload = Error{""};
    {
        auto sync_key = TRY(derive_sync_key(password, *salt));
        payload = decrypt_sync_payload(std::move(blob_text), sync_key);
    }
    if (!payload) return Error{payload.error()};

    const auto folder = resolve_data_folder(services);
    auto guard = TRY(services.store->lock_for(command));
    AppState& state = *guard;
    apply_sync_payload(std::move(*payload), state.config, folder);
    state.config.sync_salt_b64 = salt_b64;
    state.config.sync_version = version;
    state.config.sync_last_pull_at = utc_now();
    TRY(save_config(state.config, state.config_path));
    return SyncPullOutcome{true, state.config.overlay};
}

}  // namespace quillory
