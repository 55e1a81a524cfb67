// The game launched as a player launches it: from starting the process to
// the title's first frame on the screen, everything included (loading the
// program and its libraries, the save, the audio device, the window, GL and
// the canvas, the title's song). The benchmark learns of the frame the way a
// player does, by looking: on an X server of its own it reads the pixels
// where the game's window lies until they show the title (whose first frame
// already fills the window with its lit backdrop). Nothing in the game knows
// it is watched, and the game is not changed for it.
//
// Each run starts a fresh process with the environment's SDL_AUDIODRIVER (run
// with SDL_AUDIODRIVER=dummy on a machine without sound) and a home folder of
// the benchmark's: with again:0 a new one every run, as on the first launch
// ever (no save, and the GL driver's own shader cache under it empty); with
// again:1 one kept from a launch before the runs, as on every later launch.
// Needs Xvfb, as the window tests do. VELORINTH_BENCH_GAME=PATH launches
// that binary instead of this build's.
//
// On a busy machine the wall time mostly measures the wait for a core; the
// counters say what the game itself had used when the title showed: `cpu`,
// the seconds on a core of all its threads together, and `main`, those of its
// main thread (which opens the window and draws), from the kernel's own
// per-thread run times.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto GIVE_UP = 30s;
// How often the screen is looked at: the figure may be late by this much.
constexpr auto LOOK_EVERY = 1ms;

// An Xvfb on a display number it picks itself; killed with the benchmark.
class PrivateServer {
  public:
    PrivateServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const int write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(write_end, 3);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 1);
            dup2(nowhere, 2);
            const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                  "1280x1024x24", "-nolisten",  "tcp", nullptr};
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(write_end);
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&waiting, 1, 10'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Windows come and go (the game's closes at the end of each run); a request
// about one that is gone must not end the benchmark.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

