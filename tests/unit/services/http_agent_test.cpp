// The HTTP agent against the loopback API peer: redirects, deadlines, body limits, TLS and
// connection reuse, checked on what the peer actually received.

#include "services/http_agent.h"
#include "services/http_workers.h"

#include "fixtures/api_peer/suite_peer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace quillory {
namespace {

using testing::ApiPeerProcess;
using namespace std::chrono_literals;

class HttpAgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peer.start(); }
    static void TearDownTestSuite() { s_peer.stop(); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(s_peer.reset());
        HttpAgentOptions options;
        options.ca_file = peer().ca_file();
        m_agent = HttpAgent::create(options);
    }

    static ApiPeerProcess& peer() { return s_peer.get(); }
    HttpAgent& agent() { return *m_agent; }

    HttpOutcome get(const std::string& url, std::chrono::milliseconds deadline = 10s) {
        HttpRequest request;
        request.url = url;
        request.deadline = deadline;
        return agent().send(std::move(request));
    }
    HttpOutcome post(const std::string& url, std::string body, std::chrono::milliseconds deadline = 10s) {
        HttpRequest request;
        request.method = HttpMethod::Post;
        request.url = url;
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::move(body);
        request.deadline = deadline;
        return agent().send(std::move(request));
    }

    static std::optional<std::string> header_of(const nlohmann::json& request, std::string_view name) {
        for (const auto& pair : request["headers"]) {
            std::string key = pair[0];
            if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) {
                return pair[1].get<std::string>();
            }
        }
        return std::nullopt;
    }

    static inline testing::SuitePeer s_peer;
    std::shared_ptr<HttpAgent> m_agent;
};

HttpResponse& response_of(HttpOutcome& outcome) {
    if (!std::holds_alternative<HttpResponse>(outcome)) {
        ADD_FAILURE() << "expected a response, got: " << outcome_error_text(outcome);
        static HttpResponse none(0, "", {}, nullptr);
        return none;
    }
    return std::get<HttpResponse>(outcome);
}

std::string transport_text(const HttpOutcome& outcome) {
    if (const auto* error = std::get_if<HttpTransportError>(&outcome)) return error->text();
    return "<not a transport error: " + outcome_error_text(outcome) + ">";
}

TEST_F(HttpAgentTest, PostSendsBodyWithOwnHeadersAndNoExpect) {
    auto outcome = post(peer().http_url("/echo"), R"({"a":1})");
    auto& response = response_of(outcome);
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.header("content-type"), "application/json");  // any letter case
    auto text = response.into_string();
    ASSERT_TRUE(text) << text.error();

    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["body"], R"({"a":1})");
    EXPECT_EQ(header_of(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(header_of(seen[0], "Content-Length"), "7");
    EXPECT_EQ(header_of(seen[0], "Accept"), "*/*");
    EXPECT_EQ(header_of(seen[0], "User-Agent"), "Quillory/0.1.15");
    EXPECT_EQ(header_of(seen[0], "Expect"), std::nullopt);
}

// How each redirect status is treated, per method: followed (and as which method) or final.
TEST_F(HttpAgentTest, RedirectRulesPerStatusAndMethod) {
    struct Case {
        HttpMethod method;
        int status;
        bool followed;
        const char* second_method;  // as the peer sees the followed request
    };
    const Case cases[] = {
        {HttpMethod::Post, 301, true, "GET"},  {HttpMethod::Post, 302, true, "GET"},
        {HttpMethod::Post, 303, true, "GET"},  {HttpMethod::Post, 307, false, nullptr},
        {HttpMethod::Post, 308, false, nullptr}, {HttpMethod::Get, 307, true, "GET"},
        {HttpMethod::Get, 308, true, "GET"},   {HttpMethod::Get, 302, true, "GET"},
        {HttpMethod::Get, 300, false, nullptr}, {HttpMethod::Get, 304, false, nullptr},
        {HttpMethod::Put, 303, true, "GET"},   {HttpMethod::Delete, 307, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.method == HttpMethod::Get ? " GET" : " other"));
        peer().reset();
        HttpRequest request;
        request.method = c.method;
        request.url = peer().http_url("/redirect/" + std::to_string(c.status) + "?to=/echo");
        if (c.method != HttpMethod::Get) {
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = "{\"x\":true}";
        }
        auto outcome = agent().send(std::move(request));
        auto& response = response_of(outcome);
        auto seen = peer().requests();
        if (c.followed) {
            EXPECT_EQ(response.status(), 200);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1]["method"], c.second_method);
            EXPECT_EQ(seen[1]["path"], "/echo");
            if (c.method != HttpMethod::Get) {
                EXPECT_EQ(seen[1]["body"], "");
                EXPECT_EQ(header_of(seen[1], "Content-Type"), std::nullopt);
            }
        } else {
            EXPECT_EQ(response.status(), c.status);
            EXPECT_EQ(seen.size(), 1u);
        }
    }
}

