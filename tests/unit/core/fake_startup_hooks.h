/*
 * Fake start-up hooks append what they were asked to one shared Journal, so a test can check the
 * order of calls across model lookup and loading, microphone warm-up, recording control, the mouse
 * hook and hotkey registration. Each fake keeps a reference to the Journal, which must outlive it.
 * Public fields set before a call choose failures: load_error, warm_error, error, unparseable and
 * refused turn the matching call into an Error. FakeUpdateCheck writes nothing and only counts its
 * calls.
 */
#pragma once
// Fakes of the start-up hooks that write what happened, in order, into one shared journal.

#include "app/startup_hooks.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillory {

// A mutex guards the list so hooks running on several threads can append. entries() returns a copy
// taken under the lock, so a caller can read it while hooks keep adding.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class FakeSpeechModels : public SpeechModelSource {
public:
    explicit FakeSpeechModels(Journal& j) : m_journal(j) {}
    // Journals every lookup. With user_folder empty it returns nullopt; otherwise the name
    // "base.en" under the folder /m gives /m/ggml-base.en.bin.
    std::optional<std::filesystem::path> model_path(const std::string& name) override {
        m_journal.add("model_path " + name);
        if (user_folder.empty()) return std::nullopt;
        return user_folder / ("ggml-" + name + ".bin");
    }
    // A fixed path that is never journaled, so the journal shows only explicit lookups.
    std::filesystem::path fallback_model_path() override { return "/opt/quillory/ggml-base.en.bin"; }
    // Journals the path before checking load_error, so a failing load still appears. On success it
    // returns a handle aliasing the fake itself, with a deleter that does nothing.
    Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) override {
        m_journal.add("load_model " + path.string());
        if (load_error) return Error{*load_error};
        // A non-null handle that is never dereferenced.
        return std::shared_ptr<const Transcriber>(reinterpret_cast<const Transcriber*>(this), [](const Transcriber*) {});
    }
    std::filesystem::path user_folder;
    std::optional<std::string> load_error;

private:
    Journal& m_journal;
};

class FakeMicrophone : public MicrophoneWarmup {
public:
    explicit FakeMicrophone(Journal& j) : m_journal(j) {}
    // Journaled, and always returns a null recorder.
    std::shared_ptr<Recorder> make_recorder() override {
        m_journal.add("make_recorder");
        return nullptr;
    }
    // Returns the given input name, or default_device when none is given. Setting default_device
    // to nullopt makes an unnamed request yield nothing.
    std::optional<std::string> stream_device_name(const std::optional<std::string>& input) override {
        m_journal.add("stream_device_name");
        return input ? input : default_device;
    }
    // Without an input name the journal reads "ensure_warm default". warm_error turns the call
    // into a failure after it is journaled.
    Result<void> ensure_warm(AppState&, const std::optional<std::string>& input) override {
        m_journal.add("ensure_warm " + input.value_or("default"));
        if (warm_error) return Error{*warm_error};
        return {};
    }
    std::optional<std::string> default_device = "Rig Microphone";
    std::optional<std::string> warm_error;

private:
    Journal& m_journal;
};

class FakeRecording : public RecordingControl {
public:
    explicit FakeRecording(Journal& j) : m_journal(j) {}
    void start_recording() override { m_journal.add("start_recording"); }
    void stop_recording() override { m_journal.add("stop_recording"); }
    void toggle_recording() override { m_journal.add("toggle_recording"); }
    void listen_silence_detected() override { m_journal.add("listen_silence_detected"); }

private:
    Journal& m_journal;
};

class FakeMouseHook : public MouseHookStarter {
public:
    explicit FakeMouseHook(Journal& j) : m_journal(j) {}
    Result<void> init() override {
        m_journal.add("mouse_hook_init");
        if (error) return Error{*error};
        return {};
    }
    std::optional<std::string> error;

private:
    Journal& m_journal;
};

class FakeHotkeys : public HotkeyRegistrar {
public:
    explicit FakeHotkeys(Journal& j) : m_journal(j) {}
    // Parsing is never journaled. Only bindings listed in unparseable fail, with "bad binding".
    Result<void> parse(const std::string& binding) override {
        if (unparseable.count(binding)) return Error{"bad binding"};
        return {};
    }
    // Journals the attempt before checking refused, so refused registrations also show up in
    // order.
    Result<void> register_binding(const std::string& binding) override {
        m_journal.add("register " + binding);
        if (refused.count(binding)) return Error{"already registered"};
        return {};
    }
    // Prefixes each failed binding with a space: {"a","b"} gives "emit_registration_failed a b",
    // and an empty list gives just "emit_registration_failed".
    Result<void> emit_registration_failed(const std::vector<std::string>& failed) override {
        std::string all;
        for (const auto& f : failed) all += " " + f;
        m_journal.add("emit_registration_failed" + all);
        return {};
    }
    std::set<std::string> unparseable, refused;

private:
    Journal& m_journal;
};

class FakeUpdateCheck : public UpdateCheck {
public:
    // An atomic counter that bypasses the journal, so checks started from any thread can be
    // counted.
    void start_check() override { ++checks; }
    std::atomic<int> checks{0};
};

}  // namespace quillory
