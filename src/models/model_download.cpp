#include "models/model_download.h"

#include "base/event_names.h"
#include "base/files/data_folder.h"
#include "base/text/utf8.h"
#include "models/model_base.h"
#include "models/model_catalog.h"
#include "models/sha1_hasher.h"
#include "services/agent_url.h"
#include "services/http_agent.h"
#include "transcribe/model_file_check.h"
#include "transcribe/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace quillory {

namespace {

ModelError io_error(std::string text) { return ModelError{ModelErrorKind::Io, std::move(text)}; }

// Why a download ended early, and whether its partial file is worth resuming from.
enum class PartialFate { Keep, Delete };
struct Failure {
    ModelError error;
    PartialFate partial = PartialFate::Delete;
};
Failure resumable(ModelError error) { return Failure{std::move(error), PartialFate::Keep}; }
Failure final_failure(ModelError error) { return Failure{std::move(error), PartialFate::Delete}; }

// An open partial file; closed on every way out.
class PartialFile {
public:
    explicit PartialFile(int fd) : m_fd(fd) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        if (m_fd >= 0) ::close(m_fd);
    }

    Result<void> write_all(const std::byte* data, std::size_t size) {
        while (size > 0) {
            const ssize_t wrote = ::write(m_fd, data, size);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return Error{os_error_text(errno)};
            }
            if (wrote == 0) return Error{"failed to write whole buffer"};
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
        return {};
    }

    // Feeds the bytes already in the file to `hasher`, from the start; the file position stays at
    // the end, where the rest is appended.
    Result<void> hash_existing(Sha1Hasher& hasher, std::uint64_t length, std::span<std::byte> buffer) {
        std::uint64_t offset = 0;
        while (offset < length) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
            const ssize_t got = ::pread(m_fd, buffer.data(), want, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return Error{os_error_text(errno)};
            }
            if (got == 0) return Error{"the partial file is shorter than it was"};
            hasher.update(buffer.first(static_cast<std::size_t>(got)));
            offset += static_cast<std::uint64_t>(got);
        }
        return {};
    }

    // On the disk before the rename: after a crash the model file holds the whole model or is
    // the previous one, never a name for lost bytes.
    Result<void> finish() {
        Result<void> done;
        if (::fsync(m_fd) != 0) done = Error{os_error_text(errno)};
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0 && done) done = Error{os_error_text(errno)};
        return done;
    }

private:
    int m_fd;
};

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void emit_progress(const ModelApp& app, const std::string& name, std::uint64_t downloaded, std::uint64_t total) {
    // Members in alphabetical order, as the pages have always received them.
    Json payload = Json::object();
    payload["downloaded"] = downloaded;
    payload["name"] = name;
    payload["total"] = total;
    app.events->emit(kModelDownloadProgressEvent, payload);
}

