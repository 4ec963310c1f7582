#include "app/program_build.h"

namespace quillory {

// The build settings' endpoints and public key, as the application description holds them.
UpdaterSettings program_updater_settings(const AppDescription& description) { return description.updater; }

}  // namespace quillory
