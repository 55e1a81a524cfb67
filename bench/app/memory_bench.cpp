// The game's resident memory in a real 960 x 720 window, the way a player meets
// it: the title first, then all seven fights in turn, each to its end, by a
// player who stands still (on GENTLE with every room beaten, so each fight lasts
// about as long as its songs). The real App, host, canvas (Mesa's software
// renderer where there is no GPU) and audio device run.
//
// A peak is the whole process's, so this program holds this one row alone and
// the title is measured before any fight has run; each fight's peak starts
// afresh from what is resident when it starts (the overall peak is the
// largest). Run it under Xvfb with SDL's dummy audio driver, e.g.
//     SDL_AUDIODRIVER=dummy xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/app/memory_bench
// VELORINTH_BENCH_FIGHT_SECONDS=N ends each fight after N seconds, and
// VELORINTH_BENCH_FIGHTS=N stops after the first N fights: quicker, smaller looks
// (under a heap profiler, say), as a fight's later songs render only when reached.
// VELORINTH_BENCH_SMAPS=DIR copies the process's map of its memory
// (/proc/self/smaps) to DIR/title.smaps and DIR/fightN.smaps where each figure is
// taken: what each library, heap and mapping holds resident.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "game/app.hpp"

namespace velorinth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double TITLE_SECONDS = 3.0;  // after its song has started
constexpr double WHOLE_FIGHT_LIMIT_SECONDS = 240.0;
constexpr int WARDENS = 7;

// Mebibytes of the process's resident set now ("VmRSS") or at its peak ("VmHWM").
double resident_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    }
    return 0.0;
}

// Starts the process's peak ("VmHWM") afresh from what is resident now, so that
// each fight's peak is its own and not the largest one before it.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Copies /proc/self/smaps to DIR/NAME.smaps when VELORINTH_BENCH_SMAPS names a DIR.
void keep_smaps(const std::string& name) {
    const char* directory = std::getenv("VELORINTH_BENCH_SMAPS");
    if (directory == nullptr) return;
    std::ifstream smaps("/proc/self/smaps");
    std::ofstream(std::string(directory) + "/" + name + ".smaps") << smaps.rdbuf();
}

struct Figures {
    std::optional<Clock::time_point> title_shown;
    double title_peak = 0.0;
    double title_now = 0.0;
    std::array<double, WARDENS> fight_peak{};
    std::array<double, WARDENS> fight_now{};
    std::array<double, WARDENS> fight_seconds{};
    std::array<double, WARDENS> fight_songs{};  // the most the kept renders held
    int fights_run = 0;
    bool done = false;
};

// The App, led from the title through the seven fights.
struct TouredApp {
    App app;
    Figures* figures;
    double fight_limit = WHOLE_FIGHT_LIMIT_SECONDS;
    int fights = WARDENS;
    int warden = -1;  // the fight under way; -1 on the title
    std::optional<Clock::time_point> title_playing;
    Clock::time_point fight_start{};

    void update(float dt) {
        app.update(dt);
        if (figures->done || !figures->title_shown) return;
        const auto now = Clock::now();
        if (warden < 0) {
            // The title's song counts once it plays (on a busy machine its render takes a while).
            const music::SongPlayer& player = app.game.audio.player();
            if (!title_playing && player.is_playing() && !player.is_starting()) title_playing = now;
            if (!title_playing || now - *title_playing < std::chrono::duration<double>(TITLE_SECONDS)) return;
            figures->title_peak = resident_mib("VmHWM");
            figures->title_now = resident_mib("VmRSS");
            keep_smaps("title");
            if (fights == 0) {
                figures->done = true;
                return;
            }
            next_fight(now);
            return;
        }
        const double songs = static_cast<double>(app.game.audio.player().renders().bytes()) / (1 << 20);
        figures->fight_songs[warden] = std::max(figures->fight_songs[warden], songs);
        const auto* scene = std::get_if<scene::Fight>(&app.game.scene);
        const double seconds = std::chrono::duration<double>(now - fight_start).count();
        const bool over = scene == nullptr || scene->battle.outcome != Outcome::Fighting || seconds > fight_limit;
        if (!over) return;
        figures->fight_peak[warden] = resident_mib("VmHWM");
        figures->fight_now[warden] = resident_mib("VmRSS");
        keep_smaps("fight" + std::to_string(warden));
        figures->fight_seconds[warden] = seconds;
        figures->fights_run = warden + 1;
        std::fprintf(stderr, "fight %d: %.1f s, peak %.1f MiB, resident %.1f MiB, songs kept up to %.1f MiB\n", warden,
                     seconds, figures->fight_peak[warden], figures->fight_now[warden], figures->fight_songs[warden]);
        if (warden + 1 == fights) {
            figures->done = true;
            return;
        }
        next_fight(now);
    }

    void next_fight(Clock::time_point now) {
        reset_peak();
        ++warden;
        app.game.start_fight(warden);
        fight_start = now;
    }

    void render(canvas::Canvas& canvas) { app.render(canvas); }
    void present(canvas::Canvas& canvas, host::WindowData& window) {
        app.present(canvas, window);
        if (!figures->title_shown) figures->title_shown = Clock::now();
    }
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
        app.input(id, event, loop, windows);
        if (figures->done) loop.exit();
    }
};

// The settings' defaults, nothing written to disk, on GENTLE with every other room
// beaten, so that a player who stands still lasts as long as the song does.
App sturdy_player_app() {
    Save save;
    save.difficulty = Difficulty::Gentle;
    save.ranks.fill(3);
    App app = App::with(Game::create(save, Audio::create(), false), Input::with(input::Controls::create()));
    // As the game's own window does (see run_interactive).
    app.music_waits_for_first_frame = true;
    return app;
}

void TitleThenSevenFights(benchmark::State& state) {
    Figures figures;
    double limit = WHOLE_FIGHT_LIMIT_SECONDS;
    if (const char* seconds = std::getenv("VELORINTH_BENCH_FIGHT_SECONDS")) limit = std::atof(seconds);
    int fights = WARDENS;
    if (const char* count = std::getenv("VELORINTH_BENCH_FIGHTS")) fights = std::clamp(std::atoi(count), 0, WARDENS);
    for (auto _ : state) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        auto loop = host::EventLoop::create();
        if (!loop) {
            state.SkipWithError(loop.error().message().c_str());
            return;
        }
        // The window opens at the design size, 960 x 720.
        host::run<canvas::Canvas>(TouredApp{sturdy_player_app(), &figures, limit, fights, -1, std::nullopt, {}},
                                  std::move(*loop), 60, host::window_factory<canvas::Canvas>(build_window_canvas));
    }
    if (!figures.done) {
        state.SkipWithError("the tour did not reach the last fight's end");
        return;
    }
    state.counters["title_peak_MiB"] = figures.title_peak;
    state.counters["title_rss_MiB"] = figures.title_now;
    double peak = figures.title_peak;
    for (int warden = 0; warden < figures.fights_run; ++warden) {
        const std::string fight = "fight" + std::to_string(warden);
        state.counters[fight + "_peak_MiB"] = figures.fight_peak[warden];
        state.counters[fight + "_rss_MiB"] = figures.fight_now[warden];
        state.counters[fight + "_s"] = figures.fight_seconds[warden];
        state.counters[fight + "_songs_MiB"] = figures.fight_songs[warden];
        peak = std::max(peak, figures.fight_peak[warden]);
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(TitleThenSevenFights)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velorinth
