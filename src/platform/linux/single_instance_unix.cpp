// Single instance over a Unix-domain socket. See platform/single_instance.h for the contract.
//
// Election: flock(2) on a lock file in a private 0700 folder. The kernel drops the lock when the
// holder dies, so a socket file left by a crashed primary is simply unlinked and rebound by the
// next primary. The abstract-socket fallback needs no lock: bind(2) on an abstract name is itself
// exclusive and vanishes with its owner (unix(7)).

#include "platform/single_instance.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <deque>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

// The single byte the primary sends back after reading a launch. The sender treats any other byte,
// or none, as a failure.
constexpr char kAck = 'k';
// Send and receive timeout on each accepted connection, so one slow or silent peer holds the
// single accept thread for at most about two seconds per call.
constexpr int kPeerReadTimeoutMs = 2000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Move-only owner of a file descriptor: -1 means empty, and the held descriptor is closed when
// replaced or destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept { reset(o.release()); return *this; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor to the caller without closing it and leaves this Fd empty.
    int release() { int fd = m_fd; m_fd = -1; return fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// An address as sockaddr_un: a path, or an abstract name (leading NUL).
struct SocketAddress {
    sockaddr_un addr{};
    // Bytes of addr that are meaningful, passed to bind and connect as the address length.
    socklen_t length = 0;
    std::string text;  // for messages: the path, or "@name"
};

// sun_path must hold the path and its NUL. On Linux sun_path is 108 bytes, so a 107-byte path fits
// and a 108-byte one gives nullopt, which sends the caller to the abstract fallback.
std::optional<SocketAddress> path_address(const std::filesystem::path& path) {
    SocketAddress a;
    a.addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() + 1 > sizeof(a.addr.sun_path)) return std::nullopt;
    std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
    // The length counts the NUL terminator along with the family field and the path.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
    a.text = p;
    return a;
}

// Abstract names are length-delimited, not NUL-terminated. The length covers the leading NUL plus
// n name bytes; for an 8-byte name that is offsetof(sun_path) + 9. Longer names are cut to fit
// sun_path after the leading NUL.
SocketAddress abstract_address(const std::string& name) {
    SocketAddress a;
    a.addr.sun_family = AF_UNIX;
    const size_t n = std::min(name.size(), sizeof(a.addr.sun_path) - 1);
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.data(), n);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    a.text = "@" + name.substr(0, n);
    return a;
}

// The kernel reports the credentials of the process at the other end of a connected Unix socket. A
// failed lookup yields nullopt, which callers treat as a foreign peer.
std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

