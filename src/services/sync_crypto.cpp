#include "services/sync_crypto.h"

#include "base/text/base64.h"

#include <argon2.h>
#include <sodium.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <sys/random.h>
#include <vector>

namespace quillory {
namespace {

constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKib = 19456;
constexpr std::uint32_t kArgonLanes = 1;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes int lengths; a plaintext is processed in pieces that fit.
constexpr std::size_t kCipherPiece = std::size_t{1} << 30;

// The fixed cause of every cipher failure: a failed tag check says nothing more than that.
const std::string kCipherFailure = "Error";

bool cipher_run(EVP_CIPHER_CTX* context, bool encrypt, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min(kCipherPiece, length - done);
        int written = 0;
        const int ok = encrypt
                           ? EVP_EncryptUpdate(context, out + done, &written, in + done, static_cast<int>(piece))
                           : EVP_DecryptUpdate(context, out + done, &written, in + done, static_cast<int>(piece));
        // GCM is a stream mode: every byte in gives a byte out at once.
        if (ok != 1 || written != static_cast<int>(piece)) return false;
        done += piece;
    }
    return true;
}

// Wipes a buffer that held plaintext before its memory goes back to the allocator.
void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

}  // namespace

Error sync_error(SyncError kind, std::string_view cause) {
    std::string lead;
    switch (kind) {
        case SyncError::Kdf: lead = "kdf failed: "; break;
        case SyncError::Encrypt: lead = "encryption failed: "; break;
        case SyncError::Decrypt: lead = "decryption failed (likely wrong password): "; break;
        case SyncError::Malformed: lead = "malformed: "; break;
    }
    return Error{lead + std::string(cause)};
}

Error bad_salt_error(std::string_view decoder_text) {
    return Error{"bad salt: " + std::string(decoder_text)};
}

SyncKey::SyncKey(SyncKey&& other) noexcept : m_bytes(other.m_bytes) {
    OPENSSL_cleanse(other.m_bytes.data(), other.m_bytes.size());
}

SyncKey::~SyncKey() {
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

Result<SyncKey> derive_sync_key(std::string_view password, std::span<const std::uint8_t> salt) {
    // libargon2 wants mutable buffers; the copies are wiped below.
    std::vector<std::uint8_t> password_bytes(password.begin(), password.end());
    std::vector<std::uint8_t> salt_bytes(salt.begin(), salt.end());
    std::array<std::uint8_t, kSyncKeyBytes> out{};

    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = password_bytes.empty() ? nullptr : password_bytes.data();
    context.pwdlen = static_cast<std::uint32_t>(password_bytes.size());
    context.salt = salt_bytes.empty() ? nullptr : salt_bytes.data();
    context.saltlen = static_cast<std::uint32_t>(salt_bytes.size());
    context.t_cost = kArgonPasses;
    context.m_cost = kArgonMemoryKib;
    context.lanes = kArgonLanes;
    context.threads = kArgonLanes;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;

    int code = ARGON2_OK;
    if (password_bytes.size() > UINT32_MAX || salt_bytes.size() > UINT32_MAX) {
        code = password_bytes.size() > UINT32_MAX ? ARGON2_PWD_TOO_LONG : ARGON2_SALT_TOO_LONG;
    } else {
        code = argon2_ctx(&context, Argon2_id);
    }
    if (!password_bytes.empty()) OPENSSL_cleanse(password_bytes.data(), password_bytes.size());
    if (code != ARGON2_OK) {
        OPENSSL_cleanse(out.data(), out.size());
        // libargon2 capitalises its messages ("Salt is too short"); ours continue a sentence.
        std::string message = argon2_error_message(code);
        if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] - 'A' + 'a');
        return sync_error(SyncError::Kdf, message);
    }
    SyncKey key(out);
    OPENSSL_cleanse(out.data(), out.size());
    return key;
}

bool fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

