/*
 * Checks minisign signatures and parses minisign public keys with libsodium. Both verifiers pass
 * through verify_signature_file, which checks the file layout, the key id, the trusted-comment
 * signature and the version field, and leaves only the message's own signature to a callback.
 * verify_minisign's callback hashes or uses the bytes it holds. verify_minisign_prehashed's
 * callback uses a MinisignHasher result for "ED" and asks for the whole message only for "Ed".
 * libsodium is initialised once, on first use, through sodium_ready.
 */
#include "services/update/minisign_verify.h"

#include "base/text/base64.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace quillory {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

bool sodium_ready() {
    // sodium_init runs once, on the first call, because the result is a function-local static; C++
    // makes that initialisation thread-safe. A failure is kept and answered on every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// minisign shows key ids as the 8 bytes read as a little-endian number, in hexadecimal.
std::string key_id_text(const std::array<uint8_t, 8>& id) {
    // Sixteen hex digits plus the NUL that snprintf writes; each call's NUL is overwritten by the
    // next. Bytes are read from index 7 down, so id bytes 01 02 … 08 print as 0807060504030201.
    char text[17];
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[7 - i]);
    return std::string(text, 16);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Splits at '\n' and drops one trailing '\r' per line, so CRLF text reads like LF text. A
    // final '\n' adds no empty line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps the empty
    // middle line. Empty text gives no lines at all.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// True only when exactly one blank- or tab-separated field starts with "version:" and the rest of
// that field equals `version` exactly. With version "1.2.0", "file:x version:1.2.0" passes, but
// "version:1.2.0-rc" fails. Repeated separators produce empty fields, which fail the prefix test
// and are skipped.
bool names_version(std::string_view trusted_comment, std::string_view version) {
    constexpr std::string_view kField = "version:";
    bool found = false;
    std::size_t pos = 0;
    while (pos < trusted_comment.size()) {
        const auto end = trusted_comment.find_first_of(" \t", pos);
        const auto field = trusted_comment.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (field.starts_with(kField)) {
            // Two version fields would leave it open which one was meant.
            if (found || field.substr(kField.size()) != version) return false;
            found = true;
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return found;
}

}  // namespace

// Turns a failed decode_base64 into an error text and the decoded bytes into a std::string, which
// may hold any byte value, NUL included.
Result<std::string> decode_base64_strict(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes) return Error{"not valid base64"};
    return std::string(bytes->begin(), bytes->end());
}

Result<MinisignPublicKey> parse_minisign_public_key_line(std::string_view line) {
    auto bytes = decode_base64_strict(line);
    if (!bytes) return Error{"the update public key is not valid base64"};
    // Exactly 42 bytes: the "Ed" tag, then the key id at offset 2 (8 bytes), then the Ed25519 key
    // at offset 10 (32 bytes). They are copied in that order below.
    if (bytes->size() != 2 + 8 + 32 || bytes->compare(0, 2, "Ed") != 0)
        return Error{"the update public key is not a minisign Ed25519 public key"};
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_file(std::string_view base64_of_file) {
    auto file = decode_base64_strict(base64_of_file);
    if (!file) return Error{"the update public key is not valid base64"};
    const auto lines = split_lines(*file);
    // The first line is checked only for its untrusted-comment prefix. Lines after the second are
    // ignored.
    if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
        return Error{"the update public key is not a minisign public-key file"};
    return parse_minisign_public_key_line(lines[1]);
}

namespace {

// The checks of a signature file, with the message's own signature check left to `message_matches`
// (given the algorithm, "ED" or "Ed", and the 64 signature bytes).
template <typename MessageCheck>
Result<void> verify_signature_file(std::string_view signature_file, const MinisignPublicKey& key,
                                   std::string_view expected_version, const MessageCheck& message_matches) {
    // Fails before any parsing when libsodium could not start, since both the message check and
    // the trusted-comment check call it.
    if (!sodium_ready()) return Error{"libsodium could not be initialised"};
    auto lines = split_lines(signature_file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Trailing empty lines were dropped just above, so a file ending in newlines still counts as
    // four lines. Any other count is refused.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return Error{"the update signature is not a minisign signature file"};

    auto signature = decode_base64_strict(lines[1]);
    // 74 bytes: algorithm (2), signer key id (8), then the 64-byte signature, which starts at
    // offset 10.
    if (!signature || signature->size() != 2 + 8 + kSignatureBytes)
        return Error{"the update signature is not a minisign signature"};
    const std::string algorithm = signature->substr(0, 2);
    if (algorithm != "ED" && algorithm != "Ed")
        return Error{"the update signature uses an unsupported algorithm"};
    std::array<uint8_t, 8> signer_id;
    std::memcpy(signer_id.data(), signature->data() + 2, 8);
    // A key id mismatch is reported before any signature math, and the error names both ids in
    // key_id_text form.
    if (signer_id != key.key_id)
        return Error{"the update was signed with key " + key_id_text(signer_id) + ", not with the update key " +
                     key_id_text(key.key_id)};
    const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

    // The message signature is checked before the trusted comment. A package that does not match
    // is therefore reported as such, even when the comment is bad too.
    auto matches = TRY(message_matches(algorithm, sig));
    if (!matches) return Error{"the update signature does not match the package"};

    const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
    auto global = decode_base64_strict(lines[3]);
    if (!global || global->size() != kSignatureBytes)
        return Error{"the update signature's trusted comment signature is not valid"};
    // The global signature covers the 64 message-signature bytes followed by the trusted comment's
    // text without its prefix. The comment is therefore bound to this exact signature.
    std::string signed_comment(reinterpret_cast<const char*>(sig), kSignatureBytes);
    signed_comment.append(trusted_comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return Error{"the update signature's trusted comment was altered"};
    // The version is read only after the comment's signature holds, so it is the text the key's
    // holder signed.
    if (!names_version(trusted_comment, expected_version))
        return Error{"the update signature is for another version than " + std::string(expected_version)};
    return {};
}

}  // namespace

Result<void> verify_minisign(std::span<const uint8_t> message, std::string_view signature_file,
                             const MinisignPublicKey& key, std::string_view expected_version) {
    return verify_signature_file(
        signature_file, key, expected_version, [&](const std::string& algorithm, const unsigned char* sig) -> Result<bool> {
            // "ED" signs the 64-byte unkeyed BLAKE2b hash of the message, the same hash
            // MinisignHasher produces. "Ed" signs the raw message bytes.
            if (algorithm == "ED") {
                unsigned char hash[crypto_generichash_BYTES_MAX];
                crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
                return crypto_sign_verify_detached(sig, hash, sizeof hash, key.key.data()) == 0;
            }
            return crypto_sign_verify_detached(sig, message.data(), message.size(), key.key.data()) == 0;
        });
}

// Keeps libsodium's hash state type out of the header, which sees only the forward-declared State.
struct MinisignHasher::State {
    crypto_generichash_state hash;
};

// The result of sodium_ready is not checked here. The state is an unkeyed BLAKE2b with a 64-byte
// output, matching MinisignPrehash.
MinisignHasher::MinisignHasher() : m_state(std::make_unique<State>()) {
    (void)sodium_ready();
    crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

MinisignHasher::~MinisignHasher() = default;

void MinisignHasher::update(std::span<const uint8_t> bytes) {
    crypto_generichash_update(&m_state->hash, bytes.data(), bytes.size());
}

// Writes the 64-byte hash from the accumulated state. The header allows one call per hasher.
MinisignPrehash MinisignHasher::finish() {
    MinisignPrehash hash{};
    crypto_generichash_final(&m_state->hash, hash.data(), hash.size());
    return hash;
}

Result<void> verify_minisign_prehashed(const MinisignPrehash& prehash, const MinisignWholeMessage& whole_message,
                                       std::string_view signature_file, const MinisignPublicKey& key,
                                       std::string_view expected_version) {
    return verify_signature_file(
        signature_file, key, expected_version, [&](const std::string& algorithm, const unsigned char* sig) -> Result<bool> {
            // For "ED" the precomputed hash stands in for the message. Only "Ed" fetches the whole
            // message, and a failure to fetch it becomes the result.
            if (algorithm == "ED") return crypto_sign_verify_detached(sig, prehash.data(), prehash.size(), key.key.data()) == 0;
            auto message = TRY(whole_message());
            return crypto_sign_verify_detached(sig, message.data(), message.size(), key.key.data()) == 0;
        });
}

}  // namespace quillory
