#include "api_service/http_server.h"

#include "api_service/flat_json.h"
#include "api_service/rate_limiter.h"
#include "api_service/request_framing.h"
#include "api_service/service_log.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillory::api {

namespace {

// Request bodies held in memory, counted as they arrive: by all connections together, and by
// the connections of one client. A share holds one push of the largest size; eight clients
// holding theirs leave room for the rest.
constexpr size_t k_body_bytes_total = 384u << 20;
constexpr size_t k_body_bytes_per_client = 32u << 20;
static_assert(k_body_bytes_per_client >= k_sync_push_body_limit);
// Connections accepted past max_connections, so that a new client can still come in and make
// the oldest unfinished head give way.
constexpr unsigned k_spare_connections = 32;
constexpr auto k_watch_interval = std::chrono::milliseconds(500);
// What is still read, and dropped, of a body after its refusal went out: a client that writes
// all of its body before it reads would otherwise fail writing it and never read the answer. Up
// to the largest body the service takes, which costs no more than taking that body would.
constexpr size_t k_drain_bytes = k_sync_push_body_limit;
constexpr auto k_drain_time = std::chrono::seconds(2);
constexpr size_t k_max_draining = 256;

struct RequestContext {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    std::string client;
    std::string body;
    std::optional<size_t> declared_length;
    size_t body_limit = 0;
    size_t allowance_taken = 0;
    size_t answer_reserved = 0;  // of allowance_taken, for the answer
    JsonDepthScanner depth;
    ConnectionTable::Id connection = 0;
    unsigned status = 0;
    size_t response_bytes = 0;
};

std::optional<size_t> content_length(MHD_Connection* connection) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    size_t length = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                            size_t value_size) {
    auto* query = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    query->emplace_back(std::string(key, key_size), value ? std::string(value, value_size) : std::string());
    return MHD_YES;
}

ConnectionTable::Id connection_id(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? ConnectionTable::Id(reinterpret_cast<uintptr_t>(info->socket_context)) : 0;
}

// Ends a connection from outside the library's own loop: the library then reads the end of the
// stream and closes and forgets the connection as if the client had gone.
void end_connection(int socket) { ::shutdown(socket, SHUT_RDWR); }

void free_body(void* cls) { delete static_cast<std::string*>(cls); }

MHD_Result send(MHD_Connection* connection, RequestContext& context, ApiResponse answer) {
    auto* body = new std::string(std::move(answer.body));
    MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), free_body, body);
    if (response == nullptr) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    context.status = answer.status;
    context.response_bytes = body->size();
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

int connection_socket(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? int(info->connect_fd) : -1;
}

// An answer in the middle of an upload, which this libmicrohttpd cannot queue until the whole
// body has arrived: written straight to the socket, after which the connection is closed (the
// rest of the body drained for a while). Only on plain HTTP (under TLS the bytes would have to go
// through the session; there the connection is just closed). Nothing else writes to the socket
// while a body is being received.
MHD_Result answer_and_close(MHD_Connection* connection, RequestContext& context, bool tls, const ApiResponse& answer,
                            LingeringClose& lingering) {
    context.status = answer.status;
    if (tls) return MHD_NO;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return MHD_NO;
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + MHD_get_reason_phrase_for(answer.status) +
                       "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    const ssize_t sent = ::send(info->connect_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != ssize_t(text.size())) return MHD_NO;
    context.response_bytes = answer.body.size();
    ::shutdown(info->connect_fd, SHUT_WR);
    lingering.add(info->connect_fd);
    return MHD_NO;
}

bool body_follows(MHD_Connection* connection, const RequestHead& head) {
    return (head.content_length && *head.content_length > 0) ||
           MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

// A request method or path as the log shows it. The path is already percent-decoded, so every
// byte outside printable ASCII (and the space and "%" themselves) is written percent-encoded
// again: a client can neither forge log lines nor put bytes into the log that are not text. A
// long path is cut.
std::string loggable(const std::string& path) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    constexpr size_t k_shown = 200;
    std::string out;
    for (size_t i = 0; i < path.size() && i < k_shown; ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return path.size() > k_shown ? out + "..." : out;
}

void log_from_library(void* log, const char* format, va_list arguments) {
    // The library's messages name at most the path of a request, never its query or body.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = std::string("[http] ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    static_cast<Log*>(log)->diag(line);
}

}  // namespace

