/*
 * Builds a Linux updater that reads a release description from the first configured endpoint and,
 * when asked, downloads the package, checks its minisign signature against the configured public
 * key and installs it over the executable. create_linux_updater builds an updater only when a
 * public key file parses, the first endpoint is non-empty and the executable can be replaced, so
 * the updater's methods can rely on all three. Answers outside 2xx become sentences a user can
 * pass on. download_and_install() takes the package URL, base64 signature and version from the
 * release it is given.
 */
#include "platform/linux/updater_linux.h"

#include "platform/linux/executable_install.h"
#include "platform/linux/http_reason_phrase.h"
#include "platform/linux/minisign_verify.h"
#include "platform/linux/release_description.h"
#include "platform/linux/update_http_client.h"

namespace quillory {
namespace {

// "404 Not Found": the status as the server gave it, in words a user can repeat to whoever runs it.
std::string status_words(long status) {
    std::string words = std::to_string(status);
    words += ' ';
    words += http_reason_phrase(status);
    return words;
}

std::string check_status_text(long status) {
    // 404 and 410 both read as "nothing published"; any other status, such as 503, is reported as
    // it stands.
    if (status == 404 || status == 410) return "no release was found on the update server (" + status_words(status) + ")";
    return "the update server answered " + status_words(status);
}

class LinuxUpdater final : public Updater {
public:
    LinuxUpdater(LinuxUpdaterOptions options, MinisignPublicKey key)
        : m_options(std::move(options)), m_key(key) {}

    Result<std::optional<UpdateRelease>> check() override {
        UpdateFetchOptions fetch{.connect_timeout_s = 30, .stalled_timeout_s = 30, .total_timeout_s = 60,
                                 .max_bytes = m_options.max_description_bytes, .user_agent = m_options.user_agent};
        // Only the first endpoint is ever asked; create_linux_updater has already refused an empty
        // list or an empty first entry.
        auto answer = update_fetch(m_options.endpoints.front(), fetch);
        if (!answer) return Error{answer.error()};
        // Any status from 200 to 299 counts as an answer; a 404, for example, becomes "no release
        // was found on the update server (404 …)".
        if (answer->status < 200 || answer->status > 299) return Error{check_status_text(answer->status)};
        return read_release_description(answer->body, m_options.running_version);
    }

    Result<void> download_and_install(const UpdateRelease& release, const UpdatePieceCallback& on_piece,
                                      const UpdateCompleteCallback& on_complete) override {
        // Only the size cap and user agent are set here, so the timeouts keep UpdateFetchOptions'
        // own defaults.
        UpdateFetchOptions fetch{.max_bytes = m_options.max_package_bytes, .user_agent = m_options.user_agent};
        auto answer = update_fetch(release.package_url, fetch,
                                   [&](std::string_view piece, std::optional<uint64_t> content_length) {
                                       // Each call reports the size of this piece alone, not a
                                       // running total, with the announced length when the server
                                       // gave one.
                                       if (on_piece) on_piece(piece.size(), content_length);
                                   });
        if (!answer) return Error{answer.error()};
        if (answer->status < 200 || answer->status > 299) return Error{download_status_text(answer->status)};
        // Fires once the whole body has arrived with a 2xx status, before the signature is
        // checked, so a failure can still follow it.
        if (on_complete) on_complete();

        auto signature = decode_base64_strict(release.signature);
        if (!signature) return Error{"the update signature is not valid base64"};
        // The span views the body without copying; `answer` lives until the function returns, past
        // every use of `package`.
        const auto* bytes = reinterpret_cast<const uint8_t*>(answer->body.data());
        const std::span<const uint8_t> package(bytes, answer->body.size());
        // The installer is reached only after the signature verifies; a verification failure is
        // returned unchanged.
        if (auto verified = verify_minisign(package, *signature, m_key, release.version); !verified)
            return verified;
        if (auto installed = install_executable(m_options.executable, package); !installed)
            return Error{"could not install the update: " + installed.error()};
        return {};
    }

private:
    LinuxUpdaterOptions m_options;
    MinisignPublicKey m_key;
};

}  // namespace

std::string download_status_text(long status) {
    if (status == 404 || status == 410)
        return "the update package is not on the update server (" + status_words(status) + ")";
    return "the update server answered " + status_words(status) + " for the update package";
}

Result<std::unique_ptr<Updater>> create_linux_updater(LinuxUpdaterOptions options) {
    // Checked first, so a build without a key reports "not configured" rather than a key-file
    // error.
    if (options.pubkey.empty()) return Error{"updates are not configured in this build"};
    auto key = parse_minisign_public_key_file(options.pubkey);
    if (!key) return Error{key.error()};
    if (options.endpoints.empty() || options.endpoints.front().empty())
        return Error{"updates are not configured in this build: no update endpoint"};
    // Refusing here lets the user learn before any download that the executable cannot be
    // replaced.
    if (auto writable = check_executable_replaceable(options.executable); !writable) return Error{writable.error()};
    return std::unique_ptr<Updater>(std::make_unique<LinuxUpdater>(std::move(options), *key));
}

}  // namespace quillory
