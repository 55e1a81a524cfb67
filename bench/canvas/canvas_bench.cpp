// The cost of a frame on the headless GPU (llvmpipe on CI) at the window sizes
// players use: the busiest real fight frame drawn by Game::render, recorded,
// flushed and waited for; and a synthetic busy frame drawn through the Pen,
// whose CPU time to record, and to record and flush (GL calls issued, GPU work
// not awaited), is measured as well. The draw calls the flush makes are
// reported with each run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "game/shots.hpp"

namespace {

using namespace velorinth;
namespace headless = velorinth::canvas::headless;

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};
constexpr Size SIZES[] = {{960, 720}, {1280, 960}, {WIDTH, HEIGHT}};

struct Setup {
    headless::Headless device;
    std::optional<canvas::Canvas> canvas;
    // One target per frame size, as a window's framebuffer matches its canvas:
    // a frame drawn into the corner of a larger target clears through a
    // scissored quad, which a window never pays for.
    std::vector<headless::Target> targets;
    std::vector<std::string> lines;
};

Setup& setup() {
    static std::unique_ptr<Setup> shared = [] {
        auto s = std::make_unique<Setup>();
        auto device = headless::Headless::blocking();
        if (!device) {
            std::fprintf(stderr, "%s\n", device.error().message().c_str());
            std::abort();
        }
        s->device = std::move(*device);
        s->canvas = build_canvas(WIDTH, HEIGHT);
        if (!s->canvas) std::abort();
        for (Size size : SIZES)
            s->targets.push_back(s->device.target({size.width, size.height}, headless::TextureFormat::Rgba8Unorm));
        for (int i = 0; i < 20; ++i)
            s->lines.push_back(fmt::format("RESONANCE {:3} / GRAZE {:4} / LINE {:2}", i * 5, i * 37, i));
        return s;
    }();
    return *shared;
}

// The target a frame of that size is drawn into.
canvas::FlushTarget target_for(Setup& s, Size size) {
    for (std::size_t i = 0; i < std::size(SIZES); ++i) {
        if (SIZES[i].width == size.width && SIZES[i].height == size.height) {
            return canvas::FlushTarget::to_texture(s.targets[i].texture());
        }
    }
    std::abort();
}

// The frame's pen at that size, and the canvas sized to match.
Pen sized_pen(Setup& s, Size size) {
    configure_canvas(*s.canvas, size.width, size.height);
    return Pen::for_target(*s.canvas, size.width, size.height);
}

// The GL driver compiles its shader variants on first use; keep that out of the figures.
void warm_up(Setup& s, Size size, const Pen& pen, void (*frame)(const Pen&, const std::vector<std::string>&, int)) {
    for (int i = 0; i < 3; ++i) {
        frame(pen, s.lines, i);
        s.canvas->flush(target_for(s, size));
        glFinish();
    }
}

// One row per frame size, named "BM_Name/960x720" and so on. Under callgrind
// a fixed count of frames keeps instruction totals comparable between builds:
// VELORINTH_BENCH_ITERATIONS=N runs every row exactly N times.
template <class Configure>
bool register_sized(const char* name, void (*run)(benchmark::State&, Size), Configure configure) {
    const char* fixed = std::getenv("VELORINTH_BENCH_ITERATIONS");
    for (Size size : SIZES) {
        auto* b =
            benchmark::RegisterBenchmark(fmt::format("{}/{}x{}", name, size.width, size.height).c_str(), run, size);
        configure(b);
        if (fixed) b->Iterations(std::max(1, std::atoi(fixed)));
    }
    return true;
}

// A frame in the manner of a fight: sky, stars, the arena's lines, 400 bullets
// in five colour groups, HUD text with shadows and a dozen glows.
void busy_frame(const Pen& pen, const std::vector<std::string>& lines, int frame) {
    constexpr float PI = std::numbers::pi_v<float>;
    pen.sky(rgb(26, 24, 58), rgb(6, 6, 16));
    for (int group = 0; group < 2; ++group) {
        canvas::Path stars;
        for (int i = group; i < 140; i += 2) {
            float x = std::fmod(i * 97.31f, 2 * pen.half_width) - pen.half_width;
            float y = std::fmod(i * 53.77f, 2 * pen.half_height) - pen.half_height;
            stars.circle(Vec2{x, y} * pen.scale, (1.0f + group) * pen.scale);
        }
        pen.fill(stars, fade(rgb(236, 234, 255), 0.4f + 0.3f * group));
    }
    for (int i = 0; i < 5; ++i) {
        canvas::Path line;
        float y = -200 + i * 100.0f;
        line.move_to(Vec2{-400, y} * pen.scale);
        line.line_to(Vec2{400, y + 20} * pen.scale);
        pen.stroke(line, rgba(90, 200, 255, 160), 2);
    }
    const Rgba colours[] = {rgb(90, 200, 255), rgb(255, 196, 90), rgb(255, 96, 140), rgb(140, 255, 120),
                            rgb(160, 110, 255)};
    for (int group = 0; group < 5; ++group) {
        canvas::Path bullets;
        for (int i = group; i < 400; i += 5) {
            float angle = i * 0.7f + frame * 0.01f;
            float radius = 40 + i * 0.8f;
            Vec2 p{radius * std::cos(angle), radius * std::sin(angle) * 0.7f};
            if (group < 3) {
                bullets.circle(p * pen.scale, 5 * pen.scale);
            } else {
                pen.add_polygon(bullets, p, 6, 4 + group, angle);
            }
        }
        pen.fill(bullets, colours[group]);
    }
    for (int i = 0; i < 20; ++i) {
        pen.text({-460, -340 + i * 32.0f}, 18, ALIGN_LEFT, lines[static_cast<std::size_t>(i)], rgb(236, 234, 255));
    }
    for (int i = 0; i < 12; ++i) {
        float angle = i * 2 * PI / 12;
        pen.glow({300 * std::cos(angle), 220 * std::sin(angle)}, 60, rgba(255, 120, 200, 150));
    }
}

