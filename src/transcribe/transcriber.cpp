#include "transcribe/transcriber.h"

#include "transcribe/engine_log.h"
#include "transcribe/model_file_check.h"
#include "transcribe/model_load_marker.h"

#include <whisper.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace quillory {

void DecodingStateDeleter::operator()(whisper_state* state) const { whisper_free_state(state); }

Transcriber::~Transcriber() {
    wait_for_load_state();
    m_ready.reset();  // a state must go before the context it was made from
    whisper_free(m_context);
}

DecodingState Transcriber::take_state() const {
    {
        std::lock_guard lock(m_ready_mutex);
        if (m_ready) return std::move(m_ready);
    }
    // The engine frees a half-built state itself and returns null: nothing to free then.
    return DecodingState(whisper_init_state(m_context));
}

void Transcriber::prepare_state() const {
    if (has_ready_state()) return;
    DecodingState state;
    try {
        state.reset(whisper_init_state(m_context));
    } catch (...) {
        return;
    }
    if (!state) return;
    std::lock_guard lock(m_ready_mutex);
    // Two preparers may race; the loser's state is freed on the way out.
    if (!m_ready) m_ready = std::move(state);
}

void Transcriber::recycle_state(DecodingState state) const {
    if (!state) return;
    {
        std::lock_guard lock(m_ready_mutex);
        if (!m_ready) {
            m_ready = std::move(state);
            return;
        }
    }
    // Freed outside the lock: a concurrent take_state need not wait for it.
}

void Transcriber::wait_for_load_state() const {
    std::call_once(m_preparer_joined, [this] {
        if (m_preparer.joinable()) m_preparer.join();
    });
}

bool Transcriber::has_ready_state() const {
    std::lock_guard lock(m_ready_mutex);
    return static_cast<bool>(m_ready);
}

namespace {

whisper_context_params context_params() {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    params.gpu_device = 0;
    // The engine's default turned flash attention on; decoding results and speed were measured
    // without it.
    params.flash_attn = false;
    params.dtw_token_timestamps = false;
    params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    params.dtw_n_top = -1;
    params.dtw_aheads = whisper_aheads{0, nullptr};
    params.dtw_mem_size = std::size_t{128} * 1024 * 1024;
    return params;
}

// The model file as the engine's loader reads it. The engine copies every weight into one large
// buffer of its own, fresh memory: here the cost of that copy is almost all the first touch of
// each page (a base-sized model: about 0.6 s with one thread, a quarter of it with four, while
// the copy itself takes some 20 ms). Large reads are therefore split over a few threads, each
// reading its part of the file straight into its part of the buffer.
class ModelFileReader {
public:
    explicit ModelFileReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t helpers = std::min<std::size_t>(cores > 1 ? cores - 1 : 0, kMaxHelpers);
        m_helpers.reserve(helpers);
        try {
            for (std::size_t i = 0; i < helpers; ++i) m_helpers.emplace_back([this, i] { help(i); });
        } catch (const std::system_error&) {
            // Fewer helpers only make the load slower.
        }
    }
    ~ModelFileReader() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_helpers) t.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    ModelFileReader(const ModelFileReader&) = delete;
    ModelFileReader& operator=(const ModelFileReader&) = delete;

    bool is_open() const { return m_fd >= 0; }

    whisper_model_loader loader() {
        whisper_model_loader l{};
        l.context = this;
        l.read = [](void* self, void* out, std::size_t n) { return static_cast<ModelFileReader*>(self)->read(out, n); };
        l.eof = [](void* self) { return static_cast<ModelFileReader*>(self)->m_eof; };
        l.close = [](void*) {};  // the destructor closes
        return l;
    }

