// The API base check: the decision table, the WHATWG host reading checked against Node's
// `new URL()` as an oracle, the values the agent would read differently, and the stderr line.

#include "services/api_base.h"
#include "fakes/recording_log.h"
#include "services/whatwg_url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillory {
namespace {

constexpr std::string_view kDomain = "example-api.test";

struct Row {
    std::string value;
    bool accepted;
};

// Accepted values come back unchanged; everything else is refused.
const std::vector<Row>& decision_rows() {
    static const std::vector<Row> rows = {
        {"https://example-api.test", true},
        {"https://example-api.test/", true},
        {"https://api.example-api.test", true},
        {"https://api.example-api.test:8443/v1/", true},
        {"https://a.b.example-api.test/x?y#z", true},
        {"https://API.EXAMPLE-API.TEST", true},
        {"http://localhost:8080", true},
        {"https://127.0.0.1:9443/api", true},
        {"http://127.1", true},
        {"http://127.1:5000/", true},
        {"HTTP://LOCALHOST:3000", true},
        {"http://localhost", true},
        {"https://localhost/", true},
        {"http://user:secret@localhost:1234", true},
        {"http://0x7f.0.0.1/", true},
        {"https://xexample-api.test", false},
        {"https://example-api.test.evil.example", false},
        {"http://api.example-api.test", false},
        {"http://example-api.test", false},
        {"http://[::1]:8080", false},
        {"https://[::1]/", false},
        {"ftp://localhost", false},
        {"ws://localhost", false},
        {"", false},
        {"localhost:8080", false},
        {"not a url", false},
        {"https://", false},
        {"http://localhost.:8080", false},
        {"https://example-api.test.", false},
        {"http://127.0.0.2", false},
        {"https://api.example-api.test@evil.example/", false},
        {"http://localhost:8080@evil.example", false},
        {"http://localhost:99999", false},
        // Read one way by the WHATWG parser and another by the agent: refused.
        {"http://localhost\\@evil.example/", false},
        {"https://localhost\\@evil.example/", false},
        {"http://%6c%6fcalhost:8080/", false},
        {"http://loc%61lhost/", false},
        {"http://127.0.0.1.:8080/", false},
        {"http:\\\\localhost/", false},
        {"http:localhost:8080", false},
        {" http://localhost/", false},
        {"http://local\thost/", false},
        {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94/", false},
    };
    return rows;
}

TEST(ApiBase, DecisionTable) {
    for (const auto& row : decision_rows()) {
        auto accepted = accepted_api_base(row.value, kDomain);
        EXPECT_EQ(accepted.has_value(), row.accepted) << "value: " << row.value;
        if (accepted) {
            EXPECT_EQ(*accepted, row.value);
        }
    }
}

// Every row's scheme and host as this program reads them, against Node's WHATWG URL.
TEST(ApiBase, HostReadingMatchesNodesUrlClass) {
    const std::string node = QUILLORY_TEST_NODE;
    std::vector<std::string> values;
    for (const auto& row : decision_rows()) values.push_back(row.value);
    for (const char* extra : {"http://0x7F000001/", "http://2130706433", "http://0177.0.0.1/", "http://127.0.0.1./",
                              "https://EXAMPLE-API.test./", "http://1.2.3.4.5/", "http://256.0.0.1/",
                              "http://09.1/", "http://a.0x/", "https://b\xC3\xBC" "cher.example-api.test/",
                              "https://xn--bcher-kva.example-api.test/", "http://exa%00mple/", "https://a_b.example-api.test"}) {
        values.push_back(extra);
    }

    auto folder = std::filesystem::temp_directory_path() / ("api-base-oracle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "inputs.json") << nlohmann::json(values).dump();
    std::ofstream(folder / "oracle.js") << R"(
const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = inputs.map(s => {
  try { const u = new URL(s); return {ok: true, scheme: u.protocol.slice(0, -1), host: u.hostname}; }
  catch (e) { return {ok: false}; }
});
process.stdout.write(JSON.stringify(out));
)";
    std::string command = node + " " + (folder / "oracle.js").string() + " " +
                          (folder / "inputs.json").string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << output;
    std::filesystem::remove_all(folder);

    auto oracle = nlohmann::json::parse(output);
    ASSERT_EQ(oracle.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("value: " + values[i]);
        auto ours = whatwg_scheme_and_host(values[i]);
        ASSERT_EQ(ours.has_value(), oracle[i]["ok"].get<bool>());
        if (!ours) continue;
        EXPECT_EQ(ours->scheme, oracle[i]["scheme"]);
        if (ours->host) {
            EXPECT_EQ(*ours->host, oracle[i]["host"]);
        }
    }
}

TEST(ApiBase, RejectedLineQuotesTheValueAndHidesUserInformation) {
    struct Case {
        std::string value, shown;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"ftp://localhost", "\"ftp://localhost\""},
        {"http://a\"b\\c\n", "\"http://a\\\"b\\\\c\\n\""},
        {"http://bob:hunter2@evil.example/x", "\"http://***@evil.example/x\""},
        {"https://localhost\\@evil.example/", "\"https://***@evil.example/\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejected_api_base_line(c.value, "quillory.invalid"),
                  "[Quillory] ignoring QUILLORY_API_BASE=" + c.shown +
                      " (only https://*.quillory.invalid or http://localhost allowed); using default");
    }
}

// resolve_api_base reads the environment at every call and prints only for a rejected value.
TEST(ApiBase, ResolveReadsTheEnvironmentEachTime) {
    struct Case {
        std::optional<std::string> env;
        std::string expected;  // empty: the default endpoint
        bool prints;
    };
    const std::string domain(api_domain());
    const Case cases[] = {
        {std::nullopt, "", false},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000", false},
        {"https://sub." + domain + "/", "https://sub." + domain + "/", false},
        {"https://evil.example", "", true},
        {"", "", true},
        {std::string("http://localhost\xFF"), "", false},  // not Unicode: silently the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("<unset>"));
        if (c.env) ::setenv("QUILLORY_API_BASE", c.env->c_str(), 1);
        else ::unsetenv("QUILLORY_API_BASE");
        RecordingLog log;
        auto base = resolve_api_base(log);
        auto printed = log.err_text();
        EXPECT_TRUE(log.out_lines().empty());
        EXPECT_EQ(base, c.expected.empty() ? std::string(default_api_base()) : c.expected);
        if (c.prints) EXPECT_EQ(printed, rejected_api_base_line(*c.env, domain) + "\n");
        else EXPECT_EQ(printed, "");
    }
    ::unsetenv("QUILLORY_API_BASE");
}

}  // namespace
}  // namespace quillory