// The size of a partial file left by an earlier attempt; 0 when there is none (or something that
// is not a regular file, which the attempt then replaces).
std::uint64_t existing_partial_size(const std::filesystem::path& partial_path) {
    struct stat info {};
    if (::lstat(partial_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// "bytes <first>-<last>/<size or *>" of a 206 answer: the first byte and the whole size (0 when
// the server does not say).
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t size = 0;
};
std::optional<ContentRange> read_content_range(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return std::nullopt;
    value.remove_prefix(kUnit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    const std::string_view first = value.substr(0, dash);
    const std::string_view size = value.substr(slash + 1);
    if (first.empty() || first.front() == '+') return std::nullopt;
    ContentRange range;
    range.first = content_length_total(first);  // garbage reads as 0, which no resumed range asks for
    if (size != "*") range.size = content_length_total(size);
    return range;
}

// A failed request: the agent's text. Whether the partial file is worth keeping depends on
// whether the same request may well succeed later.
Failure request_failure(const HttpOutcome& outcome) {
    ModelError error{ModelErrorKind::Network, outcome_error_text(outcome)};
    if (const auto* status = std::get_if<HttpStatusError>(&outcome)) {
        const auto code = status->response.status();
        const bool passing = code >= 500 || code == 408 || code == 429;
        return passing ? resumable(std::move(error)) : final_failure(std::move(error));
    }
    return resumable(std::move(error));
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Steps 3 to 10 of a download: the body into the partial file (resumed where an earlier attempt
// stopped), checked, then moved into place. Returns the final path, or why not.
std::variant<std::filesystem::path, Failure> fetch(const ModelApp& app, const std::string& name, HttpAgent& agent,
                                                   const ModelSource& source, const ModelDownloadOptions& options,
                                                   const std::filesystem::path& final_path,
                                                   const std::filesystem::path& partial_path) {
    const std::string url = model_url(source.base, name);
    const std::uint64_t bound = model_size_bound(name);

    std::uint64_t resume_from = existing_partial_size(partial_path);
    if (resume_from >= bound) resume_from = 0;
    HttpRequest request{.method = HttpMethod::Get, .url = url, .deadline = options.head_deadline,
                        .stall_limit = options.stall_limit,
                        .stalled_below_bytes_per_s = options.minimum_bytes_per_s};
    if (resume_from > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(resume_from) + "-"});
    app.log->diag("[models] download of " + name + " started from " + redact_userinfo(url) +
                  (resume_from > 0 ? ", resuming at byte " + std::to_string(resume_from) : std::string()));
    HttpOutcome outcome = agent.send(request);
    if (const auto* status = std::get_if<HttpStatusError>(&outcome);
        status && status->response.status() == 416 && resume_from > 0) {
        // The partial file is already as long as the file or longer: start over.
        resume_from = 0;
        request.headers.clear();
        outcome = agent.send(request);
    }
    auto* response = std::get_if<HttpResponse>(&outcome);
    if (!response) return request_failure(outcome);

    std::uint64_t start = 0;
    std::uint64_t total = content_length_total(response->header("Content-Length").value_or(""));
    if (response->status() == 206 && resume_from > 0) {
        const auto range = read_content_range(response->header("Content-Range").value_or(""));
        if (!range || range->first != resume_from) {
            return final_failure(io_error("the server sent another part of the file than the one asked for (from byte " +
                                          std::to_string(resume_from) + ", answered \"" +
                                          response->header("Content-Range").value_or("") + "\")"));
        }
        start = resume_from;
        total = range->size > 0 ? range->size : (total > 0 ? start + total : 0);
    } else if (response->status() != 200) {
        return final_failure(io_error("the server answered status " + std::to_string(response->status()) +
                                      " instead of the file"));
    }
    if (total > bound) {
        return final_failure(io_error("the file is larger than the " + name + " model can be (" + size_text(total) +
                                      ", at most " + size_text(bound) + ")"));
    }

    // A resumed file is read back once, to hash what it already holds.
    const int flags = O_CREAT | O_CLOEXEC | (start > 0 ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC);
    const int fd = ::open(partial_path.c_str(), flags, 0644);
    if (fd < 0) return final_failure(io_error(os_error_text(errno)));
    PartialFile partial(fd);

    std::vector<std::byte> buffer(kModelDownloadBuffer);
    Sha1Hasher hasher;
    if (start > 0) {
        if (auto hashed = partial.hash_existing(hasher, start, buffer); !hashed) {
            return final_failure(io_error(hashed.error()));
        }
    }

    std::uint64_t downloaded = start;
    auto last_progress = app.clock();
    emit_progress(app, name, downloaded, total);
    for (;;) {
        auto got = response->read(buffer);
        if (!got) return resumable(io_error(got.error()));
        if (*got == 0) break;
        if (downloaded + *got > bound) {
            return final_failure(io_error("the download is larger than the " + name + " model can be (more than " +
                                          size_text(bound) + ")"));
        }
        const auto piece = std::span<const std::byte>(buffer.data(), *got);
        if (auto wrote = partial.write_all(piece.data(), piece.size()); !wrote) {
            return final_failure(io_error(wrote.error()));
        }
        hasher.update(piece);
        downloaded += *got;
        const auto now = app.clock();
        if (now > last_progress && now - last_progress > kModelProgressInterval) {
            emit_progress(app, name, downloaded, total);
            last_progress = app.clock();
        }
    }
    // The agent already fails a body that ends before its Content-Length; this keeps that promise
    // here too, since a short file must never be renamed into place.
    if (total > 0 && downloaded < total) {
        return resumable(io_error("the body ended after " + std::to_string(downloaded) + " of " +
                                  std::to_string(total) + " bytes"));
    }
    if (auto finished = partial.finish(); !finished) return final_failure(io_error(finished.error()));

    auto checksum = hasher.finish();
    if (!checksum) return final_failure(io_error(checksum.error()));
    const auto pin = source.pin(name);
    const bool differs = pin && *pin != *checksum;
    if (differs && source.checksums == ModelChecksumRule::Enforced) {
        return final_failure(io_error("the downloaded file is not the published " + name + " model (checksum differs)"));
    }
    // The loader's own check: an error page, a truncated or damaged file never becomes a model.
    if (auto usable = check_model_file(partial_path.string()); !usable) {
        return final_failure(io_error("the downloaded file is not a usable model: " + usable.error()));
    }
    if (differs) {
        app.log->diag("[models] model download: " + name + " from the mirror " + redact_userinfo(source.base) +
                      " has SHA-1 " + *checksum + ", not the published " + std::string(*pin) + "; kept, as the mirror was chosen by QUILLORY_MODEL_BASE");
    }
    std::error_code ec;
    std::filesystem::rename(partial_path, final_path, ec);
    if (ec) return final_failure(io_error(os_error_text(ec.value())));
    sync_folder(final_path.parent_path());
    return final_path;
}

void report_failure(const ModelApp& app, const std::string& name, const ModelError& error) {
    app.log->diag("[models] download of " + name + " failed: " + error.text());
    app.events->emit(kModelDownloadErrorEvent, Json(name + ": " + error.text()));
}

}  // namespace

std::string ModelError::text() const {
    switch (kind) {
        case ModelErrorKind::UnknownModel: return "unknown model: " + detail;
        case ModelErrorKind::Busy: return "a download is already in progress";
        case ModelErrorKind::Io: return "io: " + detail;
        case ModelErrorKind::Network: return "network: " + detail;
    }
    return detail;
}

std::atomic<bool>& model_download_in_progress() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::uint64_t content_length_total(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return 0;
    std::uint64_t total = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char ch : value) {
        if (ch < '0' || ch > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        if (total > (kMax - digit) / 10) return 0;
        total = total * 10 + digit;
    }
    return total;
}

void download_model_task(const ModelApp& app, const std::string& name, const ModelDownloadOptions& options) {
    // Only catalogue names reach the file system or the network.
    if (!is_catalog_model(name)) {
        report_failure(app, name, ModelError{ModelErrorKind::UnknownModel, name});
        return;
    }
    if (model_download_in_progress().exchange(true)) {
        // The flag belongs to the download that runs.
        report_failure(app, name, ModelError{ModelErrorKind::Busy, {}});
        return;
    }
    std::variant<std::filesystem::path, Failure> fetched = final_failure(io_error("download did not run"));
    std::filesystem::path partial_path;
    try {
        auto final_path = model_path(name);
        if (!final_path) {
            fetched = resumable(io_error(final_path.error()));
        } else {
            partial_path = *final_path;
            partial_path += ".partial";
            const ModelSource resolved = options.source ? *options.source : resolve_model_source(*app.log);
            fetched = fetch(app, name, options.agent ? *options.agent : shared_http_agent(), resolved, options,
                            *final_path, partial_path);
        }
    } catch (const std::exception& e) {
        // A failure the steps did not foresee (out of memory) must still free the flag.
        fetched = resumable(io_error(e.what()));
    }
    if (auto* failure = std::get_if<Failure>(&fetched)) {
        if (failure->partial == PartialFate::Delete && !partial_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(partial_path, ignored);
        }
        model_download_in_progress().store(false);
        report_failure(app, name, failure->error);
        return;
    }
    const auto& final_path = std::get<std::filesystem::path>(fetched);
    std::error_code size_error;
    const auto size = std::filesystem::file_size(final_path, size_error);
    app.log->diag("[models] download of " + name + " finished: " + final_path.string() +
                  (size_error ? std::string() : " (" + size_text(size) + ")"));
    Json complete = Json::object();
    complete["name"] = name;
    complete["path"] = clean_utf8(final_path.string());
    app.events->emit(kModelDownloadCompleteEvent, complete);
    model_download_in_progress().store(false);

    bool switch_now = false;
    {
        auto state = app.store->lock();
        switch_now = state->config.model == name && !state->recording;
    }
    if (!switch_now) return;
    if (auto switched = set_active_model_core(app, name); !switched) {
        app.log->warn("auto-reload after download_model(" + name + ") failed: " + switched.error());
    }
}

}  // namespace quillory
