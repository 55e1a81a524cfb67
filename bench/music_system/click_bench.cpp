// What the player hears at the music's seams, from the device's real output:
// the game's audio front with its built-in songs on SDL's disk audio driver,
// which writes every buffer the device mixer fills to a file. Reported for a
// pause, a resume, a song change (a theme replaced at once) and a stop: the
// largest step from one sample to the next around it, against the largest
// step inside the songs themselves over a steady stretch. A song that leaves
// or enters the mix mid-waveform shows as a step far above the song's own.
// With VELORINTH_CLICKS_WAV=FILE the capture is also kept as a WAV file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "game/audio.hpp"

namespace velorinth {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

float largest_step(const std::vector<float>& values, std::size_t channels, std::size_t from, std::size_t to) {
    float largest = 0.0f;
    to = std::min(to, values.size() / channels);
    for (std::size_t frame = std::max<std::size_t>(from, 1); frame < to; ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            largest = std::max(
                largest, std::fabs(values[frame * channels + channel] - values[(frame - 1) * channels + channel]));
        }
    }
    return largest;
}

void play_for(Audio& audio, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        audio.update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

void write_wav(const fs::path& path, const std::vector<float>& values, std::uint16_t channels, std::uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
    const auto bytes = static_cast<std::uint32_t>(values.size() * sizeof(float));
    out.write("RIFF", 4);
    put(static_cast<std::uint32_t>(36 + bytes));
    out.write("WAVEfmt ", 8);
    put(std::uint32_t{16});
    put(std::uint16_t{3});  // IEEE float
    put(channels);
    put(rate);
    put(static_cast<std::uint32_t>(rate * channels * sizeof(float)));
    put(static_cast<std::uint16_t>(channels * sizeof(float)));
    put(std::uint16_t{32});
    out.write("data", 4);
    put(bytes);
    out.write(reinterpret_cast<const char*>(values.data()), bytes);
}

// The title song paused and resumed, replaced by the story song, which is then stopped.
void Seams(benchmark::State& state) {
    const fs::path file = fs::temp_directory_path() / fmt::format("velorinth-click-bench-{}.raw", ::getpid());
    for (auto _ : state) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        auto system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
        if (!system->has_device()) {
            state.SkipWithError("SDL's disk audio driver did not open");
            return;
        }
        const music::StreamConfig config = *system->config();
        const std::size_t buffer = config.buffer_frames.value_or(1024);
        const auto mark = [&] { return system->mixer()->passes() * buffer; };
        Audio audio = Audio::with(system);
        audio.set_volumes(0.6f, 0.7f);
        audio.prepare({Theme::Kind::Story, 0});
        audio.play({Theme::Kind::Title, 0});
        play_for(audio, 3.0);
        const std::size_t title_from = mark();
        play_for(audio, 2.0);
        const std::size_t title_to = mark();
        audio.pause();
        const std::size_t paused = mark();
        play_for(audio, 0.5);
        audio.resume();
        const std::size_t resumed = mark();
        play_for(audio, 1.0);
        audio.play({Theme::Kind::Story, 0});
        const std::size_t changed = mark();
        play_for(audio, 3.0);
        const std::size_t story_from = mark();
        play_for(audio, 2.0);
        const std::size_t story_to = mark();
        audio.play(Theme::silence());
        const std::size_t stopped = mark();
        play_for(audio, 0.5);
        audio = Audio::silent();
        system.reset();

        std::vector<float> out(fs::file_size(file) / sizeof(float));
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
        if (const char* wav = std::getenv("VELORINTH_CLICKS_WAV"))
            write_wav(wav, out, config.channels, config.sample_rate);
        fs::remove(file);

        const std::size_t channels = config.channels;
        const auto around = [&](std::size_t at) { return largest_step(out, channels, at - buffer, at + 4 * buffer); };
        state.counters["title_own_step"] = largest_step(out, channels, title_from, title_to);
        state.counters["story_own_step"] = largest_step(out, channels, story_from, story_to);
        state.counters["pause_step"] = around(paused);
        state.counters["resume_step"] = around(resumed);
        state.counters["change_step"] = around(changed);
        state.counters["stop_step"] = around(stopped);
    }
}
BENCHMARK(Seams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velorinth
