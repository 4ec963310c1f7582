#include "platform/linux/web_view_environment.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <glib.h>

#include <cstdint>

namespace quillory {

namespace {

std::vector<std::string>& variables_set_here() {
    static std::vector<std::string> names;
    return names;
}

// Sets `name` unless the user already has; remembers that this process set it.
void set_unless_present(const char* name, const char* value) {
    if (g_getenv(name)) return;
    g_setenv(name, value, TRUE);
    variables_set_here().emplace_back(name);
}

// This process paints nothing with GL: the pages are painted in software in the web process and
// the windows are plain X11 ones. Yet WebKit asks EGL which buffers it may share with the web
// process when it starts one, and GDK asks GLX for its best visuals; either makes the GL driver
// load here, and with Mesa that brings its whole compiler library along (some 10 MiB of memory
// that is never used). GDK is told that GL is off; EGL's loader reads its list of drivers once
// per process, so it is made to read an empty one here, before WebKit's first look. The web
// process, started later with the variable gone again, finds its driver as before (it needs it).
void keep_gl_drivers_out_of_this_process() {
    set_unless_present("GDK_GL", "disable");
    if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!egl) return;  // no EGL on this machine: nothing will load a driver
    using QueryString = const char* (*)(void* display, std::int32_t name);
    auto* query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
    if (!query) return;
    constexpr std::int32_t kEglExtensions = 0x3055;
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", TRUE);
    query(nullptr, kEglExtensions);  // the client extensions: reading them loads the (empty) list
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    // The library stays loaded: the list it has read must outlive this function.
}

}  // namespace

void prepare_web_view_environment() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // WebKit's system memory monitor wakes the program every few seconds all day to read the
    // cgroup and meminfo files a byte at a time, only to tell web processes to drop caches when
    // the machine runs short; ours are small and keep their own per-process limits.
    set_unless_present("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
    // The pages are a few small forms and a pill whose scripts run a few times a second at most:
    // JavaScriptCore's compilers would fill several MiB of the web process (about 9 here) with
    // code and profiles for them. The interpreter serves them in the same idle CPU.
    set_unless_present("JSC_useJIT", "0");
    keep_gl_drivers_out_of_this_process();
}

const std::vector<std::string>& web_view_variables_set_here() { return variables_set_here(); }

void leave_out_web_view_environment(GAppLaunchContext* context) {
    for (const std::string& name : variables_set_here()) g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace quillory
