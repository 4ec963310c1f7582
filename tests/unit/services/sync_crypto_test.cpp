// The encryption of settings sync: the key derivation against a pinned Argon2id vector, blobs of
// every telling length, wrong keys and damaged blobs, malformed base64 and malformed plaintexts,
// and fresh nonces.

#include "base/text/base64.h"
#include "services/sync_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <memory>

namespace quillory {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Lowercase, two digits per byte, high nibble first: 0x3c gives "3c". The pinned keys are written
// in this form.
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The default salt for key_for: 16 ASCII bytes.
const std::vector<std::uint8_t> kSalt = bytes_of("0123456789abcdef");

// One derivation per key: each costs 19 MiB and two passes.
const SyncKey& key_for(const std::string& password, const std::vector<std::uint8_t>& salt = kSalt) {
    // Cache keyed by password and salt, kept for the life of the test binary, so each pair is
    // derived once. The unique_ptr keeps each key at a fixed address, so returned references stay
    // valid as entries are added.
    static std::map<std::pair<std::string, std::vector<std::uint8_t>>, std::unique_ptr<SyncKey>> keys;
    auto& slot = keys[{password, salt}];
    if (!slot) {
        auto key = derive_sync_key(password, salt);
        EXPECT_TRUE(key) << key.error();
        slot = std::make_unique<SyncKey>(std::move(*key));
    }
    return *slot;
}

// Seals any plaintext the way a blob is built (nonce ‖ ciphertext ‖ tag, base64), so the reader's
// refusals can be reached behind a tag that verifies.
std::string seal(std::string_view plaintext, const SyncKey& key) {
    // Layout is a 12-byte nonce, the ciphertext (as long as the plaintext) and a 16-byte tag; an
    // empty plaintext gives 28 bytes. The nonce is the first 12 bytes, all 0x5a, because
    // out.data() is passed as the IV and GCM's default IV length is 12.
    std::vector<std::uint8_t> out(12 + plaintext.size() + 16, 0x5a);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    std::uint8_t scratch[16];
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), out.data()), 1);
    // An empty plaintext skips the update step, and only the tag is produced.
    if (!plaintext.empty()) {
        EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data() + 12, &n,
                                    reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                    static_cast<int>(plaintext.size())),
                  1);
    }
    // GCM emits no bytes at finalisation; scratch only gives the call a place to write.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), scratch, &n), 1);
    // The tag goes right after the ciphertext, where the reader expects it.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plaintext.size()), 1);
    return encode_base64(out);
}

SyncPayload sample_payload() {
    // Covers each part of a payload: a macro, a non-ASCII dictionary word, a negative monitor
    // position and avatar bytes.
    SyncPayload payload;
    payload.macros = {{"brb", "be right back", MacroKind::Exact}};
    payload.dictionary = {"Quillory", "Zürich"};
    payload.overlay.avatar_path = "avatar.gif";
    payload.overlay.positions["HDMI-1"] = {-1920, 0};
    payload.avatar_bytes_b64 = "R0lGODlhAQABAAAAACw=";
    return payload;
}

// The single error expected for every authentication failure, whether the key is wrong or the blob
// is damaged.
const std::string kDecryptError = "decryption failed (likely wrong password): Error";

TEST(SyncKeyDerivation, MatchesThePinnedArgon2idVector) {
    // Argon2id v0x13, m=19456 KiB, t=2, p=1, 32 bytes; the values come from the argon2 reference
    // implementation (Python argon2-cffi), independent of this program.
    struct Case {
        std::string password;
        std::vector<std::uint8_t> salt;
        std::string key_hex;
    };
    // The cases check that an empty password is accepted, that a trailing space changes the key,
    // and that a non-ASCII password works with a binary salt.
    const std::vector<Case> cases = {
        {"password", bytes_of("somesalt"), "3cb411816cf5aa3b1dd4ae706d84c9a0df9a41f6448066b53ce29e7c63162ff4"},
        {"", bytes_of("somesalt"), "01dfe67b50deedb2b199797c12bb2d5322137ce906719f8895ba163994b4a114"},
        // A trailing space is part of the password: nothing is trimmed.
        {"password ", bytes_of("somesalt"), "f9cf31a292a1a798b8c49cd66f85d90b39e4b0442a8bddc39dadab299ec24b21"},
        {"pässwörd", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "782adf7c1db7ddd822b971358aeb5a8993f7e5c7c3efcc23fb15a87e66eec7fb"},
    };
    for (const auto& c : cases) {
        auto key = derive_sync_key(c.password, c.salt);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(hex(key->bytes()), c.key_hex) << c.password;
    }
}

// The minimum salt length is 8 bytes: 7 bytes and an empty salt fail, and 8 bytes succeed.
TEST(SyncKeyDerivation, RefusesASaltShorterThanEightBytes) {
    auto key = derive_sync_key("password", bytes_of("1234567"));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "kdf failed: salt is too short");
    EXPECT_FALSE(derive_sync_key("password", {}));
    EXPECT_TRUE(derive_sync_key("password", bytes_of("12345678")));
}

TEST(SyncBlob, RoundTripsAndDrawsAFreshNonceEachTime) {
    const SyncKey& key = key_for("correct horse");
    const SyncPayload payload = sample_payload();
    auto first = encrypt_sync_payload(payload, key);
    auto second = encrypt_sync_payload(payload, key);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The blob is exactly the serialized payload plus 28 bytes (nonce and tag), so nothing is
    // compressed or padded, and the two blobs differ because each encryption draws a new nonce.
    EXPECT_EQ(decode_base64(*first)->size(), write_sync_payload(payload).size() + 28);
    for (const auto& blob : {*first, *second}) {
        auto opened = decrypt_sync_payload(blob, key);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, payload);
    }
}

