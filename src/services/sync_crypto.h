#pragma once
// The end-to-end encryption of settings sync: the key derived from the sync password and the
// sync salt, and the blob that carries a SyncPayload to and from the API service.
//
// Key: Argon2id (RFC 9106), version 0x13, 19,456 KiB, 2 passes, 1 lane, 32 bytes; no secret, no
// associated data. Derived afresh for every push and pull and wiped when dropped.
// Blob: base64 (base/text/base64.h) of nonce (12 random bytes) ‖ AES-256-GCM ciphertext of
// the plaintext JSON ‖ 16-byte tag; no associated data. The decoded blob is 28 bytes longer than
// the plaintext.
//
// The service never sees the password or the key. A wrong password, a blob made under another
// salt and a blob changed in transit all fail the tag check with the same text.
//
// Pure functions of their inputs (plus the system's random source for the nonce); no locks, no
// logging; any thread. Each derivation allocates 19 MiB for its run.

#include "base/result.h"
#include "services/sync_payload.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillory {

// The four kinds of failure; each reaches the caller as its lead text followed by the cause:
//   Kdf       "kdf failed: "
//   Encrypt   "encryption failed: "
//   Decrypt   "decryption failed (likely wrong password): "
//   Malformed "malformed: "
enum class SyncError { Kdf, Encrypt, Decrypt, Malformed };

Error sync_error(SyncError kind, std::string_view cause);

// "bad salt: " + the base64 decoder's text, for a salt text that does not decode.
Error bad_salt_error(std::string_view decoder_text);

inline constexpr std::size_t kSyncKeyBytes = 32;
inline constexpr std::size_t kSyncNonceBytes = 12;
inline constexpr std::size_t kSyncTagBytes = 16;
inline constexpr std::size_t kSyncSaltBytes = 16;

// A derived key. Wiped when destroyed or moved from; never copied.
class SyncKey {
public:
    explicit SyncKey(const std::array<std::uint8_t, kSyncKeyBytes>& bytes) : m_bytes(bytes) {}
    SyncKey(SyncKey&& other) noexcept;
    SyncKey& operator=(SyncKey&&) = delete;
    SyncKey(const SyncKey&) = delete;
    SyncKey& operator=(const SyncKey&) = delete;
    ~SyncKey();

    std::span<const std::uint8_t, kSyncKeyBytes> bytes() const { return m_bytes; }

private:
    std::array<std::uint8_t, kSyncKeyBytes> m_bytes;
};

// Argon2id of the password's UTF-8 bytes exactly as typed (no trimming or normalisation; empty is
// allowed) with the salt bytes. Error: "kdf failed: " + the derivation's text, e.g. "salt is too
// short" for fewer than 8 salt bytes.
Result<SyncKey> derive_sync_key(std::string_view password, std::span<const std::uint8_t> salt);

// The blob text of the payload under the key, with a fresh nonce from the system's random source.
// The payload is taken whole (move it in: its avatar is dropped as soon as it has been written
// into the plaintext). Error: "encryption failed: Error" when the cipher or the random source
// fails.
Result<std::string> encrypt_sync_payload(SyncPayload payload, const SyncKey& key);
// The same blob text appended to `out` (a request body being written around it), with room for
// `spare_capacity` more bytes after it, so the blob is never copied from one text to another.
Result<void> append_sync_blob(std::string& out, SyncPayload payload, const SyncKey& key,
                              std::size_t spare_capacity = 0);

// The payload of a blob text as received (taken whole and dropped as soon as it is decoded: a
// blob carrying an avatar is up to 19 MB). In this order: a text that is not canonical base64 is
// "malformed: " + the decoder's text; 12 decoded bytes or fewer "malformed: too short"; 13 to 27
// bytes, or a tag that does not verify, "decryption failed (likely wrong password): Error"; a
// plaintext that is no SyncPayload "malformed: " + the JSON reader's text. Nothing of the
// plaintext is looked at before the tag has verified.
Result<SyncPayload> decrypt_sync_payload(std::string blob, const SyncKey& key);

// Fills `out` from the system's cryptographically secure random source (getrandom). False when
// the source fails.
bool fill_random(std::span<std::uint8_t> out);

// 16 fresh random bytes in base64 (24 characters), or nothing when the random source fails.
Result<std::string> new_sync_salt();

}  // namespace quillory
