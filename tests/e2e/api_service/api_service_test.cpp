// quillory-api as a user or a team runs it: the real executable on a loopback port, spoken to
// over HTTP, its database opened afterwards to see what it kept.

#include "api_service/api_database.h"
#include "api_service/api_handler.h"
#include "api_service/key_hash.h"
#include "e2e/api_service/api_service_process.h"
#include "e2e/api_service/database_reader.h"
#include "e2e/api_service/test_http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Base64 of `raw_bytes` pseudo-random bytes: stands for an encrypted blob, which the service
// cannot tell from random data.
std::string random_base64(size_t raw_bytes, uint32_t seed) {
    // A seeded Mersenne Twister, so the same size and seed always give the same text; a test can
    // rebuild an expected blob from the seed alone instead of keeping the string, as the SIGTERM
    // test does with each version.
    std::mt19937 random(seed);
    std::string raw(raw_bytes, '\0');
    // Each byte keeps the low 8 bits of one 32-bit draw.
    for (char& c : raw) c = char(random());
    // sodium_base64_ENCODED_LEN counts the terminating NUL as well: for 16 raw bytes it is 25,
    // which is 24 characters and the NUL.
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// One sync copy as a client would push it. Left at their defaults, version is 0 and the push comes
// from "machine-a", while pull_url asks as "machine-b", so pulls come from another machine.
struct Copy {
    std::string blob;
    std::string salt;
    uint64_t version = 0;
    std::string machine_id = "machine-a";
};

// nlohmann::json keeps object members sorted by name, so the same copy always gives the same body
// text; the raw bodies written out by hand further down use that same order.
std::string push_body(const std::string& key, const Copy& copy) {
    return json{{"encrypted_blob_b64", copy.blob}, {"key", key}, {"machine_id", copy.machine_id},
                {"salt_b64", copy.salt}, {"version", copy.version}}
        .dump();
}

std::string pull_url(const std::string& base, const std::string& key, const std::string& machine_id = "machine-b") {
    // Both values are percent-encoded, so a key holding '&' or '=' stays one query value instead
    // of splitting into more parameters.
    return base + "/sync/pull?key=" + percent_encode(key) + "&machine_id=" + percent_encode(machine_id);
}

// Variants of a request body the service accepts, as JSON text: one field set to another value,
// or left out.
struct BodyVariants {
    // The accepted body that every variant starts from; with() and without() each work on a copy,
    // so one BodyVariants serves every case of a table.
    json good;
    std::string with(const char* field, json value) const {
        json body = good;
        // operator[] adds the field when it is missing and replaces it otherwise; passing nullptr
        // sets the field to JSON null rather than removing it.
        body[field] = std::move(value);
        return body.dump();
    }
    std::string without(const char* field) const {
        json body = good;
        // Erasing a field that is absent leaves the body unchanged.
        body.erase(field);
        return body.dump();
    }
};

// The "error" text of a refusal; fails the test when the body is not {"error": "..."}.
std::string error_text(const HttpAnswer& answer) {
    // Parsing without exceptions yields a discarded value on bad JSON, so a plain-text answer
    // fails the checks below instead of aborting the whole test.
    const json body = json::parse(answer.body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string()) << answer.body;
    // Headers are looked up by lower-case name; a missing Content-Type compares as the empty
    // string and so fails.
    EXPECT_EQ(answer.headers.count("content-type") ? answer.headers.at("content-type") : "", "application/json");
    // Returns "" when there is no such object, so a caller's find() of its expected text also
    // fails and prints the body.
    return body.is_object() && body.value("error", json()).is_string() ? body["error"].get<std::string>() : "";
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are; the database files read through here are searched
    // byte for byte for the raw key.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plain TCP connection to the service, for requests a well-behaved client would not make.
class RawConnection {
public:
    // `from`: the loopback address the connection comes from (127.0.0.2 and up stand for other
    // clients).
    // `receive_buffer`: bytes the kernel may take in for it (0: its default).
    explicit RawConnection(const std::string& base_url, const char* from = nullptr, int receive_buffer = 0) {
        const uint16_t port = uint16_t(std::stoi(base_url.substr(base_url.rfind(':') + 1)));
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The receive buffer is set before connect, so the window offered to the service is small
        // from the first byte and an unread answer backs up into the service quickly.
        if (receive_buffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        // Binding to another loopback source before connect makes the service see a different
        // client address; the tests use this to spread connections over several clients.
        if (from != nullptr) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                ADD_FAILURE() << "cannot bind to " << from;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot connect to " << base_url;
    }
    ~RawConnection() { ::close(m_fd); }
    bool send_all(std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a connection the service has closed into a failed send
            // instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            // Zero or an error ends sending; callers read false as the service no longer taking
            // bytes.
            if (n <= 0) return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }
    // Everything the service sends until it closes the connection or `timeout` passes; with
    // `until`, only until that text has come.
    std::string receive(std::chrono::milliseconds timeout, std::string_view until = {}) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The time left is recomputed each round, so many small reads still stop at the one
            // deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd p{m_fd, POLLIN, 0};
            // A poll time-out or error returns what has arrived so far rather than failing.
            if (::poll(&p, 1, int(left.count())) <= 0) return out;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // 0 means the service closed the connection; the text read until then is the whole
            // answer.
            if (n <= 0) return out;
            out.append(buffer, size_t(n));
            // The whole text so far is searched after each read, so a marker split across two
            // reads is still found.
            if (!until.empty() && out.find(until) != std::string::npos) return out;
        }
    }

    // Up to `bytes` of what has arrived, left unread; empty when nothing came within `timeout`.
    std::string peek(size_t bytes, std::chrono::milliseconds timeout) {
        pollfd p{m_fd, POLLIN, 0};
        // Waits at most `timeout` for the first bytes; anything arriving later is not waited for.
        if (::poll(&p, 1, int(timeout.count())) <= 0) return {};
        std::string out(bytes, '\0');
        // MSG_PEEK leaves the bytes in the kernel buffer, so the connection stays unread and the
        // service still cannot send the rest of its answer.
        const ssize_t n = ::recv(m_fd, out.data(), out.size(), MSG_PEEK | MSG_DONTWAIT);
        // A failed recv gives an empty string, the same as no answer at all.
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }

    // True once the service has closed the connection (within `timeout`).
    bool closed_by_peer(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The deadline passed without an end of stream: the connection counts as still open.
            if (left.count() <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) < 0) return false;
            // Nothing readable yet; the next round recomputes the time left and stops at the
            // deadline.
            if (p.revents == 0) continue;
            char buffer[4096];
            // Data the service sends is read and dropped; only an end of stream or an error
            // decides the result.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // n == 0 is an orderly close, and an error other than EAGAIN, such as a reset, counts
            // as closed too; an EAGAIN after poll reported the socket readable returns false at
            // once.
            if (n <= 0) return n == 0 || errno != EAGAIN;
        }
    }

private:
    // -1 until the constructor creates the socket; the destructor closes it.
    int m_fd = -1;
};

// "127.0.0.<2 + i>": one of the other clients.
std::string other_client(int i) { return "127.0.0." + std::to_string(2 + i); }