private:
    static constexpr std::size_t kMaxHelpers = 3;
    static constexpr std::size_t kSplitBytes = 256 * 1024;  // smaller reads are not worth a hand-over

    // Reads `n` bytes at `offset` into `out`; the count read (short only at the end of the file
    // or on an error).
    std::size_t pread_all(char* out, std::size_t n, std::uint64_t offset) const {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // The part `part` of `parts` of the current split read.
    void read_part(std::size_t part, std::size_t parts) {
        const std::size_t size = (m_split_n + parts - 1) / parts;
        const std::size_t begin = std::min(m_split_n, part * size);
        const std::size_t len = std::min(m_split_n - begin, size);
        const std::size_t got = pread_all(m_split_out + begin, len, m_split_offset + begin);
        if (got < len) m_split_short.store(true);
    }

    void help(std::size_t index) {
        std::uint64_t seen = 0;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_round != seen; });
            if (m_stopping) return;
            seen = m_round;
            const std::size_t parts = m_helpers.size() + 1;
            lock.unlock();
            read_part(index + 1, parts);
            lock.lock();
            if (--m_pending == 0) m_done.notify_one();
        }
    }

    // Asks for huge pages where a large read lands: the fresh memory then faults in 2 MiB at a
    // time instead of 4 KiB (a base-sized model loaded in two thirds of the time, at well under
    // half the CPU). The range is widened to whole huge pages: the neighbours are the same
    // weights buffer, which the next reads fill, and the advice is only a hint where the kernel
    // gives huge pages on request; elsewhere it changes nothing.
    static void advise_huge_pages(char* out, std::size_t n) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const auto first = reinterpret_cast<std::uintptr_t>(out) & ~(kHuge - 1);
        const auto last = (reinterpret_cast<std::uintptr_t>(out) + n + kHuge - 1) & ~(kHuge - 1);
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }

    // Reads `n` bytes at `offset` into `out` with the helpers; false when the file ended first.
    bool split_read(char* out, std::size_t n, std::uint64_t offset) {
        advise_huge_pages(out, n);
        if (m_helpers.empty()) return pread_all(out, n, offset) == n;
        {
            std::lock_guard lock(m_mutex);
            m_split_out = out;
            m_split_n = n;
            m_split_offset = offset;
            m_split_short.store(false);
            m_pending = m_helpers.size();
            ++m_round;
        }
        m_wake.notify_all();
        read_part(0, m_helpers.size() + 1);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending == 0; });
        return !m_split_short.load();
    }

    // Like the engine's own reader: the bytes asked for, and end of file once a read falls short
    // (the rest of the buffer is zeroed then, never left as it was). The file was checked
    // against its own layout before the engine sees it, so a short read is a file changed since.
    // The vocabulary comes as some hundred thousand reads of a few bytes: those go through a
    // buffer.
    std::size_t read(void* out, std::size_t n) {
        auto* bytes = static_cast<char*>(out);
        std::size_t done = 0;
        while (done < n) {
            if (m_begin < m_end) {
                const std::size_t take = std::min(n - done, m_end - m_begin);
                std::memcpy(bytes + done, m_buffer.data() + m_begin, take);
                m_begin += take;
                done += take;
                continue;
            }
            if (m_eof) break;
            const std::size_t rest = n - done;
            if (rest >= kSplitBytes) {
                if (!split_read(bytes + done, rest, m_offset)) {
                    // Where exactly it ended does not matter: the load fails on it.
                    m_eof = true;
                    break;
                }
                m_offset += rest;
                done = n;
                break;
            }
            const std::size_t got = pread_all(m_buffer.data(), m_buffer.size(), m_offset);
            if (got == 0) {
                m_eof = true;
                break;
            }
            m_offset += got;
            m_begin = 0;
            m_end = got;
        }
        if (done < n) std::memset(bytes + done, 0, n - done);
        return n;
    }

    int m_fd;
    bool m_eof = false;
    std::uint64_t m_offset = 0;  // of the first byte not yet in the buffer
    std::array<char, 64 * 1024> m_buffer{};
    std::size_t m_begin = 0, m_end = 0;

    // The split read in progress, shared with the helpers under m_mutex's hand-over.
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_helpers;
    bool m_stopping = false;
    std::uint64_t m_round = 0;
    std::size_t m_pending = 0;
    char* m_split_out = nullptr;
    std::size_t m_split_n = 0;
    std::uint64_t m_split_offset = 0;
    std::atomic<bool> m_split_short{false};
};

}  // namespace

Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path, Log& log) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return Error{"Whisper model not found at: " + path + ". Please download ggml-base.en.bin and place it there.",
                     ErrorKind::ModelNotFound};
    }
    install_engine_log();
    const std::string refused = "Failed to load whisper model: Failed to create a new whisper context.";
    // The engine's loader trusts the file; a truncated or damaged one must not get that far, and
    // neither may a model the engine would abort on.
    if (auto problem = find_model_file_problem(path)) {
        log.diag("[transcribe-error] not a usable model file: " + path + ": " + problem->reason);
        if (problem->fault == ModelFileFault::BeyondEngine)
            return Error{"Failed to load whisper model: the file is not a model this program can run (" +
                         problem->reason + ")"};
        return Error{refused};
    }
    // Noted until the load and the state made after it are over: should the engine end the
    // process meanwhile, the next start knows not to load this file again.
    class MarkedLoad {
    public:
        explicit MarkedLoad(const std::string& model) : m_load(model_load_marker().begin(model)) {}
        MarkedLoad(const MarkedLoad&) = delete;
        MarkedLoad& operator=(const MarkedLoad&) = delete;
        ~MarkedLoad() { model_load_marker().end(m_load); }

    private:
        std::uint64_t m_load;
    };
    auto marked = std::make_shared<MarkedLoad>(path);
    ModelFileReader file(path);
    if (!file.is_open()) {
        const std::string reason = std::strerror(errno);
        log.diag("[transcribe-error] model load refused: " + path + " (" + reason + ")");
        return Error{refused};
    }
    whisper_context* context = nullptr;
    try {
        whisper_model_loader loader = file.loader();
        context = whisper_init_with_params_no_state(&loader, context_params());
    } catch (const std::exception& e) {
        // The engine throws on some malformed files (for example a tensor table it cannot map).
        log.diag("[transcribe-error] model load threw: " + std::string(e.what()));
        return Error{refused};
    } catch (...) {
        log.diag("[transcribe-error] model load threw an unknown exception");
        return Error{refused};
    }
    if (!context) {
        const std::string reason = engine_last_error();
        log.diag("[transcribe-error] model load refused: " + path + (reason.empty() ? "" : " (" + reason + ")"));
        return Error{refused};
    }
    std::shared_ptr<Transcriber> transcriber(new Transcriber(context));
    // The load returns without waiting for the first state; the destructor waits for it instead.
    try {
        transcriber->m_preparer = std::thread([model = transcriber.get(), marked] { model->prepare_state(); });
    } catch (const std::system_error&) {
        // No thread to spare: the first job creates its own state.
    }
    return std::shared_ptr<const Transcriber>(std::move(transcriber));
}

}  // namespace quillory
