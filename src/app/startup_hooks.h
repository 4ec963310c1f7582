#pragma once
// What start-up and the second-instance hand-over need from the dictation pipeline and the
// online services. Each is an interface so the core can be built and tested on its own; the
// modules that implement them are wired in main().
//
// Threads: every method is called on the main thread unless its comment says otherwise.

#include "base/result.h"
#include "state/app_state.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

// Speech-model location and loading.
class SpeechModelSource {
public:
    virtual ~SpeechModelSource() = default;
    // Path of the downloaded file of model `name` in the data folder; none when no path can be
    // built for it.
    virtual std::optional<std::filesystem::path> model_path(const std::string& name) = 0;
    // The model file shipped in the resource folder.
    virtual std::filesystem::path fallback_model_path() = 0;
    virtual Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) = 0;
};

// The microphone side of start-up.
class MicrophoneWarmup {
public:
    virtual ~MicrophoneWarmup() = default;
    // A fresh Recorder at its start values.
    virtual std::shared_ptr<Recorder> make_recorder() = 0;
    // Name of the device a stream for `input_device` would open (the configured device when it is
    // listed with an input configuration, else the default device); none when there is no device
    // or its name cannot be read.
    virtual std::optional<std::string> stream_device_name(const std::optional<std::string>& input_device) = 0;
    // Called with the state lock held (`state` is the locked AppState).
    virtual Result<void> ensure_warm(AppState& state, const std::optional<std::string>& input_device) = 0;
};

// Recording control. May be called from the main thread only here (set-up and second instance);
// each takes the state lock itself.
class RecordingControl {
public:
    virtual ~RecordingControl() = default;
    virtual void start_recording() = 0;
    virtual void stop_recording() = 0;
    virtual void toggle_recording() = 0;
    // Registers the in-process listener of "silence-detected".
    virtual void listen_silence_detected() = 0;
};

// The mouse side-button hook thread.
class MouseHookStarter {
public:
    virtual ~MouseHookStarter() = default;
    virtual Result<void> init() = 0;
};

// Keyboard/mouse binding parsing and registration.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // Whether `binding` parses; the error is not shown (start-up prints its own line).
    virtual Result<void> parse(const std::string& binding) = 0;
    // Registers a binding that parsed. Called without the state lock.
    virtual Result<void> register_binding(const std::string& binding) = 0;
    // Emits "hotkey-registration-failed" with the failed binding texts.
    virtual Result<void> emit_registration_failed(const std::vector<std::string>& failed) = 0;
};

// The update check that the update-check thread hands to the task runtime. Called on that thread;
// must not block for long.
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    virtual void start_check() = 0;
};

}  // namespace quillory