struct HttpServer::Callbacks {
    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char*, const char* upload_data, size_t* upload_data_size,
                                 void** request_cls) {
        auto& self = *static_cast<HttpServer*>(cls);
        try {
            auto* context = static_cast<RequestContext*>(*request_cls);
            if (context == nullptr) return on_head(self, connection, url, method, request_cls);
            if (context->status != 0) {
                // Already answered with a refusal: drop whatever the client still sends.
                *upload_data_size = 0;
                return MHD_YES;
            }
            if (*upload_data_size > 0)
                return on_body_piece(self, connection, *context, upload_data, upload_data_size);
            self.m_connections.body_complete(context->connection);
            ApiRequest request;
            request.method = context->method;
            request.client = context->client;
            request.path = context->path;
            request.body = std::move(context->body);
            MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &request.query);
            request.reserve_answer = [&self, context](size_t bytes) {
                if (!self.m_allowance.take(context->client, bytes)) return false;
                context->allowance_taken += bytes;
                context->answer_reserved += bytes;
                return true;
            };
            ApiResponse answer = self.m_handler.handle(request);
            request = {};
            return send(connection, *context, held_answer(self, *context, std::move(answer)));
        } catch (const std::exception& e) {
            self.m_log.diag(std::string("[api] request failed: ") + e.what());
            return MHD_NO;
        }
    }

    // First call of a request: only the request line and headers have arrived.
    static MHD_Result on_head(HttpServer& self, MHD_Connection* connection, const char* url, const char* method,
                              void** request_cls) {
        auto* context = new RequestContext;
        *request_cls = context;
        {
            std::lock_guard lock(self.m_mutex);
            ++self.m_requests_in_progress;
        }
        context->method = method;
        context->path = url;
        context->connection = connection_id(connection);
        std::vector<std::pair<std::string, std::string>> headers;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect_argument, &headers);
        if (auto framing = refuse_framing(headers)) {
            // Whatever follows on this connection cannot be told apart from the body, so nothing
            // more is read from it.
            ApiResponse refusal = error_response(framing->status, framing->reason);
            refusal.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
            self.m_lingering.add(connection_socket(connection));
            return send(connection, *context, std::move(refusal));
        }
        RequestHead head{context->method, context->path, content_length(connection), {}};
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info != nullptr) head.client = rate_limit_client(info->client_addr);
        context->client = head.client;
        if (auto refusal = self.m_handler.screen(head)) {
            // Refused here, the body is never read: the answer goes out and the library closes
            // the connection, whose unread body is drained meanwhile so that a client still
            // writing it gets to read the answer rather than a reset.
            if (body_follows(connection, head)) self.m_lingering.add(connection_socket(connection));
            return send(connection, *context, std::move(*refusal));
        }
        context->body_limit = self.m_handler.body_limit(context->path);
        context->declared_length = head.content_length;
        // A declared length is only a claim: memory is taken as the bytes come.
        self.m_connections.head_received(context->connection, context->body_limit > 0,
                                         std::chrono::steady_clock::now());
        return MHD_YES;
    }

    static MHD_Result on_body_piece(HttpServer& self, MHD_Connection* connection, RequestContext& context,
                                    const char* data, size_t* size) {
        if (!self.m_connections.body_received(context.connection, *size, std::chrono::steady_clock::now())) {
            return answer_and_close(connection, context, self.m_tls,
                                    error_response(408, "the upload is too slow; send the request again"),
                                    self.m_lingering);
        }
        // Refused at the bracket that goes too deep, before the rest of the body costs anything.
        if (!context.depth.feed(std::string_view(data, *size)))
            return answer_and_close(connection, context, self.m_tls, error_response(400, k_nested_too_deep_text),
                                    self.m_lingering);
        const size_t grown = context.body.size() + *size;
        if (grown > context.body_limit) {
            // A body without a declared length that outgrew the limit: the answer can no longer
            // be sent before the body, so the connection is closed instead.
            self.m_log.diag("[api] " + loggable(context.method) + " " + loggable(context.path) + " body over " +
                            std::to_string(context.body_limit) + " bytes; connection closed");
            return MHD_NO;
        }
        if (grown > context.allowance_taken) {
            if (!self.m_allowance.take(context.client, grown - context.allowance_taken)) {
                return answer_and_close(connection, context, self.m_tls, busy_response(), self.m_lingering);
            }
            context.allowance_taken = grown;
        }
        // Room for the declared length at once: grown step by step, the body would be copied
        // each time and cost up to twice its size. Only pages that bytes arrive in are used.
        if (context.body.empty() && context.declared_length && *context.declared_length <= context.body_limit)
            context.body.reserve(*context.declared_length);
        context.body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }

    // An answer stays in memory until the client has read all of it, which a client that reads
    // nothing makes last until the idle timeout: answers count against the same allowance as
    // bodies (a large one reserved before it was built). The body that led to it is gone by now
    // and gives its share back first.
    static ApiResponse held_answer(HttpServer& self, RequestContext& context, ApiResponse answer) {
        self.m_allowance.give_back(context.client, context.allowance_taken - context.answer_reserved);
        context.allowance_taken = context.answer_reserved;
        const size_t size = answer.body.size();
        if (size < context.allowance_taken) {
            self.m_allowance.give_back(context.client, context.allowance_taken - size);
        } else if (size > context.allowance_taken) {
            if (!self.m_allowance.take(context.client, size - context.allowance_taken)) return busy_response();
        }
        context.allowance_taken = size;
        return answer;
    }

    static ApiResponse busy_response() {
        ApiResponse response = error_response(503, "the service is busy; try again in a moment");
        response.headers.emplace_back("Retry-After", "5");
        return response;
    }

    static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
        auto& self = *static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const int socket = info ? int(info->connect_fd) : -1;
            const auto id = self.m_connections.opened(socket, std::chrono::steady_clock::now(), end_connection);
            *socket_context = reinterpret_cast<void*>(uintptr_t(id));
        } else {
            self.m_connections.closed(ConnectionTable::Id(reinterpret_cast<uintptr_t>(*socket_context)));
        }
    }

    static void on_completed(void* cls, MHD_Connection*, void** request_cls, MHD_RequestTerminationCode code) {
        auto& self = *static_cast<HttpServer*>(cls);
        auto* context = static_cast<RequestContext*>(*request_cls);
        if (context == nullptr) return;
        *request_cls = nullptr;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - context->started);
        std::string line = "[api] " + loggable(context->method) + " " + loggable(context->path) + " ";
        line += context->status ? std::to_string(context->status) : std::string("-");
        line += " " + std::to_string(context->response_bytes) + " B " + std::to_string(elapsed.count()) + " ms";
        if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) line += " (connection ended early)";
        self.m_log.diag(line);
        self.m_allowance.give_back(context->client, context->allowance_taken);
        self.m_connections.request_done(context->connection, std::chrono::steady_clock::now());
        delete context;
        std::lock_guard lock(self.m_mutex);
        if (--self.m_requests_in_progress == 0) self.m_idle.notify_all();
    }
};

