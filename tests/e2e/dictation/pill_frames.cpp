#include "e2e/dictation/pill_frames.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

// After everything else: it brings in Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillory::e2e {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The colour the desk below the pill has (the Pill tests' Desk).
constexpr Rgb kDesk{0, 200, 0};

bool is_desk(Rgb p) {
    return std::abs(p.r - kDesk.r) < 40 && std::abs(p.g - kDesk.g) < 40 && std::abs(p.b - kDesk.b) < 40;
}

int difference(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Two pixels differ visibly beyond this (sum over the channels): anti-aliasing and the compositor's
// rounding stay below it.
constexpr int kVisible = 60;
// A frame may differ from a settled picture in this many pixels outside its animation.
constexpr std::size_t kSlack = 8;

struct Settled {
    std::string state;
    std::int64_t from_ms = 0, to_ms = 0;
    const PillFrame* picture = nullptr;
    std::vector<bool> animated;  // pixels that change among the state's settled frames
};

void write_ppm(const std::string& path, const PillFrame& frame, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const Rgb& p : frame.pixels) {
        const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        out.write(rgb, 3);
    }
}

}  // namespace

FrameRecorder::FrameRecorder(int x, int y, int width, int height, std::chrono::milliseconds period)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_period(period) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    m_ok = true;
    m_thread = std::thread([this, display] {
        const Window root = DefaultRootWindow(display);
        while (!m_stop.load()) {
            const auto next = std::chrono::steady_clock::now() + m_period;
            XImage* image = XGetImage(display, root, m_x, m_y, static_cast<unsigned>(m_width),
                                      static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
            if (image) {
                PillFrame frame{now_ms(), {}};
                frame.pixels.reserve(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
                for (int row = 0; row < m_height; ++row)
                    for (int column = 0; column < m_width; ++column) {
                        const unsigned long pixel = XGetPixel(image, column, row);
                        frame.pixels.push_back({static_cast<int>((pixel >> 16) & 0xff),
                                                static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)});
                    }
                XDestroyImage(image);
                m_frames.push_back(std::move(frame));
            }
            std::this_thread::sleep_until(next);
        }
        XCloseDisplay(display);
    });
}

FrameRecorder::~FrameRecorder() { (void)stop(); }

std::vector<PillFrame> FrameRecorder::stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    return std::move(m_frames);
}

