#pragma once
// The form in which the service keeps a sync key: BLAKE2b-256 of the key's bytes (libsodium's
// crypto_generichash). The database never holds the key itself, so a copy of the database does
// not reveal anyone's key; a request finds its copies by hashing the key it brings.
// Pure; any thread (sodium_init() must have run).

#include <array>
#include <cstdint>
#include <string_view>

namespace quillory::api {

using KeyHash = std::array<uint8_t, 32>;

KeyHash hash_sync_key(std::string_view key);

}  // namespace quillory::api
