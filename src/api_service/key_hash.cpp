#include "api_service/key_hash.h"

#include <sodium.h>

namespace quillory::api {

namespace {

// Separates these hashes from any other use of BLAKE2b over the same text.
constexpr std::string_view k_domain = "quillory-api sync key\n";

}  // namespace

KeyHash hash_sync_key(std::string_view key) {
    KeyHash out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(k_domain.data()), k_domain.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

}  // namespace quillory::api