Result<std::string> new_sync_salt() {
    std::array<std::uint8_t, kSyncSaltBytes> salt{};
    if (!fill_random(salt)) return Error{"the system's random source failed"};
    return encode_base64(salt);
}

Result<std::string> encrypt_sync_payload(SyncPayload payload, const SyncKey& key) {
    std::string blob;
    TRY(append_sync_blob(blob, std::move(payload), key));
    return blob;
}

Result<void> append_sync_blob(std::string& out, SyncPayload payload, const SyncKey& key, std::size_t spare_capacity) {
    // nonce ‖ plaintext, then encrypted in place and the tag appended: one buffer for the whole
    // blob, so a 14 MB plaintext never has a second copy next to it.
    std::string sealed(kSyncNonceBytes, '\0');
    append_sync_payload(sealed, payload, kSyncTagBytes);
    payload.avatar_bytes_b64.reset();  // the biggest part is now in `sealed`
    const std::size_t length = sealed.size() - kSyncNonceBytes;
    auto* nonce = reinterpret_cast<std::uint8_t*>(sealed.data());
    std::uint8_t* text = nonce + kSyncNonceBytes;

    if (!fill_random(std::span(nonce, kSyncNonceBytes))) {
        wipe(sealed);
        return sync_error(SyncError::Encrypt, kCipherFailure);
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    std::uint8_t final_block[EVP_MAX_BLOCK_LENGTH];  // GCM writes nothing here
    std::uint8_t tag[kSyncTagBytes];
    int final_length = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSyncNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce) != 1 ||
        !cipher_run(context.get(), true, text, length, text) ||
        EVP_EncryptFinal_ex(context.get(), final_block, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kSyncTagBytes), tag) != 1) {
        // The buffer may still hold plaintext.
        wipe(sealed);
        return sync_error(SyncError::Encrypt, kCipherFailure);
    }
    context.reset();
    sealed.append(reinterpret_cast<const char*>(tag), kSyncTagBytes);
    out.reserve(out.size() + sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL) + spare_capacity);
    append_base64(out, std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
    return {};
}

Result<SyncPayload> decrypt_sync_payload(std::string blob, const SyncKey& key) {
    auto decoded = decode_base64(blob);
    if (!decoded) return sync_error(SyncError::Malformed, decoded.error());
    std::string().swap(blob);  // frees the text now, not at the end of the call
    std::vector<std::uint8_t> sealed = std::move(*decoded);
    if (sealed.size() <= kSyncNonceBytes) return sync_error(SyncError::Malformed, "too short");
    if (sealed.size() < kSyncNonceBytes + kSyncTagBytes) return sync_error(SyncError::Decrypt, kCipherFailure);

    const std::size_t length = sealed.size() - kSyncNonceBytes - kSyncTagBytes;
    const std::uint8_t* nonce = sealed.data();
    // Decrypted in place: the plaintext takes the ciphertext's bytes.
    std::uint8_t* text = sealed.data() + kSyncNonceBytes;
    std::uint8_t* tag = text + length;

    CipherContext context(EVP_CIPHER_CTX_new());
    std::uint8_t final_block[EVP_MAX_BLOCK_LENGTH];  // GCM writes nothing here
    int final_length = 0;
    // EVP_DecryptFinal_ex compares the tag with CRYPTO_memcmp, in time independent of where the
    // first difference lies.
    const bool verified =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSyncNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1 &&
        cipher_run(context.get(), false, text, length, text) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSyncTagBytes), tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), final_block, &final_length) == 1;
    context.reset();
    if (!verified) {
        // Unauthenticated bytes are never read, only wiped.
        OPENSSL_cleanse(sealed.data(), sealed.size());
        return sync_error(SyncError::Decrypt, kCipherFailure);
    }
    auto payload = read_sync_payload(std::string_view(reinterpret_cast<const char*>(text), length));
    OPENSSL_cleanse(sealed.data(), sealed.size());
    if (!payload) return sync_error(SyncError::Malformed, payload.error());
    return payload;
}

}  // namespace quillory
