// The program of the end-to-end test of a model that ends the process inside the speech engine
// (quillory_load_abort_e2e, never installed): the engine's decoding-state creation is wrapped by
// the linker (ld --wrap), and when the test sets QUILLORY_E2E_ABORT_IN_ENGINE it aborts there, as
// the engine's own assertions do.

#include <cstdlib>

struct whisper_context;
struct whisper_state;

extern "C" whisper_state* __real_whisper_init_state(whisper_context* context);
extern "C" whisper_state* __wrap_whisper_init_state(whisper_context* context) {
    if (std::getenv("QUILLORY_E2E_ABORT_IN_ENGINE") != nullptr) std::abort();
    return __real_whisper_init_state(context);
}
