/*
 * Drives updates around an Updater: the start-up check spawned on the task runtime, the
 * check_for_updates and install_update_and_restart command tasks, and a single background download
 * guarded by a process-wide atomic flag. A found release goes through store_pending into the
 * shared state, is announced as update-available and passed to spawn_update_download, which starts
 * download_update_task on the blocking pool only when it wins the flag. The download emits
 * progress per piece, then sets update_ready and emits update-ready, or emits
 * update-download-error. Console lines go to the optional out and err streams through print_line.
 */
#include "services/update_service.h"

#include "services/update_date_text.h"

#include <ostream>

namespace quillory {
namespace {

void print_line(std::ostream* stream, const std::string& text) {
    // A null stream silences the line; the flush shows each line at once rather than when the
    // buffer fills.
    if (stream) *stream << text << '\n' << std::flush;
}

// Every found release is stored with update_ready false, replacing the one before.
void store_pending(const UpdateService& service, std::optional<UpdateInfo> info) {
    // The guard is held to the end of the function, so both fields change in one lock hold.
    auto state = service.store->lock();
    state->pending_update = std::move(info);
    state->update_ready = false;
}

// Clears the flag when the download task ends, also by an exception.
struct DownloadFlagReset {
    ~DownloadFlagReset() { update_download_in_progress().store(false); }
};

}  // namespace

std::atomic<bool>& update_download_in_progress() {
    static std::atomic<bool> flag{false};
    return flag;
}

UpdateInfo update_info_of(const UpdateRelease& release) {
    // Missing notes become an empty string and a missing date an empty date text; a present date
    // is formatted by format_update_date.
    return UpdateInfo{release.version, release.notes.value_or(""),
                      release.date ? format_update_date(*release.date) : std::string()};
}

void emit_update_available(const UpdateService& service, const UpdateInfo& info) {
    service.events->emit("update-available", Json(info));
}

void spawn_update_check(const UpdateService& service) {
    // The lambda captures the service by reference, so the service must outlive the task.
    service.runtime->spawn([&service] { check_updates_task(service); });
}

void check_updates_task(const UpdateService& service) {
    auto updater = service.make_updater();
    // A factory failure ends the start-up check silently: nothing is stored, emitted or printed.
    if (!updater) return;
    auto found = (*updater)->check();
    // A failed check or nothing newer also ends silently and leaves the stored pending update
    // untouched.
    if (!found || !*found) return;
    UpdateRelease release = std::move(**found);
    const UpdateInfo info = update_info_of(release);
    // Stored before the event goes out, so a window reading the state on the event finds the
    // release there.
    store_pending(service, info);
    emit_update_available(service, info);
    print_line(service.out, "[Quillory] Update available: v" + info.version + " \u2014 downloading\u2026");
    spawn_update_download(service, std::move(release));
}

Result<Json> check_for_updates_task(const UpdateService& service) {
    if (service.nix_store_install) return Error{std::string(kNixUpdateText)};
    // Both refusals come before the updater is built, so neither reaches the network.
    if (!service.store->is_managed()) return Error{state_not_managed_text("check_for_updates")};
    auto updater = service.make_updater();
    if (!updater) return Error{updater.error()};
    auto found = (*updater)->check();
    if (!found) return Error{found.error()};
    if (!*found) {
        // Nothing newer clears pending_update and update_ready, so windows stop offering an
        // outdated release.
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
    // exchange returns the old value: true means a download already holds the flag and this
    // release is dropped; false means this call now owns it.
    if (update_download_in_progress().exchange(true)) return;
    try {
        service.runtime->spawn_blocking(
            [&service, release = std::move(release)] { download_update_task(service, release); });
    } catch (...) {
        // A throwing spawn leaves no task to reset the flag, so it is released here before
        // rethrowing; otherwise no later download could start.
        update_download_in_progress().store(false);
        throw;
    }
}

void download_update_task(const UpdateService& service, const UpdateRelease& release) {
    // Declared first, so it is destroyed last, after the outcome is stored and reported.
    DownloadFlagReset reset;
    std::atomic<uint64_t> downloaded{0};
    const auto on_piece = [&](uint64_t piece_bytes, std::optional<uint64_t> content_length) {
        // fetch_add returns the earlier total, so the piece is added back: 4096 bytes so far plus
        // a 1024-byte piece reports 5120.
        const uint64_t so_far = downloaded.fetch_add(piece_bytes) + piece_bytes;
        Json progress = Json::object();
        progress["downloaded"] = so_far;
        // A missing Content-Length is reported as total 0.
        progress["total"] = content_length.value_or(0);
        service.events->emit("update-download-progress", progress);
    };

    Result<void> installed = Error{"the updater could not be built"};
    if (auto updater = service.make_updater(); !updater) {
        installed = Error{updater.error()};
    } else {
        installed = (*updater)->download_and_install(release, on_piece, [] {});
    }
    if (installed) {
        // The lock covers only this write and is released before the event and the console line.
        service.store->lock()->update_ready = true;
        service.events->emit("update-ready", Json(nullptr));
        print_line(service.out, "[Quillory] Update staged. Restart to apply.");
    } else {
        // The failure text goes only to the event and the err stream; the shared state keeps no
        // record of it.
        service.events->emit("update-download-error", Json(installed.error()));
        print_line(service.err, "[Quillory] Update download failed: " + installed.error());
    }
}

Result<bool> install_update_and_restart_task(const UpdateService& service) {
    if (service.nix_store_install) return Error{std::string(kNixUpdateText)};
    auto updater = service.make_updater();
    if (!updater) return Error{updater.error()};
    auto found = (*updater)->check();
    if (!found) return Error{found.error()};
    if (!*found) return false;
    // Checks, downloads and installs in the calling task with no callbacks and without the
    // background download flag.
    if (auto installed = (*updater)->download_and_install(**found, {}, {}); !installed)
        return Error{installed.error()};
    if (!service.restarter) return Error{"restart failed: restarting is not wired into this build"};
    // Reached with the package already installed, so a failed restart leaves it in place.
    auto restarted = service.restarter->restart();
    if (!restarted) return Error{restarted.error()};
    return true;
}

}  // namespace quillory
