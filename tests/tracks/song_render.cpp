// The render path mirrors the song player's: layers on worker threads, the
// mixer built from them, then the master mix pulled for the song's length.
#include "song_render.hpp"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>

#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/mix/tempo.hpp"
#include "music/player/program_bank.hpp"

namespace velorinth::tracks {

namespace {

// Resolves a song's layers, renders them to float buffers on worker threads and mixes them twice:
// once from the floats, which gives the samples that are measured, and once from packed copies of
// the same buffers. The largest gap between the two mixes is kept in the result. The hash takes in
// the layers first and the float mix last, so that order is part of its value. The packed copies
// must be made before the float mix, which takes the buffers over.
constexpr float SOFT_CLIP_KNEE = 0.8f;

// FNV-1a over 64 bits, fed whole 32-bit words: plenty to tell two renders apart.
struct Fnv64 {
    static constexpr std::uint64_t PRIME = 0x100000001B3ull;
    std::uint64_t value = 0xCBF29CE484222325ull;
    // Order counts, because each word is mixed in before the multiplication: feeding 1 then 2 ends
    // in a different value from 2 then 1.
    void add(std::uint64_t word) {
        value ^= word;
        value *= PRIME;
    }
    // The length goes in first, so moving a sample from one buffer to the next changes the hash
    // even when the joined samples stay the same. Samples are hashed by their bits, so 0.0 and
    // -0.0 count as different.
    void add(const std::vector<float>& samples) {
        add(samples.size());
        for (float sample : samples)
            add(std::bit_cast<std::uint32_t>(sample));
    }
};

}  // namespace

std::expected<SongRender, std::string> render_song(const music::SongProgram& program, const std::string& name) {
    const music::Song* song = program.resolve_song(name);
    if (!song) return std::unexpected("unknown song " + name);
    auto layers = music::resolve_layers(program.document.sections, *song);
    if (!layers) return std::unexpected("unknown layer " + layers.error());
    const float length = music::song_length(program.document.sections, *song, *layers);
    // The floor of 1e-6 keeps the length given to the tempo above zero for a song that resolves to
    // no length; `length` itself stays as it was for the end frame below.
    const music::Tempo tempo{song->tempo, song->tempo_ramp, std::max(length, 1e-6f)};
    const music::Parameters parameters(song->params.begin(), song->params.end());
    const music::ProgramBank bank(program);
    auto buffers = music::render_layers_threaded(bank, song->layers, tempo, parameters, true);
    if (!buffers) return std::unexpected(buffers.error().message());

    SongRender render;
    Fnv64 hash;
    for (std::size_t i = 0; i < layers->size(); ++i) {
        LayerLevel level{song->layers[i], 0.0f};
        // A layer without a buffer adds a single 0, while an empty buffer adds 1 and then its
        // length 0, so the two cases hash apart.
        hash.add((*buffers)[i].has_value());
        if (const auto& buffer = (*buffers)[i]) {
            hash.add(*buffer);
            for (float value : *buffer)
                level.peak = std::max(level.peak, std::abs(value));
            // Volume is applied after the buffer was hashed, so a changed layer volume can reach
            // the hash through the mixed samples alone.
            level.peak *= (*layers)[i]->volume;
        }
        render.layers.push_back(level);
    }

    // The song player keeps its renders packed: the same mix from packed buffers.
    std::vector<music::SharedPacked> packed;
    // Must run before the float mix, which moves `buffers` away. A layer without a buffer keeps
    // its place as a null entry, so indices still match `layers`.
    for (const auto& buffer : *buffers)
        packed.push_back(buffer ? std::make_shared<const music::PackedBuffer>(music::PackedBuffer::pack(*buffer))
                                : nullptr);
    const std::size_t frames = music::song_end_frame(tempo, length);
    auto mix_all = [&](music::MixerBuild build) {
        auto shared = std::make_shared<music::SharedMix>(build.target_volumes, 1.0f);
        music::MasterMix mix(std::move(build.layers), shared, 0, std::nullopt, music::Follower{});
        std::vector<float> samples(frames * 2);
        // `fill` reports frames, not values: a mix that ends early is cut to what was written, two
        // values a frame, so no trailing zeros lower the RMS.
        samples.resize(mix.fill(samples.data(), frames) * 2);
        return samples;
    };
    render.samples = mix_all(music::build_mixer_from(*layers, std::move(*buffers), tempo, 0, parameters));
    hash.add(render.samples);
    render.hash = hash.value;
    const std::vector<float> from_packed = mix_all(music::build_mixer_from(*layers, packed, tempo, 0, parameters));
    packed.clear();
    if (from_packed.size() != render.samples.size()) {
        // Mixes of unequal length can't be compared value by value; infinity makes every upper
        // limit on the difference fail.
        render.packed_difference = INFINITY;
    } else {
        for (std::size_t i = 0; i < from_packed.size(); ++i)
            render.packed_difference = std::max(render.packed_difference, std::abs(from_packed[i] - render.samples[i]));
    }

    double squares = 0.0;
    std::size_t over = 0;
    for (float value : render.samples) {
        render.peak = std::max(render.peak, std::abs(value));
        squares += static_cast<double>(value) * value;
        if (std::abs(value) > SOFT_CLIP_KNEE) ++over;
    }
    // Guards the divisions: with no samples, `rms` and `over_knee` keep their default of 0.
    if (!render.samples.empty()) {
        const auto count = static_cast<double>(render.samples.size());
        render.rms = static_cast<float>(std::sqrt(squares / count));
        render.over_knee = static_cast<float>(static_cast<double>(over) / count);
    }
    return render;
}

bool write_wav(const std::string& path, const SongRender& render) {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const auto frames = static_cast<sf_count_t>(render.samples.size() / 2);
    const bool written = sf_writef_float(file, render.samples.data(), frames) == frames;
    // The file is closed even when the write came up short, and success needs both the full frame
    // count and a clean close.
    return sf_close(file) == 0 && written;
}

}  // namespace velorinth::tracks
