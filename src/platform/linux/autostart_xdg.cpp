/*
 * Implements the Autostart interface by writing, reading and deleting one desktop entry in the
 * autostart folder under xdg_config_home. Each operation works the entry path out again from the
 * environment, so nothing is cached between calls. enable builds the entry text, quotes the Exec
 * line through desktop_exec_value, and replaces the file through a temporary file and a rename.
 * disable unlinks the file, and is_enabled reads the entry's main group for the keys desktops use
 * to switch an entry off. Callers get the private XdgAutostart class only through
 * create_xdg_autostart.
 */
#include "platform/linux/autostart_xdg.h"

#include "base/text/ascii.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

std::string errno_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Writes `content` to `path` through a temporary file in the same folder, so a reader never sees
// half an entry.
Result<void> write_whole_file(const std::filesystem::path& path, const std::string& content) {
    // mkstemp replaces the trailing six X characters in place, so temp must be a writable buffer
    // and afterwards holds the real name. The file sits in the same folder because rename cannot
    // move across file systems.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Error{"cannot create " + temp + ": " + errno_text(errno)};
    auto fail = [&](const std::string& what) -> Result<void> {
        // errno is saved first because close and unlink below may overwrite it before the message
        // is built.
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Error{what + ": " + errno_text(code)};
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            return fail("cannot write " + temp);
        }
        // write may take fewer bytes than asked: of 200 bytes it may accept 120, and the next pass
        // sends the other 80.
        written += static_cast<std::size_t>(n);
    }
    // Desktop entries are readable by the session manager; nothing in this one is private.
    if (::fchmod(fd, 0644) != 0) return fail("cannot set the mode of " + temp);
    // The data must reach the disk before the rename, or a crash could leave the entry's name
    // pointing at an empty file.
    if (::fsync(fd) != 0) return fail("cannot flush " + temp);
    // close can report a deferred write error; fail is not reused here because it would close fd a
    // second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Error{"cannot write " + temp + ": " + errno_text(code)};
    }
    // rename swaps the entry in one step. On failure the temporary is removed and any old entry
    // stays as it was.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return Error{"cannot write " + path.string() + ": " + errno_text(code)};
    }
    return {};
}

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(XdgAutostartOptions options) : m_options(std::move(options)) {}

    Result<bool> is_enabled() override {
        auto path = TRY(entry_path());
        std::error_code error;
        // The error_code overload reports problems such as denied permission instead of throwing;
        // a missing file is not an error and means disabled.
        const bool exists = std::filesystem::exists(path, error);
        if (error) return Error{"cannot read " + path.string() + ": " + error.message()};
        if (!exists) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in) return Error{"cannot read " + path.string() + ": " + errno_text(errno)};
        // A file that exists can still be switched off by its contents.
        return entry_is_active(in);
    }

    Result<void> enable() override {
        auto path = TRY(entry_path());
        auto program = TRY(executable());
        // These checks run before the folder is created, so an unusable program path leaves the
        // disk untouched.
        auto exec = TRY(desktop_exec_value(program.string()));

        std::error_code error;
        // Creates the autostart folder and any missing parents; a folder that already exists is
        // not an error.
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return Error{"cannot create " + path.parent_path().string() + ": " + error.message()};

        std::string entry;
        entry += "[Desktop Entry]\n";
        entry += "Type=Application\n";
        entry += "Version=1.0\n";
        entry += "Name=" + m_options.display_name + "\n";
        entry += "Comment=Start " + m_options.display_name + " when you log in\n";
        entry += "Exec=" + exec + "\n";
        entry += "Terminal=false\n";
        // Written as true, which entry_is_active reads as on.
        entry += "X-GNOME-Autostart-enabled=true\n";
        return write_whole_file(path, entry);
    }

    Result<void> disable() override {
        auto path = TRY(entry_path());
        // A missing entry already means disabled, so ENOENT counts as success and disabling twice
        // is harmless.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Error{"cannot remove " + path.string() + ": " + errno_text(errno)};
        }
        return {};
    }

