#pragma once
// Settings sync: push the user's customisations, encrypted on this machine, to the API service
// ("POST <api_base>/sync/push") and pull the stored copy back ("GET <api_base>/sync/pull?key=..").
// The sync key names the account; the sync password (never stored, never sent) makes the key of
// the encryption (services/sync_crypto.h).
//
// Threads and locks: the tasks run on a task-runtime worker. Each takes the state lock twice,
// once to check and copy its inputs and once to write its results and save; the key derivation,
// the encryption and the JSON work run in the task outside the lock, and only the HTTP exchange
// goes to the blocking pool (the pull's body is then read by the task). Nothing serialises
// pushes, pulls and key changes: each run works on what it copied, the last to end wins.
//
// Errors are the texts the page shows after its own lead text. The sync key never appears in
// them, raw or percent-encoded. Nothing is logged and nothing retried.

#include "base/result.h"
#include "base/task_runtime.h"
#include "config/config.h"
#include "services/http_agent.h"
#include "services/sync_payload.h"
#include "state/state_store.h"

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillory {

struct SyncServices {
    StateStore* store = nullptr;
    TaskRuntime* runtime = nullptr;
    // The data folder where the avatar lives; base/files/data_folder.h's data_folder() when empty.
    std::function<Result<std::filesystem::path>()> data_folder;
    // The agent the requests go through; shared_http_agent() when null.
    std::shared_ptr<HttpAgent> agent;
};

// A small exchange ends within this. A push with a large body (an avatar) gets one more second
// per 64 KiB it sends (sync_push_deadline), so a slow uplink still carries it; a pull's answer
// must begin within it, and its body may then take as long as bytes keep coming, failing only
// after this long without one.
inline constexpr std::uint64_t kSyncDeadlineSeconds = 15;
inline constexpr std::size_t kSyncBytesPerExtraSecond = 64 * 1024;

// The deadline of a push whose body is `body_bytes` long.
std::chrono::milliseconds sync_push_deadline(std::size_t body_bytes);

// The largest pull body read. The agent's 10 MiB text limit would refuse a copy that carries a
// 10 MiB avatar (its blob is about 19 MB); this leaves room for that and the other records.
inline constexpr std::size_t kMaxSyncPullBodyBytes = 24 * 1024 * 1024;

// Answered when no sync key is stored.
inline constexpr std::string_view kNoSyncKeyForPush =
    "no sync key: store your sync key in the Sync settings before pushing";
inline constexpr std::string_view kNoSyncKeyForPull =
    "no sync key: store your sync key in the Sync settings before pulling";

// The push: answers the new sync version (the stored one plus 1). Only after the service has
// accepted the copy are the salt (drawn when none was stored), the version and the push time
// stored and saved. `command` names the command in the state-not-managed text.
Result<std::uint64_t> push_sync_task(const SyncServices& services, std::string_view command,
                                     const std::string& password);

struct SyncPullOutcome {
    // False: the service holds no copy, and nothing changed.
    bool pulled = false;
    // When pulled and saved: the overlay record to announce with "config-changed".
    OverlayConfig overlay;
};

// The pull: decrypts the service's copy and applies it (apply_sync_payload), stores the service's
// salt and version and the pull time, and saves. A failed save answers its text; the applied
// records then stay in memory and nothing is to be announced.
Result<SyncPullOutcome> pull_sync_task(const SyncServices& services, std::string_view command,
                                       const std::string& password);

// Replaces the four synced records of `config` with the payload's (the caller holds the state
// lock). `avatar_path` takes the payload's name only when the payload carries bytes for it, the
// name passes is_avatar_file_name, the bytes decode, number at most kMaxSyncAvatarBytes, and are
// written to that file in the data folder (created when missing) by a temporary file and one
// rename; otherwise it becomes null. Avatar files already there are never deleted. Nothing is
// reported.
void apply_sync_payload(SyncPayload payload, Config& config, const Result<std::filesystem::path>& data_folder);

// <api_base>/sync/push
std::string sync_push_url(std::string_view api_base);
// <api_base>/sync/pull?key=<key>&machine_id=<machine id>, both percent-encoded.
std::string sync_pull_url(std::string_view api_base, std::string_view key, std::string_view machine_id);

// Every byte of the UTF-8 text except A-Z a-z 0-9 - . _ ~ (RFC 3986's unreserved set) as "%"
// and two upper-case hexadecimal digits; a space is "%20".
std::string percent_encode(std::string_view text);

// `text` with every occurrence of the key, percent-encoded or raw, replaced by "***".
std::string mask_sync_key(std::string text, std::string_view key);

}  // namespace quillory
