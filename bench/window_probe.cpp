// Starts a windowed program on the X display and watches its window from the
// outside, so that any program can be timed the same way without its help:
// the time from the start to the first frame drawn into its main window, and
// optionally, once that is up, the CPU time the program uses and the frames it
// draws over a quiet interval.
//
//   zarvo2-bench-window-probe [--timeout S] [--settle S] [--watch S] -- PROGRAM [ARGUMENT...]
//
// The main window is the first top-level window at least 200 x 200 pixels in
// size to be mapped. A frame is seen through the DAMAGE extension; the window
// counts as drawn once its contents are no longer one flat colour, so the
// server needs a flat root window (Xvfb -br). Every report of new damage is
// one frame: a presented frame reaches the server as one image, and the probe
// takes the damage back at once, so the next frame is reported again (a probe
// that falls behind a very fast program counts low). Prints key=value lines:
//   first_frame_ms=… window_width=… window_height=…   (always)
//   cpu_percent=… frames=… frames_per_second=…   (with --watch)
// The program is killed at the end. Exit status 0 when a first frame was seen.

#include "platform/process.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int MAIN_WINDOW_MIN_SIZE = 200;
// Damage that the server never reports would leave the probe waiting: the
// window's contents are also looked at this often.
constexpr auto CONTENT_POLL = std::chrono::milliseconds(100);

struct Options {
    double timeout_seconds = 30;
    double settle_seconds = 1;
    double watch_seconds = 0;
    std::vector<std::string> command;
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    int index = 1;
    for (; index < argc; ++index) {
        std::string_view const argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (index + 1 >= argc)
            return std::nullopt;
        double const value = std::atof(argv[++index]);
        if (argument == "--timeout")
            options.timeout_seconds = value;
        else if (argument == "--settle")
            options.settle_seconds = value;
        else if (argument == "--watch")
            options.watch_seconds = value;
        else
            return std::nullopt;
    }
    for (; index < argc; ++index)
        options.command.emplace_back(argv[index]);
    if (options.command.empty())
        return std::nullopt;
    return options;
}

// A window that goes away between an event and a request for it is no
// failure of the probe.
int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

bool contents_drawn(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
        AllPlanes, ZPixmap);
    if (!image)
        return false;
    size_t const pixel_bytes = static_cast<size_t>(image->bits_per_pixel / 8);
    char const* first = image->data;
    bool flat = true;
    for (int row = 0; row < image->height && flat; ++row) {
        char const* line = image->data + static_cast<size_t>(row) * static_cast<size_t>(image->bytes_per_line);
        for (int column = 0; column < image->width; ++column) {
            if (std::memcmp(line + static_cast<size_t>(column) * pixel_bytes, first, pixel_bytes) != 0) {
                flat = false;
                break;
            }
        }
    }
    XDestroyImage(image);
    return !flat;
}

