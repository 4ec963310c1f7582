// What a downloaded model must be: the published file when it comes from the default repository,
// whatever the environment says; anything well-formed from a mirror the user named.
#include "models/model_catalog.h"
#include "fakes/recording_log.h"
#include "models/model_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

using namespace quillory;

namespace {

// Sets QUILLORY_MODEL_BASE to the given value, or removes it when the value is null, then resolves
// the source. Unsetting it afterwards keeps the value from reaching any later test in the same
// process.
ModelSource resolve_with(const char* value) {
    if (value) setenv("QUILLORY_MODEL_BASE", value, 1);
    else unsetenv("QUILLORY_MODEL_BASE");
    RecordingLog log;
    ModelSource source = resolve_model_source(log);
    unsetenv("QUILLORY_MODEL_BASE");
    return source;
}

}  // namespace

// The default repository named with or without a trailing slash, in another letter case, or under
// another path on the same host keeps checksums Enforced, as does an http base. Only an https
// mirror or a loopback http base yields Noted.
TEST(ModelSource, PinsAreEnforcedForTheDefaultRepositoryHoweverItIsNamed) {
    struct Case {
        const char* value;
        ModelChecksumRule rule;
    };
    const Case cases[] = {
        {nullptr, ModelChecksumRule::Enforced},
        {"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/", ModelChecksumRule::Enforced},
        {"https://HuggingFace.CO/ggerganov/whisper.cpp/resolve/main", ModelChecksumRule::Enforced},
        {"https://huggingface.co/someone/else/resolve/main/", ModelChecksumRule::Enforced},
        {"http://mirror.example/models/", ModelChecksumRule::Enforced},  // refused: the default is used
        {"https://mirror.example/models/", ModelChecksumRule::Noted},
        {"http://127.0.0.1:8080/models/", ModelChecksumRule::Noted},
    };
    for (const auto& c : cases) {
        const ModelSource source = resolve_with(c.value);
        EXPECT_EQ(source.checksums, c.rule) << (c.value ? c.value : "(unset)");
        // The pins are the published table in every case; only the checksum rule changes with the
        // base.
        EXPECT_EQ(source.pins, published_model_sha1());
    }
}

// Reads the engine's models README and collects name to SHA-1 from every table row. Each catalogue
// model must appear there with the same pin.
TEST(ModelSource, EveryCatalogueModelHasThePinTheEngineSourcePublishes) {
    std::ifstream readme(QUILLORY_ENGINE_MODELS_README);
    ASSERT_TRUE(readme) << "missing " << QUILLORY_ENGINE_MODELS_README << " (run ./scripts/setup)";
    // | tiny.en             | 75 MiB  | `c78c86eb1a8faa21b369bcd33207cc90d64ae9df` |
    const std::regex row(R"(^\|\s*([a-z0-9.\-]+)\s*\|[^|]*\|\s*`([0-9a-f]{40})`\s*\|)");
    std::map<std::string, std::string, std::less<>> published;
    for (std::string line; std::getline(readme, line);) {
        std::smatch m;
        // The anchored pattern skips the header and separator rows, because their third column is
        // not a backquoted 40-digit hash. Group 1 holds the name and group 2 the hash.
        if (std::regex_search(line, m, row)) published[m[1]] = m[2];
    }
    for (const auto& model : catalog_models()) {
        const std::string name(model.name);
        // ASSERT stops at the first missing name, because the at() on the next line would
        // otherwise throw.
        ASSERT_TRUE(published.contains(name)) << name;
        EXPECT_EQ(published_model_sha1().at(name), published.at(name)) << name;
    }
    // Every catalogue name is already found in the pin table above, so equal sizes mean the table
    // holds no pin for a name outside the catalogue.
    EXPECT_EQ(published_model_sha1().size(), catalog_models().size());
}

// Each bound must lie above the file's size and below 125% of it. For tiny, at 77,691,713 bytes,
// size / 4 is 19,422,928, so the bound must fall between 77,691,713 and 97,114,641.
TEST(ModelSource, TheSizeBoundLeavesRoomAboveEachPublishedFile) {
    // The published files' sizes in bytes.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"tiny", 77'691'713},       {"tiny.en", 77'704'715},    {"base", 147'951'465},
        {"base.en", 147'964'211},   {"small", 487'601'967},     {"small.en", 487'614'201},
        {"medium", 1'533'763'059},  {"medium.en", 1'533'774'781},
    };
    for (const auto& [name, size] : cases) {
        EXPECT_GT(model_size_bound(name), size) << name;
        EXPECT_LT(model_size_bound(name), size + size / 4) << name;
    }
    // "large" gets 0.
    EXPECT_EQ(model_size_bound("large"), 0u);
}