TEST_F(HttpAgentTest, RedirectLoopFailsAfterExactlyFiveRequests) {
    auto url = peer().http_url("/redirect-loop/302");
    auto outcome = get(url);
    EXPECT_EQ(transport_text(outcome), url + ": Too Many Redirects: reached max redirects (5)");
    EXPECT_EQ(peer().requests().size(), 5u);
}

TEST_F(HttpAgentTest, FourRedirectsAreFollowed) {
    auto outcome = get(peer().http_url("/redirect-chain/3?final=/echo"));
    EXPECT_EQ(response_of(outcome).status(), 200);
    EXPECT_EQ(peer().requests().size(), 5u);
}

TEST_F(HttpAgentTest, StatusErrorAfterRedirectNamesBothUrls) {
    auto first = peer().http_url("/redirect/302?to=" + peer().http_url("/status/404", "127.0.0.2"));
    auto outcome = get(first);
    ASSERT_TRUE(std::holds_alternative<HttpStatusError>(outcome)) << outcome_error_text(outcome);
    auto& error = std::get<HttpStatusError>(outcome);
    EXPECT_EQ(error.response.status(), 404);
    EXPECT_EQ(error.text(), peer().http_url("/status/404", "127.0.0.2") + ": status code 404 (redirected from " +
                                first + ")");
    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]["local_host"], "127.0.0.2");
}

TEST_F(HttpAgentTest, StatusErrorWithoutRedirectNamesOnlyTheUrl) {
    auto url = peer().http_url("/status/500?body=oops");
    auto outcome = get(url);
    ASSERT_TRUE(std::holds_alternative<HttpStatusError>(outcome));
    auto& error = std::get<HttpStatusError>(outcome);
    EXPECT_EQ(error.text(), url + ": status code 500");
    EXPECT_EQ(error.response.into_string().value_or("?"), "oops");
}

TEST_F(HttpAgentTest, HttpsToHttpRedirectIsRefused) {
    auto url = peer().https_url("/redirect/302?to=" + peer().http_url("/echo"));
    auto outcome = post(url, "{\"secret\":1}");
    auto text = transport_text(outcome);
    EXPECT_NE(text.find(url + ": Bad URL: refused to follow a redirect from https to http"), std::string::npos) << text;
    EXPECT_EQ(peer().requests().size(), 1u);
}