// Example: 2500 ms becomes 2 s plus 500000 µs. Failures of setsockopt are ignored, which leaves
// the socket without a timeout.
void set_timeouts(int fd, int timeout_ms) {
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Loops over partial reads and retries EINTR. End of stream (0), a timeout or any other error
// returns false.
bool read_exact(int fd, char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const char* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL makes a peer that has closed its end produce EPIPE instead of a SIGPIPE
        // that would end the process.
        ssize_t r = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

// The primary's side: accepts on its own thread, queues until a handler is set.
class UnixSocketClaim final : public SingleInstanceClaim {
public:
    UnixSocketClaim(Fd listener, Fd lock, std::optional<std::filesystem::path> socket_path, std::string address,
                    size_t max_message_bytes)
        : m_listener(std::move(listener)),
          m_lock(std::move(lock)),
          m_socket_path(std::move(socket_path)),
          m_address(std::move(address)),
          m_max_message_bytes(max_message_bytes) {
        // The thread is started last, once every field it uses is set.
        m_thread = std::thread([this] { accept_loop(); });
    }

    // Runs while the thread may be blocked in accept or serving a peer. The shutdown ends accept,
    // and the join waits for any serve in progress to finish.
    ~UnixSocketClaim() override {
        // Wakes accept() with EINVAL (Linux), so the thread ends.
        ::shutdown(m_listener.get(), SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        // The lock is still held here, so no later primary owns this path yet.
        if (m_socket_path) ::unlink(m_socket_path->c_str());
    }

    // Queued messages are delivered in arrival order on the caller's thread, and later ones on the
    // accept thread. The handler runs with m_mutex held, so it must not call set_handler itself.
    void set_handler(InstanceMessageHandler handler) override {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
        while (!m_queue.empty()) {
            InstanceMessage message = std::move(m_queue.front());
            m_queue.pop_front();
            m_handler(std::move(message));
        }
    }

    std::string address() const override { return m_address; }

private:
    void accept_loop() noexcept {
        for (;;) {
            int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Interrupted or aborted connections are retried at once. Descriptor or memory
                // exhaustion waits 50 ms first so the loop does not spin while the shortage lasts.
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
                    errno == ENOBUFS || errno == ENOMEM) {
                    if (errno != EINTR && errno != ECONNABORTED)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                return;  // the listener was shut down
            }
            // Owns the connection, so it is closed after serve returns or throws.
            Fd conn(fd);
            try {
                serve(conn.get());
            } catch (...) {
                // A bad peer or an allocation failure must not end the service.
            }
        }
    }

    void serve(int fd) {
        // Another user's process gets nothing from us and gives us nothing.
        auto uid = peer_uid(fd);
        // A peer of another user, or one whose credentials cannot be read, is closed without an
        // acknowledgement or a delivery.
        if (!uid || *uid != ::getuid()) return;
        set_timeouts(fd, kPeerReadTimeoutMs);

        InstanceMessage message;
        unsigned char header[4];
        if (read_exact(fd, reinterpret_cast<char*>(header), sizeof header)) {
            // The frame is a 4-byte big-endian length followed by that many bytes of JSON.
            // Example: header 00 00 01 2C announces 300 bytes.
            const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                                    (uint32_t{header[2]} << 8) | uint32_t{header[3]};
            // A length above the limit is not read, and the launch is delivered as an empty
            // message.
            if (length <= m_max_message_bytes) {
                std::string body(length, '\0');
                if (read_exact(fd, body.data(), body.size())) message = decode_instance_message(body);
            }
        }
        // Acknowledge even a malformed message: the launch happened and counts as one without
        // arguments, and the later process may end.
        write_all(fd, &kAck, 1);
        // Delivery comes after the acknowledgement, so the later process is not kept waiting on
        // the handler.
        deliver(std::move(message));
    }

    void deliver(InstanceMessage message) {
        std::lock_guard lock(m_mutex);
        if (m_handler) m_handler(std::move(message));
        else m_queue.push_back(std::move(message));
    }

    Fd m_listener;
    // Holding this descriptor keeps the flock for the claim's lifetime; closing it lets the next
    // launch become primary. It is empty for an abstract socket.
    Fd m_lock;
    // Set only for a filesystem socket, which the destructor unlinks.
    std::optional<std::filesystem::path> m_socket_path;
    std::string m_address;
    size_t m_max_message_bytes;
    std::mutex m_mutex;
    InstanceMessageHandler m_handler;
    // Messages that arrive before a handler exists, kept until set_handler drains them.
    std::deque<InstanceMessage> m_queue;
    std::thread m_thread;
};

// The state of one attempt to reach the primary, as returned by send_to_primary.
enum class SendOutcome { Delivered, NoListener, Failed };

// Connects to a running primary and hands the message over. NoListener: nobody accepts at the
// address (yet). Failed: `error` says why.
SendOutcome send_to_primary(const SocketAddress& address, const std::string& encoded, int timeout_ms,
                            std::string& error) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = errno_text("socket");
        return SendOutcome::Failed;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0) {
        // A missing socket file, a file with no listener, and EAGAIN all count as "not accepting
        // yet", so the caller retries until its deadline.
        if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) return SendOutcome::NoListener;
        error = errno_text(("connect " + address.text).c_str());
        return SendOutcome::Failed;
    }
    auto uid = peer_uid(fd.get());
    // A socket held by another user's process is refused before any arguments are sent to it.
    if (!uid || *uid != ::getuid()) {
        error = "the instance socket " + address.text + " belongs to another user";
        return SendOutcome::Failed;
    }
    // The timeout covers both the write of the frame and the wait for the acknowledgement.
    set_timeouts(fd.get(), timeout_ms);
    char ack = 0;
    if (!write_all(fd.get(), encoded.data(), encoded.size()) || !read_exact(fd.get(), &ack, 1) || ack != kAck) {
        error = "the running instance did not acknowledge the launch at " + address.text;
        return SendOutcome::Failed;
    }
    return SendOutcome::Delivered;
}

// `in_use` tells a taken address apart from other failures.
Result<Fd> listen_on(const SocketAddress& address, bool* in_use = nullptr) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Error{errno_text("socket")};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0) {
        if (in_use) *in_use = errno == EADDRINUSE;
        return Error{errno_text(("bind " + address.text).c_str())};
    }
    if (::listen(fd.get(), 16) != 0) return Error{errno_text("listen")};
    return fd;
}

