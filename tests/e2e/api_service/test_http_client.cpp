/*
 * Wraps one libcurl easy handle per client; each call resets and re-sets every option, so nothing
 * from one call carries into the next, while libcurl may keep the connection open for reuse.
 * Response bytes and header lines reach the HttpAnswer being built through two write callbacks. A
 * transport failure leaves status at 0 and puts libcurl's message in error. percent_encode is a
 * separate helper for building URLs.
 */
#include "e2e/api_service/test_http_client.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace quillory::e2e {

namespace {

// Returning the full size tells libcurl every byte was taken; a smaller return would make it abort
// the transfer.
size_t append_body(char* data, size_t size, size_t count, void* answer) {
    static_cast<HttpAnswer*>(answer)->body.append(data, size * count);
    return size * count;
}

// Called once per header line. The status line and the closing blank line have no colon, so they
// are skipped. A repeated header name keeps its last value. For example, "Content-Type:
// text/plain\r\n" becomes "content-type" → "text/plain".
size_t append_header(char* data, size_t size, size_t count, void* answer) {
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        // A value of only blanks becomes empty; otherwise first and last bound the trimmed text.
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        static_cast<HttpAnswer*>(answer)->headers[name] = value;
    }
    return size * count;
}

}  // namespace

TestHttpClient::TestHttpClient() {
    static std::once_flag once;
    // The global init runs once per process, across threads, before any handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    if (m_curl == nullptr) throw std::runtime_error("curl_easy_init failed");
}

TestHttpClient::~TestHttpClient() { curl_easy_cleanup(static_cast<CURL*>(m_curl)); }

HttpAnswer TestHttpClient::call(const HttpCall& call) {
    CURL* curl = static_cast<CURL*>(m_curl);
    HttpAnswer answer;
    // Clears the previous call's options, which is why every option is set again below.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    // Keeps proxy environment variables from rerouting loopback calls.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, call.timeout_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    if (!call.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca_file.c_str());
    // The "host!" prefix makes libcurl treat the value as a host or address, not an interface
    // name.
    const std::string interface = "host!" + call.from_address;
    if (!call.from_address.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
    if (call.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
        // libcurl reads the body from this pointer during perform, and `call` outlives that. The
        // explicit size sends bodies containing zero bytes in full.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(call.body.size()));
    }
    curl_slist* headers = nullptr;
    for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    // Freed only after perform, since libcurl reads the list during the transfer.
    curl_slist_free_all(headers);
    // On a transport failure, status stays 0.
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

HttpAnswer TestHttpClient::post_json(const std::string& url, const std::string& body) {
    return call({"POST", url, body, {"Content-Type: application/json"}});
}

HttpAnswer TestHttpClient::get(const std::string& url) { return call({"GET", url}); }

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Each byte maps to 1 or 3 characters: "a b/" → "a%20b%2F", with the high nibble first (0x20 →
    // "%20").
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace quillory::e2e