TEST_F(HttpAgentTest, PlainHttpOnThisMachineIsRedirectedOnlyWithinIt) {
    struct Case {
        std::string to;
        bool followed;
    };
    // 192.0.2.1 is a documentation address: a followed redirect there would never connect, and
    // the refusal comes before any attempt.
    const Case cases[] = {
        {"http://192.0.2.1/files/x.bin", false},
        {"https://192.0.2.1/files/x.bin", false},
        {"http://example.invalid/files/x.bin", false},
        {"http://[::2]/x", false},
        {peer().http_url("/echo", "127.0.0.2"), true},
        {peer().http_url("/echo", "localhost"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_NO_FATAL_FAILURE(s_peer.reset());
        auto url = peer().http_url("/redirect/302?to=" + c.to);
        auto outcome = get(url);
        if (c.followed) {
            EXPECT_EQ(response_of(outcome).status(), 200);
            EXPECT_EQ(peer().requests().size(), 2u);
        } else {
            EXPECT_NE(transport_text(outcome).find(url + ": Bad URL: refused to follow a redirect from plain http on "
                                                         "this machine to another host: " + c.to),
                      std::string::npos)
                << transport_text(outcome);
            EXPECT_EQ(peer().requests().size(), 1u);
        }
    }
}

TEST_F(HttpAgentTest, HttpsRequestAndRedirectToAnotherHostName) {
    auto outcome = get(peer().https_url("/redirect/307?to=" + peer().https_url("/echo", "127.0.0.2")));
    EXPECT_EQ(response_of(outcome).status(), 200);
    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]["scheme"], "https");
    EXPECT_EQ(seen[1]["local_host"], "127.0.0.2");
}

TEST_F(HttpAgentTest, SlowBodyPastTheDeadlineTimesOut) {
    // The head arrives at once; the body trickles 1 byte per 300 ms.
    auto outcome = get(peer().http_url("/bytes/50?chunk_size=1&pace_ms=300"), 1500ms);
    auto& response = response_of(outcome);
    EXPECT_EQ(response.status(), 200);
    auto text = response.into_string();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "timed out reading response");
    // Callers word a time-out themselves by its kind.
    EXPECT_EQ(text.error_kind(), ErrorKind::TimedOut);
}

TEST_F(HttpAgentTest, WithAStallLimitABodyMayOutlastTheDeadlineWhileBytesKeepComing) {
    struct Case {
        const char* label;
        std::string path;
        std::size_t stalled_below_bytes_per_s;
        std::size_t size;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        // 12 pieces 250 ms apart: three times the deadline, never near the stall limit.
        {"a slow but steady body", "/bytes/12?chunk_size=1&pace_ms=250", 0, 12, std::nullopt},
        // The second piece comes long after the stall limit.
        {"a body that stops", "/bytes/2?chunk_size=1&pace_ms=20000", 0, 2, "no data received for 2 s"},
        // Never silent, but four bytes a second is no progress when 1 KiB a second is asked for.
        {"a trickle below the rate", "/bytes/12?chunk_size=1&pace_ms=250", 1024, 12,
         "less than 1024 bytes a second for 2 s"},
        // Longer than the deadline, far above the rate.
        {"a body above the rate", "/bytes/98304?chunk_size=8192&pace_ms=100", 1024, 98304, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HttpRequest request;
        request.url = peer().http_url(c.path);
        request.deadline = 1000ms;
        request.stall_limit = 2000ms;
        request.stalled_below_bytes_per_s = c.stalled_below_bytes_per_s;
        EXPECT_EQ(stalled_body_text(request), c.stalled_below_bytes_per_s ? "less than 1024 bytes a second for 2 s"
                                                                        : "no data received for 2 s");
        auto outcome = agent().send(std::move(request));
        auto text = response_of(outcome).into_string();
        if (c.error) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), *c.error);
            EXPECT_EQ(text.error_kind(), ErrorKind::Stalled);
        } else {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text, std::string(c.size, 'a'));
        }
    }
}

TEST_F(HttpAgentTest, NoAnswerWithinTheDeadlineIsANetworkError) {
    auto url = peer().http_url("/never");
    auto outcome = get(url, 1000ms);
    EXPECT_EQ(transport_text(outcome), url + ": Network Error: timed out reading response");
    ASSERT_TRUE(std::holds_alternative<HttpTransportError>(outcome));
    EXPECT_TRUE(std::get<HttpTransportError>(outcome).deadline_passed);
}

