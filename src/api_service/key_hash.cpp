/*
 * Derives the 32-byte BLAKE2b hashes that stand for sync keys. hash_sync_key() hashes the key
 * without a secret, keyed_key_hash() hashes that result again keyed by the server secret, and
 * stored_key_hash() chains the two. secret_check() hashes a fixed label under the same secret.
 */
#include "api_service/key_hash.h"

#include <sodium.h>

namespace quillory::api {

namespace {

// Separates these hashes from any other use of BLAKE2b over the same text.
constexpr std::string_view k_domain = "quillory-api sync key\n";
constexpr std::string_view k_check = "quillory-api secret check\n";

// BLAKE2b with `secret` as its key and a 32-byte output; the helper behind both keyed hashes.
KeyHash keyed(const KeySecret& secret, const uint8_t* data, size_t size) {
    KeyHash out{};
    crypto_generichash(out.data(), out.size(), data, size, secret.data(), secret.size());
    return out;
}

}  // namespace

KeyHash hash_sync_key(std::string_view key) {
    KeyHash out{};
    crypto_generichash_state state;
    // No key here, so the result depends on the key text alone and can be computed before any
    // secret exists.
    crypto_generichash_init(&state, nullptr, 0, out.size());
    // Feeding the prefix first gives the same hash as hashing the prefix and key joined together.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(k_domain.data()), k_domain.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

KeyHash keyed_key_hash(const KeySecret& secret, const KeyHash& plain) {
    return keyed(secret, plain.data(), plain.size());
}

KeyHash stored_key_hash(const KeySecret& secret, std::string_view key) {
    return keyed_key_hash(secret, hash_sync_key(key));
}

KeyHash secret_check(const KeySecret& secret) {
    // The label is 26 bytes and keyed_key_hash() always hashes 32, so this value never equals a
    // stored key hash made with the same secret.
    return keyed(secret, reinterpret_cast<const uint8_t*>(k_check.data()), k_check.size());
}

}  // namespace quillory::api
