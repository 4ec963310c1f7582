// Drives the fuzz target with the seed files and a fixed series of mutations of them, so every
// build checks the round trip even where libFuzzer is not available.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLORY_CONFIG_TEST_DATA "/fuzz_seeds")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        all.push_back(buffer.str());
    }
    return all;
}

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(ConfigRoundTrip, SeedsAndTheirMutationsStayStable) {
    const auto inputs = seeds();
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) run(input);

    // Token-level mutations keep many inputs valid JSON, which reaches the round trip.
    const std::vector<std::string> tokens = {"null", "true", "0", "-1", "4294967296", "1.5", "\"\"", "\"kind\"",
                                             "[]", "{}", ",", ":", "\"after-silence\"", "\"2024-05-01T12:00:00Z\"",
                                             "\"\\ud83d\\ude00\"", "\"x\"", "18446744073709551616", "\"clipboard\""};
    std::mt19937 random(20240501);
    for (int round = 0; round < 4000; ++round) {
        std::string input = inputs[random() % inputs.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
                case 0: input.erase(at, 1 + random() % 8); break;
                case 1: input.insert(at, tokens[random() % tokens.size()]); break;
                case 2: input[at] = static_cast<char>(random() % 256); break;
                default: {
                    // Replace a value after a colon with a token.
                    const auto colon = input.find(':', at);
                    if (colon == std::string::npos) break;
                    const auto end = input.find_first_of(",}]", colon);
                    if (end == std::string::npos) break;
                    input.replace(colon + 1, end - colon - 1, tokens[random() % tokens.size()]);
                }
            }
        }
        run(input);
    }
}

}  // namespace
