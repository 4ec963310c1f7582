#include "api_service/lingering_close.h"

#include <gtest/gtest.h>

#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillory::api {
namespace {

using namespace std::chrono_literals;

// A connected pair: [0] is the service's side, [1] the client's.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    bool client_writes(size_t bytes) {
        const std::string chunk(64 << 10, 'x');
        for (size_t sent = 0; sent < bytes;) {
            const ssize_t n = ::send(fd[1], chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // True once the client sees the end of the stream, within `timeout`.
    bool client_sees_end(std::chrono::milliseconds timeout) {
        pollfd p{fd[1], POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) return false;
        char c;
        return ::recv(fd[1], &c, 1, MSG_DONTWAIT) <= 0;
    }
};

TEST(LingeringClose, AClientCanFinishWritingAfterTheOwnerClosedAndThenSeesTheEnd) {
    LingeringClose lingering(4, 8u << 20, 10s);
    SocketPair pair;
    lingering.add(pair.fd[0]);
    ::close(pair.fd[0]);
    pair.fd[0] = -1;
    // Far more than the socket buffers hold: it only goes through while the other side reads.
    EXPECT_TRUE(pair.client_writes(4u << 20));
    ::shutdown(pair.fd[1], SHUT_WR);
    EXPECT_TRUE(pair.client_sees_end(5s));
}

TEST(LingeringClose, DrainsNoMoreThanItsBytesOrItsTime) {
    LingeringClose lingering(4, 256u << 10, 200ms);
    SocketPair by_bytes, by_time;
    for (SocketPair* pair : {&by_bytes, &by_time}) {
        lingering.add(pair->fd[0]);
        ::close(pair->fd[0]);
        pair->fd[0] = -1;
    }
    EXPECT_FALSE(by_bytes.client_writes(64u << 20));
    // A client that sends nothing more is let go once the time is up.
    EXPECT_TRUE(by_time.client_sees_end(5s));
}

TEST(LingeringClose, KeepsNoMoreSocketsThanItsNumber) {
    LingeringClose lingering(1, 1u << 20, 10s);
    SocketPair kept, not_kept;
    lingering.add(kept.fd[0]);
    lingering.add(not_kept.fd[0]);
    EXPECT_EQ(lingering.size(), 1u);
    ::close(not_kept.fd[0]);
    not_kept.fd[0] = -1;
    EXPECT_TRUE(not_kept.client_sees_end(1s));
}

}  // namespace
}  // namespace quillory::api