TEST_F(HttpAgentTest, TextBodyLimitIsTenMebibytes) {
    for (std::size_t size : {kMaxTextBodyBytes, kMaxTextBodyBytes + 1}) {
        SCOPED_TRACE(size);
        peer().script({{"path", "/big"}, {"response", {{"status", 500}, {"body_bytes", size}}}});
        auto outcome = get(peer().http_url("/big"), 60s);
        ASSERT_TRUE(std::holds_alternative<HttpStatusError>(outcome)) << outcome_error_text(outcome);
        auto text = std::get<HttpStatusError>(outcome).response.into_string();
        if (size == kMaxTextBodyBytes) {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(text->size(), size);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), "response too big for into_string");
        }
    }
}

TEST_F(HttpAgentTest, RefusedPortIsConnectionFailed) {
    // A port that was free a moment ago: bind, note it, close.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    auto url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    auto text = transport_text(get(url));
    EXPECT_EQ(text.rfind(url + ": Connection Failed", 0), 0u) << text;
}

TEST_F(HttpAgentTest, UntrustedCertificateFailsTheTlsHandshake) {
    auto system_store_agent = HttpAgent::create({});
    HttpRequest request;
    request.url = peer().https_url("/echo");
    auto text = transport_text(system_store_agent->send(std::move(request)));
    EXPECT_EQ(text.rfind(peer().https_url("/echo") + ": Connection Failed: tls connection init failed: ", 0), 0u)
        << text;
}

TEST_F(HttpAgentTest, ConsecutiveRequestsReuseOneConnection) {
    for (const std::string& url : {peer().http_url("/echo"), peer().https_url("/echo")}) {
        SCOPED_TRACE(url);
        peer().reset();
        for (int i = 0; i < 3; ++i) {
            auto outcome = get(url);
            ASSERT_TRUE(response_of(outcome).into_string());
        }
        auto seen = peer().requests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0]["connection"], seen[1]["connection"]);
        EXPECT_EQ(seen[1]["connection"], seen[2]["connection"]);
    }
    EXPECT_EQ(agent().idle_connections(), 2u);  // one per host
}

TEST_F(HttpAgentTest, AtMostOneIdleConnectionPerHost) {
    // Two requests to one host at the same time need two connections; only one stays for reuse.
    auto slow = peer().http_url("/bytes/1000?chunk_size=100&pace_ms=50");
    auto first = get(slow);
    auto second = get(slow);
    ASSERT_TRUE(response_of(first).into_string());
    ASSERT_TRUE(response_of(second).into_string());
    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0]["connection"], seen[1]["connection"]);
    EXPECT_EQ(agent().idle_connections(), 1u);
}

TEST_F(HttpAgentTest, UnreadBodyDoesNotReturnItsConnection) {
    {
        auto outcome = get(peer().http_url("/bytes/100000"));
        EXPECT_EQ(response_of(outcome).status(), 200);
    }  // dropped unread
    auto outcome = get(peer().http_url("/echo"));
    ASSERT_TRUE(response_of(outcome).into_string());
    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0]["connection"], seen[1]["connection"]);
}

// Stream reads: a complete body ends with a read of 0; a short or cut body is an error.
TEST_F(HttpAgentTest, StreamReadsTellACompleteBodyFromAShortOrCutOne) {
    struct Case {
        std::string path;
        bool complete;
    };
    const Case cases[] = {
        {"/bytes/200000", true},
        {"/bytes/200000?chunked=1&chunk_size=7000", true},
        {"/bytes/200000?content_length=300000&cut_after=200000", false},
        {"/bytes/200000?chunked=1&cut_after=100000", false},
        {"/bytes/200000?content_length=none", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = get(peer().https_url(c.path));
        auto& response = response_of(outcome);
        std::array<std::byte, 65536> piece{};
        std::size_t total = 0;
        std::optional<std::string> error;
        for (;;) {
            auto got = response.read(piece);
            if (!got) {
                error = got.error();
                break;
            }
            if (*got == 0) break;
            EXPECT_LE(*got, piece.size());
            total += *got;
        }
        if (c.complete) {
            EXPECT_FALSE(error) << *error;
            EXPECT_EQ(total, 200000u);
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find("connection closed before the end of the response body"), std::string::npos) << *error;
        }
    }
}