private:
    Result<std::filesystem::path> entry_path() const {
        auto config = TRY(xdg_config_home());
        return config / "autostart" / (m_options.app_id + ".desktop");
    }

    Result<std::filesystem::path> executable() const {
        if (m_options.executable) {
            if (!m_options.executable->is_absolute()) {
                return Error{"the program path is not absolute: " + m_options.executable->string()};
            }
            return *m_options.executable;
        }
        std::error_code error;
        // /proc/self/exe is a symbolic link to the running program's file; its target is the path
        // used.
        auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return Error{"cannot find the running program: " + error.message()};
        return self;
    }

    // An entry counts unless it hides itself (Hidden=true) or a session manager's own switch
    // turns it off; both are how desktops record "disabled" without deleting the file.
    static bool entry_is_active(std::istream& in) {
        std::string line;
        bool in_main_group = false;
        while (std::getline(in, line)) {
            const std::string text = std::string(trim_ascii(line, " \t\r"));
            if (text.empty() || text[0] == '#') continue;
            if (text[0] == '[') {
                // Only keys inside [Desktop Entry] count; a later group such as [Desktop Action x]
                // turns in_main_group off again.
                in_main_group = text == "[Desktop Entry]";
                continue;
            }
            if (!in_main_group) continue;
            const auto equals = text.find('=');
            if (equals == std::string::npos) continue;
            // Whitespace around the key and the value is trimmed, so "Hidden = true" counts like
            // "Hidden=true"; values must match exactly, so "True" does not.
            const std::string key = std::string(trim_ascii(std::string_view(text).substr(0, equals), " \t\r"));
            const std::string value = std::string(trim_ascii(std::string_view(text).substr(equals + 1), " \t\r"));
            if (key == "Hidden" && value == "true") return false;
            if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
        }
        // No switch-off key was found, which includes an empty file.
        return true;
    }

    XdgAutostartOptions m_options;
};

}  // namespace

Result<std::filesystem::path> xdg_config_home() {
    // A relative or empty XDG_CONFIG_HOME is treated as unset, and HOME is tried next.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return std::filesystem::path(config);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    return Error{"no configuration folder for autostart: neither XDG_CONFIG_HOME nor HOME is an absolute path"};
}

Result<std::string> desktop_exec_value(const std::string& program) {
    // For /opt/a$b the result is "/opt/a\\$b" in double quotes. The string escape turns the two
    // backslashes into one, and the Exec quoting then turns \$ back into $.
    std::string value = "\"";
    for (const char c : program) {
        const auto byte = static_cast<unsigned char>(c);
        // Newline, tab and the other control bytes, and DEL, are refused because a newline would
        // end the Exec line. Bytes from 0x80 up pass through unchanged, so UTF-8 paths are kept.
        if (byte < 0x20 || byte == 0x7f) {
            return Error{"the program path cannot be written to an autostart entry: " + program};
        }
        // Inside a quoted argument these four take a backslash; the key file's own string escape
        // then doubles every backslash (freedesktop.org Desktop Entry format, "The Exec key").
        switch (c) {
            case '"': value += "\\\\\""; break;
            case '`': value += "\\\\`"; break;
            case '$': value += "\\\\$"; break;
            // One backslash becomes four: two for the quoting rule, and each of those is doubled
            // again by the string escape.
            case '\\': value += "\\\\\\\\"; break;
            // % starts a field code in Exec, so a literal percent sign is doubled instead of
            // taking a backslash.
            case '%': value += "%%"; break;
            default: value += c;
        }
    }
    value += '"';
    return value;
}

std::unique_ptr<Autostart> create_xdg_autostart(XdgAutostartOptions options) {
    return std::make_unique<XdgAutostart>(std::move(options));
}

}  // namespace quillory
