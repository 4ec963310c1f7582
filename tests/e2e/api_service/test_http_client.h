#pragma once
// A small libcurl client for talking to quillory-api in tests and benchmarks. One client keeps
// its connection alive between calls; use one client per thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::e2e {

struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::string body;                  // sent when method is not GET
    std::vector<std::string> headers;  // "Name: value"
    std::string ca_file;               // for https: the certificate to trust
    long timeout_s = 60;
    std::string from_address;  // the local address to connect from ("127.0.0.10"); empty: any
};

struct HttpAnswer {
    long status = 0;                            // 0: no answer (see error)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string error;
};

class TestHttpClient {
public:
    TestHttpClient();
    ~TestHttpClient();
    TestHttpClient(const TestHttpClient&) = delete;
    TestHttpClient& operator=(const TestHttpClient&) = delete;

    HttpAnswer call(const HttpCall& call);
    // Conveniences: POST with "Content-Type: application/json", GET.
    HttpAnswer post_json(const std::string& url, const std::string& body);
    HttpAnswer get(const std::string& url);

private:
    void* m_curl;
};

// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes %XX.
std::string percent_encode(std::string_view text);

}  // namespace quillory::e2e
