// CurlHttpAgent: HttpAgent on libcurl's multi interface, one transfer at a time per handle pair.
//
// Why the multi interface: the caller reads the body in pieces, later and on another thread than
// the one that sent the request, and every read must stop at the request's deadline. A multi
// handle driven by the reader (curl_multi_perform + curl_multi_poll) with the write callback
// pausing the transfer when enough is buffered gives exactly that, without a helper thread.
//
// Why a multi handle per pooled connection: libcurl keeps the connection cache in the multi
// handle. Keeping one (multi, easy) pair idle per scheme, host and port gives "at most one idle
// connection per host", and a response read to its end hands its pair back to the pool.
//
// Redirects are followed here, not by libcurl, so that the method rules, the redirect limit,
// the refusal of https → http and the error texts are ours (see http_agent.h).

#include "services/http_agent.h"

#include "base/text/ascii.h"
#include "services/agent_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimedOutReading = "timed out reading response";
// Body bytes buffered before the transfer is paused until the reader catches up.
constexpr std::size_t kBufferedBodyLimit = 256 * 1024;
// A redirect response's body is read and dropped so its connection can be reused; one longer
// than this closes the connection instead.
constexpr std::size_t kRedirectBodyDrainLimit = 64 * 1024;
// The longest wait in one curl_multi_poll call, so a deadline is noticed promptly.
constexpr std::chrono::milliseconds kPollSlice{200};

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Head: return "HEAD";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Delete: return "DELETE";
        case HttpMethod::Options: return "OPTIONS";
        case HttpMethod::Trace: return "TRACE";
        case HttpMethod::Patch: return "PATCH";
    }
    return "GET";
}

bool is_safe_method(HttpMethod method) {
    return method == HttpMethod::Get || method == HttpMethod::Head || method == HttpMethod::Options ||
           method == HttpMethod::Trace;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// One pooled connection: a multi handle (which owns libcurl's connection cache) and the easy
// handle that runs transfers in it.
struct Connection {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    Connection() {
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    }
    ~Connection() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool usable() const { return multi && easy; }
};

class ConnectionPool {
public:
    explicit ConnectionPool(std::size_t max_idle) : m_max_idle(max_idle) {}

    std::unique_ptr<Connection> take(const std::string& key) {
        {
            std::lock_guard lock(m_mutex);
            auto found = m_idle.find(key);
            if (found != m_idle.end()) {
                auto connection = std::move(found->second);
                m_idle.erase(found);
                return connection;
            }
        }
        return std::make_unique<Connection>();
    }

    // Keeps the pair for the next request to `key` when that host has no idle one yet; else the
    // pair (and its connection) is closed.
    void give_back(const std::string& key, std::unique_ptr<Connection> connection) {
        std::unique_ptr<Connection> surplus;
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.size() < m_max_idle && m_idle.find(key) == m_idle.end()) {
                m_idle.emplace(key, std::move(connection));
            } else {
                surplus = std::move(connection);
            }
        }
        // Closed outside the lock: closing a TLS connection writes to the network.
    }

    std::size_t idle() const {
        std::lock_guard lock(m_mutex);
        return m_idle.size();
    }

private:
    mutable std::mutex m_mutex;
    std::size_t m_max_idle;
    std::map<std::string, std::unique_ptr<Connection>> m_idle;
};

// What a failed hop reports before its response head arrived.
struct HopFailure {
    TransportErrorKind kind;
    std::optional<std::string> message;
    std::optional<std::string> cause;
    bool deadline_passed = false;
};

// One request/response exchange on one connection. Lives on the heap: libcurl's callbacks hold
// its address.
class Transfer {
public:
    Transfer(std::shared_ptr<ConnectionPool> pool, std::string pool_key, std::unique_ptr<Connection> connection,
             Clock::time_point deadline, const HttpRequest& request)
        : m_pool(std::move(pool)), m_pool_key(std::move(pool_key)), m_connection(std::move(connection)),
          m_deadline(deadline), m_stall_limit(request.stall_limit), m_stalled_text(stalled_body_text(request)),
          m_through_environment_proxy(request.through_environment_proxy) {
        if (m_stall_limit) {
            // The bytes that must arrive within one stall limit; at least one.
            const auto per_limit = request.stalled_below_bytes_per_s * static_cast<std::size_t>(m_stall_limit->count()) / 1000;
            m_bytes_per_stall_limit = std::max<std::size_t>(1, per_limit);
        }
        m_error[0] = '\0';
    }