std::optional<Window> viewable_window(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            XWindowAttributes attributes{};
            if (std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Whether the middle of the window, as the screen shows it, is lit: at least
// half of a 32 x 32 square brighter than near-black in some channel. An empty
// window shows the server's black; the title's backdrop is violet there.
bool shows_a_frame(Display* display, Window window) {
    constexpr int SIDE = 32;
    constexpr unsigned long NEAR_BLACK = 12;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < SIDE || attributes.height < SIDE) {
        return false;
    }
    int x = 0, y = 0;
    Window child = 0;
    Window root = DefaultRootWindow(display);
    XTranslateCoordinates(display, window, root, attributes.width / 2 - SIDE / 2, attributes.height / 2 - SIDE / 2, &x,
                          &y, &child);
    XImage* image = XGetImage(display, root, x, y, SIDE, SIDE, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    int lit = 0;
    for (int row = 0; row < SIDE; ++row) {
        for (int column = 0; column < SIDE; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            const unsigned long red = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
            const unsigned long green = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
            const unsigned long blue = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
            lit += red > NEAR_BLACK || green > NEAR_BLACK || blue > NEAR_BLACK ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return lit * 2 >= SIDE * SIDE;
}

// The game's binary: this build's, or VELORINTH_BENCH_GAME's (another build
// of it, to compare the two on the same machine at the same time).
const char* const GAME = [] {
    const char* other = std::getenv("VELORINTH_BENCH_GAME");
    return other != nullptr && *other != '\0' ? other : VELORINTH_GAME;
}();

// The game with exactly these variables, its output thrown away.
pid_t start_game(const std::vector<std::string>& environment) {
    std::vector<char*> variables;
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int nowhere = open("/dev/null", O_RDWR);
        dup2(nowhere, 0);
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        char* argv[] = {const_cast<char*>(GAME), nullptr};
        execve(GAME, argv, variables.data());
        _exit(127);
    }
    return pid;
}

// Ends the game as closing its window would (SDL turns SIGTERM into a quit),
// and kills it if that takes too long.
void end_game(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Seconds a thread has run on a core, from /proc/<pid>/task/<tid>/schedstat
// (nanoseconds first); 0 when it cannot be read.
double run_seconds(const fs::path& schedstat) {
    std::ifstream in(schedstat);
    unsigned long long nanoseconds = 0;
    if (!(in >> nanoseconds)) return 0.0;
    return static_cast<double>(nanoseconds) * 1e-9;
}

struct Used {
    double all = 0.0;   // every thread of the process, ended ones included
    double main = 0.0;  // its main thread
};

// What the process has used so far. Threads that ended are counted through
// the process's own figure in /proc/<pid>/stat (their ticks join it).
Used used_by(pid_t pid) {
    Used used;
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    double live = 0.0;
    for (const fs::directory_entry& task : fs::directory_iterator(process / "task", error))
        live += run_seconds(task.path() / "schedstat");
    used.main = run_seconds(process / "task" / std::to_string(pid) / "schedstat");
    // utime and stime, fields 14 and 15, in clock ticks, for ended threads too.
    std::ifstream stat(process / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    double ticks_seconds = 0.0;
    if (close != std::string::npos) {
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14) utime = std::stoull(field);
            if (index == 15) {
                stime = std::stoull(field);
                break;
            }
        }
        ticks_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    used.all = std::max(live, ticks_seconds);
    return used;
}

struct Launch {
    double seconds = 0.0;  // from the start to the title on the screen
    Used used;             // by the game at that moment
};

// One launch with `home` as the home folder: the seconds until the title
// showed, or nothing when it never did.
std::optional<Launch> launch_once(Display* display, const std::string& display_name, const fs::path& home) {
    fs::create_directories(home / "data");
    std::vector<std::string> environment = {
        "DISPLAY=" + display_name,
        "XDG_DATA_HOME=" + (home / "data").string(),
        "HOME=" + home.string(),
    };
    for (const char* pass : {"SDL_AUDIODRIVER", "PATH"}) {
        if (const char* value = std::getenv(pass)) environment.push_back(std::string(pass) + "=" + value);
    }
    const auto start = Clock::now();
    const pid_t game = start_game(environment);
    std::optional<Clock::time_point> shown;
    Used used;
    bool ended = false;
    while (!shown && !ended && Clock::now() - start < GIVE_UP) {
        if (const auto window = viewable_window(display, "Velorinth"); window && shows_a_frame(display, *window)) {
            shown = Clock::now();
            used = used_by(game);
        } else {
            std::this_thread::sleep_for(LOOK_EVERY);
            ended = waitpid(game, nullptr, WNOHANG) == game;
        }
    }
    if (!ended) end_game(game);
    if (!shown) return std::nullopt;
    return Launch{std::chrono::duration<double>(*shown - start).count(), used};
}

void LaunchToTheTitle(benchmark::State& state) {
    const PrivateServer server;
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    XSetErrorHandler(ignore_error);
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr) {
        state.SkipWithError("cannot connect to the private X server");
        return;
    }
    const bool again = state.range(0) != 0;
    const fs::path home = fs::temp_directory_path() / ("velorinth-launch-" + std::to_string(getpid()));
    fs::remove_all(home);
    if (again) (void)launch_once(display, server.display(), home);
    std::vector<double> all;
    std::vector<double> main;
    for (auto _ : state) {
        if (!again) fs::remove_all(home);
        const std::optional<Launch> launch = launch_once(display, server.display(), home);
        if (!launch) {
            state.SkipWithError("the title never showed");
            break;
        }
        state.SetIterationTime(launch->seconds);
        all.push_back(launch->used.all);
        main.push_back(launch->used.main);
    }
    // The median run's, as the time's figure is read on a busy machine.
    const auto median = [](std::vector<double> values) {
        if (values.empty()) return 0.0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["cpu"] = median(all);
    state.counters["main"] = median(main);
    XCloseDisplay(display);
    fs::remove_all(home);
}
BENCHMARK(LaunchToTheTitle)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