// Each test gets a scratch folder holding api.db; start() launches the service on that database
// with extra arguments, stop() ends it as an operator would, and integrity() opens the database
// afterwards.
class ApiService : public ::testing::Test {
protected:
    // random_base64 uses libsodium, which must be initialised first; sodium_init returns 1 when
    // already initialised and -1 only on failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    // The scratch folder is per test, so the database and any secret files beside it start out
    // absent.
    std::filesystem::path db() const { return m_folder.path() / "api.db"; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    std::unique_ptr<ApiServiceProcess> start(std::vector<std::string> extra_args = {}) {
        // A failed start is reported with the service's stderr, but the object is still returned
        // so the caller can read its output.
        auto service = std::make_unique<ApiServiceProcess>(db(), folder(), std::move(extra_args));
        EXPECT_TRUE(service->started()) << service->stderr_text();
        return service;
    }

    // Stops the service as an operator would and checks that it ended cleanly.
    static void stop(ApiServiceProcess& service) {
        // Only exit code 0 within 15 seconds of SIGTERM passes.
        service.kill(SIGTERM);
        EXPECT_EQ(service.wait(15s), std::optional<int>(0)) << service.stderr_text();
    }

    std::string integrity() {
        DatabaseReader reader(db());
        auto rows = reader.rows("PRAGMA integrity_check");
        return rows.empty() ? "" : rows[0][0];
    }

private:
    ScratchFolder m_folder;
};

TEST_F(ApiService, PushedCopyComesBackWholeOnAnotherMachinesPull) {
    auto service = start();
    TestHttpClient client;
    // The space, '&' and '=' survive the pull only because pull_url percent-encodes them; the push
    // carries the key inside its JSON body.
    const std::string key = "team key & more=";  // reaches the service percent-encoded
    // A 20 KiB raw blob and a 16-byte salt at version 1.
    Copy first{random_base64(20 * 1024, 1), random_base64(16, 2), 1};
    // The same salt, a new blob and version 2^53 − 1 = 9007199254740991, the largest the service
    // takes, so the pull must return the second copy with that version exact.
    Copy second{random_base64(20 * 1024, 3), first.salt, 9007199254740991ull};
    for (const Copy& copy : {first, second}) {
        const HttpAnswer pushed = client.post_json(service->base_url() + "/sync/push", push_body(key, copy));
        ASSERT_EQ(pushed.status, 200) << pushed.body << pushed.error;
    }
    HttpAnswer pulled = client.get(pull_url(service->base_url(), key));
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    const json body = json::parse(pulled.body);
    // The pull asks as "machine-b", while both copies were pushed from "machine-a".
    EXPECT_EQ(body["encrypted_blob_b64"], second.blob);
    EXPECT_EQ(body["salt_b64"], second.salt);
    // The version must come back as an unsigned JSON integer, not as a floating-point number.
    ASSERT_TRUE(body["version"].is_number_unsigned());
    EXPECT_EQ(body["version"].get<uint64_t>(), second.version);
    // Sync answers carry Cache-Control: no-store.
    EXPECT_EQ(pulled.headers["cache-control"], "no-store");
}

TEST_F(ApiService, PullOfAKeyWithoutCopyAnswersAnObjectWithoutBlob) {
    auto service = start();
    TestHttpClient client;
    // A copy exists for "someone else", so the near-miss keys below show that lookup is by the
    // exact key.
    ASSERT_EQ(client.post_json(service->base_url() + "/sync/push",
                               push_body("someone else", {random_base64(64, 1), random_base64(16, 2), 1}))
                  .status,
              200);
    // A prefix of the stored key and the same key in capitals both count as keys without a copy.
    for (const std::string& key : {std::string("never pushed"), std::string("someone els"), std::string("SOMEONE ELSE")}) {
        const HttpAnswer pulled = client.get(pull_url(service->base_url(), key));
        EXPECT_EQ(pulled.status, 200) << key;
        const json body = json::parse(pulled.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << pulled.body;
        // The answer is still 200 with an object; value() with a null default passes for a blob
        // field that is missing or null.
        EXPECT_TRUE(body.value("encrypted_blob_b64", json()).is_null()) << key << ": " << pulled.body;
    }
}

TEST_F(ApiService, PushRefusesMissingAndMistypedFields) {
    auto service = start();
    TestHttpClient client;
    // A valid push body for key "k" at version 4; each case below changes exactly one thing in it.
    const json good = json::parse(push_body("k", {random_base64(30, 1), random_base64(16, 2), 4}));
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    const BodyVariants variant{good};
    // The expected error only has to appear somewhere in the "error" text; each case is matched by
    // substring.
    const Case cases[] = {
        {"not JSON", "{\"key\":", "the request body is not valid JSON"},
        {"empty body", "", "the request body is not valid JSON"},
        {"array", "[1,2]", "the request body must be a JSON object"},
        {"no key", variant.without("key"), "\"key\" is missing"},
        {"key a number", variant.with("key", 42), "\"key\" must be a text"},
        {"key empty", variant.with("key", ""), "\"key\" is empty"},
        {"key too long", variant.with("key", std::string(1025, 'k')), "\"key\" is longer than 1024 bytes"},
        {"no machine_id", variant.without("machine_id"), "\"machine_id\" is missing"},
        {"machine_id null", variant.with("machine_id", nullptr), "\"machine_id\" must be a text"},
        {"no salt", variant.without("salt_b64"), "\"salt_b64\" is missing"},
        {"salt unpadded", variant.with("salt_b64", "c2FsdA"), "\"salt_b64\" is not base64"},
        {"no blob", variant.without("encrypted_blob_b64"), "\"encrypted_blob_b64\" is missing"},
        {"blob empty", variant.with("encrypted_blob_b64", ""), "\"encrypted_blob_b64\" is empty"},
        {"blob with a stray character", variant.with("encrypted_blob_b64", "QU*D"),
         "\"encrypted_blob_b64\" is not base64"},
        {"blob with leftover bits", variant.with("encrypted_blob_b64", "QUJ="), "\"encrypted_blob_b64\" is not base64"},
        {"blob an object", variant.with("encrypted_blob_b64", json::object()), "\"encrypted_blob_b64\" must be a text"},
        {"no version", variant.without("version"), "\"version\" is missing"},
        {"version negative", variant.with("version", -1), "\"version\" must be a whole number"},
        {"version fraction", variant.with("version", 3.5), "\"version\" must be a whole number"},
        {"version a text", variant.with("version", "3"), "\"version\" must be a whole number"},
        {"version too big", R"({"encrypted_blob_b64":"QUJD","key":"k","machine_id":"m","salt_b64":"QUJD","version":18446744073709551616})",
         "\"version\" must be a whole number"},
        // Past what the program's pages can tell apart.
        {"version 2^53", variant.with("version", uint64_t(1) << 53),
         "\"version\" must be a whole number from 0 to 9007199254740991"},
        {"version 2^64 - 1", variant.with("version", ~uint64_t(0)), "\"version\" must be a whole number"},
        {"key twice", R"({"encrypted_blob_b64":"QUJD","key":"k","key":"other","machine_id":"m","salt_b64":"QUJD","version":4})",
         "the request body has \"key\" more than once"},
    };
    // Every case goes through the same client and must be refused with 400.
    for (const Case& c : cases) {
        const HttpAnswer answer = client.post_json(service->base_url() + "/sync/push", c.body);
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_NE(error_text(answer).find(c.error), std::string::npos) << c.name << ": " << answer.body;
    }
    // None of them stored anything.
    EXPECT_TRUE(json::parse(client.get(pull_url(service->base_url(), "k")).body)["encrypted_blob_b64"].is_null());
    // The largest version there is still goes in and comes out exactly.
    const uint64_t largest = (uint64_t(1) << 53) - 1;
    // The same valid body at version 2^53 − 1 is accepted, so the refusals above were about the
    // changed fields and not about the key.
    ASSERT_EQ(client.post_json(service->base_url() + "/sync/push", variant.with("version", largest)).status, 200);
    // The pulled version equals that largest value exactly.
    EXPECT_EQ(json::parse(client.get(pull_url(service->base_url(), "k")).body)["version"], largest);
}

TEST_F(ApiService, PullAndUnknownRequestsAreRefusedWithJsonErrors) {
    auto service = start();
    TestHttpClient client;
    const std::string base = service->base_url();
    struct Case {
        const char* name;
        HttpCall call;
        long status;
        const char* error;
    };
    // A call is a method, a URL and an optional body; the PUT and POST pulls carry a body so that
    // the method alone decides the 405.
    const Case cases[] = {
        {"pull without key", {"GET", base + "/sync/pull?machine_id=m"}, 400, "the query has no \"key\""},
        {"pull with empty key", {"GET", base + "/sync/pull?key=&machine_id=m"}, 400, "\"key\" is empty"},
        {"pull without machine_id", {"GET", base + "/sync/pull?key=k"}, 400, "the query has no \"machine_id\""},
        {"pull by PUT", {"PUT", base + "/sync/pull?key=k&machine_id=m", "x"}, 405, "takes GET requests only"},
        {"pull by POST", {"POST", base + "/sync/pull?key=k&machine_id=m", "{}"}, 405, "takes GET requests only"},
        {"push by GET", {"GET", base + "/sync/push"}, 405, "takes POST requests only"},
        {"feedback by GET", {"GET", base + "/feedback"}, 405, "takes POST requests only"},
        {"unknown path", {"GET", base + "/sync/list"}, 404, "there is nothing at /sync/list"},
        {"root", {"GET", base + "/"}, 404, "there is nothing at /"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = client.call(c.call);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_NE(error_text(answer).find(c.error), std::string::npos) << c.name << ": " << answer.body;
    }
    // A 405 also names, in Allow, the one method the path does take.
    EXPECT_EQ(client.get(base + "/sync/push").headers["allow"], "POST");
}

TEST_F(ApiService, FeedbackIsStoredWithItsMetadataAndBadMessagesAreRefused) {
    // The feedback limit is given as 0 so that the many posts below from this one client are
    // judged on their content, as the 400 checks expect.
    auto service = start({"--feedback-limit", "0"});
    TestHttpClient client;
    const std::string url = service->base_url() + "/feedback";
    // Every field the service requires, each with a value it accepts.
    const json good = {{"body", "The pill hides my cursor."}, {"locale", "de-DE"}, {"machine_id", "3f2a9c1e-0000"},
                       {"os", "Linux"}, {"version", "0.1.15"}};
    // 4000 characters, some outside the Basic Multilingual Plane (4 bytes each in UTF-8).
    std::string longest;
    // Each round adds 'a', one 4-byte UTF-8 character and "bc": 4 characters in 7 bytes, so 1000
    // rounds make 4000 characters in 7000 bytes, exactly at the character limit yet far past 4000
    // bytes.
    for (int i = 0; i < 1000; ++i) longest += "a\xF0\x9F\x98\x80" "bc";
    json longest_message = good;
    longest_message["body"] = longest;
    // A null locale and an empty machine_id are both accepted, as the 200 below shows.
    longest_message["locale"] = nullptr;
    longest_message["machine_id"] = "";
    // These two accepted messages are the only rows the check at the end expects.
    ASSERT_EQ(client.post_json(url, good.dump()).status, 200);
    ASSERT_EQ(client.post_json(url, longest_message.dump()).status, 200);

    const BodyVariants variant{good};
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"not JSON", "body=hello", "the request body is not valid JSON"},
        {"a string", "\"hello\"", "the request body must be a JSON object"},
        {"no body", variant.without("body"), "\"body\" is missing"},
        {"body empty", variant.with("body", ""), "\"body\" is empty"},
        {"body only white space", variant.with("body", " \n\t\u3000"), "\"body\" is empty"},
        {"body too long", variant.with("body", longest + "x"), "\"body\" is longer than 4000 characters"},
        {"body a number", variant.with("body", 7), "\"body\" must be a text"},
        {"no locale", variant.without("locale"), "\"locale\" is missing"},
        {"locale a number", variant.with("locale", 1), "\"locale\" must be a text or null"},
        {"locale too long", variant.with("locale", std::string(33, 'x')), "\"locale\" is longer than 32 characters"},
        {"no machine_id", variant.without("machine_id"), "\"machine_id\" is missing"},
        {"no os", variant.without("os"), "\"os\" is missing"},
        {"version a number", variant.with("version", 1), "\"version\" must be a text"},
        {"invalid UTF-8", "{\"body\":\"\xFF\",\"locale\":null,\"machine_id\":\"m\",\"os\":\"Linux\",\"version\":\"1\"}",
         "the request body is not valid JSON"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = client.post_json(url, c.body);
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_NE(error_text(answer).find(c.error), std::string::npos) << c.name << ": " << answer.body;
    }

    DatabaseReader reader(db());
    // received_at is set by the service; the other columns are the posted fields, with "version"
    // stored as app_version.
    const auto rows = reader.rows("SELECT body, locale, machine_id, os, app_version, received_at FROM feedback ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // The last element is the row's own timestamp, so this compares every other column exactly.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"The pill hides my cursor.", "de-DE", "3f2a9c1e-0000", "Linux", "0.1.15",
                                                 rows[0][5]}));
    EXPECT_EQ(rows[1][0], longest);
    EXPECT_EQ(rows[1][1], "");  // null
    // The timestamp is checked only by its length, which must match that of the 24-character
    // template.
    EXPECT_EQ(rows[0][5].size(), std::string("2026-01-01T00:00:00.000Z").size()) << rows[0][5];
}

