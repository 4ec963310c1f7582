/*
 * Exercises the table of open connections: deadlines for the request head, a cap on connections
 * that ends old unfinished heads, a minimum upload rate checked per window, and ending a silent
 * upload. A connection moves through opened, head_received, body_received or body_complete,
 * request_done and closed. The table hands the sockets it wants ended to a callback.
 */
#include "api_service/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillory::api {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionTable::Clock;

// Collects the sockets passed to the end callback, in order, so a test can compare which were
// ended.
struct Ended {
    std::vector<int> sockets;
    ConnectionTable::End end() {
        return [this](int socket) { sockets.push_back(socket); };
    }
};

// The head deadline here is 10 s. Socket 3 never sends a head and is ended at t0+10s, counted from
// accept. Socket 5's clock restarts at its answer at t0+5s, so it is ended by t0+15s. Socket 4 is
// still being served and is never ended.
TEST(ConnectionTable, EndsHeadsPastTheirDeadlineCountedFromAcceptOrTheLastAnswer) {
    ConnectionTable table({.max_connections = 8});
    Ended ended;
    const auto t0 = Clock::now();
    const auto waiting = table.opened(3, t0, ended.end());
    const auto served = table.opened(4, t0, ended.end());
    const auto kept_alive = table.opened(5, t0, ended.end());
    table.head_received(served, false, t0 + 1s);
    table.head_received(kept_alive, false, t0 + 1s);
    table.request_done(kept_alive, t0 + 5s);
    table.end_overdue(t0 + 9s, ended.end());
    EXPECT_TRUE(ended.sockets.empty());
    table.end_overdue(t0 + 10s, ended.end());
    EXPECT_EQ(ended.sockets, std::vector<int>{3});
    // Ended once, even while the library has not yet closed it.
    table.end_overdue(t0 + 15s, ended.end());
    EXPECT_EQ(ended.sockets, (std::vector<int>{3, 5}));
    table.closed(waiting);
    table.closed(kept_alive);
    EXPECT_EQ(table.size(), 1u);
}

// With room for 3, opening 13 and then 14 ends 11 and then 12, the oldest connections that have
// not finished a head. Socket 10 has a head with a body to follow, so it is kept.
TEST(ConnectionTable, AFullTableEndsTheOldestUnfinishedHeadForANewClient) {
    ConnectionTable table({.max_connections = 3});
    Ended ended;
    const auto t0 = Clock::now();
    const auto busy = table.opened(10, t0, ended.end());
    table.head_received(busy, true, t0 + 1s);
    table.opened(11, t0 + 1s, ended.end());
    table.opened(12, t0 + 2s, ended.end());
    EXPECT_TRUE(ended.sockets.empty());
    table.opened(13, t0 + 3s, ended.end());
    table.opened(14, t0 + 4s, ended.end());
    // The one uploading is left alone; the ended ones no longer count as open.
    EXPECT_EQ(ended.sockets, (std::vector<int>{11, 12}));
}

// At 4096 bytes a second over a 10 s window, 40960 bytes are due in each window. The last row
// sends 40959 by 10 s, one byte short, and is refused.
TEST(ConnectionTable, UploadsMustKeepTheMinimumRateOverEachWindow) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::chrono::milliseconds, size_t>> pieces;  // after head, bytes
        bool last_allowed;
    };
    const Case cases[] = {
        {"fast", {{1s, 1 << 20}, {2s, 1 << 20}}, true},
        {"a byte every few seconds", {{3s, 1}, {6s, 1}, {9s, 1}, {12s, 1}}, false},
        {"slow but steady", {{5s, 25000}, {10s, 25000}, {15s, 25000}}, true},
        {"fast, then a trickle for a whole window", {{1s, 1 << 20}, {11s, 1}, {22s, 1}}, false},
        {"a byte short of the rate", {{9s, 40959}, {10s, 0}}, false},
    };
    for (const Case& c : cases) {
        ConnectionTable table({.max_connections = 8, .min_upload_bytes_per_second = 4096, .upload_window = 10s});
        Ended ended;
        const auto t0 = Clock::now();
        const auto id = table.opened(7, t0, ended.end());
        table.head_received(id, true, t0);
        bool allowed = true;
        for (const auto& [after, bytes] : c.pieces) allowed = table.body_received(id, bytes, t0 + after);
        EXPECT_EQ(allowed, c.last_allowed) << c.name;
    }
}

// An upload that sends no body bytes after its head is left alone at t0+19s and ended by t0+60s.
// The connection whose body is complete is with its handler and is never ended.
TEST(ConnectionTable, ASilentUploadIsEndedAfterTwoWindowsAndAHandlerNever) {
    ConnectionTable table({.max_connections = 8, .upload_window = 10s});
    Ended ended;
    const auto t0 = Clock::now();
    const auto silent = table.opened(20, t0, ended.end());
    const auto handling = table.opened(21, t0, ended.end());
    table.head_received(silent, true, t0);
    table.head_received(handling, true, t0);
    table.body_received(handling, 100, t0 + 1s);
    table.body_complete(handling);
    table.end_overdue(t0 + 19s, ended.end());
    EXPECT_TRUE(ended.sockets.empty());
    table.end_overdue(t0 + 60s, ended.end());
    EXPECT_EQ(ended.sockets, std::vector<int>{20});
}

}  // namespace
}  // namespace quillory::api
