#include "platform/linux/x11_key_watch.h"

#include "base/log.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillory {

namespace {

// How long a caller waits for the watch thread: one round trip to the server, normally.
constexpr auto kAnswerWait = std::chrono::seconds(2);

enum class Request { Arm, Ask, Stop };

}  // namespace

struct X11KeyWatch::Thread {
    Display* display = nullptr;
    int xi_opcode = 0;
    int wake_fd = -1;
    std::vector<bool> is_modifier = std::vector<bool>(256, false);

    // Owned by the watch thread alone.
    bool listening = false;
    bool pressed = true;         // a counted press since the last arm (true before the first)
    bool maybe_pressed = false;  // a press that counts unless a grab took it (decided by what follows)

    std::mutex mutex;
    std::condition_variable answered;
    std::deque<Request> requests;
    std::uint64_t asked = 0, done = 0;  // requests queued and handled so far
    bool answer = true;                 // pressed_since_armed() of the last Ask
    std::thread worker;

    ~Thread() {
        if (worker.joinable()) {
            send(Request::Stop);
            worker.join();
        }
        if (wake_fd >= 0) close(wake_fd);
        if (display) XCloseDisplay(display);
    }

    // Queues `request` and gives its number; the thread has handled it once `done` reaches that.
    std::uint64_t send(Request request) {
        std::uint64_t number = 0;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            number = ++asked;
        }
        const std::uint64_t one = 1;
        if (write(wake_fd, &one, sizeof one) != sizeof one) {
            // The counter only fails on overflow; the thread still finds the request on its next wake.
        }
        return number;
    }

    bool wait_for(std::uint64_t number) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, kAnswerWait, [&] { return done >= number; });
    }

    void listen(bool on) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (on) XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, on ? static_cast<int>(sizeof bits) : 0, bits};
        const Window root = DefaultRootWindow(display);
        XISelectEvents(display, root, &mask, 1);
        XSelectInput(display, root, on ? FocusChangeMask : NoEventMask);
        listening = on;
    }

    void refresh_modifiers() {
        std::fill(is_modifier.begin(), is_modifier.end(), false);
        if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
            for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
                if (modifiers->modifiermap[i] != 0) is_modifier[modifiers->modifiermap[i]] = true;
            XFreeModifiermap(modifiers);
        }
    }

    void count_press() {
        pressed = true;
        maybe_pressed = false;
        // Nothing more to learn until the next arm: stop the server sending key presses.
        if (listening) {
            listen(false);
            XFlush(display);
        }
    }

    void handle(XEvent& event) {
        if (event.type == FocusIn && event.xfocus.mode == NotifyGrab) {
            maybe_pressed = false;  // the press just seen went to a grab, not to the window
            return;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xi_opcode) return;
        if (!XGetEventData(display, &event.xcookie)) return;
        if (event.xcookie.evtype == XI_RawKeyPress) {
            const int keycode = static_cast<const XIRawEvent*>(event.xcookie.data)->detail;
            const bool modifier = keycode >= 0 && keycode < 256 && is_modifier[static_cast<std::size_t>(keycode)];
            if (!modifier) {
                if (maybe_pressed) count_press();
                else if (!pressed) maybe_pressed = true;
            }
        }
        XFreeEventData(display, &event.xcookie);
    }

    void drain() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    // Returns false for Stop.
    bool serve(Request request) {
        switch (request) {
            case Request::Arm:
                refresh_modifiers();
                if (!listening) listen(true);
                // Everything the server sent before this round trip happened before the arm.
                XSync(display, True);
                pressed = false;
                maybe_pressed = false;
                return true;
            case Request::Ask:
                // The round trip brings every event the server generated before it; a grab's
                // focus change comes in the same batch as the press that activated it, so a
                // press still undecided now went to the focused window.
                XSync(display, False);
                drain();
                if (maybe_pressed) count_press();
                {
                    std::lock_guard lock(mutex);
                    answer = pressed;
                }
                return true;
            case Request::Stop:
                return false;
        }
        return true;
    }

    void run() {
        try {
            for (;;) {
                pollfd descriptors[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
                if (XPending(display) == 0) poll(descriptors, 2, -1);
                if (descriptors[1].revents & POLLIN) {
                    std::uint64_t count = 0;
                    if (read(wake_fd, &count, sizeof count) != sizeof count) count = 0;
                }
                drain();
                for (;;) {
                    Request request;
                    {
                        std::lock_guard lock(mutex);
                        if (requests.empty()) break;
                        request = requests.front();
                        requests.pop_front();
                    }
                    const bool go_on = serve(request);
                    {
                        std::lock_guard lock(mutex);
                        ++done;
                    }
                    answered.notify_all();
                    if (!go_on) return;
                }
            }
        } catch (const std::exception& e) {
            process_log().warn(std::string("key watch stopped: ") + e.what());
        } catch (...) {
            process_log().warn("key watch stopped");
        }
        // Callers find no answer and assume the user was typing.
    }
};

Result<std::unique_ptr<X11KeyWatch>> X11KeyWatch::create(const std::string& display_name) {
    auto thread = std::make_unique<Thread>();
    thread->display = XOpenDisplay(display_name.c_str());
    if (!thread->display) return Error{"cannot open the X display \"" + display_name + "\""};
    int event_base = 0, error_base = 0;
    if (!XQueryExtension(thread->display, "XInputExtension", &thread->xi_opcode, &event_base, &error_base))
        return Error{"the X server has no XInput extension"};
    int major = 2, minor = 2;
    if (XIQueryVersion(thread->display, &major, &minor) != Success || major < 2)
        return Error{"the X server has no XInput 2"};
    thread->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (thread->wake_fd < 0) return Error{"cannot make an eventfd for the key watch"};
    Thread* raw = thread.get();
    thread->worker = std::thread([raw] { raw->run(); });
    return std::unique_ptr<X11KeyWatch>(new X11KeyWatch(std::move(thread)));
}

X11KeyWatch::X11KeyWatch(std::unique_ptr<Thread> thread) : m_thread(std::move(thread)) {}
X11KeyWatch::~X11KeyWatch() = default;

bool X11KeyWatch::arm() { return m_thread->wait_for(m_thread->send(Request::Arm)); }

bool X11KeyWatch::pressed_since_armed() {
    if (!m_thread->wait_for(m_thread->send(Request::Ask))) return true;
    std::lock_guard lock(m_thread->mutex);
    return m_thread->answer;
}

}  // namespace quillory