void report(benchmark::State& state, const canvas::Canvas& canvas) {
    state.counters["draw_calls"] = canvas.last_flush().draw_calls;
    state.counters["vertices"] = canvas.last_flush().vertices;
}

void BM_BusyFrameRecord(benchmark::State& state, Size size) {
    Setup& s = setup();
    Pen pen = sized_pen(s, size);
    warm_up(s, size, pen, busy_frame);
    int frame = 0;
    for (auto _ : state) {
        busy_frame(pen, s.lines, frame++);
        s.canvas->discard();
    }
}
const bool RECORD =
    register_sized("BM_BusyFrameRecord", BM_BusyFrameRecord, [](auto* b) { b->Unit(benchmark::kMicrosecond); });

// CPU side only: recording plus the flush's upload and GL calls. The GPU work
// is waited for outside the timed region.
void BM_BusyFrameRecordAndFlush(benchmark::State& state, Size size) {
    Setup& s = setup();
    Pen pen = sized_pen(s, size);
    warm_up(s, size, pen, busy_frame);
    int frame = 0;
    for (auto _ : state) {
        busy_frame(pen, s.lines, frame++);
        s.canvas->flush(target_for(s, size));
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    report(state, *s.canvas);
}
const bool RECORD_AND_FLUSH = register_sized("BM_BusyFrameRecordAndFlush", BM_BusyFrameRecordAndFlush,
                                             [](auto* b) { b->Unit(benchmark::kMicrosecond); });

// The whole frame, rasterised by the headless GPU, in wall time.
void BM_BusyFrameOnGpu(benchmark::State& state, Size size) {
    Setup& s = setup();
    Pen pen = sized_pen(s, size);
    warm_up(s, size, pen, busy_frame);
    int frame = 0;
    for (auto _ : state) {
        busy_frame(pen, s.lines, frame++);
        s.canvas->flush(target_for(s, size));
        glFinish();
    }
    report(state, *s.canvas);
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}
const bool ON_GPU = register_sized("BM_BusyFrameOnGpu", BM_BusyFrameOnGpu, [](auto* b) {
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// The busiest frame the game draws (Mara late in her song: bullets, the HUD,
// the effects of the last second's grazes and hits), from Game::render to
// finished pixels, in wall time. The frame holds still, as a paused game's does.
void BM_BusiestFightFrame(benchmark::State& state, Size size) {
    Setup& s = setup();
    static const Game game = busiest_fight();
    Pen pen = sized_pen(s, size);
    auto frame = [&] {
        configure_canvas(*s.canvas, size.width, size.height);
        game.render(pen);
        s.canvas->flush(target_for(s, size));
        glFinish();
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    report(state, *s.canvas);
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // VELORINTH_BENCH_PICTURES=DIR keeps the measured frame of each size as a
    // PNG there, to compare pictures between builds.
    if (const char* dir = std::getenv("VELORINTH_BENCH_PICTURES")) {
        auto image = headless::read_image(s.device, target_for(s, size).texture, {size.width, size.height},
                                          headless::TextureFormat::Rgba8Unorm);
        if (image) {
            (void)headless::write_png(fmt::format("{}/busiest-{}x{}.png", dir, size.width, size.height), *image);
        }
    }
}
const bool BUSIEST = register_sized("BM_BusiestFightFrame", BM_BusiestFightFrame, [](auto* b) {
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

}  // namespace

namespace {
// The fixed cost of a frame: clearing, resolving into the target, no drawing.
void BM_EmptyFrameFlush(benchmark::State& state, Size size) {
    Setup& s = setup();
    sized_pen(s, size);
    for (auto _ : state) {
        s.canvas->flush(target_for(s, size));
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
}
const bool EMPTY =
    register_sized("BM_EmptyFrameFlush", BM_EmptyFrameFlush, [](auto* b) { b->Unit(benchmark::kMicrosecond); });
}  // namespace
