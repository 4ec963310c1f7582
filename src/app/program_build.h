#pragma once
// What a program built from main.cpp takes from its own build beyond the shared sources. The
// shipped program is built with shipped_build.cpp; the end-to-end tests build programs of their
// own (tests/e2e/settings) with other files in its place, so the shipped program holds no path
// that only a test may take.

#include "platform/app_description.h"

namespace quillory {

// The updater settings the program runs with.
UpdaterSettings program_updater_settings(const AppDescription& description);

}  // namespace quillory
