#include "app/test_trace.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quillory {
namespace {

class TraceFile {
public:
    explicit TraceFile(const char* path) : m_fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    bool ok() const { return m_fd >= 0; }
    // One write per line (O_APPEND), so lines of different threads never interleave.
    void line(const std::string& text) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        const std::string whole = std::to_string(now.count()) + " " + text + "\n";
        std::lock_guard lock(m_mutex);
        (void)!::write(m_fd, whole.data(), whole.size());
    }

private:
    int m_fd;
    std::mutex m_mutex;
};

// Installs (once per page load) an observer that queues every change of the pill's status and
// text ("overlay <status> <text>"), and of the state the window shows from a clean buffer
// ("overlay-shown <state> @<when it was first drawn, ms since the epoch>"), and hands the queue
// over.
constexpr const char* kOverlayProbe = R"JS(
if (!window.__quilloryTrace) {
  window.__quilloryTrace = [];
  let last = null, last_shown = null;
  const record = () => {
    const pill = document.querySelector('[data-status]');
    const now = pill ? pill.getAttribute('data-status') + ' ' + (pill.textContent || '').trim() : null;
    if (now !== null && now !== last) { last = now; window.__quilloryTrace.push('overlay ' + now); }
    const stage = document.querySelector('[data-shown]');
    const shown = stage ? stage.getAttribute('data-shown') : null;
    if (shown !== null && shown !== last_shown) {
      last_shown = shown;
      window.__quilloryTrace.push('overlay-shown ' + shown + ' @' + stage.getAttribute('data-shown-at'));
    }
  };
  new MutationObserver(record).observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  record();
}
return JSON.stringify(window.__quilloryTrace.splice(0));
)JS";

constexpr std::chrono::milliseconds kOverlayPollInterval{40};

}  // namespace

void start_test_trace(Shell& shell, OverlayScriptRunner run_script) {
    const char* path = std::getenv("QUILLORY_TEST_TRACE");
    if (path == nullptr || *path == '\0') return;
    auto file = std::make_shared<TraceFile>(path);
    if (!file->ok()) return;

    for (const char* event : {"recording-started", "mic-ready", "recording-stopped", "silence-detected",
                              "transcription-complete", "transcription-error", "text-injected",
                              "test-transcription-complete", "hotkey-registration-failed", "config-changed"}) {
        shell.listen(event, [file, name = std::string(event)](const Json& payload) {
            file->line("event " + name + " " + payload.dump());
        });
    }

    // The page is polled from the main loop, one probe at a time; the observer keeps every change
    // between two probes.
    auto busy = std::make_shared<std::atomic<bool>>(false);
    auto probe = [run_script = std::move(run_script), file, busy] {
        if (busy->exchange(true)) return;
        run_script(kOverlayProbe, [file, busy](Result<std::string> result) {
            busy->store(false);
            if (!result) return;
            const Json changes = Json::parse(*result, nullptr, false);
            if (!changes.is_array()) return;
            for (const auto& change : changes)
                if (change.is_string()) file->line(change.get<std::string>());
        });
    };
    try {
        std::thread([&shell, probe] {
            for (;;) {
                std::this_thread::sleep_for(kOverlayPollInterval);
                shell.run_on_main(probe);
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread only the events are traced.
    }
}

}  // namespace quillory
