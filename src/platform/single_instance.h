#pragma once
// One running instance per user session. claim_single_instance() decides, before any window or
// display connection exists, whether this process is the primary instance or a later launch:
//
//   Primary:    it keeps the claim for its whole life and receives later launches' messages.
//   HandedOver: a primary runs; this launch's arguments and working directory were delivered
//               to it and acknowledged. The caller ends the process with exit code 0.
//
// Linux: a Unix-domain socket in a 0700 folder under $XDG_RUNTIME_DIR named after the
// application identifier, with flock() on a lock file beside it electing the primary (so a socket
// left by a crashed primary is taken over); without a usable runtime folder, an abstract socket
// whose name holds the uid. Both ends check the peer's uid (SO_PEERCRED) and drop other users.
// Messages are length-prefixed JSON {"args": [...], "cwd": "..."} with a size cap; a message that
// cannot be read as that counts as a launch without arguments.

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct InstanceMessage {
    std::vector<std::string> args;  // the later launch's whole argument list, program path first
    std::string cwd;                // its working directory (not used beyond hand-over)
};

struct SingleInstanceOptions {
    std::string app_id;
    // Folder under which the instance folder is made; empty: $XDG_RUNTIME_DIR. When it is not
    // usable (unset, not absolute, not ours), the abstract-socket fallback is used.
    std::filesystem::path runtime_dir;
    bool force_abstract_socket = false;
    size_t max_message_bytes = 256 * 1024;
    // How long a later launch waits for a primary that holds the claim but does not answer yet.
    int connect_timeout_ms = 10000;
};

using InstanceMessageHandler = std::function<void(InstanceMessage message)>;

// The primary's claim. Messages are received on a thread of its own from the moment of the claim;
// they are queued until a handler is set, then passed on in arrival order.
class SingleInstanceClaim {
public:
    virtual ~SingleInstanceClaim() = default;
    // Any thread. The handler runs on the service's receiving thread (hop to the main loop there);
    // messages that arrived earlier are handed to it first.
    virtual void set_handler(InstanceMessageHandler handler) = 0;
    // Where a later launch connects (a path, or "@name" for the abstract fallback). Diagnostics.
    virtual std::string address() const = 0;
};

struct SingleInstanceDecision {
    std::unique_ptr<SingleInstanceClaim> primary;  // null: handed over to the running instance
    bool handed_over() const { return primary == nullptr; }
};

// Fails when neither claiming nor handing over worked (text names what failed).
Result<SingleInstanceDecision> claim_single_instance(const SingleInstanceOptions& options,
                                                     const InstanceMessage& ours);

// The message encoding (exposed for tests): 4-byte big-endian length, then the JSON text.
std::string encode_instance_message(const InstanceMessage& message);
// JSON text to a message; malformed input gives a message without arguments.
InstanceMessage decode_instance_message(const std::string& json_text);

}  // namespace quillory
