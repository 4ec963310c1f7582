#pragma once
// The speech engine's own log lines, routed into ours, and facts about the linked engine.
//
// The engine (and its ggml back ends) log through one process-wide callback, from whichever
// thread does the work. Once installed, error lines go to standard error and to the diagnostic
// log, warnings to standard error, and progress lines (dozens per model load) are dropped unless
// the environment variable QUILLORY_ENGINE_LOG is set to a non-empty value. Any thread.

#include <string>

namespace quillory {

// Installs the routing; idempotent. load_model and engine_system_info call it.
void install_engine_log();

// The last error line the engine logged in this process (without its line feed), or empty. For
// diagnostics next to our own fixed error texts.
std::string engine_last_error();

// The engine's version and its back ends' features, e.g.
// "whisper.cpp 1.9.1: WHISPER : COREML = 0 | OPENVINO = 0 | CPU : SSE3 = 1 | ...".
std::string engine_system_info();

}  // namespace quillory
