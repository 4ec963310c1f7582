/*
 * Keeps an OpenSSL SHA-1 digest context behind State: the constructor creates and initialises it,
 * update feeds each piece, and finish writes out the digest.
 */
#include "models/sha1_hasher.h"

#include <openssl/evp.h>

namespace quillory {

struct Sha1Hasher::State {
    EVP_MD_CTX* context = nullptr;
    // Once set by a failed init or update, later updates are skipped and finish returns an error
    // instead of a digest of part of the stream.
    bool failed = false;
};

Sha1Hasher::Sha1Hasher() : m_state(std::make_unique<State>()) {
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha1(), nullptr) != 1) m_state->failed = true;
}

Sha1Hasher::~Sha1Hasher() { EVP_MD_CTX_free(m_state->context); }

void Sha1Hasher::update(std::span<const std::byte> bytes) {
    if (m_state->failed || bytes.empty()) return;
    if (EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1) m_state->failed = true;
}

Result<std::string> Sha1Hasher::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_state->failed || EVP_DigestFinal_ex(m_state->context, digest, &length) != 1) {
        return Error{"the checksum could not be computed"};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xbd becomes "bd", so a 20-byte digest gives 40 digits.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace quillory
