#pragma once
// The HTTP side of the service on libmicrohttpd: a listening socket served by a pool of
// threads, optional TLS through libmicrohttpd's GnuTLS support, limits on connections and
// request bodies (counted as they arrive, per client and in all), deadlines for request heads
// and a minimum upload rate, one log line per request. Requests are answered by ApiHandler.

#include "api_service/api_handler.h"
#include "api_service/api_options.h"
#include "api_service/body_allowance.h"
#include "api_service/connection_table.h"
#include "api_service/lingering_close.h"
#include "api_service/service_log.h"
#include "base/result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Daemon;

namespace quillory::api {

struct HttpServerOptions {
    Log* log = &service_log();  // a line per request, and the library's own lines
    ListenAddress listen;
    std::string tls_cert_pem;  // both empty: plain HTTP
    std::string tls_key_pem;
    unsigned threads = 4;
    unsigned connections_per_client = 32;
    unsigned idle_timeout_s = 30;
    // max_connections, and the deadlines that keep slow clients from holding them.
    ConnectionLimits connections;
};

class HttpServer {
public:
    // Binds and starts serving at once. `handler` must outlive the server.
    static Result<std::unique_ptr<HttpServer>> start(const HttpServerOptions& options, ApiHandler& handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return m_port; }
    // Stops accepting connections, lets requests in progress finish for up to `grace`, then
    // closes everything. A request still running its handler is always let finish, so a
    // storage transaction is never cut off. Call once, from one thread.
    void stop(std::chrono::milliseconds grace);

    // Internal: the libmicrohttpd callbacks.
    struct Callbacks;

private:
    HttpServer(ApiHandler& handler, const ConnectionLimits& limits, Log& log);
    void watch_connections();

    ApiHandler& m_handler;
    Log& m_log;
    std::string m_tls_cert_pem;  // the library reads them while it runs
    std::string m_tls_key_pem;
    bool m_tls = false;
    BodyAllowance m_allowance;
    ConnectionTable m_connections;
    LingeringClose m_lingering;
    std::thread m_watchdog;
    bool m_watching = true;  // guarded by m_mutex
    std::condition_variable m_watch_wakeup;
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_requests_in_progress = 0;
};

}  // namespace quillory::api
