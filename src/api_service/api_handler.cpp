/*
 * Turns HTTP-independent requests into JSON answers for the three endpoints. screen() runs first
 * on the request head: it matches the path against the route table, checks the method, charges the
 * client to the sync or feedback rate limiter and compares any declared body length with
 * body_limit(). handle() then sends the whole request to push, pull or feedback. These check their
 * input with helpers that throw Refusal, which handle() turns into a 400. Database failures are
 * logged and answered with a 503 when the database reports it is busy, and with a 500 otherwise.
 */
#include "api_service/api_handler.h"

#include "api_service/flat_json.h"
#include "api_service/key_hash.h"
#include "api_service/service_log.h"
#include "base/text/base64.h"
#include "base/text/white_space.h"

#include <nlohmann/json.hpp>

namespace quillory::api {

namespace {

using nlohmann::json;

// The key and machine id limits are counted in bytes. The salt is counted in bytes too, since
// base64 is ASCII. Feedback, locale and label limits are counted in characters by the callers of
// text_field below.
constexpr size_t k_key_max_bytes = 1024;
constexpr size_t k_machine_id_max_bytes = 256;
constexpr size_t k_salt_max_chars = 1024;
constexpr size_t k_feedback_max_chars = 4000;
constexpr size_t k_locale_max_chars = 32;
constexpr size_t k_label_max_chars = 64;

// Each known path has exactly one allowed method, and names the limiter that screen() charges for
// it.
struct Route {
    const char* path;
    const char* method;
    enum class Limit { sync, feedback } limit;
};
constexpr Route k_routes[] = {
    {"/sync/push", "POST", Route::Limit::sync},
    {"/sync/pull", "GET", Route::Limit::sync},
    {"/feedback", "POST", Route::Limit::feedback},
};

// Exact match on the path without its query; nullptr makes screen() answer 404.
const Route* find_route(const std::string& path) {
    for (const Route& route : k_routes)
        if (path == route.path) return &route;
    return nullptr;
}

// Valid UTF-8 (the JSON reader checked it): every byte that does not continue a sequence starts
// a character.
size_t count_chars(std::string_view text) {
    size_t count = 0;
    // A byte of the form 10xxxxxx continues a sequence and is not counted. For example "é" is C3
    // A9: only C3 counts, so the result is 1.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

// A checked input failure: becomes a 400 with the text.
struct Refusal {
    std::string message;
};

// Only the listed member names are passed to the reader; its error text becomes the 400 message as
// it is.
json parse_object(std::string_view body, std::initializer_list<std::string_view> members) {
    auto object = read_flat_json_object(body, members);
    if (!object) throw Refusal{object.error()};
    return std::move(*object);
}

// Throws instead of returning null, so every caller gets a ready 400 message that names the
// member.
json& field(json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) throw Refusal{quoted(name) + " is missing"};
    return *it;
}

// Moves the text out of `object`: a copy's blob is most of a push, and is not held twice.
std::string text_field(json& object, const char* name, size_t max, bool count_bytes, bool allow_empty) {
    json& value = field(object, name);
    if (!value.is_string()) throw Refusal{quoted(name) + " must be a text"};
    auto& text = value.get_ref<std::string&>();
    if (!allow_empty && text.empty()) throw Refusal{quoted(name) + " is empty"};
    // Byte counting suits ASCII fields; user text is counted in characters. For example, 4000
    // three-byte characters are 12000 bytes and still pass the 4000-character feedback limit.
    const size_t length = count_bytes ? text.size() : count_chars(text);
    if (length > max)
        throw Refusal{quoted(name) + " is longer than " + std::to_string(max) + (count_bytes ? " bytes" : " characters")};
    // The JSON member is left holding an empty string, so each member may be read through this
    // function only once.
    return std::move(text);
}

std::string base64_field(json& object, const char* name, size_t max) {
    std::string text = text_field(object, name, max, true, false);
    // Runs after the length check, so an overlong text is refused for its size before its content
    // is looked at.
    if (!is_canonical_base64(text)) throw Refusal{quoted(name) + " is not base64"};
    return text;
}

// The program's pages hold versions as JavaScript numbers, which are exact up to 2^53 - 1; a
// larger one could neither be told from its neighbours there nor ever be pushed past.
constexpr uint64_t k_largest_version = (uint64_t(1) << 53) - 1;

uint64_t version_field(json& object) {
    const json& value = field(object, "version");
    // nlohmann reads non-negative integers as unsigned; anything else is out.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > k_largest_version)
        throw Refusal{"\"version\" must be a whole number from 0 to " + std::to_string(k_largest_version)};
    return value.get<uint64_t>();
}

// A path that is not UTF-8 may be echoed in an error; its bad bytes become U+FFFD instead of
// making the answer impossible to write.
ApiResponse json_response(unsigned status, const json& body) {
    // The arguments are: no indentation, a space as fill, non-ASCII left unescaped, and invalid
    // UTF-8 replaced.
    return {status, body.dump(-1, ' ', false, json::error_handler_t::replace), {}};
}

ApiResponse storage_failure(Log& log, const std::string& what, const std::string& error, ErrorKind kind) {
    // Only the log gets the database's error text; the answer carries a fixed sentence. When the
    // database is busy, Retry-After 1 invites a quick retry.
    log.diag("[api] " + what + ": " + error);
    if (kind == ErrorKind::DatabaseBusy) {
        ApiResponse response = error_response(503, "the service is busy; try again in a moment");
        response.headers.emplace_back("Retry-After", "1");
        return response;
    }
    return error_response(500, "the service could not store or read the data");
}

}  // namespace

ApiResponse error_response(unsigned status, const std::string& message) {
    return json_response(status, json{{"error", message}});
}

// Each limiter gets its capacity and the period over which that capacity is regained: an hour for
// feedback, a minute for sync, a day for new keys.
ApiHandler::ApiHandler(ApiDatabase& database, const KeySecret& secret, RateLimits limits, StorageLimits storage,
                       Log& log)
    : m_database(database),
      m_secret(secret),
      m_feedback_limit(limits.feedback_per_hour, std::chrono::hours(1)),
      m_sync_limit(limits.sync_per_minute, std::chrono::minutes(1)),
      m_new_key_limit(storage.new_keys_per_day, std::chrono::hours(24)),
      m_storage(storage),
      m_log(log) {}

size_t sync_pull_answer_bytes(const SyncCopy& copy) {
    // {"encrypted_blob_b64":"…","salt_b64":"…","stored_at":"2026-01-02T03:04:05.678Z","version":N}:
    // base64 and the time need no escaping.
    static constexpr std::string_view k_frame =
        R"({"encrypted_blob_b64":"","salt_b64":"","stored_at":"2026-01-02T03:04:05.678Z","version":})";
    // Example: a blob of 1000 characters, a salt of 24 and version 42 give the frame's size + 1000
    // + 24 + 2.
    return k_frame.size() + copy.blob_b64.size() + copy.salt_b64.size() + std::to_string(copy.version).size();
}

size_t ApiHandler::body_limit(const std::string& path) const {
    // Only the POST routes take a body. Pull gets 0, so screen() answers a declared body there
    // with a 400 rather than a 413.
    if (path == "/sync/push") return k_sync_push_body_limit;
    if (path == "/feedback") return k_feedback_body_limit;
    return 0;
}

std::optional<ApiResponse> ApiHandler::screen(const RequestHead& head) {
    const Route* route = find_route(head.path);
    if (route == nullptr) return error_response(404, "there is nothing at " + head.path);
    if (head.method != route->method) {
        ApiResponse response = error_response(405, head.path + " takes " + route->method + " requests only");
        response.headers.emplace_back("Allow", route->method);
        return response;
    }
    // Push and pull share one sync limiter per client. It is charged before any of the body is
    // read.
    RateLimiter& limiter = route->limit == Route::Limit::sync ? m_sync_limit : m_feedback_limit;
    if (auto wait = limiter.take(head.client)) {
        ApiResponse response = error_response(429, "too many requests; try again in " + std::to_string(*wait) + " seconds");
        response.headers.emplace_back("Retry-After", std::to_string(*wait));
        return response;
    }
    const size_t limit = body_limit(head.path);
    // Only a declared Content-Length is checked; without one, nothing is refused at this step.
    if (head.content_length && *head.content_length > limit) {
        if (limit == 0) return error_response(400, head.path + " takes no request body");
        return error_response(413, "the request body is larger than " + std::to_string(limit) + " bytes");
    }
    return std::nullopt;
}

ApiResponse ApiHandler::handle(const ApiRequest& request) {
    try {
        // Dispatch is by path alone, because screen() has already checked the method.
        if (request.path == "/sync/push") return push(request);
        if (request.path == "/sync/pull") return pull(request);
        if (request.path == "/feedback") return feedback(request);
        return error_response(404, "there is nothing at " + request.path);
    } catch (const Refusal& refusal) {
        return error_response(400, refusal.message);
    }
}

ApiResponse ApiHandler::push(const ApiRequest& request) {
    json object = parse_object(request.body, {"encrypted_blob_b64", "key", "machine_id", "salt_b64", "version"});
    const std::string key = text_field(object, "key", k_key_max_bytes, true, false);
    SyncCopy copy;
    copy.machine_id = text_field(object, "machine_id", k_machine_id_max_bytes, true, true);
    copy.salt_b64 = base64_field(object, "salt_b64", k_salt_max_chars);
    // The body limit only bounds the blob loosely here; the real size gate is the pull-answer
    // check below.
    copy.blob_b64 = base64_field(object, "encrypted_blob_b64", k_sync_push_body_limit);
    copy.version = version_field(object);
    // Checked before the database is touched: a copy no pull could carry is never stored.
    if (sync_pull_answer_bytes(copy) > k_sync_pull_answer_limit)
        return error_response(413, "the copy is too large: its pull would be larger than " +
                                       std::to_string(k_sync_pull_answer_limit) + " bytes, more than Quillory reads");

    std::optional<ApiResponse> refusal;
    // The lambda can only answer true or false, so each refusal is left in `refusal` and sent
    // after the transaction ends.
    auto stored = m_database.store_sync_copy(stored_key_hash(m_secret, key), copy, [&](const StoredState& state) {
        if (state.latest_version) {
            // Only a machine that has pulled the latest copy may replace it; an older one would
            // hand out stale settings and push the newer copy out of the recovery copies.
            if (copy.version > *state.latest_version) return true;
            refusal = error_response(409, "a newer copy (version " + std::to_string(*state.latest_version) +
                                              ") is stored; pull it first");
            return false;
        }
        // The storage and new-key checks are reached only for a key with no copy yet, so keys that
        // already have copies keep updating when the database is full.
        if (m_storage.max_database_bytes != 0 &&
            state.database_bytes + copy.blob_b64.size() > m_storage.max_database_bytes) {
            refusal = error_response(507, "the service's storage is full; it takes no new sync keys");
            return false;
        }
        // Taken last, only after the storage check passes, so a 507 does not use up the client's
        // new-key allowance.
        if (auto wait = m_new_key_limit.take(request.client)) {
            refusal = error_response(429, "too many new sync keys from this address; try again in " +
                                              std::to_string(*wait) + " seconds");
            refusal->headers.emplace_back("Retry-After", std::to_string(*wait));
            return false;
        }
        return true;
    });
    // A database failure is answered before any refusal the lambda may have set.
    if (!stored) return storage_failure(m_log, "push not stored", stored.error(), stored.error_kind());
    if (refusal) return std::move(*refusal);
    return json_response(200, json{{"stored", true}, {"version", copy.version}});
}

ApiResponse ApiHandler::pull(const ApiRequest& request) {
    const std::string* key = nullptr;
    const std::string* machine_id = nullptr;
    for (const auto& [name, value] : request.query) {
        // When a parameter appears more than once, its first occurrence wins.
        if (name == "key" && key == nullptr) key = &value;
        if (name == "machine_id" && machine_id == nullptr) machine_id = &value;
    }
    if (key == nullptr) throw Refusal{"the query has no \"key\""};
    if (key->empty()) throw Refusal{"\"key\" is empty"};
    if (key->size() > k_key_max_bytes) throw Refusal{"\"key\" is longer than " + std::to_string(k_key_max_bytes) + " bytes"};
    // machine_id must be present, but it may be empty and is not used further here.
    if (machine_id == nullptr) throw Refusal{"the query has no \"machine_id\""};
    // Asked before the blob is read: what surrounds it is the salt (at most k_salt_max_chars),
    // the version and the time.
    auto latest = m_database.latest_sync_copy(stored_key_hash(m_secret, *key), [&](size_t blob_bytes) {
        // The reservation is the blob plus the largest salt plus 256 bytes for the rest. A request
        // without reserve_answer always reads.
        return !request.reserve_answer || request.reserve_answer(blob_bytes + k_salt_max_chars + 256);
    });
    if (!latest) return storage_failure(m_log, "pull failed", latest.error(), latest.error_kind());
    if (latest->declined) {
        ApiResponse response = error_response(503, "the service is busy; try again in a moment");
        // A longer Retry-After than for a busy database.
        response.headers.emplace_back("Retry-After", "5");
        return response;
    }
    ApiResponse response;
    // The status stays at its default of 200.
    response.headers.emplace_back("Cache-Control", "no-store");
    // No copy is not an error: the program then answers that there is nothing to pull.
    if (!latest->copy) {
        // Produces {"encrypted_blob_b64":null}.
        response.body = json{{"encrypted_blob_b64", nullptr}}.dump();
        return response;
    }
    // Written out directly rather than through a JSON tree, which would hold the blob twice more:
    // the base64 texts and the time need no escaping.
    SyncCopy& copy = *latest->copy;
    std::string& body = response.body;
    body.reserve(sync_pull_answer_bytes(copy));
    body += R"({"encrypted_blob_b64":")";
    body += copy.blob_b64;
    // Frees the blob's memory as soon as it has been appended, so the blob is held only once, in
    // the body.
    std::string().swap(copy.blob_b64);
    // stored_at goes through the JSON writer so that it is quoted as a JSON string.
    body += R"(","salt_b64":")" + copy.salt_b64 + R"(","stored_at":)" + json(copy.stored_at).dump() +
            R"(,"version":)" + std::to_string(copy.version) + "}";
    return response;
}

ApiResponse ApiHandler::feedback(const ApiRequest& request) {
    // Here "version" is the app version, not a sync version.
    json object = parse_object(request.body, {"body", "locale", "machine_id", "os", "version"});
    FeedbackMessage message;
    message.body = text_field(object, "body", k_feedback_max_chars, false, false);
    // A body of only white space is refused, but the stored body keeps its white space.
    if (trim_white_space(message.body).empty()) throw Refusal{"\"body\" is empty"};
    // "locale" must be present; null means no locale is stored.
    const json& locale = field(object, "locale");
    if (!locale.is_null() && !locale.is_string()) throw Refusal{"\"locale\" must be a text or null"};
    if (locale.is_string()) message.locale = text_field(object, "locale", k_locale_max_chars, false, true);
    message.machine_id = text_field(object, "machine_id", k_machine_id_max_bytes, true, true);
    message.os = text_field(object, "os", k_label_max_chars, false, true);
    message.app_version = text_field(object, "version", k_label_max_chars, false, true);
    if (auto stored = m_database.store_feedback(message); !stored)
        return storage_failure(m_log, "feedback not stored", stored.error(), stored.error_kind());
    return json_response(200, json{{"stored", true}});
}

}  // namespace quillory::api
