// The speech engine as linked into the program: its system info, and model files it must refuse
// without crashing.

#include "transcribe/engine_log.h"
#include "transcribe/model_file_check.h"
#include "transcribe/transcriber.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

namespace quillory {
namespace {

namespace fs = std::filesystem;

const std::string kModels = QUILLORY_SPEECH_MODEL_DIR;
const std::string kRefused = "Failed to load whisper model: Failed to create a new whisper context.";

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("quillory-engine-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

TEST(Engine, LinksAndReportsItsSystemInfo) {
    const std::string info = engine_system_info();
    std::cout << info << "\n";
    EXPECT_TRUE(info.starts_with("whisper.cpp 1.9.1: ")) << info;
    EXPECT_NE(info.find("CPU"), std::string::npos) << info;
}

TEST(Engine, LoadsTheGeneratedModels) {
    for (const char* name : {"scripted.bin", "silent.bin", "random.bin"}) {
        const auto model = load_model(kModels + "/" + name);
        ASSERT_TRUE(model.ok()) << name << ": " << model.error();
        EXPECT_NE((*model)->context(), nullptr);
    }
}

// The layer counts of a generated model, from its hyper-parameters.
std::pair<std::int32_t, std::int32_t> encoder_and_decoder_layers(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::int32_t h[10] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);  // magic, then the hyper-parameters
    return {h[5], h[9]};
}

// The bounds were found by experiment; this keeps them true of the engine as it is linked: the
// deepest model they let through must still get its decoding state (the engine aborts the
// process where one layer more does not fit its graph).
TEST(Engine, TheDeepestModelTheCheckLetsThroughGetsItsDecodingState) {
    const std::string path = kModels + "/deepest.bin";
    ASSERT_EQ(encoder_and_decoder_layers(path), std::pair(kMaxEncoderLayers, kMaxDecoderLayers));
    const auto model = load_model(path);
    ASSERT_TRUE(model.ok()) << model.error();
    (*model)->wait_for_load_state();
    EXPECT_TRUE((*model)->has_ready_state());
}

TEST(Engine, ModelsDeeperThanTheEngineCanRunAreRefusedInWordsBeforeItSeesThem) {
    struct Case {
        const char* file;
        std::pair<std::int32_t, std::int32_t> layers;
        std::string reason;
    };
    const Case cases[] = {
        {"too_deep.bin", {1, kMaxDecoderLayers + 1},
         std::to_string(kMaxDecoderLayers + 1) + " decoder layers, more than the " +
             std::to_string(kMaxDecoderLayers) + " the speech engine can run"},
        {"too_deep_encoder.bin", {kMaxEncoderLayers + 1, 1},
         std::to_string(kMaxEncoderLayers + 1) + " encoder layers, more than the " +
             std::to_string(kMaxEncoderLayers) + " the speech engine can run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kModels + "/" + c.file;
        ASSERT_EQ(encoder_and_decoder_layers(path), c.layers);
        const auto model = load_model(path);
        ASSERT_FALSE(model.ok());
        EXPECT_EQ(model.error(), "Failed to load whisper model: the file is not a model this program can run (" +
                                     c.reason + ")");
        EXPECT_EQ(check_model_file(path).error(), c.reason);
    }
}

TEST(Engine, MissingFileIsNotFound) {
    const std::string path = scratch("nowhere/ggml-base.en.bin").string();
    const auto model = load_model(path);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), "Whisper model not found at: " + path + ". Please download ggml-base.en.bin and place it there.");
    EXPECT_EQ(model.error_kind(), ErrorKind::ModelNotFound);
}

TEST(Engine, RefusesFilesThatAreNotModels) {
    std::ifstream real(kModels + "/scripted.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000000u);

    // The engine aborts the process on an unknown weight type and divides by a zero head count.
    const auto patched = [&](std::size_t offset, std::int32_t value) {
        std::string copy = bytes;
        copy.replace(offset, 4, reinterpret_cast<const char*>(&value), 4);
        return copy;
    };
    struct Case {
        std::string name;
        std::string content;
    };
    const Case cases[] = {
        {"bad-weight-type.bin", patched(44, 99)},  // magic + 10 hyper-parameters
        {"zero-heads.bin", patched(16, 0)},
        {"huge-vocabulary.bin", patched(4, 1 << 30)},
        {"zero-bytes.bin", ""},
        {"text.bin", "this is not a speech model\n"},
        {"magic-only.bin", bytes.substr(0, 4)},
        {"cut-in-hyper-parameters.bin", bytes.substr(0, 20)},
        {"cut-in-vocabulary.bin", bytes.substr(0, 66000)},
        {"cut-in-tensors.bin", bytes.substr(0, bytes.size() / 2)},
        {"cut-by-one-byte.bin", bytes.substr(0, bytes.size() - 1)},
        {"one-byte-too-many.bin", bytes + "x"},
    };
    for (const auto& c : cases) {
        const fs::path path = scratch(c.name);
        std::ofstream(path, std::ios::binary) << c.content;
        const auto model = load_model(path.string());
        ASSERT_FALSE(model.ok()) << c.name;
        EXPECT_EQ(model.error(), kRefused) << c.name;
    }

    // A folder named like a model has metadata, but it is no model either.
    const fs::path folder = scratch("folder.bin");
    fs::create_directories(folder);
    const auto model = load_model(folder.string());
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), kRefused);
}

TEST(Engine, KeepsTheEnginesReasonWhenItRefusesAWellFormedFile) {
#if defined(__SANITIZE_ADDRESS__)
    // The engine leaks the weight buffers it allocated when it refuses a file after reading its
    // tensor table (an unknown tensor name here); LeakSanitizer would report that at exit.
    GTEST_SKIP() << "the engine leaks on this refusal path";
#endif
    std::ifstream real(kModels + "/scripted.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    std::string unknown_tensor = bytes;
    const std::size_t at = unknown_tensor.find("decoder.ln.bias");
    ASSERT_NE(at, std::string::npos);
    unknown_tensor[at] = 'X';
    const fs::path unknown_path = scratch("unknown-tensor.bin");
    std::ofstream(unknown_path, std::ios::binary) << unknown_tensor;
    const auto unknown = load_model(unknown_path.string());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), kRefused);
    EXPECT_FALSE(engine_last_error().empty());
}

}  // namespace
}  // namespace quillory
