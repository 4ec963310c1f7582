#include "platform/linux/updater_linux.h"

#include "platform/linux/executable_install.h"
#include "platform/linux/http_reason_phrase.h"
#include "platform/linux/minisign_verify.h"
#include "platform/linux/release_description.h"
#include "platform/linux/update_http_client.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillory {
namespace {

// The staged package mapped read-only, for the legacy signature form that signs the bytes
// themselves; the page cache holds it, not the heap.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() {
        if (m_data) ::munmap(m_data, m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    Result<std::span<const uint8_t>> map(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error{"could not read the update back: " + std::string(std::strerror(errno))};
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return Error{"could not read the update back: " + std::string(std::strerror(errno))};
        }
        m_size = static_cast<std::size_t>(info.st_size);
        if (m_size == 0) {
            ::close(fd);
            return std::span<const uint8_t>();
        }
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data == MAP_FAILED) return Error{"could not read the update back: " + std::string(std::strerror(errno))};
        m_data = data;
        return std::span<const uint8_t>(static_cast<const uint8_t*>(m_data), m_size);
    }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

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

class LinuxUpdater final : public Updater {
public:
    LinuxUpdater(LinuxUpdaterOptions options, MinisignPublicKey key)
        : m_options(std::move(options)), m_key(key) {}

    Result<std::optional<UpdateRelease>> check() override {
        UpdateFetchOptions fetch{.connect_timeout_s = 30, .stalled_timeout_s = 30, .total_timeout_s = 60,
                                 .max_bytes = m_options.max_description_bytes, .user_agent = m_options.user_agent};
        auto answer = update_fetch(m_options.endpoints.front(), fetch);
        if (!answer) return Error{answer.error()};
        if (answer->status < 200 || answer->status > 299) return Error{check_status_text(answer->status)};
        return read_release_description(answer->body, m_options.running_version);
    }

    Result<void> download_and_install(const UpdateRelease& release, const UpdatePieceCallback& on_piece,
                                      const UpdateCompleteCallback& on_complete) override {
        // The package goes straight to the private file beside the program and is hashed on the
        // way, so even a large one never sits in memory; only a verified file is renamed over it.
        auto staged = StagedExecutable::create(m_options.executable);
        if (!staged) return Error{staged.error()};
        MinisignHasher hasher;
        UpdateFetchOptions fetch{.stalled_timeout_s = m_options.stall_limit_s, .max_bytes = m_options.max_package_bytes,
                                 .keep_body = false, .user_agent = m_options.user_agent};
        auto answer = update_fetch(release.package_url, fetch,
                                   [&](std::string_view piece, std::optional<uint64_t> content_length) -> Result<void> {
                                       const std::span<const uint8_t> bytes(
                                           reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
                                       if (auto written = (*staged)->write(bytes); !written) return written;
                                       hasher.update(bytes);
                                       if (on_piece) on_piece(piece.size(), content_length);
                                       return {};
                                   });
        if (!answer) return Error{answer.error()};
        if (answer->status < 200 || answer->status > 299) return Error{download_status_text(answer->status)};
        if (on_complete) on_complete();

        auto signature = decode_base64_strict(release.signature);
        if (!signature) return Error{"the update signature is not valid base64"};
        MappedFile whole;
        const auto whole_message = [&]() -> Result<std::span<const uint8_t>> { return whole.map((*staged)->path()); };
        if (auto verified = verify_minisign_prehashed(hasher.finish(), whole_message, *signature, m_key, release.version);
            !verified)
            return verified;
        if (auto installed = (*staged)->install(); !installed)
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
    if (options.pubkey.empty()) return Error{"updates are not configured in this build"};
    auto key = parse_minisign_public_key_file(options.pubkey);
    if (!key) return Error{key.error()};
    if (options.endpoints.empty() || options.endpoints.front().empty())
        return Error{"updates are not configured in this build: no update endpoint"};
    if (auto writable = check_executable_replaceable(options.executable); !writable) return Error{writable.error()};
    return std::unique_ptr<Updater>(std::make_unique<LinuxUpdater>(std::move(options), *key));
}

}  // namespace quillory