HttpServer::HttpServer(ApiHandler& handler, const ConnectionLimits& limits, Log& log)
    : m_handler(handler),
      m_log(log),
      m_allowance(k_body_bytes_total, k_body_bytes_per_client),
      m_connections(limits),
      m_lingering(k_max_draining, k_drain_bytes, k_drain_time) {}

void HttpServer::watch_connections() {
    std::unique_lock lock(m_mutex);
    while (m_watching) {
        m_watch_wakeup.wait_for(lock, k_watch_interval);
        m_connections.end_overdue(std::chrono::steady_clock::now(), end_connection);
    }
}

Result<std::unique_ptr<HttpServer>> HttpServer::start(const HttpServerOptions& options, ApiHandler& handler) {
    const bool tls = !options.tls_cert_pem.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return Error{"this libmicrohttpd was built without TLS support"};
    std::unique_ptr<HttpServer> server(new HttpServer(handler, options.connections, *options.log));
    server->m_tls_cert_pem = options.tls_cert_pem;
    server->m_tls_key_pem = options.tls_key_pem;
    server->m_tls = tls;

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    if (options.listen.ipv6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    const sockaddr* address = options.listen.ipv6 ? reinterpret_cast<const sockaddr*>(&options.listen.v6)
                                                  : reinterpret_cast<const sockaddr*>(&options.listen.v4);
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_THREAD_POOL_SIZE, intptr_t(options.threads), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(options.connections.max_connections + k_spare_connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(options.connections_per_client), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(options.idle_timeout_s), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::on_completed), server.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::on_connection), server.get()},
    };
    if (tls) {
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, server->m_tls_cert_pem.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, server->m_tls_key_pem.data()});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    server->m_daemon = MHD_start_daemon(flags, options.listen.port, nullptr, nullptr, &Callbacks::on_request,
                                        server.get(),
                                        // First, so that no message goes to the library's own logger.
                                        MHD_OPTION_EXTERNAL_LOGGER, &log_from_library,
                                        static_cast<void*>(&server->m_log),
                                        MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (server->m_daemon == nullptr)
        return Error{"cannot serve on " + options.listen.text() + (tls ? " with the given certificate and key" : "") +
                     " (see the line before)"};
    const MHD_DaemonInfo* info = MHD_get_daemon_info(server->m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    server->m_port = info ? info->port : options.listen.port;
    server->m_watchdog = std::thread([raw = server.get()] { raw->watch_connections(); });
    return server;
}

void HttpServer::stop(std::chrono::milliseconds grace) {
    if (m_daemon == nullptr) return;
    const MHD_socket listener = MHD_quiesce_daemon(m_daemon);
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, grace, [this] { return m_requests_in_progress == 0; });
    }
    {
        std::lock_guard lock(m_mutex);
        m_watching = false;
    }
    m_watch_wakeup.notify_all();
    if (m_watchdog.joinable()) m_watchdog.join();
    // Joins the pool threads; one that is inside a handler finishes it first.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

HttpServer::~HttpServer() { stop(std::chrono::milliseconds(0)); }

}  // namespace quillory::api
