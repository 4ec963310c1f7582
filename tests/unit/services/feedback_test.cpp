// Feedback: the wording helpers, the checks before anything is sent, and every outcome of a
// submission against the loopback API peer, with the body the peer received and the log lines.

#include "services/feedback.h"

#include "fakes/recording_log.h"
#include "fixtures/api_peer/suite_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace quillory {
namespace {

using testing::ApiPeerProcess;

TEST(Feedback, RetryAfterWording) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 seconds"},     {1, "1 seconds"},       {89, "89 seconds"},    {90, "2 minutes"},
        {120, "2 minutes"},   {3599, "60 minutes"},   {3600, "1 hours"},     {18000, "5 hours"},
        {86399, "24 hours"},  {86400, "1 days"},      {259200, "3 days"},
        {18446744073709551615ull, "213503982334601 days"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(retry_after_text(seconds), text) << seconds;
}

TEST(Feedback, RetryAfterReadAsSeconds) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"120", 120},
        {"+120", 120},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"++1", std::nullopt},
        {"1 2", std::nullopt},
        {"soon", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    };
    for (const auto& [value, seconds] : cases) EXPECT_EQ(retry_after_seconds(value), seconds) << value;
}

TEST(Feedback, CharactersAreScalarValues) {
    const std::string astral = "\xF0\x9F\x98\x80";  // one character, four bytes
    EXPECT_EQ(count_chars("a" + astral + "\xC3\xA9"), 3u);
    EXPECT_EQ(truncate_chars("a" + astral + "\xC3\xA9", 2), "a" + astral);
    EXPECT_EQ(truncate_chars("abc", 8), "abc");
    EXPECT_EQ(truncate_chars("abc", 0), "");
}

TEST(Feedback, MetadataShowsAPrefixOfTheMachineId) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "unknown"},
        {"", "unknown"},
        {"5f0c2e8a-1b7d-4c3e-9a6f-2d8b7e1c4a90", "5f0c2e8a" + ellipsis},
        {"abcde", "abcde" + ellipsis},
    };
    for (const auto& [id, prefix] : cases) {
        auto metadata = feedback_metadata(id);
        EXPECT_EQ(metadata.machine_id_prefix, prefix);
    }
    auto json = to_json(feedback_metadata("12345678abc"));
    EXPECT_EQ(json.dump(), R"({"version":"0.1.15","os":")" + feedback_os_name() +
                               R"(","machine_id_prefix":"12345678)" + ellipsis + "\"}");
    EXPECT_EQ(feedback_os_name(), "Linux");
}

// An agent whose request job throws, to see how a failed job is worded.
class ThrowingAgent final : public HttpAgent {
public:
    HttpOutcome send(HttpRequest) override { throw std::runtime_error("boom"); }
    std::size_t idle_connections() const override { return 0; }
};

class FeedbackSubmission : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer.start({.tls = false}); }
    static void TearDownTestSuite() { s_peer.stop(); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(s_peer.reset());
        m_services.runtime = &m_runtime;
        m_services.agent = HttpAgent::create({});
        m_services.api_base = [] { return peer().http_url(); };
        m_services.log = m_log.get();
    }

    static ApiPeerProcess& peer() { return s_peer.get(); }

    Result<void> submit(std::string_view body, std::string_view locale = "en-GB",
                        std::optional<std::string> machine_id = std::string("machine-0123456789")) {
        return submit_feedback_task(
            body, locale, [machine_id]() -> Result<std::optional<std::string>> { return machine_id; }, m_services);
    }
    std::string error_of(const Result<void>& result) { return result ? "<success>" : result.error(); }

    void answer_next_with(const nlohmann::json& response) {
        peer().script({{"path", "/feedback"}, {"method", "POST"}, {"response", response}});
    }
    std::vector<std::string> log() { return m_log->diag_lines(); }

    static inline testing::SuitePeer s_peer;
    TaskRuntime m_runtime{{.workers = 1, .blocking_threads = 2}};
    FeedbackServices m_services;
    std::unique_ptr<RecordingLog> m_log = std::make_unique<RecordingLog>();
};

TEST_F(FeedbackSubmission, SendsTheTrimmedTextWithTheInstallationFacts) {
    ASSERT_TRUE(submit("  Love the pill! \n", "de-DE"));
    auto received = peer().requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["path"], "/feedback");
    EXPECT_EQ(received[0]["body"], R"({"body":"Love the pill!","locale":"de-DE","machine_id":"machine-0123456789",)"
                                   R"("os":"Linux","version":"0.1.15"})");
    EXPECT_EQ(log(), std::vector<std::string>{"[feedback] POST " + peer().http_url("/feedback") +
                                              " (version=0.1.15, body_chars=14)"});
}

TEST_F(FeedbackSubmission, LocaleIsCutTo32CharactersOrSentAsNull) {
    ASSERT_TRUE(submit("hi", ""));
    ASSERT_TRUE(submit("hi", std::string(40, 'x')));
    ASSERT_TRUE(submit("hi", "fr", std::string("")));
    auto sent = peer().feedback();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0]["locale"].is_null());
    EXPECT_EQ(sent[1]["locale"], std::string(32, 'x'));
    EXPECT_EQ(sent[2]["machine_id"], "");  // an empty identifier is sent as it is
}

