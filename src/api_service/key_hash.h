#pragma once
// The form in which the service keeps a sync key. hash_sync_key() is BLAKE2b-256 of the key's
// bytes (libsodium's crypto_generichash); what the database holds is that hash hashed again with
// BLAKE2b keyed by the server's secret (stored_key_hash()), so that a copy of the database alone
// allows no guessing of weak keys offline. Hashing the plain hash rather than the key lets rows
// stored before there was a secret move to the keyed form without their keys.
// Pure; any thread (sodium_init() must have run).

#include <array>
#include <cstdint>
#include <string_view>

namespace quillory::api {

using KeyHash = std::array<uint8_t, 32>;
using KeySecret = std::array<uint8_t, 32>;

KeyHash hash_sync_key(std::string_view key);
KeyHash keyed_key_hash(const KeySecret& secret, const KeyHash& plain);
KeyHash stored_key_hash(const KeySecret& secret, std::string_view key);
// A value the database keeps to recognise the secret it was written with.
KeyHash secret_check(const KeySecret& secret);

}  // namespace quillory::api
