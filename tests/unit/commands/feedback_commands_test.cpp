// feedback_metadata and submit_feedback through the dispatcher, with the API base pointed at the
// loopback API peer and the diagnostic log in a temporary data folder.
#include "command_fixture.h"

#include "base/files/data_folder.h"
#include "commands/feedback_commands.h"
#include "fixtures/api_peer/api_peer_process.h"

#include <cstdlib>

using namespace quillory;

namespace {

// Starts a loopback API peer without TLS for each test. The data folder is set inside the test
// folder, so the diagnostic log is removed with it. The API base is pointed at the peer, and all
// of this happens before the commands are built.
class FeedbackCommandsTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        auto started = quillory::testing::ApiPeerProcess::start({.tls = false});
        ASSERT_TRUE(started) << started.error();
        peer = std::move(*started);
        setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        setenv("QUILLORY_API_BASE", peer->http_url().c_str(), 1);
        build(add_feedback_commands);
    }
    void TearDown() override {
        unsetenv("QUILLORY_API_BASE");
        CommandFixture::TearDown();
    }
    Config with_machine_id(std::optional<std::string> id) {
        Config config = default_config();
        config.machine_id = std::move(id);
        return config;
    }
    // Reads overlay-diag.log under the data folder and the app identifier. If the file is missing,
    // this gives an empty string.
    std::string diag_log_text() const {
        std::ifstream in(folder() / "data" / std::string(app_identifier()) / "overlay-diag.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<quillory::testing::ApiPeerProcess> peer;
};

}  // namespace

// No state is managed here, so both commands fail on the state lookup before they can reach the
// peer.
TEST_F(FeedbackCommandsTest, BothCommandsWaitForTheState) {
    for (const auto& [command, args] : {std::pair<std::string, Json>{"feedback_metadata", Json::object()},
                                        {"submit_feedback", Json{{"body", "hi"}, {"locale", "en"}}}}) {
        auto reply = call(command, args);
        EXPECT_NE(reply->error().find("state not managed"), std::string::npos) << command;
    }
    EXPECT_EQ(peer->requests().size(), 0u);
}

TEST_F(FeedbackCommandsTest, MetadataAnswersVersionSystemAndIdPrefix) {
    // Only the first eight characters, "01234567", of the id are answered, followed by a fixed
    // suffix, never the whole id.
    manage_state(with_machine_id("0123456789abcdef"));
    EXPECT_EQ(call("feedback_metadata")->value().dump(),
              R"({"version":"0.1.15","os":"Linux","machine_id_prefix":"01234567)" "\xE2\x80\xA6" R"("})");
}

TEST_F(FeedbackCommandsTest, SubmitPostsToTheApiBaseAndAnswersNull) {
    manage_state(with_machine_id("0123456789abcdef"));
    // The body is trimmed before it is sent: " Works well " becomes "Works well", which is 10
    // characters and matches body_chars=10 in the log line below.
    auto reply = call("submit_feedback", {{"body", " Works well "}, {"locale", "en-US"}});
    ASSERT_TRUE(reply->resolved()) << reply->error();
    EXPECT_TRUE(reply->value().is_null());
    auto sent = peer->feedback();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], "Works well");
    EXPECT_EQ(sent[0]["machine_id"], "0123456789abcdef");
    EXPECT_NE(diag_log_text().find("  [feedback] POST " + peer->http_url("/feedback") +
                                   " (version=0.1.15, body_chars=10)\n"),
              std::string::npos)
        << diag_log_text();
}

TEST_F(FeedbackCommandsTest, SubmitAnswersTheSentenceForTheUser) {
    manage_state(with_machine_id(std::nullopt));
    // With no machine id, the answer is this user-facing text and nothing is posted.
    EXPECT_EQ(call("submit_feedback", {{"body", "hi"}, {"locale", ""}})->error(),
              "machine_id missing \xE2\x80\x94 restart the app");
    EXPECT_EQ(peer->requests().size(), 0u);
}