TEST_F(HttpAgentTest, MalformedResponsesAndUrls) {
    struct Case {
        std::string url;
        std::string expected_prefix;  // after "<url>: "
    };
    const Case cases[] = {
        {peer().http_url("/bad-status"), "Bad Status"},
        {peer().http_url("/no-status"), "Bad Status"},
        {peer().http_url("/bad-header"), "Bad Header"},
        {"ftp://127.0.0.1/x", "Unknown Scheme"},
        {"not a url", "Bad URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto text = transport_text(get(c.url));
        EXPECT_EQ(text.rfind(c.url + ": " + c.expected_prefix, 0), 0u) << text;
    }
}

TEST_F(HttpAgentTest, ProxyVariablesAreIgnored) {
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    auto plain = get(peer().http_url("/echo"));
    auto tls = get(peer().https_url("/echo"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(response_of(plain).status(), 200);
    EXPECT_EQ(response_of(tls).status(), 200);
}

// The update download asks for the environment's proxy: a host that does not resolve is then
// reached through it (the loopback peer answers as the proxy), while a plain request fails.
TEST_F(HttpAgentTest, ARequestThatAsksForTheEnvironmentsProxyGoesThroughIt) {
    const std::string proxy = peer().http_url("");
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    HttpRequest request;
    request.url = "http://update.invalid/echo";
    request.deadline = 10s;
    request.through_environment_proxy = true;
    const auto proxied = agent().send(std::move(request));
    const auto direct = get("http://update.invalid/echo");
    ::unsetenv("http_proxy");
    EXPECT_TRUE(std::holds_alternative<HttpResponse>(proxied)) << outcome_error_text(proxied);
    EXPECT_TRUE(std::holds_alternative<HttpTransportError>(direct)) << outcome_error_text(direct);
}

TEST_F(HttpAgentTest, JsonBodyAndItsReadError) {
    auto good = get(peer().http_url("/echo"));
    auto json = response_of(good).into_json();
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ((*json)["method"], "GET");

    auto bad = get(peer().http_url("/status/200?body=not%20json"));
    auto failed = response_of(bad).into_json();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Failed to read JSON: ", 0), 0u) << failed.error();
}

TEST_F(HttpAgentTest, WorkersSendCompactJsonAndPlainGet) {
    TaskRuntime runtime;
    auto posted = http_post_json_worker(runtime, m_agent, peer().http_url("/echo"),
                                        nlohmann::json{{"b", 1}, {"a", "é"}}, 20).wait();
    EXPECT_EQ(response_of(posted).status(), 200);
    auto fetched = http_get_worker(runtime, m_agent, peer().http_url("/echo?q=1"), 15).wait();
    EXPECT_EQ(response_of(fetched).status(), 200);

    auto seen = peer().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["body"], "{\"a\":\"é\",\"b\":1}");
    EXPECT_EQ(header_of(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(seen[1]["method"], "GET");
    EXPECT_EQ(seen[1]["body"], "");
    EXPECT_EQ(header_of(seen[1], "Content-Type"), std::nullopt);
}

TEST_F(HttpAgentTest, DeadlineTooLargeForTheClockFailsAtOnce) {
    auto url = peer().http_url("/echo");
    auto outcome = send_get(agent(), url, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(transport_text(outcome), url + ": Network Error: Request deadline overflowed");
    EXPECT_EQ(peer().requests().size(), 0u);
}

TEST_F(HttpAgentTest, UserInformationNeverShowsInErrorTexts) {
    auto outcome = get("http://user:hunter2@127.0.0.1:" + std::to_string(peer().http_port()) + "/status/403");
    auto text = outcome_error_text(outcome);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("http://***@127.0.0.1:"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillory
