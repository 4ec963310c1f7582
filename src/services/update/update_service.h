#pragma once
// Updates: the start-up check, the checks of the commands, the one background download at a time
// and the restart. The updater itself (endpoint, package, signature, installation) is the
// Updater (updater.h); this is what the program does around it.
//
// Threads: the check tasks run on the task runtime's workers; the download runs on its blocking
// pool (it may take minutes). The state lock is held only to copy or write `pending_update` and
// `update_ready`, never across the network, an emit or a console line.

#include "base/events.h"
#include "base/log.h"
#include "base/result.h"
#include "base/task_runtime.h"
#include "platform/restarter.h"
#include "services/update/updater.h"
#include "state/state_store.h"
#include "state/update_info.h"

#include <atomic>
#include <functional>
#include <string_view>

namespace quillory {

// Answered by check_for_updates and install_update_and_restart on a Nix store install.
inline constexpr std::string_view kNixUpdateText =
    "In-app updates are disabled on Nix store installs. Update with `nix profile upgrade quillory --refresh`.";

// What the update tasks work with. Built once by the start-up wiring; outlives every task it
// starts.
struct UpdateService {
    EventSink* events = nullptr;
    StateStore* store = nullptr;
    TaskRuntime* runtime = nullptr;
    UpdaterFactory make_updater;
    Restarter* restarter = nullptr;
    bool nix_store_install = false;  // the running executable lies in the Nix store
    // The console lines of a found release and of a download's end, and one diagnostic line per
    // check and download outcome (any thread).
    Log* log = &process_log();
};

// Lets one background download run at a time in the whole process.
std::atomic<bool>& update_download_in_progress();

UpdateInfo update_info_of(const UpdateRelease& release);
void emit_update_available(const UpdateService& service, const UpdateInfo& info);

// The start-up check, handed to the task runtime; returns at once. Failures and "nothing newer"
// end it silently. A check that answers (here and in check_for_updates) removes what interrupted
// downloads left, except the start of the release found.
void spawn_update_check(const UpdateService& service);
void check_updates_task(const UpdateService& service);

// check_for_updates: the UpdateInfo JSON of a newer release (stored, announced, its download
// started) or null (the pending update is cleared); errors are the Nix text and the updater's.
Result<Json> check_for_updates_task(const UpdateService& service);

// Starts download_update_task unless a download runs already (then the release is dropped).
void spawn_update_download(const UpdateService& service, UpdateRelease release);
// Downloads and installs; reports "update-download-progress" per piece, then "update-ready" or
// "update-download-error" (whose text is also kept in `update_download_error` for windows opened
// later), and clears the flag whichever way it ends.
void download_update_task(const UpdateService& service, const UpdateRelease& release);

// install_update_and_restart: false when nothing newer is published; after an installation it
// restarts and does not return (true only where the restarter returns, as in tests); a failed
// restart is an error with its text.
Result<bool> install_update_and_restart_task(const UpdateService& service);

}  // namespace quillory
