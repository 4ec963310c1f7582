#pragma once
// Fakes of the speech models and the update check for start-up; the models write what happened,
// in order, into a journal.

#include "app/speech_model_source.h"
#include "app/update_check.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillory {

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
    std::optional<std::filesystem::path> model_path(const std::string& name) override {
        m_journal.add("model_path " + name);
        if (user_folder.empty()) return std::nullopt;
        return user_folder / ("ggml-" + name + ".bin");
    }
    std::filesystem::path fallback_model_path() override { return "/opt/quillory/ggml-base.en.bin"; }
    Result<std::shared_ptr<const Transcriber>> load_model(const std::filesystem::path& path) override {
        m_journal.add("load_model " + path.string());
        if (load_error) return Error{*load_error};
        // A non-null handle that is never dereferenced.
        return std::shared_ptr<const Transcriber>(reinterpret_cast<const Transcriber*>(this), [](const Transcriber*) {});
    }
    bool ended_a_run(const std::filesystem::path& path) override { return ended_runs.count(path) > 0; }
    std::filesystem::path user_folder;
    std::optional<std::string> load_error;
    std::set<std::filesystem::path> ended_runs;  // files an earlier run ended in while loading

private:
    Journal& m_journal;
};

class FakeUpdateCheck : public UpdateCheck {
public:
    void start_check() override { ++checks; }
    std::atomic<int> checks{0};
};

}  // namespace quillory
