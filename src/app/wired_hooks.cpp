/*
 * Adapts the speech-model, microphone, recording, hotkey and mouse-hook modules to the start-up
 * hook interfaces, each method forwarding to its module's free function with the stored app,
 * services or state. EngineModelSource alone adds choices: it prefers a downloaded model file,
 * falls back to the shipped one, and lets a preload satisfy a load.
 */
#include "app/wired_hooks.h"

#include "dictation/microphone.h"
#include "dictation/recording_control.h"
#include "hotkeys/binding.h"
#include "transcribe/model_files.h"
#include "transcribe/transcriber.h"

#include <system_error>
#include <utility>

namespace quillory {

std::optional<std::filesystem::path> EngineModelSource::model_path(const std::string& name) {
    auto path = quillory::model_path(name);
    if (!path) return std::nullopt;
    return *path;
}

std::filesystem::path EngineModelSource::fallback_model_path() {
    return quillory::fallback_model_path(m_resource_folder);
}

std::filesystem::path EngineModelSource::startup_model_file(const std::string& name) {
    std::error_code ec;
    // The error_code overload of exists does not throw; an error while checking counts as missing,
    // so start-up takes the shipped model instead.
    if (auto path = quillory::model_file_path(name); path && std::filesystem::exists(*path, ec)) return *path;
    return fallback_model_path();
}

Result<std::shared_ptr<const Transcriber>> EngineModelSource::load_model(const std::filesystem::path& path) {
    if (m_preload) {
        // The preload is cleared before it is asked, so it is consulted for the first load only;
        // when take gives nothing for `path`, that load and every later one read the file from
        // disk.
        auto preload = std::exchange(m_preload, nullptr);
        if (auto loaded = preload->take(path)) return *loaded;
    }
    auto loaded = quillory::load_model(path.string());
    if (!loaded) return Error{loaded.error()};
    return std::shared_ptr<const Transcriber>(std::move(*loaded));
}

std::shared_ptr<Recorder> DictationMicrophone::make_recorder() { return quillory::make_recorder(); }

std::optional<std::string> DictationMicrophone::stream_device_name(const std::optional<std::string>& input_device) {
    return warmup_device_name(m_app, input_device);
}

Result<void> DictationMicrophone::ensure_warm(AppState& state, const std::optional<std::string>& input_device) {
    return warm_stream(state, m_app, input_device);
}

void DictationRecordingControl::start_recording() { quillory::start_recording(m_app); }
void DictationRecordingControl::stop_recording() { quillory::stop_recording(m_app); }
void DictationRecordingControl::toggle_recording() { quillory::toggle_recording(m_app); }
void DictationRecordingControl::listen_silence_detected() { quillory::listen_silence_detected(m_app); }

Result<void> ModuleHotkeyRegistrar::parse(const std::string& binding) {
    // parse only checks that the binding parses; register_binding parses again and registers the
    // parsed result.
    if (!parse_binding(binding)) return Error{"unparseable hotkey binding: " + binding};
    return {};
}

Result<void> ModuleHotkeyRegistrar::register_binding(const std::string& binding) {
    auto parsed = parse_binding(binding);
    if (!parsed) return Error{"unparseable hotkey binding: " + binding};
    return register_hotkey(m_services, *parsed);
}

Result<void> ModuleHotkeyRegistrar::emit_registration_failed(const std::vector<std::string>& failed) {
    return emit_hotkey_registration_failed(m_events, failed);
}

// The handler built from the state store and the press handler is what the hook calls for mouse
// buttons.
Result<void> ModuleMouseHookStarter::init() { return m_hook.init(mouse_button_handler(m_state, m_on_press)); }

}  // namespace quillory
