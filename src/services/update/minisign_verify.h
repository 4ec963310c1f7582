#pragma once
// Verification of minisign signatures (https://jedisct1.github.io/minisign/) with libsodium.
// Stateless; any thread.
//
// Public-key line: base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key.
// Signature file (.minisig), four lines:
//   untrusted comment: <text>                  not signed, ignored
//   base64 of algorithm (2) + key id (8) + signature (64); algorithm "ED" signs the BLAKE2b-512
//       hash of the file (the default), "Ed" the file itself (legacy)
//   trusted comment: <text>
//   base64 of the signature over signature (64) + the trusted comment's text
//
// Our releases carry the release's version in the trusted comment as a field "version:<v>"
// (fields separated by tabs or blanks), so a validly signed old package cannot be offered as a
// newer release.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillory {

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// The update public key as the build setting holds it: standard base64 of the whole public-key
// file (an untrusted-comment line, then the key line).
Result<MinisignPublicKey> parse_minisign_public_key_file(std::string_view base64_of_file);
// One key line (the second line of a public-key file).
Result<MinisignPublicKey> parse_minisign_public_key_line(std::string_view line);

// Checks `message` against the signature file text: algorithm, key id, the signature, the
// trusted-comment signature and that the trusted comment names `expected_version`.
Result<void> verify_minisign(std::span<const uint8_t> message, std::string_view signature_file,
                             const MinisignPublicKey& key, std::string_view expected_version);

// The BLAKE2b-512 hash that the default "ED" form signs.
using MinisignPrehash = std::array<uint8_t, 64>;

// That hash of a message fed in pieces, so a package need not be held whole to be verified.
class MinisignHasher {
public:
    MinisignHasher();
    ~MinisignHasher();
    MinisignHasher(const MinisignHasher&) = delete;
    MinisignHasher& operator=(const MinisignHasher&) = delete;
    void update(std::span<const uint8_t> bytes);
    MinisignPrehash finish();  // once

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The whole message, asked for only by the legacy "Ed" form, which signs the bytes themselves.
using MinisignWholeMessage = std::function<Result<std::span<const uint8_t>>()>;

// verify_minisign for a message known by its hash: the same checks and texts.
Result<void> verify_minisign_prehashed(const MinisignPrehash& prehash, const MinisignWholeMessage& whole_message,
                                       std::string_view signature_file, const MinisignPublicKey& key,
                                       std::string_view expected_version);

// The bytes of canonical base64 (base/text/base64.h): "=" padding, no blanks, no line breaks.
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace quillory
