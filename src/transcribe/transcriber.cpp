#include "transcribe/transcriber.h"

#include "config/diag_log.h"
#include "transcribe/engine_log.h"
#include "transcribe/model_file_check.h"

#include <whisper.h>

#include <filesystem>
#include <system_error>
#include <thread>

namespace quillory {

void DecodingStateDeleter::operator()(whisper_state* state) const { whisper_free_state(state); }

Transcriber::~Transcriber() {
    if (m_preparer.joinable()) m_preparer.join();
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

}  // namespace

Result<std::shared_ptr<const Transcriber>> load_model(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return Error{"Whisper model not found at: " + path +
                     ". Please download ggml-base.en.bin and place it there."};
    }
    install_engine_log();
    const std::string refused = "Failed to load whisper model: Failed to create a new whisper context.";
    // The engine's loader trusts the file; a truncated or damaged one must not get that far.
    if (auto layout = check_model_file(path); !layout) {
        diag_log("[transcribe-error] not a usable model file: " + path + ": " + layout.error());
        return Error{refused};
    }
    whisper_context* context = nullptr;
    try {
        context = whisper_init_from_file_with_params_no_state(path.c_str(), context_params());
    } catch (const std::exception& e) {
        // The engine throws on some malformed files (for example a tensor table it cannot map).
        diag_log("[transcribe-error] model load threw: " + std::string(e.what()));
        return Error{refused};
    } catch (...) {
        diag_log("[transcribe-error] model load threw an unknown exception");
        return Error{refused};
    }
    if (!context) {
        const std::string reason = engine_last_error();
        diag_log("[transcribe-error] model load refused: " + path + (reason.empty() ? "" : " (" + reason + ")"));
        return Error{refused};
    }
    std::shared_ptr<Transcriber> transcriber(new Transcriber(context));
    // The load returns without waiting for the first state; the destructor waits for it instead.
    try {
        transcriber->m_preparer = std::thread([model = transcriber.get()] { model->prepare_state(); });
    } catch (const std::system_error&) {
        // No thread to spare: the first job creates its own state.
    }
    return std::shared_ptr<const Transcriber>(std::move(transcriber));
}

}  // namespace quillory
