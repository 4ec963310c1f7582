/*
 * Tests claim_single_instance end to end with real processes. The first claim becomes the primary,
 * and later claims made in forked children hand their InstanceMessage to it over a Unix socket,
 * then report the outcome through their exit code. Inbox gathers what the primary's handler
 * receives so the parent can wait for a count of messages. wait_exit_code reaps children against a
 * deadline, so a hung child fails the test instead of stalling it. SetUp gives each fixture test
 * its own runtime folder and app id, so no test sees another's socket or folder.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillory {
namespace {

using namespace std::chrono_literals;

// Collects delivered messages; waits with a timeout.
class Inbox {
public:
    // The returned handler captures this, so it is usable only while this Inbox exists. The lock
    // and notify let the primary call it from a thread other than the one waiting.
    InstanceMessageHandler handler() {
        return [this](InstanceMessage m) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(std::move(m));
            m_changed.notify_all();
        };
    }
    // Returns false if fewer than count messages arrived before the timeout. The predicate is
    // checked before sleeping, so a message delivered before the call is not missed. Extra
    // messages also satisfy it, because the test is ">=".
    bool wait_for(size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller can read it while more messages arrive.
    std::vector<InstanceMessage> messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<InstanceMessage> m_messages;
};

// Polls with WNOHANG every 10ms instead of blocking. A normal exit gives its code, and a death by
// signal gives 128 plus the signal (SIGKILL, 9, gives 137). On timeout the child is killed and
// reaped, and -1 is returned, which no test expects.
int wait_exit_code(pid_t pid, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // Short names: a socket path must fit in 108 bytes, or the abstract fallback is taken.
        static int counter = 0;
        // The pid and the counter keep the names unique across tests and runs. For example, pid
        // 4321 in its second test uses "/tmp/qsi-4321-2". remove_all clears anything left behind
        // under a reused pid.
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++counter);
        m_runtime = std::filesystem::path("/tmp") / ("qsi-" + tag);
        std::filesystem::remove_all(m_runtime);
        std::filesystem::create_directories(m_runtime);
        m_options.app_id = "org.quillory.test-" + tag;
        m_options.runtime_dir = m_runtime;
        // This bounds how long a later launch waits on the primary's socket.
        m_options.connect_timeout_ms = 3000;
    }
    void TearDown() override { std::filesystem::remove_all(m_runtime); }

    // A later launch in a child process; its exit code says 0 handed over, 1 primary, 2 failed.
    pid_t launch_child(std::vector<std::string> args, SingleInstanceOptions options) {
        // The child uses _exit so that the forked copy of the test runner skips atexit handlers
        // and stdio flushing. The parent sees only the exit code.
        pid_t pid = ::fork();
        if (pid == 0) {
            // "/child/cwd" is a marker that the first test checks in the delivered message.
            auto r = claim_single_instance(options, InstanceMessage{std::move(args), "/child/cwd"});
            ::_exit(!r ? 2 : r->handed_over() ? 0 : 1);
        }
        return pid;
    }

    // Writes raw bytes to the primary's socket (as a misbehaving client would) and closes.
    static void send_raw(const std::string& address, const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socklen_t len;
        // A leading "@" means the abstract namespace. sun_path[0] stays zero from the
        // value-initialisation, the name follows with no terminator, and the length counts
        // address.size() bytes, with the '@' standing for that zero byte. A path copies its
        // terminator and counts it.
        if (address.starts_with("@")) {
            std::memcpy(addr.sun_path + 1, address.data() + 1, address.size() - 1);
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        } else {
            std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + 1);
        }
        // A failed ASSERT here returns only from send_raw, not from the calling test.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), len), 0) << std::strerror(errno);
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // SHUT_WR gives the primary end of input even for a frame cut short. The blocking one-byte
        // recv then waits until the primary answers or closes, so the next send_raw starts after
        // this connection was dealt with.
        char ack;
        (void)!::recv(fd, &ack, 1, 0);
        ::close(fd);
    }

    // This is a fresh folder per test and is removed in TearDown.
    std::filesystem::path m_runtime;
    SingleInstanceOptions m_options;
};

TEST_F(SingleInstance, LaterLaunchHandsOverAndEndsWithZero) {
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    // Not handed over means this process is now the primary.
    ASSERT_FALSE(first->handed_over());
    Inbox inbox;
    first->primary->set_handler(inbox.handler());

    pid_t child = launch_child({"/usr/bin/quillory", "start-recording"}, m_options);
    // Exit code 0 means the child's claim handed its message over.
    EXPECT_EQ(wait_exit_code(child), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    const auto m = inbox.messages().front();
    EXPECT_EQ(m.args, (std::vector<std::string>{"/usr/bin/quillory", "start-recording"}));
    EXPECT_EQ(m.cwd, "/child/cwd");

    // The instance folder is private.
    struct stat st {};
    // The instance folder is the runtime folder joined with the app id.
    ASSERT_EQ(::stat((m_runtime / m_options.app_id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each child is awaited before the next one starts, so the arrival order is fixed. All three hand
// over before any handler is set, so the primary must hold their messages and deliver them in that
// order once set_handler is called.
TEST_F(SingleInstance, LaunchesBeforeTheHandlerWaitInArrivalOrder) {
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    for (const char* word : {"toggle-recording", "stop-recording", "x"}) {
        EXPECT_EQ(wait_exit_code(launch_child({"q", word}, m_options)), 0);
    }
    Inbox inbox;
    first->primary->set_handler(inbox.handler());
    ASSERT_TRUE(inbox.wait_for(3));
    const auto ms = inbox.messages();
    EXPECT_EQ(ms[0].args.at(1), "toggle-recording");
    EXPECT_EQ(ms[1].args.at(1), "stop-recording");
    EXPECT_EQ(ms[2].args.at(1), "x");
}

TEST_F(SingleInstance, MalformedMessagesCountAsLaunchesWithoutArguments) {
    // With a 1024-byte cap, the 2000-byte body below is over the limit.
    m_options.max_message_bytes = 1024;
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    Inbox inbox;
    first->primary->set_handler(inbox.handler());
    const std::string address = first->primary->address();

    // Prefixes a 4-byte big-endian length. For example, a 10-byte body gets 00 00 00 0A.
    auto framed = [](const std::string& body) {
        const auto n = static_cast<uint32_t>(body.size());
        std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n)};
        return out + body;
    };
    // Each input goes over its own connection. None of them may yield arguments, yet each still
    // arrives as one message with empty args.
    const std::string inputs[] = {
        framed("not json"),
        framed(R"({"args": "quillory start-recording", "cwd": "/"})"),
        framed(R"({"args": ["q", 5], "cwd": "/"})"),
        framed(R"(["q", "start-recording"])"),
        framed(std::string(2000, 'x')),            // over the cap
        std::string("\xff\xff\xff\xff", 4) + "{}",  // absurd length
        framed(R"({"args": ["q", "start-recording"]})").substr(0, 10),  // cut short
        std::string("\x00", 1),                                            // cut inside the header
    };
    for (const auto& input : inputs) send_raw(address, input);
    // One message per input is expected, eight in all.
    ASSERT_TRUE(inbox.wait_for(std::size(inputs)));
    for (const auto& m : inbox.messages()) EXPECT_TRUE(m.args.empty());

    // The service still works after all that.
    EXPECT_EQ(wait_exit_code(launch_child({"q", "toggle-recording"}, m_options)), 0);
    ASSERT_TRUE(inbox.wait_for(std::size(inputs) + 1));
    EXPECT_EQ(inbox.messages().back().args.at(1), "toggle-recording");
}

// The child claims, reports 'P' (primary) or 'F' through the pipe, then blocks until it is killed.
// SIGKILL gives it no chance to remove its socket file.
TEST_F(SingleInstance, CrashedPrimaryIsTakenOver) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t crashed = ::fork();
    if (crashed == 0) {
        auto r = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
        char c = (r && !r->handed_over()) ? 'P' : 'F';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'P');
    ::kill(crashed, SIGKILL);
    ::waitpid(crashed, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(m_runtime / m_options.app_id / "instance.sock"));  // left behind

    // The next claim must find no live peer behind the leftover socket and become the primary
    // itself, instead of handing over.
    auto next = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(next) << next.error();
    ASSERT_FALSE(next->handed_over());
    Inbox inbox;
    next->primary->set_handler(inbox.handler());
    EXPECT_EQ(wait_exit_code(launch_child({"q", "start-recording"}, m_options)), 0);
    EXPECT_TRUE(inbox.wait_for(1));
    ::close(ready[0]);
    ::close(ready[1]);
}

// Five children race to claim. Each one exits with 2 on error, 0 when it handed over, or 1 as the
// primary. The primary writes how many launches it received as a single digit character.
TEST_F(SingleInstance, SimultaneousStartsElectOnePrimary) {
    constexpr int kStarts = 5;
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kStarts; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            auto r = claim_single_instance(m_options, InstanceMessage{{"q", "toggle-recording"}, "/"});
            if (!r) ::_exit(2);
            if (r->handed_over()) ::_exit(0);
            // The primary reports how many launches it received.
            Inbox inbox;
            r->primary->set_handler(inbox.handler());
            // The wait's result is not checked here. The count written below is checked by the
            // parent instead, so 4 messages give '4'.
            inbox.wait_for(kStarts - 1, 10s);
            char n = static_cast<char>('0' + inbox.messages().size());
            (void)!::write(results[1], &n, 1);
            ::_exit(1);
        }
        pids.push_back(pid);
    }
    int primaries = 0, handed_over = 0;
    for (pid_t pid : pids) {
        const int code = wait_exit_code(pid);
        if (code == 1) ++primaries;
        else if (code == 0) ++handed_over;
        else ADD_FAILURE() << "start ended with " << code;
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(handed_over, kStarts - 1);
    char n = 0;
    ASSERT_EQ(::read(results[0], &n, 1), 1);
    EXPECT_EQ(n, '0' + kStarts - 1);
    ::close(results[0]);
    ::close(results[1]);
}

// The folder is created beforehand with mode 0755 to check that the claim narrows it to 0700 and
// still uses a filesystem socket.
TEST_F(SingleInstance, LoosePermissionsOnOurFolderAreTightened) {
    std::filesystem::create_directories(m_runtime / m_options.app_id);
    ::chmod((m_runtime / m_options.app_id).c_str(), 0755);
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    struct stat st {};
    ASSERT_EQ(::stat((m_runtime / m_options.app_id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(first->primary->address().starts_with("@"));
}

TEST_F(SingleInstance, WithoutRuntimeFolderTheAbstractNameHoldsTheUid) {
    // A relative runtime folder is not used, which sends the claim to the abstract name
    // "@<app_id>-<uid>".
    m_options.runtime_dir = "relative/not/usable";
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_FALSE(first->handed_over());
    EXPECT_EQ(first->primary->address(), "@" + m_options.app_id + "-" + std::to_string(::getuid()));
    Inbox inbox;
    first->primary->set_handler(inbox.handler());
    EXPECT_EQ(wait_exit_code(launch_child({"q", "stop-recording"}, m_options)), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.messages().front().args.at(1), "stop-recording");

    // The name is free again once the primary is gone.
    first->primary.reset();
    auto again = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->handed_over());
}

// Runs only as root, because the children switch to uid and gid 65534.
TEST_F(SingleInstance, OtherUsersAreRefusedBothWays) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    // The abstract name has no file permissions in the way, so only the uid checks protect it.
    m_options.force_abstract_socket = true;
    auto first = claim_single_instance(m_options, InstanceMessage{{"quillory"}, "/"});
    ASSERT_TRUE(first) << first.error();
    Inbox inbox;
    first->primary->set_handler(inbox.handler());
    const std::string address = first->primary->address();

    // A launch of another user must not hand its arguments to a socket that someone else put up
    // under its name.
    SingleInstanceOptions nobody = m_options;
    nobody.connect_timeout_ms = 1000;
    // The parent, as root, binds the abstract name that a uid 65534 launch computes,
    // "<app_id>-65534". The child's claim then meets a socket it does not own.
    int squat = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = m_options.app_id + "-65534";
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // The length is the offset, plus the leading zero byte, plus the name, with no terminator.
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(squat, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(squat, 4), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The gid is dropped before the uid, because after setuid the process can no longer change
        // its gid. Exit 3 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto r = claim_single_instance(nobody, InstanceMessage{{"q", "start-recording"}, "/"});
        ::_exit(!r ? 2 : r->handed_over() ? 0 : 1);
    }
    // Exit code 2 means the claim failed instead of handing its arguments to the root-owned
    // socket.
    EXPECT_EQ(wait_exit_code(child), 2);
    ::close(squat);

    // And the primary drops a well-formed launch from another user.
    pid_t raw = ::fork();
    if (raw == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        send_raw(address, encode_instance_message(InstanceMessage{{"q", "start-recording"}, "/"}));
        ::_exit(0);
    }
    EXPECT_EQ(wait_exit_code(raw), 0);
    // Nothing may reach the handler within 500ms from the other user's connection.
    EXPECT_FALSE(inbox.wait_for(1, 500ms));
}

TEST(InstanceMessageCodec, RoundTripsAndReplacesBadBytes) {
    InstanceMessage m{{"/usr/bin/quillory", "start-recording", "ünïcode"}, "/home/u/dir"};
    const std::string encoded = encode_instance_message(m);
    // Reads the big-endian length prefix, which must equal the size of the body after it.
    const uint32_t n = (uint32_t(uint8_t(encoded[0])) << 24) | (uint32_t(uint8_t(encoded[1])) << 16) |
                       (uint32_t(uint8_t(encoded[2])) << 8) | uint32_t(uint8_t(encoded[3]));
    EXPECT_EQ(n, encoded.size() - 4);
    auto back = decode_instance_message(encoded.substr(4));
    EXPECT_EQ(back.args, m.args);
    EXPECT_EQ(back.cwd, m.cwd);

    // The bytes \xff and \xfe are not valid UTF-8. Each one is decoded as U+FFFD, whose UTF-8 form
    // is EF BF BD.
    auto bad = decode_instance_message(encode_instance_message({{"q"}, "/tmp/\xff\xfe"}).substr(4));
    EXPECT_EQ(bad.args, std::vector<std::string>{"q"});
    EXPECT_EQ(bad.cwd, "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillory
