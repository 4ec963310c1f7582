// Interoperability of the sync blob with an independent implementation (Python: argon2-cffi and
// cryptography's AESGCM, from Debian): the key, a blob made here opened there to the exact
// plaintext, and a blob made there opened here.

#include "base/text/base64.h"
#include "services/sync_crypto.h"
#include "unit/services/sync_interop_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quillory {
namespace {

// Each test needs the system Python with both modules; the Python script and the C++ code share a
// password file and a fixed salt.
class SyncInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test before its body runs when the modules are missing.
        ASSERT_TRUE(python_available()) << QUILLORY_SYSTEM_PYTHON << " lacks python3-argon2 or python3-cryptography";
        m_folder = make_test_folder("quillory-sync-interop");
        m_password_file = m_folder / "password";
        // The password reaches the script as a file path, so its bytes get to Python without
        // passing through the shell command line.
        std::ofstream(m_password_file, std::ios::binary) << kPassword;
    }
    void TearDown() override {
        // Skipped when SetUp stopped before the folder was made.
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    // A password that would break any shell quoting or text normalisation on the way.
    static constexpr const char* kPassword = "  pä&ss %20wörd\"'$\\ ";
    const std::string m_salt_b64 = "c3luYy1zYWx0LTE2Ynl0ZQ==";

    std::filesystem::path m_folder;
    std::filesystem::path m_password_file;
};

TEST_F(SyncInterop, DerivesTheSameKey) {
    auto key = derive_sync_key(kPassword, *decode_base64(m_salt_b64));
    ASSERT_TRUE(key);
    auto python = run_interop({"key", m_password_file.string(), m_salt_b64});
    ASSERT_TRUE(python) << python.error();
    static const char* digits = "0123456789abcdef";
    std::string ours;
    // Lowercase hex of each key byte, high nibble first: a byte 0xA7 gives "a7".
    for (auto b : key->bytes()) ours += std::string{digits[b >> 4], digits[b & 15]};
    // The script prints the key as hex followed by one newline.
    EXPECT_EQ(*python, ours + "\n");
}

TEST_F(SyncInterop, ABlobMadeHereOpensThereToTheExactPlaintext) {
    SyncPayload payload;
    payload.macros = {{"new line", "\n", MacroKind::Exact}};
    payload.dictionary = {"Quillory", "日本語"};
    payload.overlay.avatar_path = "avatar.webp";
    payload.overlay.positions["DP-2"] = {1920, 40};
    payload.avatar_bytes_b64 = "UklGRgAAAABXRUJQ";
    auto key = derive_sync_key(kPassword, *decode_base64(m_salt_b64));
    ASSERT_TRUE(key);
    auto blob = encrypt_sync_payload(payload, *key);
    ASSERT_TRUE(blob);
    std::ofstream(m_folder / "blob", std::ios::binary) << *blob;

    auto opened = run_interop({"open", m_password_file.string(), m_salt_b64, (m_folder / "blob").string(),
                               (m_folder / "plain").string()});
    ASSERT_TRUE(opened) << opened.error();
    std::ifstream in(m_folder / "plain", std::ios::binary);
    const std::string plaintext((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Python's plaintext must equal, byte for byte, what write_sync_payload produces for this
    // payload.
    EXPECT_EQ(plaintext, write_sync_payload(payload));
}

TEST_F(SyncInterop, ABlobMadeThereOpensHere) {
    // Another program's plaintext: keys in its own order, spaces, a record this one does not know.
    const std::string plaintext =
        "{\"dictionary\": [\"Zürich\"], \"post_processing\": {\"punctuation_words\": true},\n"
        " \"overlay\": {\"glow_enabled\": false, \"avatar_path\": null}, \"macros\": [],"
        " \"sounds\": {\"enabled\": true}}";
    std::ofstream(m_folder / "plain", std::ios::binary) << plaintext;
    auto blob = run_interop({"seal", m_password_file.string(), m_salt_b64, (m_folder / "plain").string()});
    ASSERT_TRUE(blob) << blob.error();

    auto key = derive_sync_key(kPassword, *decode_base64(m_salt_b64));
    ASSERT_TRUE(key);
    // The foreign key order, extra spaces, unknown "sounds" record and null avatar path still
    // decode.
    auto payload = decrypt_sync_payload(*blob, *key);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->dictionary, std::vector<std::string>{"Zürich"});
    EXPECT_TRUE(payload->post_processing.punctuation_words);
    EXPECT_FALSE(payload->overlay.glow_enabled);
    EXPECT_FALSE(payload->avatar_bytes_b64.has_value());

    auto other_key = derive_sync_key("pässwörd", *decode_base64(m_salt_b64));
    // Opening with the key of another password fails with the wrong-password message.
    EXPECT_EQ(decrypt_sync_payload(*blob, *other_key).error(), "decryption failed (likely wrong password): Error");
}

}  // namespace
}  // namespace quillory
