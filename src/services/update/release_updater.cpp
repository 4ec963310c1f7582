#include "services/update/release_updater.h"

#include "services/update/http_reason_phrase.h"
#include "services/update/minisign_verify.h"
#include "services/update/release_description.h"
#include "services/update/update_http_client.h"

#include <span>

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
    if (status == 404 || status == 410) return "no release was found on the update server (" + status_words(status) + ")";
    return "the update server answered " + status_words(status);
}

class ReleaseUpdater final : public Updater {
public:
    ReleaseUpdater(ReleaseUpdaterOptions options, MinisignPublicKey key, HttpAgent& agent,
                   std::unique_ptr<ProgramInstaller> installer)
        : m_options(std::move(options)), m_key(key), m_agent(agent), m_installer(std::move(installer)) {}

    Result<std::optional<UpdateRelease>> check() override {
        UpdateFetchOptions fetch{.total_timeout = std::chrono::seconds{60},
                                 .max_bytes = m_options.max_description_bytes};
        auto answer = TRY(update_fetch(m_agent, m_options.endpoints.front(), fetch));
        if (answer.status < 200 || answer.status > 299) return Error{check_status_text(answer.status)};
        return read_release_description(answer.body, m_options.running_version);
    }

    Result<void> download_and_install(const UpdateRelease& release, const UpdatePieceCallback& on_piece,
                                      const UpdateCompleteCallback& on_complete) override {
        // The package goes straight to the platform's staging file and is hashed on the way, so
        // even a large one never sits in memory; only a verified file is installed.
        auto staged = TRY(m_installer->stage());
        MinisignHasher hasher;
        UpdateFetchOptions fetch{.stalled_timeout = std::chrono::seconds{m_options.stall_limit_s},
                                 .max_bytes = m_options.max_package_bytes, .keep_body = false};
        auto answer = update_fetch(m_agent, release.package_url, fetch,
                                   [&](std::string_view piece, std::optional<uint64_t> content_length) -> Result<void> {
                                       const std::span<const uint8_t> bytes(
                                           reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
                                       if (auto written = staged->write(bytes); !written) return written;
                                       hasher.update(bytes);
                                       if (on_piece) on_piece(piece.size(), content_length);
                                       return {};
                                   });
        if (!answer) return Error{answer.error()};
        if (answer->status < 200 || answer->status > 299) return Error{download_status_text(answer->status)};
        if (on_complete) on_complete();

        auto signature = decode_base64_strict(release.signature);
        if (!signature) return Error{"the update signature is not valid base64"};
        const auto whole_message = [&]() -> Result<std::span<const uint8_t>> { return staged->written(); };
        if (auto verified = verify_minisign_prehashed(hasher.finish(), whole_message, *signature, m_key, release.version);
            !verified)
            return verified;
        if (auto installed = staged->install(); !installed)
            return Error{"could not install the update: " + installed.error()};
        return {};
    }

private:
    ReleaseUpdaterOptions m_options;
    MinisignPublicKey m_key;
    HttpAgent& m_agent;
    std::unique_ptr<ProgramInstaller> m_installer;
};

}  // namespace

std::string download_status_text(long status) {
    if (status == 404 || status == 410)
        return "the update package is not on the update server (" + status_words(status) + ")";
    return "the update server answered " + status_words(status) + " for the update package";
}

Result<std::unique_ptr<Updater>> create_release_updater(ReleaseUpdaterOptions options, HttpAgent& agent,
                                                        std::unique_ptr<ProgramInstaller> installer) {
    if (options.pubkey.empty()) return Error{"updates are not configured in this build"};
    auto key = TRY(parse_minisign_public_key_file(options.pubkey));
    if (options.endpoints.empty() || options.endpoints.front().empty())
        return Error{"updates are not configured in this build: no update endpoint"};
    TRY(installer->check_replaceable());
    return std::unique_ptr<Updater>(
        std::make_unique<ReleaseUpdater>(std::move(options), key, agent, std::move(installer)));
}

}  // namespace quillory