// The private folder for the socket and lock; none when it cannot be made safe.
std::optional<std::filesystem::path> instance_folder(const SingleInstanceOptions& options) {
    // An explicit runtime_dir option wins over XDG_RUNTIME_DIR. A relative base gives nullopt, as
    // does an unset or empty variable.
    std::filesystem::path base = options.runtime_dir;
    if (base.empty()) {
        const char* env = std::getenv("XDG_RUNTIME_DIR");
        if (env == nullptr || *env == '\0') return std::nullopt;
        base = env;
    }
    if (!base.is_absolute()) return std::nullopt;
    const std::filesystem::path folder = base / options.app_id;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    // lstat does not follow a symlink, so a link in place of the folder fails the directory test.
    // A folder owned by another uid is refused as well.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    // Group and other bits are removed from an existing folder. Example: mode 0755 has 077 bits
    // 055, so it is changed to 0700; a failed chmod gives nullopt.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

Result<SingleInstanceDecision> claim_with_lock(const SingleInstanceOptions& options, const std::filesystem::path& folder,
                                               const SocketAddress& address, const std::string& encoded) {
    const std::filesystem::path lock_path = folder / "instance.lock";
    // O_NOFOLLOW makes the open fail when the lock file is a symlink.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) return Error{errno_text(("open " + lock_path.native()).c_str())};

    const auto deadline = Clock::now() + std::chrono::milliseconds(options.connect_timeout_ms);
    for (;;) {
        // Non-blocking: a failure with EWOULDBLOCK means another live process holds the lock and
        // is the primary.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // Whatever socket file is there belongs to an instance that has ended.
            const std::filesystem::path socket_path(address.text);
            ::unlink(socket_path.c_str());
            // On failure the lock Fd is closed on return, which drops the flock for the next
            // launch.
            auto listener = TRY(listen_on(address));
            SingleInstanceDecision decision;
            decision.primary = std::make_unique<UnixSocketClaim>(std::move(listener), std::move(lock), socket_path,
                                                                 address.text, options.max_message_bytes);
            return decision;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Error{errno_text("flock")};

        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        std::string error;
        // Each send gets the time left until the deadline, but never less than 100 ms. With
        // connect_timeout_ms 1000 and 950 ms gone, the send still gets 100 ms.
        switch (send_to_primary(address, encoded, static_cast<int>(std::max<long long>(remaining, 100)), error)) {
        case SendOutcome::Delivered: return SingleInstanceDecision{};
        case SendOutcome::Failed: return Error{error};
        case SendOutcome::NoListener: break;  // the primary holds the lock but is not listening yet
        }
        // Between attempts it sleeps 20 ms, for as long as the primary holds the lock but does not
        // accept.
        if (Clock::now() >= deadline) return Error{"the running instance does not accept launches at " + address.text};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Result<SingleInstanceDecision> claim_abstract(const SingleInstanceOptions& options, const std::string& encoded) {
    // The uid in the name keeps different users apart, because abstract names do not live in any
    // folder with permissions.
    const SocketAddress address = abstract_address(options.app_id + "-" + std::to_string(::getuid()));
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.connect_timeout_ms);
    for (;;) {
        bool in_use = false;
        auto listener = listen_on(address, &in_use);
        if (listener) {
            SingleInstanceDecision decision;
            decision.primary = std::make_unique<UnixSocketClaim>(std::move(*listener), Fd(), std::nullopt, address.text,
                                                                 options.max_message_bytes);
            return decision;
        }
        // Only EADDRINUSE means a primary exists; any other bind failure is returned as it stands.
        if (!in_use) return Error{listener.error()};

        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        std::string error;
        switch (send_to_primary(address, encoded, static_cast<int>(std::max<long long>(remaining, 100)), error)) {
        case SendOutcome::Delivered: return SingleInstanceDecision{};
        case SendOutcome::Failed: return Error{error};
        case SendOutcome::NoListener: break;
        }
        if (Clock::now() >= deadline) return Error{"the running instance does not accept launches at " + address.text};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// Produces the frame serve reads: the compact JSON object {"args": [...], "cwd": "..."} preceded
// by its length as 4 big-endian bytes. Example: a 300-byte body gets the prefix 00 00 01 2C.
std::string encode_instance_message(const InstanceMessage& message) {
    nlohmann::json j;
    j["args"] = message.args;
    j["cwd"] = message.cwd;
    // Paths are bytes on Linux; a cwd that is not UTF-8 is passed with replacement characters.
    std::string body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto n = static_cast<uint32_t>(body.size());
    std::string out;
    out.reserve(4 + body.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out += body;
    return out;
}

// Any deviation yields a default InstanceMessage, discarding args already read: unparsable text, a
// non-object, a missing or non-array "args", a non-string argument, or a non-string "cwd". A
// missing "cwd" is allowed.
InstanceMessage decode_instance_message(const std::string& json_text) {
    InstanceMessage message;
    // With exceptions off, failed parsing returns a discarded value, which fails the is_object
    // test below.
    auto j = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return {};
    auto args = j.find("args");
    if (args == j.end() || !args->is_array()) return {};
    for (const auto& a : *args) {
        if (!a.is_string()) return {};
        message.args.push_back(a.get<std::string>());
    }
    if (auto cwd = j.find("cwd"); cwd != j.end()) {
        if (!cwd->is_string()) return {};
        message.cwd = cwd->get<std::string>();
    }
    return message;
}

Result<SingleInstanceDecision> claim_single_instance(const SingleInstanceOptions& options, const InstanceMessage& ours) {
    // Encoded once, then resent unchanged on every retry.
    const std::string encoded = encode_instance_message(ours);
    if (!options.force_abstract_socket) {
        // The lock-and-path route is used unless it is forced off, the folder cannot be made
        // private, or the socket path does not fit sun_path. Each of those falls back to the
        // abstract socket.
        if (auto folder = instance_folder(options)) {
            if (auto address = path_address(*folder / "instance.sock"))
                return claim_with_lock(options, *folder, *address, encoded);
        }
    }
    return claim_abstract(options, encoded);
}

}  // namespace quillory
