/*
 * Produces the machine's UUID for the configuration. read_machine_id takes the first usable id
 * file, and derived_machine_guid keys an HMAC-SHA256 with that id over the app id. If no id file
 * is usable, ensure_machine_id uses a random v4 UUID instead, then saves the configuration.
 * format_uuid gives both kinds of id the same text form.
 */
#include "app/machine_identity.h"

#include "config/config_file.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/random.h>
#include <cerrno>

namespace quillory {

namespace {

std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        std::string id = text.str();
        const auto first = id.find_first_not_of(" \t\r\n");
        // A file that is empty or holds only white space is skipped, and the next file is tried.
        if (first == std::string::npos) continue;
        const auto last = id.find_last_not_of(" \t\r\n");
        // Example: "abc\n" yields "abc"; only leading and trailing spaces, tabs, CRs and LFs are
        // trimmed.
        return id.substr(first, last - first + 1);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> default_machine_id_files() {
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::string format_uuid(const std::array<uint8_t, 16>& b) {
    // The buffer holds 36 characters plus the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::optional<std::string> derived_machine_guid(std::string_view app_id, const std::vector<std::filesystem::path>& files) {
    auto machine_id = read_machine_id(files);
    if (!machine_id) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    // The machine id is the key and the app id is the message, so two app ids on one machine give
    // unrelated outputs.
    if (HMAC(EVP_sha256(), machine_id->data(), static_cast<int>(machine_id->size()),
             reinterpret_cast<const unsigned char*>(app_id.data()), app_id.size(), digest, &digest_len) == nullptr ||
        digest_len < 16) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> bytes{};
    std::copy(digest, digest + 16, bytes.begin());
    // The low nibble is kept and the high nibble set to 8: 0x3c becomes 0x8c.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x80);  // version 8
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 9562 variant
    return format_uuid(bytes);
}

std::string random_uuid_v4() {
    std::array<uint8_t, 16> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may return fewer bytes than asked for, so the loop keeps reading into the rest
        // of the buffer; an interrupt is retried, and any other error throws.
        ssize_t r = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<size_t>(r);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 9562 variant
    return format_uuid(bytes);
}

bool ensure_machine_id(Config& config, const std::filesystem::path& config_path, std::string_view app_id,
                       const std::vector<std::filesystem::path>& machine_id_files) {
    if (config.machine_id) return false;
    auto derived = derived_machine_guid(app_id, machine_id_files);
    config.machine_id = derived ? *derived : random_uuid_v4();
    (void)save_config(config, config_path);
    return true;
}

}  // namespace quillory
