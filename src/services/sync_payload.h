#pragma once
// SyncPayload: the customisations that settings sync carries between machines, and its plaintext
// JSON form (the text that is encrypted into the blob, services/sync_crypto.h).
//
// Plaintext: one compact JSON object, UTF-8, keys in the order of the fields below, the records in
// exactly the JSON form config.json gives them (config/config_json.h), `avatar_bytes_b64` always
// written (null when there is no avatar):
//   {"macros":[...],"dictionary":[...],"overlay":{...},"post_processing":{...},"avatar_bytes_b64":null}
//
// Only these four records travel; hotkeys, audio, output, model, language and the sync fields
// stay on their machine.
//
// Stateless; any thread.

#include "base/result.h"
#include "config/config.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct SyncPayload {
    std::vector<MacroConfig> macros;
    std::vector<std::string> dictionary;
    OverlayConfig overlay;  // every field, avatar_path and the saved positions included
    PostProcessingConfig post_processing;
    std::optional<std::string> avatar_bytes_b64;  // the avatar file's bytes in base64, or nothing
    bool operator==(const SyncPayload&) const = default;
};

// The largest avatar file that travels (10 MiB of raw bytes); a larger one travels as null.
inline constexpr std::size_t kMaxSyncAvatarBytes = 10485760;

// The compact plaintext. Never fails (texts that are not valid UTF-8 are written with U+FFFD).
std::string write_sync_payload(const SyncPayload& payload);
// The same text appended to `out`, whose capacity is grown once for the text and
// `spare_capacity` more bytes (so a cipher can work in place around it).
void append_sync_payload(std::string& out, const SyncPayload& payload, std::size_t spare_capacity = 0);

// Reads a plaintext: one JSON object, white space around it allowed, nothing after it. The keys
// may come in any order; `avatar_bytes_b64` may be absent (same as null); other keys are skipped.
// Refused, with the JSON reader's text ending in " at line <l> column <c>": text that is not
// JSON, a missing record ("missing field `dictionary`"), a key given twice ("duplicate field
// `macros`"), a value of the wrong type, and anything but an object ("invalid type: sequence,
// expected struct SyncPayload").
Result<SyncPayload> read_sync_payload(std::string_view text);

// True only for "avatar." followed by exactly "png", "jpg", "jpeg", "webp" or "gif", byte for
// byte: lower case, no folder part, nothing before or after. Only such a name lets an avatar be
// read for a push or written by a pull, so a pulled copy can never name another file.
bool is_avatar_file_name(std::string_view name);

}  // namespace quillory
