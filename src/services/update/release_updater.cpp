#include "services/update/release_updater.h"

#include "services/update/http_reason_phrase.h"
#include "services/update/minisign_verify.h"
#include "services/update/release_description.h"
#include "services/update/update_http_client.h"

#include <cstdio>
#include <optional>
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
        // even a large one never sits in memory; only a verified file is installed. The file is
        // the package's own: what an interrupted download left there is continued.
        auto staged = TRY(m_installer->stage(package_id(release)));
        if (staged->resume_offset() >= m_options.max_package_bytes) TRY(staged->start_over());
        std::optional<MinisignHasher> hasher;
        hasher.emplace();
        auto fetched = fetch_package(release, *staged, *hasher, on_piece);
        if (!fetched && fetched.error_kind() == ErrorKind::DownloadCannotResume) {
            // The server would not send the rest we asked for: the whole package, afresh.
            TRY(staged->start_over());
            hasher.emplace();
            fetched = fetch_package(release, *staged, *hasher, on_piece);
        }
        if (!fetched) return fetched;
        if (on_complete) on_complete();

        auto signature = decode_base64_strict(release.signature);
        if (!signature) return Error{"the update signature is not valid base64"};
        const auto whole_message = [&]() -> Result<std::span<const uint8_t>> { return staged->written(); };
        if (auto verified = verify_minisign_prehashed(hasher->finish(), whole_message, *signature, m_key, release.version);
            !verified) {
            // Whatever these bytes are, they are not the package: the next try starts afresh.
            staged->discard();
            return verified;
        }
        if (auto installed = staged->install(); !installed)
            return Error{"could not install the update: " + installed.error()};
        return {};
    }

    void remove_leftovers(const std::optional<UpdateRelease>& keep) override {
        m_installer->remove_leftovers(keep ? std::optional<std::string>(package_id(*keep)) : std::nullopt);
    }

private:
    // A download that cannot be continued is asked for again, whole; this text is seen only if
    // that is not done.
    static constexpr std::string_view kCannotResume = "the update server would not send the rest of the package";

    // Fetches what the staging file lacks: the rest of the package when the file holds a start of
    // it and the server honours a Range request, else the whole package over an emptied file.
    Result<void> fetch_package(const UpdateRelease& release, StagedProgram& staged, MinisignHasher& hasher,
                               const UpdatePieceCallback& on_piece) {
        const uint64_t offset = staged.resume_offset();
        UpdateFetchOptions fetch{.stalled_timeout = std::chrono::seconds{m_options.stall_limit_s},
                                 .max_bytes = m_options.max_package_bytes, .keep_body = false};
        if (offset > 0) fetch.range_from = offset;
        uint64_t carried = 0;  // bytes of the file reported with the first piece
        std::optional<uint64_t> total;
        const auto hash_file = [&]() -> Result<void> {
            auto earlier = TRY(staged.written());
            hasher.update(earlier);
            return {};
        };
        const auto on_head = [&](const UpdateFetchAnswer& head) -> Result<void> {
            total = head.content_length;
            if (offset == 0) {
                if (head.status == 206) return Error{"the update server sent part of the package when all of it was asked for"};
                return {};
            }
            if (head.status != 206) {
                // The whole package instead of the rest: it replaces what the file held.
                TRY(staged.start_over());
                return {};
            }
            const auto range = head.content_range ? parse_content_range(*head.content_range) : std::nullopt;
            if (!range || range->start != offset)
                return Error{std::string(kCannotResume), ErrorKind::DownloadCannotResume};
            if (range->length > m_options.max_package_bytes)
                return Error{"the answer is larger than " + std::to_string(m_options.max_package_bytes) + " bytes"};
            total = range->length;
            carried = offset;
            return hash_file();
        };
        auto answer = update_fetch(m_agent, release.package_url, fetch,
                                   [&](std::string_view piece, std::optional<uint64_t>) -> Result<void> {
                                       const std::span<const uint8_t> bytes(
                                           reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
                                       if (auto written = staged.write(bytes); !written) return written;
                                       hasher.update(bytes);
                                       if (on_piece) on_piece(carried + piece.size(), total);
                                       carried = 0;
                                       return {};
                                   },
                                   on_head);
        if (!answer) return std::move(answer).release_error();
        if (answer->status == 416 && offset > 0) {
            // Nothing after the bytes we hold: they are the whole package when the server's length
            // says so (the download ended before it was checked), else they are not this package.
            const std::string unsatisfied = answer->content_range.value_or("");
            if (unsatisfied == "bytes */" + std::to_string(offset)) return hash_file();
            return Error{std::string(kCannotResume), ErrorKind::DownloadCannotResume};
        }
        if (answer->status < 200 || answer->status > 299) return Error{download_status_text(answer->status)};
        return {};
    }

    // The staging file's name for a package: the same for the same signed package, so that an
    // interrupted download is continued by the next one. Only a name: whatever the file holds is
    // checked against the signature as a whole before it is installed.
    static std::string package_id(const UpdateRelease& release) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : release.signature) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return text;
    }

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
