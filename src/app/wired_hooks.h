#pragma once
// The start-up hooks over the real modules: speech engine, recording control, microphone,
// hotkeys and mouse hook. main() builds these.

#include "dictation/dictation_app.h"
#include "hotkeys/hotkey_press.h"
#include "hotkeys/registration.h"
#include "app/model_preload.h"
#include "app/startup_hooks.h"

#include <filesystem>
#include <optional>

namespace quillory {

class EngineModelSource final : public SpeechModelSource {
public:
    // `preload`, when given, may already hold the model start-up asks for (app/model_preload.h).
    explicit EngineModelSource(std::optional<std::filesystem::path> resource_folder,
                               std::shared_ptr<ModelPreload> preload = nullptr)
        : m_resource_folder(std::move(resource_folder)), m_preload(std::move(preload)) {}
    std::optional<std::filesystem::path> model_path(const std::string& name) override;
    std::filesystem::path fallback_model_path() override;
    Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) override;

    // The file start-up loads for the model `name`: the downloaded file when it exists, else the
    // shipped one. Creates nothing.
    std::filesystem::path startup_model_file(const std::string& name);

private:
    std::optional<std::filesystem::path> m_resource_folder;
    std::shared_ptr<ModelPreload> m_preload;
};

// `app` outlives the hooks (main keeps it for the whole run).
class DictationMicrophone final : public MicrophoneWarmup {
public:
    explicit DictationMicrophone(const DictationApp& app) : m_app(app) {}
    std::shared_ptr<Recorder> make_recorder() override;
    std::optional<std::string> stream_device_name(const std::optional<std::string>& input_device) override;
    Result<void> ensure_warm(AppState& state, const std::optional<std::string>& input_device) override;

private:
    const DictationApp& m_app;
};

class DictationRecordingControl final : public RecordingControl {
public:
    explicit DictationRecordingControl(const DictationApp& app) : m_app(app) {}
    void start_recording() override;
    void stop_recording() override;
    void toggle_recording() override;
    void listen_silence_detected() override;

private:
    const DictationApp& m_app;
};

class ModuleHotkeyRegistrar final : public HotkeyRegistrar {
public:
    ModuleHotkeyRegistrar(HotkeyServices services, EventSink& events) : m_services(services), m_events(events) {}
    Result<void> parse(const std::string& binding) override;
    Result<void> register_binding(const std::string& binding) override;
    Result<void> emit_registration_failed(const std::vector<std::string>& failed) override;

private:
    HotkeyServices m_services;
    EventSink& m_events;
};

class ModuleMouseHookStarter final : public MouseHookStarter {
public:
    ModuleMouseHookStarter(MouseHook& hook, StateStore& state, HotkeyPressHandler on_press)
        : m_hook(hook), m_state(state), m_on_press(std::move(on_press)) {}
    Result<void> init() override;

private:
    MouseHook& m_hook;
    StateStore& m_state;
    HotkeyPressHandler m_on_press;
};

}  // namespace quillory