    ~Transfer() {
        if (m_added) curl_multi_remove_handle(m_connection->multi, m_connection->easy);
        if (m_headers) curl_slist_free_all(m_headers);
        // An unfinished transfer leaves its connection unusable; the pair is simply closed.
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets every option of this hop and starts it.
    std::optional<HopFailure> start(const HttpAgentOptions& options, CURLU* url, HttpMethod method,
                                    const std::vector<HttpHeader>& headers, const std::optional<std::string>& body) {
        CURL* easy = m_connection->easy;
        curl_easy_reset(easy);
        // libcurl reads the URL handle during the whole transfer, which may outlive the caller's.
        m_url.reset(curl_url_dup(url));
        if (!m_url) return HopFailure{TransportErrorKind::Io, "tls connection creation failed", std::nullopt};
        curl_easy_setopt(easy, CURLOPT_CURLU, m_url.get());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // No proxy, whatever http_proxy, https_proxy or all_proxy say, unless the request asks for
        // them; then libcurl's defaults read them.
        if (!m_through_environment_proxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        }
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0)
            return HopFailure{TransportErrorKind::Io, std::string(kTimedOutReading), std::nullopt, true};
        auto connect_timeout = std::min(left, options.connect_timeout);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, connect_timeout.count())));

        m_headers = curl_slist_append(m_headers, "Accept: */*");
        // An empty "Expect:" stops libcurl from waiting for "100 Continue" before a large body.
        m_headers = curl_slist_append(m_headers, "Expect:");
        for (const auto& header : headers) {
            m_headers = curl_slist_append(m_headers, (header.name + ": " + header.value).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);

        if (method == HttpMethod::Head) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == HttpMethod::Post && body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body->c_str());
        } else if (method != HttpMethod::Get) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(method));
            if (body) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
                curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body->c_str());
            }
        }

        if (curl_multi_add_handle(m_connection->multi, easy) != CURLM_OK) {
            return HopFailure{TransportErrorKind::Io, "tls connection creation failed", std::nullopt};
        }
        m_added = true;
        return std::nullopt;
    }

    // Drives the transfer until the final response head has arrived.
    std::optional<HopFailure> wait_for_head() {
        while (!m_head_done && !m_finished) {
            if (Clock::now() >= m_deadline) return deadline_failure_before_head();
            if (!pump(true)) return HopFailure{TransportErrorKind::Io, "the HTTP client failed", std::nullopt};
        }
        if (m_bad_header) {
            return HopFailure{TransportErrorKind::BadHeader, m_bad_header, std::nullopt};
        }
        if (!m_head_done) return failure_from(m_result);
        mark_body_progress();
        return std::nullopt;
    }

    std::uint16_t status() const { return m_status; }
    std::vector<HttpHeader> take_headers() { return std::move(m_response_headers); }

    // The stream read of HttpBodySource.
    Result<std::size_t> read(std::span<std::byte> buffer) {
        for (;;) {
            if (m_read_offset < m_buffered.size()) {
                std::size_t n = std::min(buffer.size(), m_buffered.size() - m_read_offset);
                std::memcpy(buffer.data(), m_buffered.data() + m_read_offset, n);
                m_read_offset += n;
                if (m_read_offset == m_buffered.size()) {
                    m_buffered.clear();
                    m_read_offset = 0;
                }
                return n;
            }
            if (m_finished) {
                if (m_result != CURLE_OK) return body_error();
                release_connection();
                return std::size_t{0};
            }
            if (m_failed) return *m_failed;
            if (Clock::now() >= body_deadline()) {
                m_failed = m_stall_limit ? Error{m_stalled_text, ErrorKind::Stalled}
                                         : Error{std::string(kTimedOutReading), ErrorKind::TimedOut};
                return *m_failed;
            }
            if (m_paused) {
                // The wait was ours, not the server's.
                mark_body_progress();
                m_paused = false;
                curl_easy_pause(m_connection->easy, CURLPAUSE_CONT);
                continue;
            }
            if (!pump(false)) {
                m_failed = Error{"the HTTP client failed"};
                return *m_failed;
            }
        }
    }

    // Reads and drops a redirect response's body so its connection can serve the next hop.
    void drain_for_reuse() {
        std::array<std::byte, 16 * 1024> sink{};
        std::size_t total = 0;
        while (total <= kRedirectBodyDrainLimit) {
            auto got = read(sink);
            if (!got || *got == 0) return;
            total += *got;
        }
    }

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        size_t length = size * count;
        try {
            return self->header_line(std::string_view(data, length)) ? length : 0;
        } catch (...) {
            return 0;
        }
    }

    static int on_connected(void* self_pointer, char*, char*, int, int) {
        // Called once the connection is there (new or reused), just before the request goes out.
        static_cast<Transfer*>(self_pointer)->m_connected = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        size_t length = size * count;
        try {
            if (self->m_buffered.size() - self->m_read_offset >= kBufferedBodyLimit) {
                // libcurl hands the same bytes again after the pause is lifted.
                self->m_paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            self->m_buffered.append(data, length);
            self->m_bytes_since_progress += length;
            if (length > 0 && self->m_bytes_since_progress >= self->m_bytes_per_stall_limit) self->mark_body_progress();
            return length;
        } catch (...) {
            return 0;
        }
    }

    bool header_line(std::string_view line) {
        std::string_view content = trim_ascii(line, " \t\r\n");
        if (m_head_done) return true;  // trailers of a chunked body: not looked at
        if (!m_in_head) {
            // A status line: the start of a response head (an interim 1xx one or the final one).
            m_in_head = true;
            m_response_headers.clear();
            m_status = parse_status(content);
            return true;
        }
        if (content.empty()) {
            m_in_head = false;
            // 1xx heads are followed by the real one; 101 would switch protocols, which never
            // happens with the requests made here.
            if (m_status >= 200 || m_status == 101) m_head_done = true;
            return true;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded continuation of the previous header's value.
            if (m_response_headers.empty()) return reject_header(content);
            m_response_headers.back().value += " ";
            m_response_headers.back().value += content;
            return true;
        }
        auto colon = content.find(':');
        if (colon == std::string_view::npos || colon == 0) return reject_header(content);
        std::string_view name = content.substr(0, colon);
        for (char c : name) {
            if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return reject_header(content);
        }
        m_response_headers.push_back({std::string(name), std::string(trim_ascii(content.substr(colon + 1), " \t\r\n"))});
        return true;
    }

    bool reject_header(std::string_view line) {
        std::string shown;
        for (char c : line.substr(0, 100)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
        m_bad_header = "invalid header line: " + shown;
        return false;
    }

    static std::uint16_t parse_status(std::string_view line) {
        // libcurl has already refused a status line it cannot read; the code is the 3 digits
        // after the version.
        auto space = line.find(' ');
        if (space == std::string_view::npos || line.size() < space + 4) return 0;
        std::uint16_t code = 0;
        for (std::size_t i = space + 1; i < space + 4; ++i) {
            if (line[i] < '0' || line[i] > '9') return 0;
            code = static_cast<std::uint16_t>(code * 10 + (line[i] - '0'));
        }
        return code;
    }

    // One round of work: let libcurl run, collect a finished transfer, then wait for the socket
    // (bounded by the deadline). False when libcurl itself failed.
    bool pump(bool waiting_for_head) {
        int running = 0;
        if (curl_multi_perform(m_connection->multi, &running) != CURLM_OK) return false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_connection->multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_connection->easy) {
                m_finished = true;
                m_result = message->data.result;
            }
        }
        // Something for the caller arrived in this round: no waiting.
        if (m_finished || m_paused || m_read_offset < m_buffered.size()) return true;
        if (waiting_for_head && m_head_done) return true;
        const auto until = waiting_for_head ? m_deadline : body_deadline();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return true;
        int timeout_ms = static_cast<int>(std::min(left, kPollSlice).count());
        return curl_multi_poll(m_connection->multi, nullptr, 0, std::max(1, timeout_ms), nullptr) == CURLM_OK;
    }

    bool connected() const { return m_connected; }

    // With a stall limit the body may take as long as it needs while bytes keep coming.
    Clock::time_point body_deadline() const {
        if (!m_stall_limit) return m_deadline;
        return m_last_body_activity + *m_stall_limit;
    }

    // The stall limit counts from here again.
    void mark_body_progress() {
        m_last_body_activity = Clock::now();
        m_bytes_since_progress = 0;
    }

    HopFailure deadline_failure_before_head() {
        if (!connected()) {
            return HopFailure{TransportErrorKind::ConnectionFailed, std::nullopt,
                              std::string("timed out before the connection was made"), true};
        }
        return HopFailure{TransportErrorKind::Io, std::string(kTimedOutReading), std::nullopt, true};
    }

    std::string curl_text(CURLcode code) const {
        return m_error[0] != '\0' ? std::string(m_error) : std::string(curl_easy_strerror(code));
    }

    HopFailure failure_from(CURLcode code) {
        switch (code) {
            case CURLE_URL_MALFORMAT:
                return {TransportErrorKind::BadUrl, std::nullopt, curl_text(code)};
            case CURLE_COULDNT_RESOLVE_HOST:
                return {TransportErrorKind::DnsFailed, std::nullopt, curl_text(code)};
            case CURLE_COULDNT_CONNECT:
                return {TransportErrorKind::ConnectionFailed, std::nullopt, curl_text(code)};
            case CURLE_OPERATION_TIMEDOUT:
                // Not connected: the connect time-out, which is no answer from the host at all.
                if (!connected()) return {TransportErrorKind::ConnectionFailed, std::nullopt, curl_text(code)};
                return {TransportErrorKind::Io, std::string(kTimedOutReading), std::nullopt, true};
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            case CURLE_SSL_INVALIDCERTSTATUS:
            case CURLE_SSL_CRL_BADFILE:
                return {TransportErrorKind::ConnectionFailed, "tls connection init failed", curl_text(code)};
            case CURLE_SSL_ENGINE_NOTFOUND:
            case CURLE_SSL_ENGINE_SETFAILED:
            case CURLE_SSL_ENGINE_INITFAILED:
                return {TransportErrorKind::Io, "tls connection creation failed", curl_text(code)};
            case CURLE_WEIRD_SERVER_REPLY:
                // After the status line, what libcurl could not read is a header line.
                if (m_in_head) return {TransportErrorKind::BadHeader, std::nullopt, curl_text(code)};
                return {TransportErrorKind::BadStatus, std::nullopt, curl_text(code)};
            case CURLE_UNSUPPORTED_PROTOCOL:  // an answer without a status line (HTTP/0.9)
                return {TransportErrorKind::BadStatus, std::nullopt, curl_text(code)};
            default:
                return {TransportErrorKind::Io, std::nullopt, curl_text(code)};
        }
    }

    Error body_error() const {
        if (m_result == CURLE_OPERATION_TIMEDOUT) return Error{std::string(kTimedOutReading), ErrorKind::TimedOut};
        if (m_result == CURLE_PARTIAL_FILE || m_result == CURLE_RECV_ERROR || m_result == CURLE_GOT_NOTHING) {
            return Error{"connection closed before the end of the response body (" + curl_text(m_result) + ")"};
        }
        return Error{"reading the response body failed (" + curl_text(m_result) + ")"};
    }

    void release_connection() {
        if (!m_connection || !m_added) return;
        curl_multi_remove_handle(m_connection->multi, m_connection->easy);
        m_added = false;
        m_pool->give_back(m_pool_key, std::move(m_connection));
    }

    std::shared_ptr<ConnectionPool> m_pool;
    std::string m_pool_key;
    std::unique_ptr<Connection> m_connection;
    Clock::time_point m_deadline;
    std::optional<std::chrono::milliseconds> m_stall_limit;
    std::string m_stalled_text;
    // Through the environment's proxy (update downloads); otherwise never through a proxy.
    bool m_through_environment_proxy = false;
    std::size_t m_bytes_per_stall_limit = 1;
    std::size_t m_bytes_since_progress = 0;
    Clock::time_point m_last_body_activity;
    CurlUrl m_url;
    curl_slist* m_headers = nullptr;
    char m_error[CURL_ERROR_SIZE];
    bool m_added = false;
    bool m_connected = false;

    bool m_in_head = false;
    bool m_head_done = false;
    std::uint16_t m_status = 0;
    std::vector<HttpHeader> m_response_headers;
    std::optional<std::string> m_bad_header;

    std::string m_buffered;
    std::size_t m_read_offset = 0;
    bool m_paused = false;
    bool m_finished = false;
    CURLcode m_result = CURLE_OK;
    std::optional<Error> m_failed;
};

