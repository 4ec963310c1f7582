#pragma once
// Helpers for tests against the rig's PulseAudio daemon (scripts/lib/rig.sh). Tests of several
// areas share that daemon, so each test plays into a microphone of its own: a null sink and a
// remap source of its monitor, loaded here with pactl and unloaded when the helper goes away.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillory::test {

inline bool pulse_available() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server;
}

// Runs a shell command; its standard output (trimmed) or none when it failed.
inline std::optional<std::string> run_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 512> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) out.append(chunk.data(), n);
    const int status = pclose(pipe.release());
    if (status != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline std::string unique_suffix() {
    static std::atomic<int> counter{0};
    return std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// A private loudspeaker whose monitor is remapped into a private microphone.
class PrivateMicrophone {
public:
    // `rate`/`channels`: the format of both; the microphone's description is `description()`.
    PrivateMicrophone(int rate = 48000, int channels = 2) {
        const std::string id = unique_suffix();
        m_sink = "qtest_speaker_" + id;
        m_source = "qtest_mic_" + id;
        m_description = "Quillory_Test_Mic_" + id;
        const std::string spec = " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels);
        auto sink = run_command("pactl load-module module-null-sink sink_name=" + m_sink + spec +
                                " format=s16le sink_properties=device.description=Quillory_Test_Speaker_" + id);
        if (sink) m_sink_module = *sink;
        auto source = run_command("pactl load-module module-remap-source master=" + m_sink + ".monitor source_name=" +
                                  m_source + spec + " format=s16le source_properties=device.description=" +
                                  m_description);
        if (source) m_source_module = *source;
    }
    ~PrivateMicrophone() {
        unplug();
        if (!m_sink_module.empty()) run_command("pactl unload-module " + m_sink_module);
    }

    bool ok() const { return !m_sink_module.empty() && !m_source_module.empty(); }
    const std::string& sink() const { return m_sink; }
    const std::string& description() const { return m_description; }

    // Removes the microphone, as pulling out a USB headset would.
    bool unplug() {
        if (m_source_module.empty()) return false;
        bool done = run_command("pactl unload-module " + m_source_module).has_value();
        m_source_module.clear();
        return done;
    }

    // Plays a WAV file into the microphone; returns when it was played.
    bool play(const std::filesystem::path& wav) const {
        return run_command("paplay -d " + m_sink + " '" + wav.string() + "'").has_value();
    }

private:
    std::string m_sink, m_source, m_description;
    std::string m_sink_module, m_source_module;
};

// A private microphone fed from a FIFO (module-pipe-source): it delivers only what is written
// into the FIFO, so with nothing written it is a microphone that never sends a buffer.
class PipeMicrophone {
public:
    PipeMicrophone() {
        const std::string id = unique_suffix();
        m_fifo = std::filesystem::temp_directory_path() / ("quillory-pipe-mic-" + id);
        m_description = "Quillory_Test_Pipe_" + id;
        auto module = run_command("pactl load-module module-pipe-source source_name=qtest_pipe_" + id + " file=" +
                                  m_fifo.string() + " format=s16le rate=16000 channels=1" +
                                  " source_properties=device.description=" + m_description);
        if (module) m_module = *module;
    }
    ~PipeMicrophone() {
        if (!m_module.empty()) run_command("pactl unload-module " + m_module);
        std::error_code ignored;
        std::filesystem::remove(m_fifo, ignored);
    }
    bool ok() const { return !m_module.empty(); }
    const std::string& description() const { return m_description; }
    // Raw s16le mono 16 kHz written here comes out of the microphone.
    const std::filesystem::path& fifo() const { return m_fifo; }

private:
    std::filesystem::path m_fifo;
    std::string m_description, m_module;
};

// Spoken test audio made with espeak-ng and sox, in a temporary folder.
class SpeechFixture {
public:
    explicit SpeechFixture(const std::string& text) {
        m_dir = std::filesystem::temp_directory_path() / ("quillory-speech-" + unique_suffix());
        std::filesystem::create_directories(m_dir);
        const auto raw = m_dir / "speech.wav";
        m_ok = run_command("espeak-ng -w '" + raw.string() + "' '" + text + "'").has_value();
    }
    ~SpeechFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    bool ok() const { return m_ok; }

    // The speech as a 16-bit WAV of `rate` and `channels`, followed by `silence_s` of silence.
    std::optional<std::filesystem::path> wav(int rate, int channels, double silence_s = 0.0) {
        const auto out = m_dir / ("speech_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
        std::string command = "sox '" + (m_dir / "speech.wav").string() + "' -r " + std::to_string(rate) + " -c " +
                              std::to_string(channels) + " -b 16 '" + out.string() + "'";
        if (silence_s > 0) command += " pad 0 " + std::to_string(silence_s);
        if (!run_command(command)) return std::nullopt;
        return out;
    }

    // The speech as mono float samples at `rate` (what a capture of wav(rate, ...) should hold).
    std::vector<float> samples(int rate) {
        const auto out = m_dir / ("reference_" + std::to_string(rate) + ".f32");
        if (!run_command("sox '" + (m_dir / "speech.wav").string() + "' -r " + std::to_string(rate) +
                         " -c 1 -e floating-point -b 32 -t raw '" + out.string() + "'"))
            return {};
        std::ifstream in(out, std::ios::binary);
        std::vector<float> samples;
        float x;
        while (in.read(reinterpret_cast<char*>(&x), sizeof x)) samples.push_back(x);
        return samples;
    }

private:
    std::filesystem::path m_dir;
    bool m_ok = false;
};

// The best normalised correlation of `reference` against `captured` over all alignments that
// start within the first `max_lag` samples of `captured` (aligned on the first loud sample, then
// refined by a few hundred samples each way).
inline double best_correlation(const std::vector<float>& reference, const std::vector<float>& captured) {
    auto onset = [](const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs(v[i]) > 0.05f) return static_cast<long>(i);
        return -1L;
    };
    const long r0 = onset(reference), c0 = onset(captured);
    if (r0 < 0 || c0 < 0) return 0.0;
    double best = 0.0;
    for (long shift = -400; shift <= 400; ++shift) {
        const long lag = c0 - r0 + shift;  // captured[i + lag] ~ reference[i]
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(captured.size())) continue;
            xy += static_cast<double>(reference[i]) * captured[static_cast<size_t>(j)];
            xx += static_cast<double>(reference[i]) * reference[i];
            yy += static_cast<double>(captured[static_cast<size_t>(j)]) * captured[static_cast<size_t>(j)];
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

}  // namespace quillory::test
