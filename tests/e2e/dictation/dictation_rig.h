#pragma once
// What the dictation end-to-end tests do around the program: read its trace file, press keys,
// play speech into a microphone, read and write the clipboard, take screenshots, and plug a
// private microphone in and out of the rig's PulseAudio. Every wait has a timeout.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::e2e {

// The trace file the program writes under QUILLORY_TEST_TRACE: one line per observation,
// "<unix time ms> event <name> <payload>" or "<unix time ms> overlay <status> <pill text>".
class Trace {
public:
    explicit Trace(std::filesystem::path path) : m_path(std::move(path)) {}
    // The lines without their time stamps, joined by line feeds.
    std::string text() const;
    std::vector<std::string> lines() const;
    // The lines with their time stamps (Unix time in ms).
    std::vector<std::pair<std::int64_t, std::string>> timed_lines() const;
    // Lines that begin with `prefix`.
    std::size_t count(const std::string& prefix) const;
    bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout) const;
    bool wait_for_count(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout) const;
    // Lines beginning with each prefix in turn, in this order (others may come between).
    bool in_order(const std::vector<std::string>& prefixes) const;
    // The pill's statuses, a repeated status (its text changed) counted once.
    std::vector<std::string> overlay_statuses() const;

private:
    std::filesystem::path m_path;
};

// The rig's settings the tests start from: the program's defaults, with a machine id so that the
// start is not a first run.
nlohmann::ordered_json default_config();

bool have_tool(const std::string& name);
// xdotool key, e.g. "ctrl+period".
bool press_keys(const std::string& keys);
// Speaks `text` with espeak-ng into a file in `scratch`, then plays it to `sink` (returns when
// played).
bool play_speech(const std::string& text, const std::string& sink, const std::filesystem::path& scratch);
bool set_clipboard(const std::string& text);
std::string read_clipboard();
// The whole screen as <artifact folder>/<name>.png; false when import failed.
bool screenshot(const std::string& name);

struct Rgb {
    int r, g, b;
};
// A rectangle of the screenshot `name` (taken by screenshot()), row by row; empty when it could
// not be read.
std::vector<Rgb> screenshot_pixels(const std::string& name, int x, int y, int width, int height);

// Asks every window of process `pid` titled `title` to close, as a window manager does (WM_DELETE_WINDOW, ICCCM
// 4.2.8.1). False when none was found or the display could not be opened.
bool request_close(const std::string& title, int pid);

std::string read_text(const std::filesystem::path& path);
bool wait_for_file_text(const std::filesystem::path& path, const std::string& needle, std::chrono::milliseconds timeout);

// A null sink "<name>_speaker" and a source "<name>_mic" on its monitor, loaded with pactl;
// unloaded by unload() or at the end.
class PrivateMicrophone {
public:
    explicit PrivateMicrophone(const std::string& name);
    ~PrivateMicrophone();
    bool loaded() const { return m_sink_module >= 0 && m_source_module >= 0; }
    std::string sink() const { return m_name + "_speaker"; }
    // The device name the program lists it under.
    std::string description() const { return "E2E_Private_Microphone"; }
    bool unload();

private:
    std::string m_name;
    long m_sink_module = -1, m_source_module = -1;
};

}  // namespace quillory::e2e
