// Where model files are fetched from: the build's public repository, or a mirror named by
// QUILLORY_MODEL_BASE when that is an https address or plain http on a loopback name.
#include "models/model_base.h"

#include "fakes/recording_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace quillory;

namespace {

const std::string kDefault = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

struct Resolved {
    std::string base;
    std::string printed;
};

Resolved resolve_with(const char* value) {
    if (value) setenv("QUILLORY_MODEL_BASE", value, 1);
    else unsetenv("QUILLORY_MODEL_BASE");
    RecordingLog log;
    Resolved out{resolve_model_base(log), log.err_text()};
    EXPECT_TRUE(log.out_lines().empty());
    unsetenv("QUILLORY_MODEL_BASE");
    return out;
}

}  // namespace

TEST(ModelBase, TheBuildDefaultIsThePublicRepository) {
    EXPECT_EQ(default_model_base(), kDefault);
    const Resolved unset = resolve_with(nullptr);
    EXPECT_EQ(unset.base, kDefault);
    EXPECT_EQ(unset.printed, "");
}

TEST(ModelBase, MirrorsOverHttpsAndLoopbackOverHttpAreUsed) {
    const std::pair<const char*, std::string> cases[] = {
        {"https://mirror.example.org/whisper/", "https://mirror.example.org/whisper/"},
        {"https://mirror.example.org/whisper", "https://mirror.example.org/whisper/"},
        {"https://10.1.2.3:8443/models/", "https://10.1.2.3:8443/models/"},
        {"http://localhost:8080/m/", "http://localhost:8080/m/"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
        {"HTTP://LOCALHOST/models", "HTTP://LOCALHOST/models/"},
        {"http://127.1/", "http://127.1/"},
        {"https://localhost/", "https://localhost/"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const Resolved r = resolve_with(value);
        EXPECT_EQ(r.base, expected);
        EXPECT_EQ(r.printed, "");
    }
}

TEST(ModelBase, AnythingElseIsRefusedOnStandardErrorAndTheDefaultUsed) {
    const char* cases[] = {
        "http://mirror.example.org/whisper/",  // plain http off the machine
        "http://localhost.example.org/",
        "http://[::1]:8080/",
        "ftp://localhost/models/",
        "file:///srv/models/",
        "",
        "not an address",
        "https://localhost\\@evil.example/",  // read as two different hosts by two URL readers
    };
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        const Resolved r = resolve_with(value);
        EXPECT_EQ(r.base, kDefault);
        EXPECT_NE(r.printed.find("[Quillory] ignoring QUILLORY_MODEL_BASE="), std::string::npos) << r.printed;
    }
}

TEST(ModelBase, TheRefusalLineQuotesTheValueAndHidesUserInformation) {
    EXPECT_EQ(resolve_with("http://mirror.example.org/m/").printed,
              "[Quillory] ignoring QUILLORY_MODEL_BASE=\"http://mirror.example.org/m/\" (only https:// or "
              "http://localhost allowed); using default\n");
    EXPECT_EQ(resolve_with("").printed,
              "[Quillory] ignoring QUILLORY_MODEL_BASE=\"\" (only https:// or http://localhost allowed); using default\n");
    const std::string secret = resolve_with("http://reader:s3cret@mirror.example.org/m/").printed;
    EXPECT_EQ(secret.find("s3cret"), std::string::npos) << secret;
    EXPECT_NE(secret.find("\"http://***@mirror.example.org/m/\""), std::string::npos) << secret;
}

TEST(ModelBase, AValueThatIsNotUtf8IsIgnoredSilently) {
    const Resolved r = resolve_with("https://mirror.example.org/\xff/");
    EXPECT_EQ(r.base, kDefault);
    EXPECT_EQ(r.printed, "");
}