TEST_F(FeedbackSubmission, ChecksBeforeSendingInOrder) {
    const std::string astral = "\xF0\x9F\x98\x80";
    std::string at_limit;
    for (int i = 0; i < 4000; ++i) at_limit += astral;
    struct Case {
        std::string body;
        std::optional<std::string> machine_id;
        std::string expected;  // "" for success
    };
    const Case cases[] = {
        {" \n\t \xE2\x80\x83", "id", "Please write something before sending."},
        {"", std::nullopt, "Please write something before sending."},
        {at_limit + astral, std::nullopt, "Message is too long (4000 characters max)."},
        {"fine", std::nullopt, "machine_id missing \xE2\x80\x94 restart the app"},
        {"\n " + at_limit + " \n", "id", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        peer().reset();
        m_log = std::make_unique<RecordingLog>();
        m_services.log = m_log.get();
        auto result = submit(c.body, "en", c.machine_id);
        if (c.expected.empty()) {
            EXPECT_TRUE(result) << error_of(result);
            EXPECT_EQ(peer().requests().size(), 1u);
        } else {
            EXPECT_EQ(error_of(result), c.expected);
            EXPECT_EQ(peer().requests().size(), 0u);
            EXPECT_TRUE(log().empty());
        }
    }
}

TEST_F(FeedbackSubmission, EveryAnswerOfTheServiceIsWorded) {
    const std::string later = "You've sent a lot of feedback recently. Try again later.";
    const std::string in_about = "You've sent a lot of feedback recently. Try again in about ";
    struct Case {
        nlohmann::json response;
        std::string expected;  // "" for success
    };
    const Case cases[] = {
        {{{"status", 200}}, ""},
        {{{"status", 201}, {"body_json", {{"id", 7}}}}, ""},
        {{{"status", 204}}, ""},
        {{{"status", 307}, {"headers", {{"Location", "/elsewhere"}}}}, ""},
        {{{"status", 429}, {"headers", {{"Retry-After", "120"}}}}, in_about + "2 minutes."},
        {{{"status", 429}, {"headers", {{"Retry-After", "+120"}}}}, in_about + "2 minutes."},
        {{{"status", 429}, {"headers", {{"Retry-After", "  120  "}}}}, in_about + "2 minutes."},
        {{{"status", 429}, {"headers", {{"Retry-After", "18000"}}}}, in_about + "5 hours."},
        {{{"status", 429}, {"headers", {{"Retry-After", "259200"}}}}, in_about + "3 days."},
        {{{"status", 429}, {"headers", {{"Retry-After", "0"}}}}, later},
        {{{"status", 429}, {"headers", {{"Retry-After", "-5"}}}}, later},
        {{{"status", 429}, {"headers", {{"Retry-After", "soon"}}}}, later},
        {{{"status", 429}, {"headers", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}}}, later},
        {{{"status", 429}}, later},
        {{{"status", 500}, {"body_json", {{"error", "database down"}}}}, "Couldn't send feedback (500): database down"},
        {{{"status", 502}, {"body", "<html>Bad gateway</html>"}, {"headers", {{"Content-Type", "text/html"}}}},
         "Couldn't send feedback (502)."},
        {{{"status", 400}, {"body_json", {{"error", 42}}}}, "Couldn't send feedback (400)."},
        {{{"status", 503}, {"body_json", {"error", "not an object"}}}, "Couldn't send feedback (503)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.dump());
        answer_next_with(c.response);
        auto result = submit("hello");
        if (c.expected.empty()) EXPECT_TRUE(result) << error_of(result);
        else EXPECT_EQ(error_of(result), c.expected);
    }
}

TEST_F(FeedbackSubmission, StatusErrorIsLoggedWithABodyExcerpt) {
    answer_next_with({{"status", 500}, {"body", std::string(600, 'e')}});
    EXPECT_EQ(error_of(submit("hello")), "Couldn't send feedback (500).");
    auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[feedback] \xE2\x86\x90 HTTP 500 from " + peer().http_url("/feedback") +
                            " | body: " + std::string(500, 'e'));
}

TEST_F(FeedbackSubmission, ErrorBodyTooSlowIsReadAsEmpty) {
    m_services.deadline_seconds = 1;
    answer_next_with({{"status", 500}, {"body_json", {{"error", "never fully read"}}}, {"chunk_size", 2}, {"pace_ms", 400}});
    EXPECT_EQ(error_of(submit("hello")), "Couldn't send feedback (500).");
    auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[feedback] \xE2\x86\x90 HTTP 500 from " + peer().http_url("/feedback") + " | body: ");
}

TEST_F(FeedbackSubmission, NoAnswerIsAConnectionProblem) {
    m_services.deadline_seconds = 1;
    answer_next_with({{"never", true}});
    EXPECT_EQ(error_of(submit("hello")), "Couldn't reach the server. Check your connection and try again.");
    auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    const std::string url = peer().http_url("/feedback");
    EXPECT_EQ(lines[1], "[feedback] \xE2\x86\x90 transport error to " + url + ": " + url +
                            ": Network Error: timed out reading response");
}

TEST_F(FeedbackSubmission, FailedJobIsReportedAsSuch) {
    m_services.agent = std::make_shared<ThrowingAgent>();
    EXPECT_EQ(error_of(submit("hello")), "worker call panicked: boom");
    EXPECT_EQ(log().size(), 1u);  // only the POST line
}

}  // namespace
}  // namespace quillory
