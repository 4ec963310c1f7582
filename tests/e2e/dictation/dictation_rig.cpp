/*
 * Helpers the dictation end-to-end tests call around the program, most of them running an outside
 * tool through the shell and reporting success as a bool. Trace rereads and reparses the whole
 * trace file on every query, so the waits simply poll count() every 20 ms until a deadline.
 * screenshot_pixels reads back the PNG that screenshot() wrote under the same name in the artifact
 * folder. PrivateMicrophone loads two PulseAudio modules when built and unloads them in unload()
 * or its destructor.
 */
#include "e2e/dictation/dictation_rig.h"

#include "e2e/core/quillory_process.h"
#include "fixtures/time_limit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include "e2e/core/close_request.h"

namespace quillory::e2e {

using namespace std::chrono_literals;

namespace {

// Runs a shell command; its standard output, or none when it failed.
std::optional<std::string> capture(const std::string& command) {
    // Reads the pipe to its end, then takes the command's exit status from pclose.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A command that printed output but exited non-zero still yields nullopt, so partial output is
    // never returned.
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Single-quoted for the shell.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Closes the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

// A file not yet written reads as an empty string, which the waits below treat as "not there yet".
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for_file_text(const std::filesystem::path& path, const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(timeout);
    for (;;) {
        // The file is checked before the deadline is, so even a zero timeout gets one look.
        if (read_text(path).find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> Trace::lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(m_path));
    for (std::string line; std::getline(in, line);) {
        // Everything up to the first space is the time stamp; a line without a space is kept
        // whole.
        const auto space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

std::vector<std::pair<std::int64_t, std::string>> Trace::timed_lines() const {
    std::vector<std::pair<std::int64_t, std::string>> out;
    std::istringstream in(read_text(m_path));
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        // Unlike lines(), a line without a space is dropped here; a stamp that is not a number
        // parses as 0.
        if (space == std::string::npos) continue;
        out.emplace_back(std::strtoll(line.c_str(), nullptr, 10), line.substr(space + 1));
    }
    return out;
}

std::string Trace::text() const {
    std::string out;
    for (const auto& line : lines()) out += line + "\n";
    return out;
}

std::size_t Trace::count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : lines())
        if (line.starts_with(prefix)) ++n;
    return n;
}

bool Trace::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) const {
    return wait_for_count(prefix, 1, timeout);
}

bool Trace::wait_for_count(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(timeout);
    for (;;) {
        // count() rereads the file each time, so lines written since the last poll are seen.
        if (count(prefix) >= n) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Greedy matching: each line may advance only to the next prefix. With prefixes {"a", "b"} and
// lines "b", "a", "b", next goes 0, 1, 2, so the answer is true.
bool Trace::in_order(const std::vector<std::string>& prefixes) const {
    std::size_t next = 0;
    for (const auto& line : lines())
        if (next < prefixes.size() && line.starts_with(prefixes[next])) ++next;
    return next == prefixes.size();
}

std::vector<std::string> Trace::overlay_statuses() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        if (!line.starts_with("overlay ")) continue;
        // Skips "overlay " (8 characters); the status is the next word, up to the pill text.
        const std::string rest = line.substr(8);
        const std::string status = rest.substr(0, rest.find(' '));
        // Only consecutive repeats collapse: working, working, done, working gives working, done,
        // working.
        if (out.empty() || out.back() != status) out.push_back(status);
    }
    return out;
}

nlohmann::ordered_json default_config() {
    return nlohmann::ordered_json::parse(R"({
  "version": 10,
  "audio": {"input_device": null, "auto_stop": {"kind": "manual"}, "warm_on_startup": true},
  "hotkeys": [{"name": "primary", "binding": "Ctrl+.", "mode": "normal"}],
  "overlay": {"avatar_path": null, "recording_color": "#fbbf24", "done_color": "#16a34a",
              "error_color": "#dc2626", "size": "medium", "visibility": {"kind": "always-visible"},
              "hide_on_fullscreen": false, "glow_enabled": true, "positions": {}},
  "macros": [],
  "dictionary": [],
  "post_processing": {"auto_capitalize": true, "punctuation_words": false, "code_mode_lowercase": true},
  "output": {"target": "type-at-cursor"},
  "model": "base.en",
  "transcription_language": null,
  "translate_to_english": false,
  "machine_id": "5f0c9b1e-7a43-4c2e-9d61-2b8e4f3a1c07",
  "machine_name": "rig",
  "sync_key": null,
  "sync_salt_b64": null,
  "sync_version": 0,
  "sync_last_push_at": null,
  "sync_last_pull_at": null,
  "telemetry_opt_in": false
})");
}

bool request_close(const std::string& title, int pid) {
    const auto windows = visible_windows_titled(title, pid);
    if (windows.empty()) return false;
    bool sent = true;
    // send_close_request comes first in the expression, so every window is asked even after one
    // failed.
    for (unsigned long window : windows) sent = send_close_request(window) && sent;
    return sent;
}

bool have_tool(const std::string& name) { return run("command -v " + quoted(name) + " >/dev/null 2>&1"); }

bool press_keys(const std::string& keys) { return run("xdotool key " + quoted(keys)); }

bool play_speech(const std::string& text, const std::string& sink, const std::filesystem::path& scratch) {
    const std::string wav = (scratch / "speech.wav").string();
    return run("espeak-ng -w " + quoted(wav) + " " + quoted(text)) &&
           run("paplay -d " + quoted(sink) + " " + quoted(wav));
}

bool set_clipboard(const std::string& text) {
    // xclip stays in the background to serve the selection until someone else takes it.
    return run("printf %s " + quoted(text) + " | xclip -selection clipboard -i >/dev/null 2>&1");
}

std::string read_clipboard() {
    // The owner answers on its main loop; a busy program may take a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Up to 20 tries, each limited to 5 seconds by timeout and followed by a 100 ms pause.
        if (auto out = capture("timeout 5 xclip -selection clipboard -o 2>/dev/null")) return *out;
        std::this_thread::sleep_for(100ms);
    }
    // Returned after all tries failed, in place of the clipboard text.
    return "<clipboard unreadable>";
}