// User and system time of the whole process, every thread included.
std::optional<double> cpu_seconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(stat, text);
    size_t const end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(end_of_name + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Fields 3 to 13 come first; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        if (number == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Probe {
public:
    Probe(Display* display, int damage_event_base)
        : m_display(display)
        , m_damage_event_base(damage_event_base)
    {
    }

    // Handles the X events that arrived, waiting at most `wait` for the first.
    void pump(std::chrono::milliseconds wait)
    {
        if (XPending(m_display) == 0) {
            pollfd descriptor { ConnectionNumber(m_display), POLLIN, 0 };
            ::poll(&descriptor, 1, static_cast<int>(wait.count()));
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event, Clock::now());
        }
        if (m_window != None && !m_first_frame && Clock::now() - m_last_look >= CONTENT_POLL)
            look(Clock::now());
    }

    [[nodiscard]] std::optional<Clock::time_point> first_frame() const { return m_first_frame; }
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] int frames() const { return m_frames; }
    void reset_frames() { m_frames = 0; }

private:
    void handle(XEvent const& event, Clock::time_point now)
    {
        if (event.type == MapNotify && m_window == None && !event.xmap.override_redirect) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, event.xmap.window, &attributes) == 0)
                return;
            if (attributes.width < MAIN_WINDOW_MIN_SIZE || attributes.height < MAIN_WINDOW_MIN_SIZE)
                return;
            m_window = event.xmap.window;
            m_width = attributes.width;
            m_height = attributes.height;
            m_damage = XDamageCreate(m_display, m_window, XDamageReportNonEmpty);
            // Whatever was drawn before the damage object existed shows here.
            look(now);
        } else if (event.type == m_damage_event_base + XDamageNotify) {
            auto const& damage = reinterpret_cast<XDamageNotifyEvent const&>(event);
            XDamageSubtract(m_display, damage.damage, None, None);
            if (!m_first_frame)
                look(now);
            else
                ++m_frames;
        }
    }

    void look(Clock::time_point now)
    {
        m_last_look = now;
        if (contents_drawn(m_display, m_window, m_width, m_height))
            m_first_frame = now;
    }

    Display* m_display;
    int m_damage_event_base;
    Window m_window = None;
    int m_width = 0;
    int m_height = 0;
    Damage m_damage = None;
    std::optional<Clock::time_point> m_first_frame;
    Clock::time_point m_last_look;
    int m_frames = 0;
};

int run(Options const& options)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window probe: cannot open the X display\n");
        return 1;
    }
    int damage_event_base = 0;
    int damage_error_base = 0;
    if (!XDamageQueryExtension(display, &damage_event_base, &damage_error_base)) {
        std::fprintf(stderr, "window probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(&ignore_x_errors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    Probe probe(display, damage_event_base);
    auto const started = Clock::now();
    auto process = platform::Process::start(options.command.front(),
        std::vector<std::string>(options.command.begin() + 1, options.command.end()));
    if (!process) {
        std::fprintf(stderr, "window probe: %s\n", process.error().chain_text().c_str());
        return 1;
    }

    auto const deadline = started + Seconds(options.timeout_seconds);
    auto const still_running = [&] {
        auto status = process->try_wait();
        return status && !status->has_value();
    };
    while (!probe.first_frame() && Clock::now() < deadline && still_running())
        probe.pump(std::chrono::milliseconds(10));
    if (!probe.first_frame()) {
        std::fprintf(stderr, "window probe: no frame drawn (the program %s)\n",
            still_running() ? "timed out" : "ended");
        (void)process->terminate();
        (void)process->wait();
        return 1;
    }
    std::printf("first_frame_ms=%.1f window_width=%d window_height=%d\n",
        std::chrono::duration<double, std::milli>(*probe.first_frame() - started).count(), probe.width(),
        probe.height());
    std::fflush(stdout);

    int status = 0;
    if (options.watch_seconds > 0) {
        auto const settled = Clock::now() + Seconds(options.settle_seconds);
        while (Clock::now() < settled)
            probe.pump(std::chrono::milliseconds(50));
        probe.reset_frames();
        auto const cpu_before = cpu_seconds(process->id());
        auto const watch_start = Clock::now();
        auto const watch_end = watch_start + Seconds(options.watch_seconds);
        while (Clock::now() < watch_end && still_running())
            probe.pump(std::chrono::milliseconds(50));
        auto const cpu_after = cpu_seconds(process->id());
        double const watched = Seconds(Clock::now() - watch_start).count();
        if (!cpu_before || !cpu_after || !still_running()) {
            std::fprintf(stderr, "window probe: the program ended while it was watched\n");
            status = 1;
        } else {
            std::printf("cpu_percent=%.2f frames=%d frames_per_second=%.2f\n",
                100 * (*cpu_after - *cpu_before) / watched, probe.frames(), probe.frames() / watched);
        }
    }
    (void)process->terminate();
    (void)process->wait();
    XCloseDisplay(display);
    return status;
}

}

int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--timeout S] [--settle S] [--watch S] -- PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    return run(*options);
}
