#include "transcribe/engine_log.h"

#include "base/log.h"

#include <whisper.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillory {

namespace {

std::mutex g_mutex;
std::string g_last_error;
bool g_verbose = false;

struct PendingLine {
    ggml_log_level level = GGML_LOG_LEVEL_INFO;
    std::string text;
};

// The engine logs for the whole process, so its lines go to the process's log.
void finish_line(const PendingLine& line) {
    Log& log = process_log();
    const std::string_view text = line.text;
    switch (line.level) {
        case GGML_LOG_LEVEL_ERROR: {
            {
                std::lock_guard lock(g_mutex);
                g_last_error = std::string(text);
            }
            log.err("[whisper] " + std::string(text));
            log.diag("[whisper-error] " + std::string(text));
            break;
        }
        case GGML_LOG_LEVEL_WARN:
            log.err("[whisper] " + std::string(text));
            break;
        default:
            if (g_verbose) log.err("[whisper] " + std::string(text));
            break;
    }
}

// The engine may log a line in pieces (GGML_LOG_LEVEL_CONT continues the previous piece), so each
// thread collects its own pieces up to the line feed.
void on_engine_log(ggml_log_level level, const char* text, void* /*user_data*/) noexcept {
    try {
        thread_local PendingLine pending;
        if (level != GGML_LOG_LEVEL_CONT) {
            if (!pending.text.empty()) finish_line(pending);
            pending.text.clear();
            pending.level = level;
        }
        std::string_view rest = text ? text : "";
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            if (nl == std::string_view::npos) {
                pending.text += rest;
                break;
            }
            pending.text += rest.substr(0, nl);
            finish_line(pending);
            pending.text.clear();
            rest.remove_prefix(nl + 1);
        }
    } catch (...) {
        // Nothing may unwind into the engine; a lost log line is the lesser harm.
    }
}

}  // namespace

void install_engine_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* verbose = std::getenv("QUILLORY_ENGINE_LOG");
        g_verbose = verbose && *verbose;
        whisper_log_set(on_engine_log, nullptr);
    });
}

std::string engine_last_error() {
    std::lock_guard lock(g_mutex);
    return g_last_error;
}

std::string engine_system_info() {
    install_engine_log();
    // whisper_print_system_info fills a static buffer: one caller at a time.
    static std::mutex info_mutex;
    std::lock_guard lock(info_mutex);
    return std::string("whisper.cpp ") + whisper_version() + ": " + whisper_print_system_info();
}

}  // namespace quillory
