/*
 * Turns a SyncPayload into compact JSON text and reads such text back. Writing serialises each
 * record with the config writers, adds up the sizes, reserves the buffer once and then appends
 * keys and values in a fixed order; the avatar's base64 is copied in directly. Reading parses the
 * whole text, walks the object's members, maps each known key to a FieldIndex, refuses repeats and
 * hands each value to read_field. Every reading error ends with end_position's text. The avatar
 * file name check stands apart from both.
 */
#include "services/sync_payload.h"

#include "base/json_text.h"
#include "config/config_json.h"

#include <algorithm>
#include <array>

namespace quillory {
namespace {

constexpr std::string_view kExpected = "struct SyncPayload";

// Only the standard base64 alphabet and '=' pass. Empty text passes too and is written as "". Any
// other byte sends the text through the JSON writer, which escapes it.
bool is_base64_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    });
}

// Appends the JSON text of an avatar's base64. Base64 never needs escaping, so the (possibly
// 14 MB) text is copied once, straight into the plaintext, instead of through a document.
void append_avatar_json(std::string& out, const std::optional<std::string>& avatar) {
    if (!avatar) {
        out += "null";
    } else if (is_base64_text(*avatar)) {
        out += '"';
        out += *avatar;
        out += '"';
    } else {
        out += write_json(Json(*avatar), JsonLayout::Compact);
    }
}

// " at line <l> column <c>" of the value's last byte: where a reader that streams the text notices
// that the record as a whole is wrong (a missing field shows at the closing brace).
std::string end_position(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

Result<std::optional<std::string>> read_avatar(const Json& value) {
    // Null means no avatar. Any other non-string value is refused, naming the type that was found.
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return Error{"invalid type: " + json_found_text(value) + ", expected a string"};
    return std::optional<std::string>{value.get<std::string>()};
}

// The enum indexes both kFieldNames and the `given` flags. kAvatar comes last, so the
// missing-field check, which stops before it, leaves only the avatar optional.
enum FieldIndex { kMacros, kDictionary, kOverlay, kPostProcessing, kAvatar, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"macros", "dictionary", "overlay",
                                                                    "post_processing", "avatar_bytes_b64"};

// `value` is mutable so that the avatar string can be moved out of the parsed document. A reader's
// error returns through TRY before any payload field is set.
Result<void> read_field(FieldIndex field, Json& value, SyncPayload& payload) {
    switch (field) {
        case kMacros: {
            auto macros = TRY(read_macros(value));
            payload.macros = std::move(macros);
            return {};
        }
        case kDictionary: {
            auto dictionary = TRY(read_dictionary(value));
            payload.dictionary = std::move(dictionary);
            return {};
        }
        case kOverlay: {
            auto overlay = TRY(read_overlay_config(value));
            payload.overlay = std::move(overlay);
            return {};
        }
        case kPostProcessing: {
            auto post_processing = TRY(read_post_processing_config(value));
            payload.post_processing = post_processing;
            return {};
        }
        case kAvatar: {
            // Strings take the moving path. Anything else goes to read_avatar, which accepts null
            // and refuses the rest.
            if (value.is_string()) {
                // Moved, not copied: the avatar may be most of a 14 MB plaintext.
                payload.avatar_bytes_b64 = std::move(value.get_ref<std::string&>());
                return {};
            }
            auto avatar = TRY(read_avatar(value));
            payload.avatar_bytes_b64 = std::move(avatar);
            return {};
        }
        // The name lookup never yields kFieldCount; it is listed only to complete the switch.
        case kFieldCount: break;
    }
    return {};
}

}  // namespace

void append_sync_payload(std::string& out, const SyncPayload& payload, std::size_t spare_capacity) {
    const std::string macros = write_macros(payload.macros);
    const std::string dictionary = write_json(Json(payload.dictionary), JsonLayout::Compact);
    const std::string overlay = write_overlay_config(payload.overlay);
    const std::string post_processing = write_post_processing_config(payload.post_processing);
    // Each key text carries its leading comma or opening brace, and the last one closes the
    // object, so no separators are added between pieces.
    constexpr std::string_view kKeys[] = {"{\"macros\":", ",\"dictionary\":", ",\"overlay\":", ",\"post_processing\":",
                                          ",\"avatar_bytes_b64\":", "}"};
    // The 4 bytes cover the literal null written when there is no avatar. A present avatar adds 2
    // more bytes for its quotes.
    std::size_t size = macros.size() + dictionary.size() + overlay.size() + post_processing.size() + 4;  // 4: null
    for (std::string_view key : kKeys) size += key.size();
    if (payload.avatar_bytes_b64) size += payload.avatar_bytes_b64->size() + 2;
    // One allocation for the whole text: with an avatar it is most of 14 MB.
    out.reserve(out.size() + size + spare_capacity);
    out += kKeys[0];
    out += macros;
    out += kKeys[1];
    out += dictionary;
    out += kKeys[2];
    out += overlay;
    out += kKeys[3];
    out += post_processing;
    out += kKeys[4];
    append_avatar_json(out, payload.avatar_bytes_b64);
    out += kKeys[5];
}

std::string write_sync_payload(const SyncPayload& payload) {
    std::string text;
    append_sync_payload(text, payload);
    return text;
}

Result<SyncPayload> read_sync_payload(std::string_view text) {
    // Duplicates are kept by the parser so that a key given twice can be refused here.
    auto document = TRY(parse_json_text(text, DuplicateKeys::Keep));
    if (!document.is_object()) {
        return Error{"invalid type: " + json_found_text(document) + ", expected " + std::string(kExpected) +
                     end_position(text)};
    }
    SyncPayload payload;
    std::array<bool, kFieldCount> given{};
    // Members are taken by reference so that read_field can move strings out of them.
    auto& members = document.get_ref<Json::object_t&>();
    for (auto& [key, value] : members) {
        const auto found = std::find(kFieldNames.begin(), kFieldNames.end(), key);
        // Unknown keys are skipped without setting any flag.
        if (found == kFieldNames.end()) continue;  // a newer program's extra record
        const auto field = static_cast<FieldIndex>(found - kFieldNames.begin());
        // A second occurrence of a known key is refused before it is read, so the first value is
        // never overwritten.
        if (given[field]) return Error{"duplicate field `" + key + "`" + end_position(text)};
        if (auto read = read_field(field, value, payload); !read) return Error{read.error() + end_position(text)};
        given[field] = true;
    }
    // Only the four records are required. An absent avatar leaves the optional empty, the same as
    // null.
    for (std::size_t i = 0; i < kAvatar; ++i) {
        if (!given[i]) return Error{"missing field `" + std::string(kFieldNames[i]) + "`" + end_position(text)};
    }
    return payload;
}

bool is_avatar_file_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kNames = {"avatar.png", "avatar.jpg", "avatar.jpeg",
                                                               "avatar.webp", "avatar.gif"};
    // The comparison is exact, byte for byte, with no case folding or path handling.
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace quillory