TEST(SyncBlob, ShortBlobsFailByTheirDecodedLength) {
    const SyncKey& key = key_for("correct horse");
    struct Case {
        std::size_t length;
        std::string error;
    };
    // Only blobs of 12 bytes or fewer fail on length. From 13 bytes on, even when shorter than a
    // nonce plus a tag, they reach decryption and fail there.
    const std::vector<Case> cases = {
        {0, "malformed: too short"},   {1, "malformed: too short"}, {12, "malformed: too short"},
        {13, kDecryptError},           {27, kDecryptError},
        {28, kDecryptError},  // the length of an empty plaintext, but a tag that does not verify
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> blob(c.length, 0x41);
        auto opened = decrypt_sync_payload(encode_base64(blob), key);
        ASSERT_FALSE(opened) << c.length;
        EXPECT_EQ(opened.error(), c.error) << c.length;
    }
    // 28 bytes whose tag verifies hold an empty plaintext, which is no payload.
    auto empty = decrypt_sync_payload(seal("", key), key);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "malformed: EOF while parsing a value at line 1 column 0");
}

TEST(SyncBlob, WrongPasswordOtherSaltAndDamageAllFailTheSameWay) {
    const SyncKey& key = key_for("correct horse");
    auto blob = encrypt_sync_payload(sample_payload(), key);
    ASSERT_TRUE(blob);

    // A key with a trailing space in the password, and one with another salt, fail exactly like
    // damage does, so the error does not reveal which cause applies.
    EXPECT_EQ(decrypt_sync_payload(*blob, key_for("correct horse ")).error(), kDecryptError);
    EXPECT_EQ(decrypt_sync_payload(*blob, key_for("correct horse", bytes_of("fedcba9876543210"))).error(),
              kDecryptError);
    auto bytes = *decode_base64(*blob);
    // Flips one bit at each offset: byte 0 (nonce), byte 12 (first ciphertext byte), the middle,
    // and the last byte (tag).
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, bytes.size() / 2, bytes.size() - 1}) {
        auto damaged = bytes;
        damaged[at] ^= 0x01;  // nonce, first ciphertext byte, middle, last tag byte
        EXPECT_EQ(decrypt_sync_payload(encode_base64(damaged), key).error(), kDecryptError) << at;
    }
}

TEST(SyncBlob, MalformedBase64IsReportedWithTheDecodersText) {
    const SyncKey& key = key_for("correct horse");
    auto blob = *encrypt_sync_payload(sample_payload(), key);
    std::string unpadded = blob;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    // Dropping the padding yields an invalid length; with no padding to drop, removing one
    // character has the same effect.
    if (unpadded == blob) unpadded.pop_back();  // no padding to drop: cut a character instead
    // Variants: padding removed, padding added, a '!' replacing a character, a newline inserted,
    // and a '-' (from the URL-safe alphabet) replacing a character.
    const std::vector<std::string> malformed = {
        unpadded, blob + "====", blob.substr(0, 8) + "!" + blob.substr(9), blob.substr(0, 8) + "\n" + blob.substr(8),
        blob.substr(0, 8) + "-" + blob.substr(9)};
    for (const auto& text : malformed) {
        auto opened = decrypt_sync_payload(text, key);
        ASSERT_FALSE(opened);
        // The expected text is taken from decode_base64 itself, so the test pins the "malformed: "
        // prefix but not the decoder's wording.
        EXPECT_EQ(opened.error(), "malformed: " + decode_base64(text).error());
    }
}

TEST(SyncBlob, AuthenticPlaintextsAreReadStrictly) {
    const SyncKey& key = key_for("correct horse");
    // All four top-level fields the reader requires, each with a minimal value.
    const std::string records = R"("macros":[],"dictionary":["x"],"overlay":{},"post_processing":{})";

    auto duplicate = decrypt_sync_payload(seal("{" + records + R"(,"dictionary":[]})", key), key);
    ASSERT_FALSE(duplicate);
    // rfind(prefix, 0) == 0 is a starts-with check; the column number is left open.
    EXPECT_EQ(duplicate.error().rfind("malformed: duplicate field `dictionary` at line 1 column ", 0), 0u)
        << duplicate.error();

    auto missing = decrypt_sync_payload(seal(R"({"macros":[],"overlay":{},"post_processing":{}})", key), key);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("malformed: missing field `dictionary` at line 1 column ", 0), 0u);

    // Unknown fields are ignored, so a payload from a later version still opens, while duplicate
    // and missing fields are refused.
    auto extra = decrypt_sync_payload(seal("{" + records + R"(,"later_feature":{"a":1}})", key), key);
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(extra->dictionary, std::vector<std::string>{"x"});
}

TEST(SyncSalt, IsSixteenFreshBytesInBase64) {
    auto first = new_sync_salt();
    auto second = new_sync_salt();
    ASSERT_TRUE(first && second);
    // 16 bytes make five full 3-byte groups (20 characters) plus one byte, which takes 4
    // characters with "==", for 24 in all.
    EXPECT_EQ(first->size(), 24u);
    EXPECT_EQ(decode_base64(*first)->size(), 16u);
    EXPECT_NE(*first, *second);
    // The salt error prefixes "bad salt: " to the decoder's message.
    EXPECT_EQ(bad_salt_error("invalid length 3 (not a multiple of 4)").message,
              "bad salt: invalid length 3 (not a multiple of 4)");
}

}  // namespace
}  // namespace quillory