class CurlBody final : public HttpBodySource {
public:
    explicit CurlBody(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
    Result<std::size_t> read(std::span<std::byte> buffer) override { return m_transfer->read(buffer); }

private:
    std::unique_ptr<Transfer> m_transfer;
};

class CurlHttpAgent final : public HttpAgent {
public:
    explicit CurlHttpAgent(HttpAgentOptions options)
        : m_options(std::move(options)), m_pool(std::make_shared<ConnectionPool>(m_options.max_idle_connections)) {
        if (m_options.user_agent.empty()) m_options.user_agent = std::string("Quillory/") + QUILLORY_VERSION;
    }

    HttpOutcome send(HttpRequest request) override {
        const auto deadline = Clock::now() + request.deadline;
        const std::string first_url = request.url;
        std::string current_url = request.url;
        HttpMethod method = request.method;
        std::vector<HttpHeader> headers = std::move(request.headers);
        std::optional<std::string> body = std::move(request.body);

        CurlUrl url(curl_url());
        if (!url) return transport(TransportErrorKind::Io, current_url, "tls connection creation failed");
        if (curl_url_set(url.get(), CURLUPART_URL, current_url.c_str(), 0) != CURLUE_OK) {
            return transport(TransportErrorKind::BadUrl, current_url, std::nullopt);
        }
        for (int followed = 0;; ++followed) {
            auto scheme = lower_ascii(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
            if (scheme != "http" && scheme != "https") {
                return transport(TransportErrorKind::UnknownScheme, current_url, std::nullopt);
            }
            auto host = lower_ascii(url_part(url.get(), CURLUPART_HOST).value_or(""));
            auto port = url_part(url.get(), CURLUPART_PORT).value_or(scheme == "https" ? "443" : "80");
            std::string pool_key =
                (request.through_environment_proxy ? "proxied " : "") + scheme + "://" + host + ":" + port;

            auto connection = m_pool->take(pool_key);
            if (!connection->usable()) {
                return transport(TransportErrorKind::Io, current_url, "tls connection creation failed");
            }
            auto transfer = std::make_unique<Transfer>(m_pool, pool_key, std::move(connection), deadline, request);
            if (auto failed = transfer->start(m_options, url.get(), method, headers, body)) {
                return transport(*failed, current_url);
            }
            if (auto failed = transfer->wait_for_head()) return transport(*failed, current_url);

            std::uint16_t status = transfer->status();
            auto response_headers = transfer->take_headers();
            std::optional<std::string> location;
            for (const auto& header : response_headers) {
                if (lower_ascii(header.name) == "location") {
                    location = header.value;
                    break;
                }
            }

            bool follow = false;
            std::optional<HttpMethod> next_method;
            if (status >= 300 && status <= 398 && location) {
                if (status == 301 || status == 302 || status == 303) {
                    follow = true;
                    next_method = (method == HttpMethod::Get || method == HttpMethod::Head) ? method : HttpMethod::Get;
                } else if ((status == 307 || status == 308) && is_safe_method(method)) {
                    follow = true;
                    next_method = method;
                }
            }
            if (!follow) {
                HttpResponse response(status, redact_userinfo(current_url), std::move(response_headers),
                                      std::make_unique<CurlBody>(std::move(transfer)));
                if (status >= 400) {
                    std::optional<std::string> from;
                    if (followed > 0) from = redact_userinfo(first_url);
                    return HttpStatusError{std::move(response), std::move(from)};
                }
                return response;
            }

            if (followed + 1 >= m_options.redirect_limit) {
                return transport(TransportErrorKind::TooManyRedirects, current_url,
                                 "reached max redirects (" + std::to_string(m_options.redirect_limit) + ")");
            }
            CurlUrl next(curl_url_dup(url.get()));
            if (!next || curl_url_set(next.get(), CURLUPART_URL, location->c_str(), 0) != CURLUE_OK) {
                return transport(TransportErrorKind::BadUrl, current_url, "Bad redirection: " + *location);
            }
            auto next_scheme = lower_ascii(url_part(next.get(), CURLUPART_SCHEME).value_or(""));
            if (scheme == "https" && next_scheme == "http") {
                // What was sent under TLS is never sent again in the clear.
                return transport(TransportErrorKind::BadUrl, current_url,
                                 "refused to follow a redirect from https to http: " + redact_userinfo(*location));
            }
            const auto next_host = lower_ascii(url_part(next.get(), CURLUPART_HOST).value_or(""));
            if (scheme == "http" && is_loopback_host(host) && !is_loopback_host(next_host)) {
                // Plain http is allowed only because it stays on this machine; a redirect must not
                // take it (and what it fetches) to another host.
                return transport(TransportErrorKind::BadUrl, current_url,
                                 "refused to follow a redirect from plain http on this machine to another host: " +
                                     redact_userinfo(*location));
            }
            transfer->drain_for_reuse();
            transfer.reset();

            if (*next_method != method) {
                method = *next_method;
                body.reset();
                std::erase_if(headers, [](const HttpHeader& header) {
                    auto name = lower_ascii(header.name);
                    return name == "content-type" || name == "content-length";
                });
            }
            url = std::move(next);
            current_url = url_part(url.get(), CURLUPART_URL).value_or(*location);
        }
    }

    std::size_t idle_connections() const override { return m_pool->idle(); }

private:
    static HttpOutcome transport(TransportErrorKind kind, const std::string& url, std::optional<std::string> message) {
        return HttpTransportError{kind, redact_userinfo(url), std::move(message), std::nullopt};
    }
    static HttpOutcome transport(const HopFailure& failure, const std::string& url) {
        return HttpTransportError{failure.kind, redact_userinfo(url), failure.message, failure.cause,
                                  failure.deadline_passed};
    }

    HttpAgentOptions m_options;
    std::shared_ptr<ConnectionPool> m_pool;
};

}  // namespace

std::string stalled_body_text(const HttpRequest& request) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(request.stall_limit.value_or(std::chrono::milliseconds{0})).count();
    if (request.stalled_below_bytes_per_s > 0)
        return "less than " + std::to_string(request.stalled_below_bytes_per_s) + " bytes a second for " +
               std::to_string(seconds) + " s";
    return "no data received for " + std::to_string(seconds) + " s";
}

std::shared_ptr<HttpAgent> HttpAgent::create(HttpAgentOptions options) {
    ensure_curl_initialised();
    return std::make_shared<CurlHttpAgent>(std::move(options));
}

std::shared_ptr<HttpAgent> build_http_agent() { return HttpAgent::create({}); }

HttpAgent& shared_http_agent() {
    // A function-local static: concurrent first callers wait for the one build.
    static const std::shared_ptr<HttpAgent> agent = build_http_agent();
    return *agent;
}

}  // namespace quillory