bool screenshot(const std::string& name) {
    const std::filesystem::path folder = E2E_ARTIFACT_DIR;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / (name + ".png");
    // The page paints a moment after its document changed.
    std::this_thread::sleep_for(300ms);
    return run("import -window root " + quoted(file.string())) && std::filesystem::file_size(file, ec) > 0;
}

std::vector<Rgb> screenshot_pixels(const std::string& name, int x, int y, int width, int height) {
    const auto file = std::filesystem::path(E2E_ARTIFACT_DIR) / (name + ".png");
    // ImageMagick crops WxH+X+Y, drops the page offset and writes raw 8-bit RGB, so a 10x4
    // rectangle gives 120 bytes.
    const auto bytes = capture("convert " + quoted(file.string()) + " -crop " + std::to_string(width) + "x" +
                               std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -depth 8 rgb:-");
    std::vector<Rgb> out;
    // A byte count other than width times height times 3 means the crop failed or ran off the
    // image.
    if (!bytes || bytes->size() != static_cast<std::size_t>(width) * height * 3) return out;
    for (std::size_t i = 0; i + 2 < bytes->size(); i += 3)
        out.push_back({static_cast<unsigned char>((*bytes)[i]), static_cast<unsigned char>((*bytes)[i + 1]),
                       static_cast<unsigned char>((*bytes)[i + 2])});
    return out;
}

PrivateMicrophone::PrivateMicrophone(const std::string& name) : m_name(name) {
    // pactl prints the new module's index, which strtol reads from the start of the output.
    auto sink = capture("pactl load-module module-null-sink sink_name=" + name +
                        "_speaker sink_properties=device.description=E2E_Private_Speaker");
    // Without the sink nothing is loaded, both indices stay -1 and loaded() is false.
    if (!sink) return;
    m_sink_module = std::strtol(sink->c_str(), nullptr, 10);
    auto source = capture("pactl load-module module-remap-source master=" + name + "_speaker.monitor source_name=" +
                          name + "_mic source_properties=device.description=" + description());
    // If only the source failed, the sink stays loaded; loaded() is false, but unload() still
    // removes the sink.
    if (source) m_source_module = std::strtol(source->c_str(), nullptr, 10);
}

bool PrivateMicrophone::unload() {
    bool ok = true;
    // The source remaps the sink's monitor, so it is unloaded first.
    if (m_source_module >= 0) ok = run("pactl unload-module " + std::to_string(m_source_module)) && ok;
    if (m_sink_module >= 0) ok = run("pactl unload-module " + std::to_string(m_sink_module)) && ok;
    // Resetting both indices makes a second unload(), and the destructor after it, do nothing.
    m_source_module = m_sink_module = -1;
    return ok;
}

PrivateMicrophone::~PrivateMicrophone() { unload(); }

}  // namespace quillory::e2e
