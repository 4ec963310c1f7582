/*
 * Runs the program's update flow around an Updater: a start-up check spawned on the task runtime,
 * the check_for_updates and install_update_and_restart command tasks, and one background download
 * at a time. A check that finds a newer release stores its UpdateInfo through store_pending, emits
 * the update-available event and hands the release to spawn_update_download. spawn_update_download
 * claims a process-wide flag before it puts download_update_task on the blocking pool. The
 * download reports progress per piece, then sets update_ready or update_download_error under the
 * state lock and emits the ready or error event, and DownloadFlagReset releases the flag however
 * the task ends. Each check and download outcome leaves one diagnostic log line.
 */
#include "services/update/update_service.h"

#include "base/event_names.h"
#include "services/update/update_date_text.h"

namespace quillory {
namespace {

// Every found release is stored with update_ready false, replacing the one before.
void store_pending(const UpdateService& service, std::optional<UpdateInfo> info) {
    // The guard lives to the end of the function, so all three fields change in one lock hold and
    // a reader never sees a new pending_update next to a stale update_ready or error.
    auto state = service.store->lock();
    state->pending_update = std::move(info);
    // A new or cleared release has not been downloaded yet, so a staged flag from an earlier
    // release must not carry over to it.
    state->update_ready = false;
    state->update_download_error.reset();
}

// `what` names the check in the log: the start-up check fails silently everywhere else, so this
// line is the only trace of it.
void log_check(const UpdateService& service, std::string_view what,
               const Result<std::optional<UpdateRelease>>& found) {
    // Example: a check that found version 2.1 logs "[update] check: version 2.1 is available", and
    // one that failed with text X logs "[update] check failed: X".
    std::string line(what);
    if (!found) line += " failed: " + found.error();
    else if (!*found) line += ": no newer release";
    else line += ": version " + (*found)->version + " is available";
    service.log->diag("[update] " + line);
}

// Clears the flag when the download task ends, also by an exception.
struct DownloadFlagReset {
    ~DownloadFlagReset() { update_download_in_progress().store(false); }
};

}  // namespace

std::atomic<bool>& update_download_in_progress() {
    // A function-local static is initialised once, on first call, in a thread-safe way, so every
    // caller in the process shares this one flag.
    static std::atomic<bool> flag{false};
    return flag;
}

UpdateInfo update_info_of(const UpdateRelease& release) {
    // A missing notes text becomes an empty string and a missing date an empty date text; a
    // present date is formatted by format_update_date.
    return UpdateInfo{release.version, release.notes.value_or(""),
                      release.date ? format_update_date(*release.date) : std::string()};
}

void emit_update_available(const UpdateService& service, const UpdateInfo& info) {
    service.events->emit(kUpdateAvailableEvent, Json(info));
}

void spawn_update_check(const UpdateService& service) {
    // The lambda captures the service by reference, so the service must outlive the spawned task.
    service.runtime->spawn([&service] { check_updates_task(service); });
}

void check_updates_task(const UpdateService& service) {
    auto updater = service.make_updater();
    // A factory failure ends the start-up check with only this diagnostic line: nothing is stored,
    // emitted or shown on the console.
    if (!updater) {
        service.log->diag("[update] start-up check failed: " + updater.error());
        return;
    }
    auto found = (*updater)->check();
    log_check(service, "start-up check", found);
    // What earlier runs' downloads left goes now, except the start of the package found, which
    // its download continues. Not when the check failed: a later one may still continue it.
    if (found) (*updater)->remove_leftovers(*found);
    // A failed check, or one with nothing newer, leaves the stored pending update as it was.
    if (!found || !*found) return;
    UpdateRelease release = std::move(**found);
    const UpdateInfo info = update_info_of(release);
    // Stored before the event is emitted, so a window that reacts to the event by reading the
    // state finds the release already there.
    store_pending(service, info);
    emit_update_available(service, info);
    service.log->say("Update available: v" + info.version + " \u2014 downloading\u2026");
    // If a download is already running, this release is dropped, while the pending update stored
    // above still names it.
    spawn_update_download(service, std::move(release));
}

Result<Json> check_for_updates_task(const UpdateService& service) {
    // Both refusals come before the updater is built, so neither one reaches the network.
    if (service.nix_store_install) return Error{std::string(kNixUpdateText)};
    if (!service.store->is_managed()) return Error{state_not_managed_text("check_for_updates")};
    auto updater = service.make_updater();
    if (!updater) {
        service.log->diag("[update] check failed: " + updater.error());
        return Error{updater.error()};
    }
    auto found = (*updater)->check();
    log_check(service, "check", found);
    if (!found) return Error{found.error()};
    (*updater)->remove_leftovers(*found);
    if (!*found) {
        // Clears pending_update, update_ready and the download error together, so windows stop
        // offering an update that is no longer newer.
        store_pending(service, std::nullopt);
        return Json(nullptr);
    }
    UpdateRelease release = std::move(**found);
    const UpdateInfo info = update_info_of(release);
    store_pending(service, info);
    emit_update_available(service, info);
    spawn_update_download(service, std::move(release));
    return Json(info);
}

void spawn_update_download(const UpdateService& service, UpdateRelease release) {
    // exchange returns the previous value: true means another download holds the flag, so this
    // call returns and the release is dropped; false means this call now owns the flag.
    if (update_download_in_progress().exchange(true)) return;
    try {
        service.runtime->spawn_blocking(
            [&service, release = std::move(release)] { download_update_task(service, release); });
    } catch (...) {
        // If spawning throws, no task exists to run DownloadFlagReset, so the flag is released
        // here before rethrowing; without this every later download would be refused.
        update_download_in_progress().store(false);
        throw;
    }
}

void download_update_task(const UpdateService& service, const UpdateRelease& release) {
    // Declared first, so it is destroyed last, after the outcome is stored, emitted and logged.
    DownloadFlagReset reset;
    std::atomic<uint64_t> downloaded{0};
    const auto on_piece = [&](uint64_t piece_bytes, std::optional<uint64_t> content_length) {
        // fetch_add returns the total before the addition, so the piece is added back: with 4096
        // bytes so far and a 1024-byte piece, the event carries 5120.
        const uint64_t so_far = downloaded.fetch_add(piece_bytes) + piece_bytes;
        Json progress = Json::object();
        progress["downloaded"] = so_far;
        // A missing Content-Length is reported as total 0.
        progress["total"] = content_length.value_or(0);
        service.events->emit(kUpdateDownloadProgressEvent, progress);
    };

    Result<void> installed = Error{"the updater could not be built"};
    if (auto updater = service.make_updater(); !updater) {
        installed = Error{updater.error()};
    } else {
        installed = (*updater)->download_and_install(release, on_piece, [] {});
    }
    if (installed) {
        // The lock is held only for this one write and released at the end of the statement,
        // before the event and the log lines.
        service.store->lock()->update_ready = true;
        service.log->diag("[update] download of version " + release.version + " installed; restart to apply");
        service.events->emit(kUpdateReadyEvent, Json(nullptr));
        service.log->say("Update staged. Restart to apply.");
    } else {
        // Kept so a window opened after the event can still show why the download failed; the next
        // store_pending clears it.
        service.store->lock()->update_download_error = installed.error();
        service.log->diag("[update] download of version " + release.version + " failed: " + installed.error());
        service.events->emit(kUpdateDownloadErrorEvent, Json(installed.error()));
        service.log->warn("Update download failed: " + installed.error());
    }
}

Result<bool> install_update_and_restart_task(const UpdateService& service) {
    if (service.nix_store_install) return Error{std::string(kNixUpdateText)};
    auto updater = service.make_updater();
    if (!updater) {
        service.log->diag("[update] install-and-restart check failed: " + updater.error());
        return Error{updater.error()};
    }
    auto found = (*updater)->check();
    log_check(service, "install-and-restart check", found);
    if (!found) return Error{found.error()};
    // False tells the caller nothing newer is published; nothing is installed and no restart
    // happens.
    if (!*found) return false;
    // Downloads and installs in the calling task with no callbacks and without the background
    // download flag, and writes nothing to the shared state.
    if (auto installed = (*updater)->download_and_install(**found, {}, {}); !installed) {
        service.log->diag("[update] download of version " + (*found)->version + " failed: " + installed.error());
        return Error{installed.error()};
    }
    service.log->diag("[update] download of version " + (*found)->version + " installed; restarting");
    // This error comes after the package has already been installed over the program.
    if (!service.restarter) return Error{"restart failed: restarting is not wired into this build"};
    TRY(service.restarter->restart());
    return true;
}

}  // namespace quillory