FrameVerdict check_frames(const std::vector<PillFrame>& frames, int width, int height, const Trace& trace,
                          const std::string& name) {
    FrameVerdict verdict;
    verdict.frames = frames.size();
    if (frames.empty()) return verdict;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // A state stands from the page's report that the window shows it until the page changes the
    // pill again (the window holds the state's frame until then).
    std::vector<Settled> states;
    const auto lines = trace.timed_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [at, text] = lines[i];
        if (!text.starts_with("overlay-shown ")) continue;
        // "overlay-shown <state> @<when the window drew it>": the page's time, ahead of the trace's.
        std::string state = text.substr(14);
        std::int64_t from = at;
        if (const auto mark = state.rfind(" @"); mark != std::string::npos) {
            from = std::strtoll(state.c_str() + mark + 2, nullptr, 10);
            state.resize(mark);
        }
        // The state stands until the page changes the pill again (the window holds its frame from
        // then on), at the latest until the window draws the next state, which it does a little
        // before the page marks it shown.
        constexpr std::int64_t kDrawnBeforeMark = 100;
        Settled s{state, from, frames.back().at_ms + 1, nullptr, std::vector<bool>(size, false)};
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const auto& [when, line] = lines[j];
            if (line.starts_with("overlay ") && when > from) {
                s.to_ms = when;
                break;
            }
            if (line.starts_with("overlay-shown ")) {
                const auto mark = line.rfind(" @");
                s.to_ms = (mark == std::string::npos ? when : std::strtoll(line.c_str() + mark + 2, nullptr, 10)) -
                          kDrawnBeforeMark;
                break;
            }
        }
        std::vector<const PillFrame*> own;
        for (const auto& frame : frames)
            if (frame.at_ms >= s.from_ms && frame.at_ms < s.to_ms && frame.pixels.size() == size) own.push_back(&frame);
        if (own.empty()) continue;
        // The middle frame shows this state: the first ones may still show the state before (a
        // compositor paints the screen a moment after the window), the last ones already the next.
        // Those are told by their outline and left out.
        s.picture = own[own.size() / 2];
        std::erase_if(own, [&](const PillFrame* frame) {
            std::size_t outline = 0;
            for (std::size_t p = 0; p < size; ++p)
                if (is_desk(frame->pixels[p]) != is_desk(s.picture->pixels[p])) ++outline;
            return outline > kSlack;
        });
        for (const PillFrame* frame : own)
            for (std::size_t p = 0; p < size; ++p)
                if (difference(frame->pixels[p], s.picture->pixels[p]) > kVisible) s.animated[p] = true;
        // The status dot turns (the spinner) and pulses whatever the state: all of its box is
        // animation, also where a short state gave too few frames to show it. It sits at the pill's
        // left end: from the pill's edge to 40 px inside it (padding, dot, spinner ring).
        int left = width, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!is_desk(s.picture->pixels[static_cast<std::size_t>(y * width + x)])) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x < std::min(width, left + 40); ++x) s.animated[static_cast<std::size_t>(y * width + x)] = true;
        // The animation's edge pixels blend with what is around them.
        std::vector<bool> grown = s.animated;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!s.animated[static_cast<std::size_t>(y * width + x)]) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < width && ny < height)
                            grown[static_cast<std::size_t>(ny * width + nx)] = true;
                    }
            }
        s.animated = std::move(grown);
        states.push_back(std::move(s));
    }
    verdict.settled_states = states.size();

    std::size_t written = 0;
    std::vector<std::size_t> faulty;
    std::vector<std::string> lines_of_faults;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const PillFrame& frame = frames[f];
        if (frame.pixels.size() != size) continue;
        std::optional<std::size_t> best;
        const Settled* best_state = nullptr;
        for (const Settled& s : states) {
            std::size_t off = 0;
            for (std::size_t p = 0; p < size && off <= kSlack; ++p)
                if (!s.animated[p] && difference(frame.pixels[p], s.picture->pixels[p]) > kVisible) ++off;
            if (!best || off < *best) {
                best = off;
                best_state = &s;
            }
            if (off <= kSlack) break;
        }
        if (best && *best <= kSlack) continue;
        // Where the frame differs from the nearest settled state, to tell a double image (pixels
        // where that state shows the desk) from a wrongly painted pill.
        std::size_t over_desk = 0;
        if (best_state)
            for (std::size_t p = 0; p < size; ++p)
                if (!best_state->animated[p] && is_desk(best_state->picture->pixels[p]) && !is_desk(frame.pixels[p]))
                    ++over_desk;
        std::string line = "frame " + std::to_string(f) + " at " + std::to_string(frame.at_ms) +
                           " ms shows no settled state whole";
        if (best_state)
            line += "; nearest: " + best_state->state + " (" + std::to_string(*best) + "+ pixels differ, " +
                    std::to_string(over_desk) + " of them where it shows the desk)";
        if (written < 12) {
            const std::string path =
                (std::filesystem::path(E2E_ARTIFACT_DIR) / (name + "-" + std::to_string(f) + ".ppm")).string();
            write_ppm(path, frame, width, height);
            line += "; see " + path;
            ++written;
        }
        faulty.push_back(f);
        lines_of_faults.push_back(line);
    }
    // A single faulty frame between good ones is printed, not counted: a repaint the recorder
    // caught half-way. The faults this check is for lasted from 40 ms (three frames) to seconds.
    for (std::size_t i = 0; i < faulty.size();) {
        std::size_t j = i;
        while (j + 1 < faulty.size() && faulty[j + 1] == faulty[j] + 1) ++j;
        auto& into = j == i ? verdict.brief : verdict.faults;
        for (std::size_t k = i; k <= j; ++k) into.push_back(lines_of_faults[k]);
        i = j + 1;
    }
    return verdict;
}

}  // namespace quillory::e2e
