// Fuzz target: any text read as a configuration never crashes a reader, and whatever reads as a
// Config is written and read back to an equal Config in both layouts. Built for libFuzzer when
// clang is present, and driven by round_trip_fuzz_test.cpp in every build.

#include "base/json_text.h"
#include "config/config_file.h"
#include "config/config_json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace quillory;

[[noreturn]] void unstable(const char* what, const std::string& detail) {
    std::fprintf(stderr, "round trip unstable: %s: %s\n", what, detail.c_str());
    std::abort();
}

void check_round_trip(const Config& config) {
    for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
        const std::string text = write_config(config, layout);
        auto document = parse_json_text(text);
        if (!document) unstable("written text does not parse", document.error());
        auto back = read_config(*document);
        if (!back) unstable("written text does not read", back.error());
        if (!(*back == config)) unstable("value changed", text);
        if (write_config(*back, JsonLayout::Compact).size() != write_config(config, JsonLayout::Compact).size()) {
            unstable("second write differs", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto duplicates : {DuplicateKeys::Keep, DuplicateKeys::LastWins}) {
        auto document = parse_json_text(text, duplicates);
        if (!document) continue;
        // Every reader meets every shape without crashing.
        (void)read_audio_config(*document);
        (void)read_auto_stop_mode(*document);
        (void)read_hotkey_config(*document);
        (void)read_hotkey_mode(*document);
        (void)read_overlay_config(*document);
        (void)read_visibility_mode(*document);
        (void)read_overlay_size(*document);
        (void)read_overlay_pos(*document);
        (void)read_macro_config(*document);
        (void)read_macro_kind(*document);
        (void)read_post_processing_config(*document);
        (void)read_output_config(*document);
        (void)read_output_target(*document);
        (void)json_found_text(*document);
        if (auto config = read_config(*document)) check_round_trip(*config);
        if (config_needs_migration(*document)) {
            Json migrated = *document;
            migrate_config_value(migrated);
            if (auto config = read_config(migrated)) check_round_trip(*config);
        }
    }
    return 0;
}
