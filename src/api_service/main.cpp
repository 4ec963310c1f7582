// quillory-api: serves sync copies and feedback for Quillory. main() reads the command line,
// opens the database, serves until SIGTERM or SIGINT, then lets the requests in progress finish
// and closes the database cleanly.

#include "api_service/api_database.h"
#include "api_service/api_handler.h"
#include "api_service/api_options.h"
#include "api_service/http_server.h"
#include "api_service/key_secret_file.h"
#include "api_service/private_files.h"
#include "api_service/service_log.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <malloc.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillory;
using namespace quillory::api;

namespace {

constexpr auto k_shutdown_grace = std::chrono::seconds(5);

Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot read " + path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int fail(const std::string& message) {
    service_log().diag("quillory-api: " + message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Log& log = service_log();
    auto options = parse_api_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        log.err("quillory-api: " + options.error());
        log.err("Try quillory-api --help");
        return 2;
    }
    if (options->help) {
        // The text ends in a line feed, which the log adds.
        const std::string usage = api_usage_text();
        log.out(std::string_view(usage).substr(0, usage.size() - 1));
        return 0;
    }
    if (sodium_init() < 0) return fail("libsodium could not start");
    // Bodies and answers of megabytes go straight back to the system when done. Left to itself,
    // the allocator raises this threshold after the first large block is freed and keeps every
    // later one in its heap, where the blocks of a few requests stay held.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    HttpServerOptions server_options;
    server_options.log = &log;
    server_options.listen = options->listen;
    server_options.threads = options->threads;
    server_options.connections.max_connections = options->max_connections;
    if (!options->tls_cert_path.empty()) {
        auto cert = read_file(options->tls_cert_path);
        if (!cert) return fail(cert.error());
        auto key = read_file(options->tls_key_path);
        if (!key) return fail(key.error());
        server_options.tls_cert_pem = std::move(*cert);
        server_options.tls_key_pem = std::move(*key);
    }

    // Every thread started from here on inherits this mask, so the signals reach only sigwait().
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Whatever the service creates from here on (the database's side files too) is its user's alone.
    ::umask(077);
    auto made_private = make_files_private(database_files(options->db_path));
    if (!made_private) return fail(made_private.error());
    if (!made_private->empty()) {
        std::string names;
        for (const std::string& path : *made_private) names += (names.empty() ? "" : ", ") + path;
        log.diag("quillory-api: other users could read " + names + "; made private (mode 0600)");
    }

    auto secret = load_or_create_key_secret(options->key_secret_path);
    if (!secret) return fail(secret.error());
    auto database = ApiDatabase::open(options->db_path, secret->secret);
    if (!database) {
        // A secret drawn just now is no use to a database that did not open; one that already
        // has a secret means the right file is missing, and no stand-in may keep it from being
        // put back.
        if (secret->created) ::unlink(options->key_secret_path.c_str());
        if (database.error_kind() != ErrorKind::WrongKeySecret) return fail(database.error());
        return fail(database.error() + (secret->created ? " (the key secret file " + options->key_secret_path +
                                                              " was missing; put it back)"
                                                        : " (key secret file " + options->key_secret_path + ")"));
    }
    ApiHandler handler(**database, secret->secret, RateLimits{options->feedback_per_hour, options->sync_per_minute},
                       StorageLimits{options->new_keys_per_day, options->max_db_bytes}, log);
    auto server = HttpServer::start(server_options, handler);
    if (!server) return fail(server.error());

    const std::string scheme = server_options.tls_cert_pem.empty() ? "http" : "https";
    ListenAddress bound = options->listen;
    bound.port = (*server)->port();
    log.diag("quillory-api listening on " + scheme + "://" + bound.text() + ", database " + options->db_path);
    log.out("listening on " + scheme + "://" + bound.text());

    int received = 0;
    sigwait(&stop_signals, &received);
    log.diag(std::string("quillory-api stopping (") + (received == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    (*server)->stop(k_shutdown_grace);
    server->reset();
    database->reset();
    log.diag("quillory-api stopped");
    return 0;
}