TEST_F(ApiService, OversizedBodiesAreRefusedBeforeTheyAreRead) {
    auto service = start();
    struct Case {
        const char* name;
        std::string head;
        const char* status_line;
    };
    // The heads declare bodies that never follow; 41943040 is 40 MiB and 1048576 is 1 MiB, as the
    // case names say, and the pull declares a 10-byte body, which a GET may not carry here.
    const Case cases[] = {
        {"push of 40 MiB", "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: 41943040\r\n\r\n", "HTTP/1.1 413"},
        {"push just over the limit", "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 33554433\r\n\r\n",
         "HTTP/1.1 413"},
        {"feedback of 1 MiB", "POST /feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: 1048576\r\n\r\n", "HTTP/1.1 413"},
        {"pull with a body", "GET /sync/pull?key=k&machine_id=m HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n",
         "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        RawConnection connection(service->base_url());
        // Only the head goes out: an answer can only come if the service did not wait for the body.
        ASSERT_TRUE(connection.send_all(c.head)) << c.name;
        // A service waiting for the body would send nothing within these 5 seconds, and the check
        // below would fail on an empty answer.
        const std::string answer = connection.receive(5s);
        // rfind(x, 0) == 0 tests whether the answer starts with the expected status line.
        EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << c.name << ": " << answer;
        // The refusal still carries the JSON error object.
        EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << c.name << ": " << answer;
    }

    // A body without a declared length is not taken.
    RawConnection chunked(service->base_url());
    // Chunked transfer: the head gives no length at all.
    ASSERT_TRUE(chunked.send_all("POST /feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk(16 * 1024, ' ');
    char size_line[32];
    // The chunk size line is hexadecimal: 16 * 1024 = 16384 gives "4000\r\n".
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (int i = 0; i < 8; ++i)
        if (!chunked.send_all(size_line + chunk + "\r\n")) break;
    // The answer may come before, during or after the chunks; receive collects it until close or 5
    // seconds.
    const std::string answer = chunked.receive(5s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 411", 0), 0u) << answer;
    EXPECT_NE(answer.find("the request must give the length of its body in Content-Length"), std::string::npos) << answer;
    DatabaseReader reader(db());
    // The refused body stored no feedback row.
    EXPECT_TRUE(reader.rows("SELECT id FROM feedback").empty());
}

TEST_F(ApiService, SyncCopyWithATenMebibyteAvatarFits) {
    auto service = start();
    TestHttpClient client;
    // The largest avatar travels base64-encoded inside the settings JSON (13,981,016 characters),
    // which is encrypted (plus 28 bytes) and base64-encoded again: a blob of about 18.7 MB.
    const size_t avatar_b64 = (10485760 + 2) / 3 * 4;
    const size_t plaintext = avatar_b64 + 4096;  // the settings around it
    // A random blob of the encrypted size has the length a real one would have, and the service
    // cannot tell them apart.
    const Copy copy{random_base64(plaintext + 28, 7), random_base64(16, 8), 12};
    // 13981016 + 4096 + 28 = 13985140 bytes encode to 18646856 characters, so the floor of 18.6
    // million confirms the size.
    ASSERT_GT(copy.blob.size(), 18'600'000u);
    // Seconds on an idle machine; the time-outs leave room for a machine busy with other builds.
    const HttpAnswer pushed = client.call({"POST", service->base_url() + "/sync/push", push_body("avatar key", copy),
                                           {"Content-Type: application/json"}, "", 240});
    ASSERT_EQ(pushed.status, 200) << pushed.body << pushed.error;
    // The last field of the call is the time-out in seconds that the comment above leaves room
    // for.
    const HttpAnswer pulled = client.call({"GET", pull_url(service->base_url(), "avatar key"), "", {}, "", 240});
    ASSERT_EQ(pulled.status, 200);
    // The blob is compared whole; a single lost or changed character fails.
    EXPECT_TRUE(json::parse(pulled.body)["encrypted_blob_b64"] == copy.blob);
}

TEST_F(ApiService, LargestCopyThatTheProgramCanPullIsTheLargestItTakes) {
    auto service = start();
    TestHttpClient client;
    const std::string salt = random_base64(16, 8);
    const uint64_t version = 3;
    // The longest blob (whole base64 quanta) whose pull answer fits what the program reads.
    api::SyncCopy probe{"m", version, salt, std::string(4, 'A'), ""};
    // A probe copy whose blob is one base64 quantum, "AAAA"; its answer size minus those 4
    // characters is what a pull answer costs besides the blob.
    const size_t frame = api::sync_pull_answer_bytes(probe) - 4;
    // Whole quanta only: if the limit minus the frame were 1003 characters, largest would be 1000,
    // since a blob of 1003 could not be valid base64.
    const size_t largest = (api::k_sync_pull_answer_limit - frame) / 4 * 4;
    // largest / 4 * 3 raw bytes encode to exactly largest characters with no padding, as the next
    // assertion checks.
    const Copy fits{random_base64(largest / 4 * 3, 9), salt, version};
    ASSERT_EQ(fits.blob.size(), largest);
    Copy too_large = fits;
    // One more quantum of 4 characters, the smallest valid step past what the program could pull.
    too_large.blob += "QUJD";
    // A higher version, so a refusal can only come from the size.
    too_large.version = version + 1;

    const HttpAnswer refused = client.call({"POST", service->base_url() + "/sync/push", push_body("big", too_large),
                                            {"Content-Type: application/json"}, "", 240});
    // The too-large copy goes first, while no copy is stored, so its refusal cannot come from the
    // version rule.
    EXPECT_EQ(refused.status, 413) << refused.body << refused.error;
    EXPECT_NE(error_text(refused).find("the copy is too large"), std::string::npos) << refused.body;
    const HttpAnswer pushed = client.call({"POST", service->base_url() + "/sync/push", push_body("big", fits),
                                           {"Content-Type: application/json"}, "", 240});
    ASSERT_EQ(pushed.status, 200) << pushed.body << pushed.error;
    const HttpAnswer pulled = client.call({"GET", pull_url(service->base_url(), "big"), "", {}, "", 240});
    ASSERT_EQ(pulled.status, 200);
    // The pull answer lands within 4 bytes of the limit without passing it: as close as whole
    // quanta allow.
    EXPECT_GT(pulled.body.size(), api::k_sync_pull_answer_limit - 4);
    EXPECT_LE(pulled.body.size(), api::k_sync_pull_answer_limit);
    EXPECT_TRUE(json::parse(pulled.body)["encrypted_blob_b64"] == fits.blob);
}

TEST_F(ApiService, PushOfAVersionNotAboveTheStoredOneIsRefusedWithConflict) {
    auto service = start();
    TestHttpClient client;
    const std::string url = service->base_url() + "/sync/push";
    // Version 5 from machine A becomes the stored copy.
    const Copy from_a{random_base64(256, 1), random_base64(16, 2), 5, "machine-a"};
    ASSERT_EQ(client.post_json(url, push_body("k", from_a)).status, 200);
    struct Case {
        const char* name;
        uint64_t version;
    };
    // B never pulled: its copy counts from its own old version.
    for (const Case& c : {Case{"older", 2}, Case{"same", 5}, Case{"zero", 0}}) {
        // Versions below, equal to and far below the stored 5, each with a new blob and salt from
        // machine B, must all be refused.
        const HttpAnswer refused =
            client.post_json(url, push_body("k", {random_base64(256, 3), random_base64(16, 4), c.version, "machine-b"}));
        EXPECT_EQ(refused.status, 409) << c.name;
        // The error names the stored version, so the client knows what to pull.
        EXPECT_EQ(error_text(refused), "a newer copy (version 5) is stored; pull it first") << c.name;
    }
    const json pulled = json::parse(client.get(pull_url(service->base_url(), "k")).body);
    // The refusals left the stored copy untouched.
    EXPECT_EQ(pulled["encrypted_blob_b64"], from_a.blob);
    EXPECT_EQ(pulled["version"], 5);
    // Versions count exactly all the way up to the largest one there is.
    const Copy highest{random_base64(256, 5), random_base64(16, 6), 9007199254740991ull, "machine-a"};
    // 2^53 − 1 is above 5, so it is accepted.
    ASSERT_EQ(client.post_json(url, push_body("k", highest)).status, 200);
    // 9007199254740990 is one below the stored version; the versions are compared exactly and the
    // push is refused.
    EXPECT_EQ(client.post_json(url, push_body("k", {random_base64(256, 7), random_base64(16, 8), 9007199254740990ull}))
                  .status,
              409);
    // The highest copy is still the one served.
    EXPECT_EQ(json::parse(client.get(pull_url(service->base_url(), "k")).body)["encrypted_blob_b64"], highest.blob);
}

TEST_F(ApiService, CopiesStoredOutOfOrderAreServedAndKeptByVersion) {
    // A database written before stale pushes were refused: the highest version arrived first.
    {
        // Starting and stopping once lets the service create its schema in the empty database
        // before rows are written into it directly.
        auto service = start();
        stop(*service);
    }
    // The hash under which this database keeps "k", so the rows written below are found by a pull
    // of "k".
    const api::KeyHash hash = stored_key_hash_at(db(), "k");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    // Version 9 is inserted first and so gets the lowest id; versions 1 to 4 follow with higher
    // ids.
    for (int64_t version : {9, 1, 2, 3, 4}) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO sync_copies (key_hash, machine_id, version, salt_b64, blob_b64, stored_at) "
                           "VALUES (?1, 'm', ?2, 'QUJD', ?3, '2026-01-01T00:00:00.000Z')",
                           -1, &insert, nullptr);
        // A distinct 8-character blob per version, its fifth character being 'A' + version: 'J'
        // for 9, 'B' for 1.
        const std::string blob = "djAw" + std::string(1, char('A' + version)) + "AAA";
        // SQLITE_TRANSIENT has SQLite copy the bytes at bind time, before the loop's blob goes out
        // of scope.
        sqlite3_bind_blob(insert, 1, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, version);
        sqlite3_bind_text(insert, 3, blob.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(raw);
        sqlite3_finalize(insert);
    }
    sqlite3_close(raw);

    auto service = start();
    TestHttpClient client;
    // The pull serves version 9, the highest, though its row is the oldest by id.
    EXPECT_EQ(json::parse(client.get(pull_url(service->base_url(), "k")).body)["version"], 9);
    // 5 is above 4, the newest row by id, but below 9, so it is refused: the push is compared with
    // the highest version stored.
    EXPECT_EQ(client.post_json(service->base_url() + "/sync/push",
                               push_body("k", {random_base64(64, 1), random_base64(16, 2), 5}))
                  .status,
              409);
    // 10 is above 9 and is taken.
    ASSERT_EQ(client.post_json(service->base_url() + "/sync/push",
                               push_body("k", {random_base64(64, 1), random_base64(16, 2), 10}))
                  .status,
              200);
    stop(*service);
    DatabaseReader reader(db());
    const auto rows = reader.rows("SELECT version FROM sync_copies ORDER BY version DESC");
    std::vector<std::string> versions;
    for (const auto& row : rows) versions.push_back(row[0]);
    // After the push six rows existed; the one dropped is version 1, not the first-inserted 9, so
    // the copies kept are chosen by version.
    EXPECT_EQ(versions, (std::vector<std::string>{"10", "9", "4", "3", "2"}));
}

TEST_F(ApiService, NewKeysAreLimitedPerClientAndByDatabaseSizeWhileKnownKeysStillUpdate) {
    {
        // A cap of three new keys per day for this client, with the sync rate limit given as 0.
        auto service = start({"--sync-limit", "0", "--new-keys-per-day", "3"});
        TestHttpClient client;
        const std::string url = service->base_url() + "/sync/push";
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(client.post_json(url, push_body("key " + std::to_string(i), {random_base64(64, 1), random_base64(16, 2), 1}))
                          .status,
                      200);
        // The fourth new key from the same client is refused with 429.
        const HttpAnswer refused = client.post_json(url, push_body("key 3", {random_base64(64, 1), random_base64(16, 2), 1}));
        EXPECT_EQ(refused.status, 429);
        EXPECT_NE(error_text(refused).find("too many new sync keys"), std::string::npos) << refused.body;
        ASSERT_TRUE(refused.headers.count("retry-after"));
        // The wait offered is at least an hour, 3600 seconds.
        EXPECT_GE(std::stoull(refused.headers.at("retry-after")), 3600u);
        // A key that already has a copy is still updated after the cap.
        EXPECT_EQ(client.post_json(url, push_body("key 0", {random_base64(64, 3), random_base64(16, 2), 2})).status, 200);
    }
    // A fresh database, so nothing from the first part carries over into the size test.
    std::filesystem::remove(db());
    // The daily new-key count is given as 0 together with a 1M database cap; the 20 new keys below
    // must run into the size cap and not into the per-client count.
    auto service = start({"--sync-limit", "0", "--new-keys-per-day", "0", "--max-db-size", "1M"});
    TestHttpClient client;
    const std::string url = service->base_url() + "/sync/push";
    int stored = 0;
    HttpAnswer answer;
    for (int i = 0; i < 20; ++i) {
        // Each push is a new key with 96 KiB = 98304 raw bytes, a blob of 131072 base64
        // characters, so eight blobs already make 1 MiB of text.
        answer = client.post_json(url, push_body("key " + std::to_string(i), {random_base64(96 * 1024, uint32_t(i)),
                                                                            random_base64(16, 2), 1}));
        if (answer.status != 200) break;
        ++stored;
    }
    // The push that no longer fits is refused with 507.
    EXPECT_EQ(answer.status, 507);
    EXPECT_NE(error_text(answer).find("storage is full"), std::string::npos) << answer.body;
    // At most 8 fit by the arithmetic above; the lower bound leaves room for what the database
    // keeps around the blobs.
    EXPECT_GE(stored, 5);
    EXPECT_LE(stored, 8);
    // Keys that have copies still update.
    for (uint64_t version = 2; version <= 8; ++version)
        EXPECT_EQ(client.post_json(url, push_body("key 0", {random_base64(96 * 1024, uint32_t(version)),
                                                           random_base64(16, 2), version}))
                      .status,
                  200);
}

TEST_F(ApiService, KeepsOnlyAHashOfTheSyncKeyAndLogsNoKeyOrMessage) {
    auto service = start();
    TestHttpClient client;
    // Distinctive texts, so any copy of them in the log or the database files can be found by
    // plain search.
    const std::string key = "correct-horse-battery-staple-7731";
    const std::string message = "my secret feedback sentence 99812";
    // Seven versions under the one key, each with its own blob, so the rows kept can be checked in
    // order.
    for (uint64_t version = 1; version <= 7; ++version)
        ASSERT_EQ(client.post_json(service->base_url() + "/sync/push",
                                   push_body(key, {random_base64(512, uint32_t(version)), random_base64(16, 1), version}))
                      .status,
                  200);
    ASSERT_EQ(client.get(pull_url(service->base_url(), key)).status, 200);
    ASSERT_EQ(client.post_json(service->base_url() + "/feedback",
                               json{{"body", message}, {"locale", nullptr}, {"machine_id", "m"}, {"os", "Linux"},
                                    {"version", "0.1.15"}}
                                   .dump())
                  .status,
              200);
    // A path with a line break cannot forge a log line.
    EXPECT_EQ(client.get(service->base_url() + "/x%0A2026-01-01T00:00:00.000Z%20forged").status, 404);
    // Stopped first, so the database files and the logs are complete before they are read.
    stop(*service);

    const api::KeyHash hash = stored_key_hash_at(db(), key);
    // The stored hash differs from the plain hash_sync_key of the key.
    EXPECT_NE(hash, api::hash_sync_key(key));
    DatabaseReader reader(db());
    // The latest copy and the few before it are kept for recovery, all under the hash.
    const auto rows = reader.rows("SELECT key_hash, version FROM sync_copies ORDER BY id DESC");
    // Exactly k_copies_kept rows remain, read newest first by id.
    ASSERT_EQ(rows.size(), size_t(api::ApiDatabase::k_copies_kept));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::string(hash.begin(), hash.end()));
        // Row i holds version 7 − i: 7, then 6, 5 and on down.
        EXPECT_EQ(rows[i][1], std::to_string(7 - i));
    }
    // Neither the key nor the message body appears in the log; the key appears nowhere in the
    // database files.
    std::string files;
    // Every file whose name starts with "api.db": the database and any -wal, -shm or -journal
    // beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        if (entry.path().filename().string().rfind("api.db", 0) == 0) files += read_file(entry.path());
    EXPECT_EQ(files.find(key), std::string::npos);
    // Both output streams together count as the log.
    const std::string log = service->stderr_text() + service->stdout_text();
    EXPECT_EQ(log.find(key), std::string::npos) << log;
    EXPECT_EQ(log.find(message), std::string::npos) << log;
    // A request is logged as its method, path and status.
    EXPECT_NE(log.find("POST /sync/push 200"), std::string::npos) << log;
    // The %0A stays percent-encoded in the log, so no log line starts with the forged timestamp.
    EXPECT_EQ(log.find("\n2026-01-01T00:00:00.000Z forged"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /x%0A2026-01-01T00:00:00.000Z%20forged 404"), std::string::npos) << log;
}

TEST_F(ApiService, PathsThatAreNotUtf8GetAnAnswerAndAreLoggedEscaped) {
    auto service = start();
    TestHttpClient client;
    // 0xFF is never valid in UTF-8, %C3%28 is a lead byte followed by a byte that cannot continue
    // it, and %00 is a NUL.
    for (const char* path : {"/%FF", "/sync/pu%FFll", "/%C3%28%00"}) {
        const HttpAnswer answer = client.get(service->base_url() + path);
        EXPECT_EQ(answer.status, 404) << path << " " << answer.error;
        EXPECT_NE(error_text(answer).find("there is nothing at "), std::string::npos) << path;
    }
    stop(*service);
    const std::string log = service->stderr_text();
    // The invalid bytes are logged in their percent-encoded form.
    EXPECT_NE(log.find("GET /%FF 404"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /sync/pu%FFll 404"), std::string::npos) << log;
    // No raw 0xFF byte reached the log.
    EXPECT_EQ(log.find('\xFF'), std::string::npos) << log;
}

// The most memory the process has held so far (VmHWM), in bytes.
size_t peak_memory_bytes(pid_t pid) {
    // /proc/<pid>/status reports VmHWM in kB, in lines such as "VmHWM:    123456 kB".
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmHWM for " << pid;
    return 0;
}

// The memory the process holds now (VmRSS), in bytes.
size_t memory_bytes(pid_t pid) {
    // The same line format as VmHWM, but the resident memory now instead of the peak.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmRSS for " << pid;
    return 0;
}

TEST_F(ApiService, DeeplyNestedOrSprawlingBodiesAreRefusedWithoutBuildingThem) {
    // One request thread: the memory freed after each request is then reused by the next. Under
    // AddressSanitizer freed memory is held back from reuse (its quarantine), which would add up
    // every body; the service this test starts reuses it at once.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        ::setenv("ASAN_OPTIONS", (std::string(asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
    // One request thread as the comment above explains, and the sync rate limit given as 0 for the
    // many pushes below.
    auto service = start({"--sync-limit", "0", "--threads", "1"});
    const std::string url = service->base_url() + "/sync/push";
    // 8 MiB, the size of the large bodies below.
    constexpr size_t k_body_bytes = 8u << 20;
    const std::string good = push_body("k", {random_base64(30, 1), random_base64(16, 2), 4});
    // depth opening brackets, then as many closing ones: nested(2) is "[[]]".
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto zeros = [](size_t bytes) {
        std::string out = "[0";
        while (out.size() + 3 < bytes) out += ",0";
        return out + "]";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"32 levels", "{\"key\":" + nested(31) + "}", "\"key\" must be a text"},
        {"33 levels", "{\"key\":" + nested(32) + "}", "the request body is nested deeper than 32 levels"},
        {"8 MiB flat array", "{\"key\":" + zeros(k_body_bytes) + "}", "\"key\" must be a text"},
        {"8 MiB of nested objects", "{\"key\":{\"a\":" + zeros(k_body_bytes) + "}}", "\"key\" must be a text"},
        {"brackets in a string", "{\"key\":\"" + std::string(1000, '[') + "\\\"\",\"machine_id\":[]}",
         "\"machine_id\" must be a text"},
    };
    // A first push, so the memory baseline below already includes what serving one request takes.
    ASSERT_EQ(TestHttpClient().post_json(url, good).status, 200);
    // VmHWM only grows, so the later difference is how far the cases below raised the peak.
    const size_t before = peak_memory_bytes(service->pid());
    for (const Case& c : cases) {
        TestHttpClient client;
        // A 120-second time-out for sending and parsing 8 MiB on a busy machine.
        const HttpAnswer answer = client.call({"POST", url, c.body, {"Content-Type: application/json"}, "", 120});
        EXPECT_EQ(answer.status, 400) << c.name << " " << answer.error;
        EXPECT_NE(error_text(answer).find(c.error), std::string::npos) << c.name << ": " << answer.body;
    }
    // Bodies that declare 8 MiB and open too many levels are refused at their first bytes.
    for (const std::string& start : {std::string(4096, '['), "{\"key\":" + std::string(4096, '[')}) {
        RawConnection connection(service->base_url());
        ASSERT_TRUE(connection.send_all("POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                        "Content-Length: " + std::to_string(k_body_bytes) + "\r\n\r\n" + start));
        // Waits up to 30 s, until the end of the JSON error object.
        const std::string answer = connection.receive(30s, "\"}");
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << start.substr(0, 10) << ": " << answer;
        EXPECT_NE(answer.find("the request body is nested deeper than 32 levels"), std::string::npos) << answer;
    }
    // The body itself is held while it arrives; reading it may cost a few times its size, not a
    // tree of millions of values.
    const size_t grown = peak_memory_bytes(service->pid()) - before;
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the service's peak also holds the shadow memory of every byte it
    // touches, a few times their size; a tree of millions of values would still be far above.
    constexpr size_t k_shadow_factor = 5;
#else
    constexpr size_t k_shadow_factor = 1;
#endif
    // The peak may rise by less than 4 * 8 MiB = 32 MiB, five times that under ThreadSanitizer.
    EXPECT_LT(grown, 4 * k_body_bytes * k_shadow_factor) << grown / (1 << 20) << " MiB";
}

TEST_F(ApiService, UploadsThatTrickleAreEndedWith408AndDoNotStarveOtherClients) {
    auto service = start({"--sync-limit", "0", "--feedback-limit", "0"});
    // Eight clients, two uploads each, declare the largest push there is and send a byte now and
    // then: together they declare more than the service holds for all bodies.
    const std::string head = "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(api::k_sync_push_body_limit) + "\r\n\r\n{";
    // Each connection declares k_sync_push_body_limit bytes and sends only '{'; single spaces
    // follow now and then.
    std::vector<std::unique_ptr<RawConnection>> trickling;
    for (int i = 0; i < 16; ++i) {
        trickling.push_back(std::make_unique<RawConnection>(service->base_url(), other_client(i % 8).c_str()));
        ASSERT_TRUE(trickling.back()->send_all(head));
    }
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        while (trickle) {
            // One space per connection per round.
            for (auto& connection : trickling) connection->send_all(" ");
            // Rounds two seconds apart, slept in 100 ms steps so that clearing trickle stops the
            // thread within 100 ms: about half a byte a second per upload.
            for (int i = 0; i < 20 && trickle; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // Until the service has read their heads (well within a second here).
    std::this_thread::sleep_for(1s);
    TestHttpClient client;
    // A copy with the largest avatar, about 18.7 MB.
    const Copy copy{random_base64(14 << 20, 1), random_base64(16, 2), 1};
    const HttpAnswer pushed = client.call({"POST", service->base_url() + "/sync/push", push_body("k", copy),
                                           {"Content-Type: application/json"}, "", 240});
    // Feedback must also be served while the uploads hold their connections.
    const HttpAnswer feedback = client.post_json(
        service->base_url() + "/feedback",
        json{{"body", "hi"}, {"locale", nullptr}, {"machine_id", "m"}, {"os", "Linux"}, {"version", "1"}}.dump());
    // Both are answered 200 although the trickling uploads declared more than the memory held for
    // bodies.
    EXPECT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(feedback.status, 200) << feedback.body;

    // Below 4 KiB a second over ten seconds, each upload is answered 408 and closed.
    for (auto& connection : trickling) {
        // Each upload gets up to 40 s, until the end of its JSON error.
        const std::string answer = connection->receive(40s, "\"}");
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
        EXPECT_NE(answer.find("the upload is too slow"), std::string::npos) << answer;
    }
    // Stopped only after every answer, so each upload kept trickling until the service ended it.
    trickle = false;
    trickler.join();
}

TEST_F(ApiService, UnfinishedRequestHeadsNeitherFillTheTableNorOutliveTheirDeadline) {
    auto service = start();
    // 32 connections from each of eight clients, the default table's 256, whose heads never end.
    std::vector<std::unique_ptr<RawConnection>> holding;
    // 256 connections, 32 from each of eight addresses.
    for (int i = 0; i < 256; ++i) {
        holding.push_back(std::make_unique<RawConnection>(service->base_url(), other_client(i % 8).c_str()));
        // The head stops inside the Host header name, so none of its lines ends.
        holding.back()->send_all("GET /sync/pull?key=k&machine_id=m HTTP/1.1\r\nHo");
    }
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        while (trickle) {
            // One 'o' per connection per round extends that name; the head still never ends.
            for (auto& connection : holding) connection->send_all("o");
            for (int i = 0; i < 20 && trickle; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // Another client is still served at once: the oldest unfinished head gives way.
    TestHttpClient client;
    // An 8-second time-out: the pull must be served while all 256 heads are held.
    const HttpAnswer pulled = client.call({"GET", pull_url(service->base_url(), "k"), "", {}, "", 8});
    EXPECT_EQ(pulled.status, 200) << pulled.error;
    // Ten seconds after accept, whatever trickled in, a head that has not ended is closed.
    size_t closed = 0;
    // Each connection waits up to 30 s for its close; true adds 1.
    for (auto& connection : holding) closed += connection->closed_by_peer(30s);
    // Every one of the 256 was closed.
    EXPECT_EQ(closed, holding.size());
    trickle = false;
    trickler.join();
}

TEST_F(ApiService, SyncKeysAreKeptKeyedWithASecretFromItsOwnFileAndOldRowsMoveOver) {
    {
        // A database of the first schema, its key hashes unkeyed.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
        // The first schema, at user_version 1; the service brings it forward on start, as the rows
        // checked below show.
        const char* schema = R"sql(
            CREATE TABLE sync_copies (id INTEGER PRIMARY KEY, key_hash BLOB NOT NULL, machine_id TEXT NOT NULL,
                version INTEGER NOT NULL, salt_b64 TEXT NOT NULL, blob_b64 TEXT NOT NULL, stored_at TEXT NOT NULL);
            CREATE INDEX sync_copies_by_key ON sync_copies (key_hash, id);
            CREATE TABLE feedback (id INTEGER PRIMARY KEY, received_at TEXT NOT NULL, body TEXT NOT NULL, locale TEXT,
                machine_id TEXT NOT NULL, os TEXT NOT NULL, app_version TEXT NOT NULL);
            PRAGMA user_version = 1;)sql";
        ASSERT_EQ(sqlite3_exec(raw, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        // The unkeyed hash, as first-schema rows held it.
        const api::KeyHash plain = api::hash_sync_key("old key");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO sync_copies (key_hash, machine_id, version, salt_b64, blob_b64, stored_at) "
                                "VALUES (?1, 'm', 3, 'QUJD', 'b2xk', '2026-01-01T00:00:00.000Z')", -1, &insert, nullptr);
        sqlite3_bind_blob(insert, 1, plain.data(), int(plain.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(raw);
    }
    // The secret goes in its own folder, apart from the database.
    std::filesystem::create_directory(folder() / "secrets");
    const auto secret_file = folder() / "secrets" / "api.secret";
    // The secret file does not exist yet; this start creates it.
    auto service = start({"--key-secret", secret_file.string()});
    TestHttpClient client;
    // The old row is found under "old key" on the first start with the new secret.
    const json old_copy = json::parse(client.get(pull_url(service->base_url(), "old key")).body);
    EXPECT_EQ(old_copy["encrypted_blob_b64"], "b2xk");
    EXPECT_EQ(old_copy["version"], 3);
    ASSERT_EQ(client.post_json(service->base_url() + "/sync/push",
                               push_body("new key", {random_base64(64, 1), random_base64(16, 2), 1}))
                  .status,
              200);
    stop(*service);

    // The secret: 32 random bytes as hex, readable by the service's user only.
    EXPECT_EQ(std::filesystem::status(secret_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string hex = read_file(secret_file);
    // 64 hex digits and a line break.
    ASSERT_EQ(hex.size(), 65u) << hex;
    api::KeySecret secret{};
    // Only the 64 digits are decoded, leaving out the line break; 0 means they decoded.
    ASSERT_EQ(sodium_hex2bin(secret.data(), secret.size(), hex.data(), 64, nullptr, nullptr, nullptr), 0);
    DatabaseReader reader(db());
    const auto rows = reader.rows("SELECT key_hash FROM sync_copies ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // Both the moved row and the new one hold the keyed hash, and neither holds the plain one.
    for (const auto& [row, key] : {std::pair{rows[0], "old key"}, std::pair{rows[1], "new key"}}) {
        const api::KeyHash keyed = api::stored_key_hash(secret, key);
        const api::KeyHash plain = api::hash_sync_key(key);
        EXPECT_EQ(row[0], std::string(keyed.begin(), keyed.end())) << key;
        EXPECT_NE(row[0], std::string(plain.begin(), plain.end())) << key;
    }

    // Under another secret, or without its file, the copies could not be found: it does not start.
    const auto other_file = folder() / "other.secret";
    {
        // 64 'a' digits: a well-formed secret that is not the one the database was keyed with.
        std::ofstream other(other_file);
        other << std::string(64, 'a') << "\n";
    }
    // Private like the real one, so its refusal below is about its content.
    std::filesystem::permissions(other_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto missing_file = folder() / "missing.secret";
    struct Case {
        std::filesystem::path secret;
        const char* output;
    };
    for (const Case& c : {Case{other_file, "the key secret is not the one this database's sync keys were hashed with"},
                          Case{missing_file, "was missing; put it back"}}) {
        // run_api_service runs the executable until it ends and gives its exit code and output.
        const ApiRun run = run_api_service({"--listen", "127.0.0.1:0", "--db", db().string(), "--key-secret",
                                            c.secret.string()},
                                           folder());
        // Exit code 1, the code for problems met while starting.
        EXPECT_EQ(run.exit_code, std::optional<int>(1)) << run.err;
        EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    }
    // The missing secret was not recreated; the service asks for it back instead.
    EXPECT_FALSE(std::filesystem::exists(missing_file));
    // With the right secret the service starts again and finds the new key's copy.
    auto again = start({"--key-secret", secret_file.string()});
    EXPECT_EQ(json::parse(client.get(pull_url(again->base_url(), "new key")).body)["version"], 1);
}

TEST_F(ApiService, ClientsOverTheRateLimitGetTooManyRequestsWithRetryAfter) {
    // Two feedback posts and three sync requests per window for one client.
    auto service = start({"--feedback-limit", "2", "--sync-limit", "3"});
    TestHttpClient client;
    const std::string feedback =
        json{{"body", "hi"}, {"locale", "en"}, {"machine_id", "m"}, {"os", "Linux"}, {"version", "1"}}.dump();
    struct Case {
        const char* name;
        HttpCall call;
        int allowed;
        uint64_t longest_wait_s;  // the window divided by the allowance
    };
    // From the allowances and the longest waits: the feedback window is 2 × 1800 = 3600 s and the
    // sync window 3 × 20 = 60 s.
    const Case cases[] = {
        {"feedback", {"POST", service->base_url() + "/feedback", feedback, {"Content-Type: application/json"}}, 2, 1800},
        {"sync", {"GET", pull_url(service->base_url(), "k")}, 3, 20},
    };
    for (const Case& c : cases) {
        // The allowance is used up exactly.
        for (int i = 0; i < c.allowed; ++i) EXPECT_EQ(client.call(c.call).status, 200) << c.name << " " << i;
        const HttpAnswer refused = client.call(c.call);
        EXPECT_EQ(refused.status, 429) << c.name;
        EXPECT_NE(error_text(refused).find("too many requests"), std::string::npos) << refused.body;
        ASSERT_TRUE(refused.headers.count("retry-after")) << c.name;
        const std::string retry_after = refused.headers.at("retry-after");
        ASSERT_FALSE(retry_after.empty());
        // Retry-After must be whole seconds, digits only.
        ASSERT_EQ(retry_after.find_first_not_of("0123456789"), std::string::npos) << retry_after;
        EXPECT_GE(std::stoull(retry_after), 1u) << c.name;
        // The wait lies between 1 second and the window divided by the allowance.
        EXPECT_LE(std::stoull(retry_after), c.longest_wait_s) << c.name;
    }
    // A push refused by the limit is refused before its body is read, and stores nothing.
    const HttpAnswer push = client.post_json(service->base_url() + "/sync/push",
                                             push_body("k", {random_base64(64, 1), random_base64(16, 2), 1}));
    // Pulls and pushes share one sync limit: the three pulls used it up, so this push is refused
    // as well.
    EXPECT_EQ(push.status, 429);
    DatabaseReader reader(db());
    // Two feedback rows from the allowed posts, and no copy.
    EXPECT_EQ(reader.rows("SELECT id FROM feedback").size(), 2u);
    EXPECT_TRUE(reader.rows("SELECT id FROM sync_copies").empty());
}

TEST_F(ApiService, SigtermDuringPushesLosesNoCommittedCopy) {
    const std::string key = "shutdown key";
    // Blob and salt depend only on the version through their seeds, so any version read back can
    // be checked.
    auto copy_for = [](uint64_t version) {
        return Copy{random_base64(64 * 1024, uint32_t(version)), random_base64(16, uint32_t(version + 1000)), version};
    };
    auto service = start({"--sync-limit", "0"});
    const std::string base = service->base_url();

    // A push whose body is still on its way when the signal comes: it must not be stored half.
    RawConnection stalled(base);
    // The head declares 1,000,000 bytes, and only the start of the JSON follows, with version
    // 999999; that version would show in the pull after the restart had this half push been
    // stored.
    ASSERT_TRUE(stalled.send_all("POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 1000000\r\n\r\n{\"key\":\"shutdown key\",\"version\":999999,"));

    std::atomic<uint64_t> last_acknowledged{0};
    std::atomic<bool> pushing{true};
    // Pushes rising versions one after another until a push is not answered 200 or pushing is
    // cleared.
    std::thread pusher([&] {
        TestHttpClient client;
        for (uint64_t version = 1; pushing; ++version) {
            const HttpAnswer answer = client.post_json(base + "/sync/push", push_body(key, copy_for(version)));
            // The first answer other than 200, as the service goes down, ends the thread.
            if (answer.status != 200) break;
            // Set only after the 200 arrives, so it is the last copy the client knows was stored.
            last_acknowledged = version;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (last_acknowledged < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // At least 20 acknowledged pushes, so the signal arrives during a steady stream of them.
    ASSERT_GE(last_acknowledged.load(), 20u);
    service->kill(SIGTERM);
    // The service must exit 0 within 20 seconds despite the pending upload.
    EXPECT_EQ(service->wait(20s), std::optional<int>(0)) << service->stderr_text();
    pushing = false;
    pusher.join();

    // The database passes SQLite's integrity check after the stop.
    EXPECT_EQ(integrity(), "ok");
    // A restart on the same database; the pull asks for the key as another machine.
    auto restarted = start();
    TestHttpClient client;
    const json pulled = json::parse(client.get(pull_url(restarted->base_url(), key)).body);
    ASSERT_TRUE(pulled["version"].is_number_unsigned()) << pulled.dump().substr(0, 200);
    const uint64_t version = pulled["version"].get<uint64_t>();
    // The last acknowledged push is there; one more may have committed while its answer was lost.
    EXPECT_GE(version, last_acknowledged.load());
    EXPECT_LE(version, last_acknowledged.load() + 1);
    // Blob and salt must both belong to that exact version, not to two different pushes.
    EXPECT_EQ(pulled["encrypted_blob_b64"], copy_for(version).blob);
    EXPECT_EQ(pulled["salt_b64"], copy_for(version).salt);
}

TEST_F(ApiService, EightConcurrentPushesToOneKeyLeaveOneConsistentLatestCopy) {
    auto service = start({"--sync-limit", "0"});
    const std::string key = "shared key";
    constexpr int k_clients = 8, k_rounds = 4;
    // Every copy differs in all its parts, so a latest copy mixed from two pushes would show.
    std::map<uint64_t, Copy> pushed;
    // Each copy is prepared before any thread starts, so the threads only read the map.
    for (int c = 0; c < k_clients; ++c)
        for (int r = 0; r < k_rounds; ++r) {
            // Client c in round r pushes c * 100 + r + 1: client 7 in round 3 pushes 704, client 0
            // in round 0 pushes 1; each client's versions rise and no two clients share one.
            const uint64_t version = uint64_t(c * 100 + r + 1);
            // Raw sizes of 100 KiB + 1000·c + r bytes and seeds taken from the version make every
            // blob and salt different.
            pushed[version] = {random_base64(100 * 1024 + size_t(c * 1000 + r), uint32_t(version)),
                               random_base64(16, uint32_t(version + 5000)), version, "machine-" + std::to_string(c)};
        }
    // A pulled copy is consistent when its version was pushed and its blob and salt are that
    // push's own.
    auto matches = [&](const json& body) {
        if (!body["version"].is_number_unsigned()) return false;
        auto it = pushed.find(body["version"].get<uint64_t>());
        return it != pushed.end() && body["encrypted_blob_b64"] == it->second.blob && body["salt_b64"] == it->second.salt;
    };

    std::atomic<bool> pushing{true};
    std::atomic<int> failures{0}, inconsistent_pulls{0}, pulls{0};
    std::mutex accepted_mutex;
    std::set<uint64_t> accepted;
    std::vector<std::thread> threads;
    for (int c = 0; c < k_clients; ++c)
        threads.emplace_back([&, c] {
            TestHttpClient client;
            for (int r = 0; r < k_rounds; ++r) {
                const uint64_t version = uint64_t(c * 100 + r + 1);
                const HttpAnswer answer = client.post_json(service->base_url() + "/sync/push", push_body(key, pushed.at(version)));
                // A push that finds a higher version stored is refused; nothing else may fail.
                if (answer.status == 200) {
                    std::lock_guard lock(accepted_mutex);
                    accepted.insert(version);
                } else if (answer.status != 409) {
                    // Any status besides 200 and 409 is a failure.
                    ++failures;
                }
            }
        });
    std::thread puller([&] {
        // Reads while the pushes write: every copy seen is one whole push, never a mix.
        TestHttpClient client;
        while (pushing) {
            const json body = json::parse(client.get(pull_url(service->base_url(), key)).body, nullptr, false);
            ++pulls;
            // An answer that is not a JSON object counts as inconsistent.
            if (!body.is_object()) ++inconsistent_pulls;
            else if (!body["encrypted_blob_b64"].is_null() && !matches(body)) ++inconsistent_pulls;
        }
    });
    for (auto& t : threads) t.join();
    // The puller is stopped only after every pusher has finished.
    pushing = false;
    puller.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(inconsistent_pulls, 0) << "of " << pulls;

    TestHttpClient client;
    const json latest = json::parse(client.get(pull_url(service->base_url(), key)).body);
    EXPECT_TRUE(matches(latest)) << latest["version"];
    // The highest version of all is always accepted, and is what every machine pulls.
    EXPECT_EQ(latest["version"], 704);
    stop(*service);
    EXPECT_EQ(integrity(), "ok");
    const api::KeyHash hash = stored_key_hash_at(db(), key);
    DatabaseReader reader(db());
    // Bound to the key's stored hash, newest row first.
    const auto rows = reader.rows("SELECT version, machine_id FROM sync_copies WHERE key_hash = ?1 ORDER BY id DESC", &hash);
    // The highest accepted versions, in the order they arrived.
    std::vector<std::string> expected;
    // A push is accepted only above the stored version, so accepted versions arrived in rising
    // order; the highest k_copies_kept of them, descending, are the rows newest first.
    for (auto it = accepted.rbegin(); it != accepted.rend() && expected.size() < size_t(api::ApiDatabase::k_copies_kept); ++it)
        expected.push_back(std::to_string(*it));
    std::vector<std::string> kept;
    for (const auto& row : rows) {
        kept.push_back(row[0]);
        // Each kept row carries the machine_id of the push that made that version.
        EXPECT_EQ(pushed.at(std::stoull(row[0])).machine_id, row[1]);
    }
    EXPECT_EQ(kept, expected);
}

TEST_F(ApiService, ServesHttpsWithTheGivenCertificate) {
    const auto cert = folder() / "cert.pem", key = folder() / "key.pem";
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                                "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout " + key.string() +
                                " -out " + cert.string() + " 2>/dev/null";
    // Needs the openssl command; any non-zero exit ends the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto service = start({"--tls-cert", cert.string(), "--tls-key", key.string()});
    // Given a certificate and a key, the base URL is https.
    ASSERT_EQ(service->base_url().rfind("https://127.0.0.1:", 0), 0u) << service->base_url();
    TestHttpClient client;
    const Copy copy{random_base64(2048, 1), random_base64(16, 2), 3};
    // The certificate's path goes with the call, for the client to check the server against.
    HttpCall push{"POST", service->base_url() + "/sync/push", push_body("tls key", copy),
                  {"Content-Type: application/json"}, cert.string()};
    ASSERT_EQ(client.call(push).status, 200) << client.call(push).error;
    HttpCall pull{"GET", pull_url(service->base_url(), "tls key"), "", {}, cert.string()};
    EXPECT_EQ(json::parse(client.call(pull).body)["encrypted_blob_b64"], copy.blob);
    // Plain HTTP to the TLS port gets no answer.
    std::string plain = service->base_url();
    // "https" is 5 characters; replacing them with "http" keeps host and port.
    plain.replace(0, 5, "http");
    // Any answer but 200 passes, including no answer at all.
    EXPECT_NE(client.get(plain + "/sync/pull?key=k&machine_id=m").status, 200);
}

TEST_F(ApiService, CommandLineAndDatabaseProblemsStopItAtStart) {
    const std::string db_path = db().string();
    {
        // A database written by a newer service.
        sqlite3* newer = nullptr;
        ASSERT_EQ(sqlite3_open((folder() / "newer.db").c_str(), &newer), SQLITE_OK);
        // A database whose schema version, 99, is above what the service knows.
        sqlite3_exec(newer, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(newer);
    }
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* output;
    };
    // Exit code 0 for --help, 2 for command-line mistakes and 1 for problems met while starting.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: quillory-api --listen ADDRESS:PORT --db PATH"},
        {{"--listen", "0.0.0.0:0", "--db", db_path}, 2, "plain HTTP is served only on a loopback address"},
        {{"--listen", "[::]:0", "--db", db_path}, 2, "plain HTTP is served only on a loopback address"},
        {{"--listen", "example.org:80", "--db", db_path}, 2, "--listen wants a numeric IP address"},
        {{"--listen", "127.0.0.1", "--db", db_path}, 2, "--listen wants address:port"},
        {{"--db", db_path}, 2, "--listen is required"},
        {{"--listen", "127.0.0.1:0"}, 2, "--db is required"},
        {{"--listen", "127.0.0.1:0", "--db", db_path, "--tls-cert", "c.pem"}, 2, "--tls-cert and --tls-key go together"},
        {{"--listen", "127.0.0.1:0", "--db", db_path, "--sync-limit", "many"}, 2, "--sync-limit wants a whole number"},
        {{"--listen", "127.0.0.1:0", "--db", db_path, "--verbose", "1"}, 2, "unknown option --verbose"},
        {{"--listen", "127.0.0.1:0", "--db", db_path, "--tls-cert", (folder() / "none.pem").string(), "--tls-key",
          (folder() / "none.key").string()},
         1, "cannot read"},
        {{"--listen", "127.0.0.1:0", "--db", (folder() / "no/such/folder/api.db").string()}, 1,
         "cannot create the key secret file"},
        {{"--listen", "127.0.0.1:0", "--db", (folder() / "newer.db").string()}, 1,
         "database schema version 99 is newer than this quillory-api knows (2)"},
    };
    for (const Case& c : cases) {
        const ApiRun run = run_api_service(c.args, folder());
        EXPECT_EQ(run.exit_code, std::optional<int>(c.exit_code)) << c.args[0] << " " << run.err;
        // The message may be on either stream, so both are searched.
        EXPECT_NE((run.out + run.err).find(c.output), std::string::npos) << run.out << run.err;
    }
}

TEST_F(ApiService, ASecretOthersCanReadOrThatIsNoRegularFileIsRefusedAtOnce) {
    const auto secret = folder() / "api.secret";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string output;
    };
    // Puts the given text and mode in place of whatever the secret path held before.
    auto write_secret = [&](const std::string& text, std::filesystem::perms mode) {
        // std::filesystem::remove deletes a symbolic link itself, not the file it points to, so
        // the link of the device case goes and /dev/zero stays.
        std::filesystem::remove(secret);
        // The temporary ofstream is closed at the end of this statement, so the mode is set on a
        // complete file.
        std::ofstream(secret) << text;
        std::filesystem::permissions(secret, mode);
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"mode 0644", [&] { write_secret(std::string(64, 'a') + "\n", perms(0644)); },
         "can be read or changed by other users (mode 0644); make it private with: chmod 600 " + secret.string()},
        {"mode 0666", [&] { write_secret(std::string(64, 'a') + "\n", perms(0666)); }, "(mode 0666)"},
        {"mode 0640", [&] { write_secret(std::string(64, 'a') + "\n", perms(0640)); }, "chmod 600"},
        {"a FIFO",
         [&] {
             std::filesystem::remove(secret);
             // A FIFO with a private mode, so only its type can cause the refusal.
             ASSERT_EQ(::mkfifo(secret.c_str(), 0600), 0);
         },
         "the key secret file " + secret.string() + " is not a regular file"},
        {"a device",
         [&] {
             std::filesystem::remove(secret);
             // A link to /dev/zero: the file it leads to is a device, not a regular file.
             std::filesystem::create_symlink("/dev/zero", secret);
         },
         "is not a regular file"},
        {"a long file", [&] { write_secret(std::string(1 << 20, 'a'), perms(0600)); }, "does not hold 64 hex digits"},
    };
    for (const Case& c : cases) {
        // Each case first prepares the secret, then the service is run until it ends.
        c.make();
        const ApiRun run = run_api_service({"--listen", "127.0.0.1:0", "--db", db().string(), "--key-secret",
                                            secret.string()},
                                           folder());
        // Every case must end with exit code 1 and its message on stderr.
        EXPECT_EQ(run.exit_code, std::optional<int>(1)) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.output), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST_F(ApiService, DatabaseFilesOthersCouldReadAreMadePrivateSayingSoOnce) {
    {
        sqlite3* raw = nullptr;
        // Opening and closing creates the database file.
        ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
        sqlite3_close(raw);
    }
    // Left behind by a copy or an older version: readable by everyone.
    const auto journal = db().string() + "-journal";
    // An empty journal beside it.
    std::ofstream(journal).flush();
    for (const std::string& path : {db().string(), journal})
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    const auto mode = [](const std::string& path) {
        // Only the permission bits, compared as a number such as 0600.
        return unsigned(std::filesystem::status(path).permissions() & std::filesystem::perms::all);
    };
    auto service = start();
    // A push makes the service write, so the files checked below are in use.
    ASSERT_EQ(TestHttpClient().post_json(service->base_url() + "/sync/push",
                                         push_body("k", {random_base64(30, 1), random_base64(16, 2), 1}))
                  .status,
              200);
    // SQLite removes an empty journal; the files it keeps while it runs were created private.
    for (const std::string& path : {db().string(), db().string() + "-wal", db().string() + "-shm"})
        EXPECT_EQ(mode(path), 0600u) << path;
    stop(*service);
    // One message names both files it changed, in this order.
    EXPECT_NE(service->stderr_text().find("other users could read " + db().string() + ", " + journal +
                                          "; made private (mode 0600)"),
              std::string::npos)
        << service->stderr_text();
    auto again = start();
    stop(*again);
    // On the second start nothing needed changing, and nothing is said.
    EXPECT_EQ(again->stderr_text().find("made private"), std::string::npos) << again->stderr_text();
}

// Under AddressSanitizer freed memory is held back from reuse (its quarantine), which would add
// up every body and answer; the services the memory tests start reuse it at once.
void reuse_freed_memory_at_once() {
    // Appended to the ASAN_OPTIONS the run already has; without ASAN_OPTIONS nothing changes.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        ::setenv("ASAN_OPTIONS", (std::string(asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
}

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the service's peak also holds the shadow memory of every byte it touches.
constexpr size_t k_shadow_factor = 5;
#else
constexpr size_t k_shadow_factor = 1;
#endif

TEST_F(ApiService, AnswersNoOneReadsStayWithinTheBodyBudgetAndTheirConnectionsEndWhenIdle) {
    reuse_freed_memory_at_once();
    auto service = start({"--sync-limit", "0"});
    TestHttpClient client;
    // A pull of about 22.7 MB: a copy with the largest avatar and some.
    const Copy copy{random_base64(17'000'000, 1), random_base64(16, 2), 1};
    ASSERT_EQ(client.call({"POST", service->base_url() + "/sync/push", push_body("k", copy),
                           {"Content-Type: application/json"}, "", 240})
                  .status,
              200);
    // One full pull first, so the baseline peak already includes building one answer.
    ASSERT_EQ(client.get(pull_url(service->base_url(), "k")).status, 200);
    const size_t before = peak_memory_bytes(service->pid());

    // Two clients, each with as many connections as one may open, ask for the copy and read none
    // of it.
    std::vector<std::unique_ptr<RawConnection>> silent;
    // 64 connections, 32 from each of two addresses, each with a 4096-byte receive buffer so it
    // takes in little of its answer.
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<RawConnection>(service->base_url(), other_client(i % 2).c_str(), 4096));
        ASSERT_TRUE(silent.back()->send_all("GET /sync/pull?key=k&machine_id=m HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    size_t answered = 0, busy = 0;
    for (auto& connection : silent) {
        // Peeks at most 1 KiB and reads nothing, so the rest of each answer stays in the service.
        const std::string start = connection->peek(1024, 120s);
        if (start.rfind("HTTP/1.1 200", 0) == 0) {
            ++answered;
        } else if (start.rfind("HTTP/1.1 503", 0) == 0) {
            // A connection the service will not build an answer for gets 503 with Retry-After.
            ++busy;
            EXPECT_NE(start.find("Retry-After: "), std::string::npos) << start;
            EXPECT_NE(start.find("the service is busy; try again in a moment"), std::string::npos) << start;
        } else {
            ADD_FAILURE() << "no answer: " << start;
        }
    }
    // Both kinds must occur.
    EXPECT_GT(answered, 0u);
    EXPECT_GT(busy, 0u);

    // Another client is served meanwhile, in full.
    const HttpAnswer honest = client.get(pull_url(service->base_url(), "k"));
    EXPECT_EQ(honest.status, 200) << honest.body.substr(0, 200);
    // value() gives "" when the field is missing.
    EXPECT_EQ(json::parse(honest.body, nullptr, false).value("encrypted_blob_b64", ""), copy.blob);

    // Measured: 64 unread answers held 1.5 GB before they counted; now the service stays within
    // the memory it allows bodies (384 MiB) and a margin for the answers being built.
    const size_t grown = peak_memory_bytes(service->pid()) - before;
    // 384 MiB times the shadow factor, plus 128 MiB.
    EXPECT_LT(grown, (384u << 20) * k_shadow_factor + (128u << 20)) << grown / (1 << 20) << " MiB";

    // After the idle time (30 s) the service ends the silent connections: the first client can
    // connect and pull again.
    HttpAnswer again;
    // Tries once a second for up to 120 seconds.
    for (const auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
        TestHttpClient fresh;
        // From other_client(0), whose silent connections the service must have ended; a 60-second
        // time-out.
        again = fresh.call({"GET", pull_url(service->base_url(), "k"), "", {}, "", 60, other_client(0)});
        if (again.status == 200) break;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(again.status, 200) << again.error << again.body.substr(0, 200);
}

TEST_F(ApiService, RequestsWhoseEndTwoReadersCouldFindDifferentlyAreRefusedAndStoreNothing) {
    auto service = start({"--sync-limit", "0"});
    // A complete push for "hidden" as a request of its own; had any case stored it, the final pull
    // would find it.
    const std::string hidden_body = push_body("hidden", {random_base64(30, 1), random_base64(16, 2), 1});
    const std::string hidden = "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: " + std::to_string(hidden_body.size()) + "\r\n\r\n" + hidden_body;
    const std::string outer = push_body("outer", {random_base64(30, 3), random_base64(16, 4), 1});
    // A zero-size chunk ends a chunked body at once and the hidden request follows, so a reader
    // going by chunks sees a second request while one going by Content-Length sees one body.
    const std::string ended_chunks = "0\r\n\r\n" + hidden;
    // Decimal byte counts for Content-Length.
    auto length = [](const std::string& body) { return std::to_string(body.size()); };
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
        const char* error;
    };
    // Each case lets two readers place the end of the body differently, so "hidden", or the rest
    // after "outer", could be taken as a request of its own.
    const Case cases[] = {
        {"a length and chunks", "Content-Length: " + length(ended_chunks) + "\r\nTransfer-Encoding: chunked\r\n",
         ended_chunks, "the request has both a Content-Length and a Transfer-Encoding"},
        {"two lengths", "Content-Length: " + length(outer) + "\r\nContent-Length: " + length(outer + hidden) + "\r\n",
         outer + hidden, "the request has more than one Content-Length"},
        {"a length twice", "Content-Length: " + length(outer) + "\r\nContent-Length: " + length(outer) + "\r\n", outer,
         "the request has more than one Content-Length"},
        {"space before the colon", "Content-Length : " + length(outer + hidden) + "\r\n", outer + hidden,
         "a header name has white space in it"},
        {"another coding", "Transfer-Encoding: gzip, chunked\r\n", ended_chunks,
         "the request's Transfer-Encoding is not chunked"},
        {"a 64 KB chunk extension", "Transfer-Encoding: chunked\r\n",
         "5;" + std::string(64 << 10, 'x') + "\r\nhello\r\n" + ended_chunks,
         "the request must give the length of its body in Content-Length"},
    };
    for (const Case& c : cases) {
        RawConnection connection(service->base_url());
        // Head, the case's headers, the empty line, then the body, in one send.
        ASSERT_TRUE(connection.send_all("POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                        c.headers + "\r\n" + c.body));
        // Until the service closes or 30 seconds pass.
        const std::string answer = connection.receive(30s);
        // 400, or 411 for chunks, which are not taken at all.
        EXPECT_TRUE(answer.rfind("HTTP/1.1 400", 0) == 0 || answer.rfind("HTTP/1.1 411", 0) == 0) << c.name << ": " << answer;
        EXPECT_NE(answer.find(c.error), std::string::npos) << c.name << ": " << answer;
        // One answer, then the connection is closed: nothing after the head is taken as a request.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << c.name << ": " << answer;
    }
    TestHttpClient client;
    // Neither the hidden nor the outer push was stored.
    for (const char* key : {"hidden", "outer"})
        EXPECT_TRUE(json::parse(client.get(pull_url(service->base_url(), key)).body)["encrypted_blob_b64"].is_null()) << key;
}

TEST_F(ApiService, ABodyOfMillionsOfMembersCostsAtMostTwiceItsSize) {
    reuse_freed_memory_at_once();
    auto service = start({"--sync-limit", "0", "--threads", "1"});
    const std::string url = service->base_url() + "/sync/push";
    // A first push, so the baseline below already includes one request.
    ASSERT_EQ(TestHttpClient().post_json(url, push_body("k", {random_base64(30, 1), random_base64(16, 2), 1})).status, 200);
    // 24 MB in about 2.3 million members, none of which a push reads.
    std::string body = "{";
    // Members "0":0, "1":0 and on until the text is about 24 MB; each is valid JSON the push does
    // not use.
    for (size_t i = 0; body.size() < 24'000'000 - 20; ++i) body += "\"" + std::to_string(i) + "\":0,";
    // "key" comes last and machine_id not at all, so the answer is the missing machine_id.
    body += "\"key\":\"k\"}";
    const size_t before = peak_memory_bytes(service->pid());
    // The resident size now, to see afterwards how much stays held.
    const size_t held_before = memory_bytes(service->pid());
    // One after another: what one costs comes back for the next.
    for (int i = 0; i < 4; ++i) {
        // A fresh client each time, one request after another, each with a 120-second time-out.
        const HttpAnswer answer = TestHttpClient().call({"POST", url, body, {"Content-Type: application/json"}, "", 120});
        EXPECT_EQ(answer.status, 400) << answer.error;
        EXPECT_EQ(error_text(answer), "\"machine_id\" is missing");
    }
    // Measured: such a body cost ten times its size while every member was kept, and more than
    // two thirds of that stayed held afterwards.
    const size_t grown = peak_memory_bytes(service->pid()) - before;
    // The peak may rise by less than twice the body, about 48 MB, times the shadow factor.
    EXPECT_LT(grown, 2 * body.size() * k_shadow_factor) << grown / (1 << 20) << " MiB";
    const size_t held = memory_bytes(service->pid()) - held_before;
    // What stays held afterwards must be under half the body, about 12 MB, times the shadow
    // factor.
    EXPECT_LT(held, body.size() / 2 * k_shadow_factor) << held / (1 << 20) << " MiB";
}

TEST_F(ApiService, AClientThatWritesAllOfItsBodyBeforeReadingStillGetsTheRefusal) {
    auto service = start({"--sync-limit", "0", "--feedback-limit", "0"});
    constexpr size_t k_body_bytes = 8u << 20;
    struct Case {
        const char* name;
        std::string head;
        std::string body;
        const char* status_line;
        const char* error;
    };
    // The feedback is over its 65536-byte limit by its head alone; the push passes 32 levels at
    // its first brackets.
    const Case cases[] = {
        {"feedback of 8 MiB, refused from its head",
         "POST /feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", std::string(k_body_bytes, ' '),
         "HTTP/1.1 413", "the request body is larger than 65536 bytes"},
        {"push nested too deep, refused at its first bytes",
         "POST /sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n",
         "{\"key\":" + std::string(k_body_bytes, '['), "HTTP/1.1 400", "the request body is nested deeper than 32 levels"},
    };
    for (const Case& c : cases) {
        RawConnection connection(service->base_url());
        // Measured: closed at once, the service made such a client's writing fail from 1 MiB on,
        // and a client that gives up then never reads the answer.
        EXPECT_TRUE(connection.send_all(c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body))
            << c.name;
        // The answer must then still be there to read.
        const std::string answer = connection.receive(30s, "\"}");
        EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << c.name << ": " << answer;
        EXPECT_NE(answer.find(c.error), std::string::npos) << c.name << ": " << answer;
    }
}

}  // namespace
}  // namespace quillory::e2e
