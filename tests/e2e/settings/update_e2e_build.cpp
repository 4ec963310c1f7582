// The program of the end-to-end update tests (quillory_update_e2e, never installed): it trusts a
// key made for the tests and reads the release description from the address the test gives.

#include "app/program_build.h"

#include <cstdlib>

namespace quillory {

UpdaterSettings program_updater_settings(const AppDescription&) {
    const char* endpoint = std::getenv("QUILLORY_UPDATE_E2E_ENDPOINT");
    return UpdaterSettings{.endpoints = {endpoint ? endpoint : ""}, .pubkey = QUILLORY_UPDATE_E2E_PUBKEY};
}

}  // namespace quillory
