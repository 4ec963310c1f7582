#include "models/model_download.h"

#include "config/data_folder.h"
#include "config/utf8.h"
#include "models/model_base.h"
#include "models/model_catalog.h"
#include "services/http_agent.h"
#include "transcribe/model_file_check.h"
#include "transcribe/model_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace quillory {

namespace {

ModelError io_error(std::string text) { return ModelError{ModelErrorKind::Io, std::move(text)}; }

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
    app.events->emit("model-download-progress", payload);
}

// Steps 3 to 10 of a download: the body into the partial file, checked, then moved into place.
// Returns the final path, or why not.
std::variant<std::filesystem::path, ModelError> fetch(const ModelApp& app, const std::string& name,
                                                      HttpAgent& agent) {
    auto final_path = model_path(name);
    if (!final_path) return io_error(final_path.error());
    std::filesystem::path partial_path = *final_path;
    partial_path += ".partial";
    const std::string url = model_url(resolve_model_base(*app.err), name);

    HttpOutcome outcome = agent.send(HttpRequest{.method = HttpMethod::Get, .url = url, .deadline = kModelDownloadDeadline});
    auto* response = std::get_if<HttpResponse>(&outcome);
    if (!response) return ModelError{ModelErrorKind::Network, outcome_error_text(outcome)};
    const std::uint64_t total = content_length_total(response->header("Content-Length").value_or(""));

    const int fd = ::open(partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return io_error(os_error_text(errno));
    PartialFile partial(fd);

    using Clock = std::chrono::steady_clock;
    std::uint64_t downloaded = 0;
    Clock::time_point last_progress = Clock::now();
    emit_progress(app, name, 0, total);
    std::vector<std::byte> buffer(kModelDownloadBuffer);
    for (;;) {
        auto got = response->read(buffer);
        if (!got) return io_error(got.error());
        if (*got == 0) break;
        if (auto wrote = partial.write_all(buffer.data(), *got); !wrote) return io_error(wrote.error());
        downloaded += *got;
        const Clock::time_point now = Clock::now();
        if (now > last_progress && now - last_progress > kModelProgressInterval) {
            emit_progress(app, name, downloaded, total);
            last_progress = Clock::now();
        }
    }
    // The agent already fails a body that ends before its Content-Length; this keeps that promise
    // here too, since a short file must never be renamed into place.
    if (total > 0 && downloaded < total) {
        return io_error("the body ended after " + std::to_string(downloaded) + " of " + std::to_string(total) +
                        " bytes");
    }
    if (auto finished = partial.finish(); !finished) return io_error(finished.error());
    // The loader's own check: an error page, a truncated or damaged file stays a partial file.
    if (auto usable = check_model_file(partial_path.string()); !usable) {
        return io_error("the downloaded file is not a usable model: " + usable.error());
    }
    std::error_code ec;
    std::filesystem::rename(partial_path, *final_path, ec);
    if (ec) return io_error(os_error_text(ec.value()));
    sync_folder(final_path->parent_path());
    return *final_path;
}

void report_failure(const ModelApp& app, const std::string& name, const ModelError& error) {
    app.events->emit("model-download-error", Json(name + ": " + error.text()));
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

void download_model_task(const ModelApp& app, const std::string& name, HttpAgent* agent) {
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
    std::variant<std::filesystem::path, ModelError> fetched = io_error("download did not run");
    try {
        fetched = fetch(app, name, agent ? *agent : shared_http_agent());
    } catch (const std::exception& e) {
        // A failure the steps did not foresee (out of memory) must still free the flag.
        fetched = io_error(e.what());
    }
    if (auto* error = std::get_if<ModelError>(&fetched)) {
        model_download_in_progress().store(false);
        report_failure(app, name, *error);
        return;
    }
    const auto& final_path = std::get<std::filesystem::path>(fetched);
    Json complete = Json::object();
    complete["name"] = name;
    complete["path"] = clean_utf8(final_path.string());
    app.events->emit("model-download-complete", complete);
    model_download_in_progress().store(false);

    bool switch_now = false;
    {
        auto state = app.store->lock();
        switch_now = state->config.model == name && !state->recording;
    }
    if (!switch_now) return;
    if (auto switched = set_active_model_core(app, name); !switched) {
        *app.err << "[Quillory] auto-reload after download_model(" << name << ") failed: " << switched.error() << '\n'
                 << std::flush;
    }
}

}  // namespace quillory
