// velorinth-music render: a song through the same layer renderer and master mix
// the game plays, written to a 44,100 Hz stereo WAV, with each layer's and the
// master's peak and RMS so a composer can balance levels.
#include "render.hpp"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "arguments.hpp"
#include "declarations.hpp"
#include "music/mix/budget.hpp"
#include "music/mix/mixer.hpp"
#include "music/player/program_bank.hpp"
#include "music/player/song_player.hpp"
#include "sources.hpp"

namespace velorinth::music::tool {

namespace {

struct RenderArguments {
    std::vector<std::string> files;
    std::optional<std::string> song;
    std::optional<float> beats;
    std::string out;
};

std::expected<RenderArguments, std::string> parse_render(std::span<const std::string> args) {
    auto line = parse_command(render_options(), args);
    if (!line) return std::unexpected(line.error());
    RenderArguments parsed;
    parsed.files = std::move(line->files);
    parsed.song = line->values.get<std::string>("song");
    if (auto beats = line->values.get<double>("beats")) {
        if (!(*beats > 0.0)) return std::unexpected(std::string("command line: --beats must be above 0"));
        parsed.beats = static_cast<float>(*beats);
    }
    if (auto out = line->values.get<std::filesystem::path>("out")) parsed.out = out->string();
    if (parsed.files.empty()) return std::unexpected(std::string("'render' needs at least one FILE"));
    if (parsed.out.empty()) return std::unexpected(std::string("'render' needs --out OUT.wav"));
    return parsed;
}

struct Meter {
    float peak = 0.0f;
    double squares = 0.0;
    std::size_t values = 0;
    void add(float v) {
        peak = std::max(peak, std::fabs(v));
        squares += static_cast<double>(v) * v;
        ++values;
    }
    double rms() const { return values ? std::sqrt(squares / static_cast<double>(values)) : 0.0; }
};

// Mixes `frames` frames of the song from `start` into `out` with the layers as built.
void mix_from(MixerBuild build, std::uint64_t start, std::size_t frames, float* out) {
    auto shared = std::make_shared<SharedMix>(build.target_volumes, 1.0f);
    MasterMix mix(std::move(build.layers), shared, start, std::nullopt, Follower{});
    mix.fill(out, frames);
}

}  // namespace

std::expected<RenderResult, std::string> render_song(const SongProgram& program,
                                                     const std::optional<std::string>& song_name,
                                                     std::optional<float> beats) {
    const std::string name = song_name.value_or(program.entry);
    const Song* song = program.resolve_song(name);
    if (!song) return std::unexpected(fmt::format("unknown song '{}'", name));
    const ProgramBank bank(program);
    auto layers = resolve_layers(bank, *song);
    if (!layers) return std::unexpected(layers.error().message());
    const float length = song_length(program.document.sections, *song, *layers);
    const Tempo tempo{std::max(song->tempo, 1.0f), std::max(song->tempo_ramp, 0.001f), std::max(length, 1.1920929e-7f)};
    const std::size_t frames = song_end_frame(tempo, beats.value_or(length));
    // Refused before any layer is rendered: the whole song is held in memory at once.
    if (frames > MAX_RENDER_FRAMES) {
        return std::unexpected(fmt::format("song '{}' lasts longer than the {} minutes a render may write", name,
                                           MAX_RENDER_SECONDS / 60));
    }
    const Parameters params(song->params.begin(), song->params.end());
    auto buffers = render_layers_threaded(bank, song->layers, tempo, params, false);
    if (!buffers) return std::unexpected(buffers.error().message());

    RenderResult result;
    result.song = name;
    std::vector<SharedBuffer> shared;
    for (std::optional<LayerBuffer>& buffer : *buffers)
        shared.push_back(buffer ? std::make_shared<const LayerBuffer>(std::move(*buffer)) : nullptr);
    MixerBuild build = build_mixer_from(*layers, shared, tempo, 0, params);
    for (std::size_t i = 0; i < layers->size(); ++i)
        result.layers.push_back({song->layers[i], 0.0f, 0.0});
    // Each layer's level is measured on a thread of its own while this one mixes: both
    // only read the layers' samples, which their shared buffers keep where they are.
    std::vector<std::pair<std::size_t, std::span<const float>>> measured;
    for (std::size_t i = 0; i < layers->size(); ++i) {
        if (build.index_map[i]) measured.emplace_back(i, build.layers[*build.index_map[i]].samples);
    }
    std::jthread metering([&result, &build, measured] {
        for (const auto& [i, samples] : measured) {
            const float volume = build.target_volumes[*build.index_map[i]];
            Meter meter;
            for (float v : samples)
                meter.add(v * volume);
            result.layers[i].peak = meter.peak;
            result.layers[i].rms = meter.rms();
        }
    });
    result.samples.assign(2 * frames, 0.0f);
    // The second half is mixed on a thread of its own, by a mix that starts there: a
    // frame's value depends only on the layers' values at that frame (this mix has no
    // song loop, no follower, no fade and a steady volume for each layer and the
    // master), so the halves give the values one mix gives. A mix that ends early leaves
    // silence, as does a half whose layers have all ended.
    const std::size_t half = frames / 2;
    std::jthread second_half([&, later = build_mixer_from(*layers, shared, tempo, half, params)]() mutable {
        mix_from(std::move(later), half, frames - half, result.samples.data() + 2 * half);
    });
    mix_from(build, 0, half, result.samples.data());
    second_half.join();
    metering.join();
    Meter master;
    for (float v : result.samples)
        master.add(v);
    result.master = {"master", master.peak, master.rms()};
    return result;
}

std::expected<void, std::string> write_wav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(SAMPLE_RATE);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return std::unexpected(fmt::format("cannot write '{}': {}", path, sf_strerror(nullptr)));
    // Dither-free conversion keeps two renders of the same song byte-identical.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The 16-bit conversion would turn a NaN into -32768, a full-scale click: whatever is
    // not a number is written as silence and infinity as full scale, block by block.
    constexpr std::size_t BLOCK_FRAMES = 4096;
    std::array<float, 2 * BLOCK_FRAMES> block{};
    const std::size_t frames = samples.size() / 2;
    bool complete = true;
    for (std::size_t done = 0; done < frames && complete; done += BLOCK_FRAMES) {
        const std::size_t count = std::min(BLOCK_FRAMES, frames - done);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            const float value = samples[2 * done + i];
            block[i] = std::isnan(value) ? 0.0f : std::isinf(value) ? std::copysign(1.0f, value) : value;
        }
        const auto wanted = static_cast<sf_count_t>(count);
        complete = sf_writef_float(file, block.data(), wanted) == wanted;
    }
    const int status = sf_close(file);
    if (!complete || status != 0) return std::unexpected(fmt::format("cannot write '{}'", path));
    return {};
}

int render_command(std::span<const std::string> args) {
    auto parsed = parse_render(args);
    if (!parsed) return fail(parsed.error());
    auto program = load_program(parsed->files);
    if (!program) return fail(program.error());
    auto rendered = render_song(*program, parsed->song, parsed->beats);
    if (!rendered) return fail(rendered.error());
    if (auto written = write_wav(parsed->out, rendered->samples); !written) return fail(written.error());
    std::printf("song %s: %.2f s written to %s\n", rendered->song.c_str(),
                static_cast<double>(rendered->samples.size() / 2) / SAMPLE_RATE, parsed->out.c_str());
    for (const LevelReport& layer : rendered->layers) {
        std::printf("  %-24s peak %.3f  rms %.3f\n", layer.name.c_str(), static_cast<double>(layer.peak), layer.rms);
    }
    std::printf("  %-24s peak %.3f  rms %.3f\n", "master", static_cast<double>(rendered->master.peak),
                rendered->master.rms);
    return 0;
}

}  // namespace velorinth::music::tool
