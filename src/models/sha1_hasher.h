#pragma once
// Sha1Hasher: the SHA-1 of a byte stream fed in pieces (OpenSSL). SHA-1 because that is the hash
// the model repository publishes for its files; it identifies a published file, nothing more.
// Not for simultaneous use from two threads.

#include "base/result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace quillory {

class Sha1Hasher {
public:
    Sha1Hasher();
    ~Sha1Hasher();
    Sha1Hasher(const Sha1Hasher&) = delete;
    Sha1Hasher& operator=(const Sha1Hasher&) = delete;

    void update(std::span<const std::byte> bytes);
    // The digest of everything fed so far, as 40 lowercase hexadecimal digits. Call once.
    Result<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quillory
