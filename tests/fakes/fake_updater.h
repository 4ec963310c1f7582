/*
 * Gives tests a scripted update path: every FakeUpdater from fake_updater_factory shares one
 * FakeUpdaterScript, whose mutex guards all its fields and whose condition variable is notified
 * after each counted call. check() counts and answers check_answer. download_and_install() records
 * the release, may wait while downloads are held, then feeds the scripted pieces to the callbacks
 * and answers install_answer. Tests steer through the script's fields and observe through
 * wait_until; FakeRestarter only counts restarts.
 */
#pragma once
// FakeUpdater: an Updater whose answers a test scripts, and FakeRestarter, which records restarts.
// The updater's state lives in a shared FakeUpdaterScript so a factory can hand out many updaters
// that the test still steers and observes. Any thread.

#include "platform/restarter.h"
#include "services/update/updater.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillory {

struct FakeUpdaterScript {
    std::mutex mutex;
    std::condition_variable changed;

    Result<void> build = {};  // what building an updater answers
    Result<std::optional<UpdateRelease>> check_answer = std::optional<UpdateRelease>();
    std::vector<uint64_t> pieces;                  // piece lengths delivered by a download
    std::optional<uint64_t> content_length;
    Result<void> install_answer = {};
    bool hold_downloads = false;                   // downloads wait until released

    // Each counter is raised under the mutex followed by notify_all, so wait_until predicates see
    // it change; builds also counts factory calls that fail.
    int builds = 0, checks = 0, downloads = 0, downloads_finished = 0;
    std::vector<UpdateRelease> downloaded;

    // Without the notify a held download would sleep out its whole ten-second wait.
    void release_downloads() {
        std::lock_guard lock(mutex);
        hold_downloads = false;
        changed.notify_all();
    }
    template <typename Predicate>
    bool wait_until(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }
};

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(std::shared_ptr<FakeUpdaterScript> script) : m_script(std::move(script)) {}

    Result<std::optional<UpdateRelease>> check() override {
        std::lock_guard lock(m_script->mutex);
        ++m_script->checks;
        m_script->changed.notify_all();
        return m_script->check_answer;
    }

    Result<void> download_and_install(const UpdateRelease& release, const UpdatePieceCallback& on_piece,
                                      const UpdateCompleteCallback& on_complete) override {
        std::vector<uint64_t> pieces;
        std::optional<uint64_t> length;
        {
            std::unique_lock lock(m_script->mutex);
            ++m_script->downloads;
            m_script->downloaded.push_back(release);
            m_script->changed.notify_all();
            // After ten seconds the download goes on even if still held.
            m_script->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_script->hold_downloads; });
            pieces = m_script->pieces;
            length = m_script->content_length;
        }
        // Callbacks run outside the lock on copies, so they may touch the script; pieces {3, 5}
        // with content_length 8 give on_piece(3, 8) then on_piece(5, 8).
        for (uint64_t piece : pieces)
            if (on_piece) on_piece(piece, length);
        if (on_complete) on_complete();
        // Counted after on_complete, so a test waiting on downloads_finished knows every callback
        // has returned.
        std::lock_guard lock(m_script->mutex);
        ++m_script->downloads_finished;
        m_script->changed.notify_all();
        return m_script->install_answer;
    }

private:
    std::shared_ptr<FakeUpdaterScript> m_script;
};

inline UpdaterFactory fake_updater_factory(std::shared_ptr<FakeUpdaterScript> script) {
    return [script]() -> Result<std::unique_ptr<Updater>> {
        std::lock_guard lock(script->mutex);
        ++script->builds;
        if (!script->build) return Error{script->build.error()};
        return std::unique_ptr<Updater>(std::make_unique<FakeUpdater>(script));
    };
}

class FakeRestarter final : public Restarter {
public:
    Result<void> restart() override {
        // Only the counter is atomic; set answer before restart can be called from another thread.
        ++restarts;
        return answer;
    }
    std::atomic<int> restarts{0};
    Result<void> answer = {};
};

}  // namespace quillory
