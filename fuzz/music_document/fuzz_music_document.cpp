// Feeds arbitrary text to the track document parser, the song program builder and
// the renderer. The input is one document, or two separated by a NUL-SOH pair; the
// first byte's low bits make them import each other (so cycles and aliases get
// exercised) and pick strict parsing. Every failure must come back as an error value,
// never a crash, and the master mix of what renders must never be anything but a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "music/mix/budget.hpp"
#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/player/program_bank.hpp"
#include "music/track/program.hpp"
#include "music/track/references.hpp"

namespace {

using namespace velorinth::music;

// Each input renders only what stays small, so that it takes milliseconds; the
// budget's own checks (against the real limits) run on everything beyond.
constexpr RenderLimits FUZZ_LIMITS{SAMPLE_RATE / 4, SAMPLE_RATE, 64};
constexpr std::size_t FUZZ_NOTES = 64;
constexpr std::size_t FUZZ_SONGS = 2;
constexpr std::size_t FUZZ_LAYERS = 8;

// The layer rendered with its effects, when it is small enough; its budget checked
// against the real limits otherwise.
std::optional<LayerBuffer> render_small(const SoundBank& bank, const Layer& layer, const Tempo& tempo,
                                        const Parameters& parameters) {
    std::vector<FlatNote> notes;
    std::vector<std::string> visiting;
    const Voicing voicing{layer.tuning ? bank.tuning(*layer.tuning) : nullptr, layer.root};
    if (!flatten_into(bank, layer, 0.0f, 0.0f, std::nullopt, voicing, Placement{}, visiting, notes)) {
        return std::nullopt;
    }
    std::optional<std::size_t> loop_frames;
    if (layer.loop) loop_frames = beat_frame(tempo, *layer.loop);
    if (notes.size() > FUZZ_NOTES || !check_layer_budget(bank, notes, tempo, loop_frames, FUZZ_LIMITS)) {
        (void)check_layer_budget(bank, notes, tempo, loop_frames);
        return std::nullopt;
    }
    auto buffer = render_layer_buffer(bank, layer, tempo, parameters);
    if (!buffer) return std::nullopt;
    return std::move(*buffer);
}

// Renders the first songs as the player does, on this thread, and mixes a short
// piece of each: whatever the layers hold, the mix is finite and within -1..1.
void render_songs(const SongProgram& program) {
    // Sample sounds would read whatever file a path names on this machine.
    for (const Named<Sound>& sound : program.document.sections.sounds.items) {
        if (!sound.value.samples.empty()) return;
    }
    const ProgramBank bank(program);
    std::size_t songs = 0;
    for (const Named<Song>& named : program.document.sections.songs.items) {
        if (songs++ == FUZZ_SONGS) break;
        const Song& song = named.value;
        auto layers = resolve_layers(bank, song);
        if (!layers || layers->size() > FUZZ_LAYERS) continue;
        const float length = song_length(program.document.sections, song, *layers);
        const Tempo tempo{std::max(song.tempo, 1.0f), std::max(song.tempo_ramp, 0.001f),
                          std::max(length, 1.1920929e-7f)};
        const Parameters parameters(song.params.begin(), song.params.end());
        std::vector<std::optional<LayerBuffer>> buffers;
        for (const Layer* layer : *layers)
            buffers.push_back(render_small(bank, *layer, tempo, parameters));
        MixerBuild build = build_mixer_from(*layers, std::move(buffers), tempo, 0, parameters);
        auto shared = std::make_shared<SharedMix>(build.target_volumes, 1.0f);
        MasterMix mix(std::move(build.layers), shared, 0, std::nullopt, Follower{}, StingerReceiver{},
                      FollowerReceiver{});
        const std::size_t frames = std::min(song_end_frame(tempo, length), FUZZ_LIMITS.frames);
        std::vector<float> out(2 * frames);
        mix.fill(out.data(), frames);
        for (float value : out) {
            if (!(std::fabs(value) <= 1.0f)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t flags = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string first(input);
    std::string second;
    constexpr std::string_view SEPARATOR("\0\1", 2);
    if (std::size_t split = input.find(SEPARATOR); split != std::string_view::npos) {
        first = std::string(input.substr(0, split));
        second = std::string(input.substr(split + SEPARATOR.size()));
    }
    if (flags & 1) first = "@import b.track as B\n" + first;
    if (flags & 2) second = "@import a.track\n" + second;
    bool strict = (flags & 4) != 0;

    auto document = parse_track(first, strict);
    if (document) {
        auto again = parse_track(second, strict);
        (void)again;
    }

    auto program = SongProgram::from_sources({{"a.track", first}, {"b.track", second}}, "a.track");
    if (program) {
        for (const Named<Song>& song : program->document.sections.songs.items) {
            (void)program->song_length(song.name);
            for (const JumpAt& jump : song.value.jump_ats)
                (void)beat_in(jump.at, song.value.markers);
        }
        (void)program->cyclic_subtracks();
        (void)program->deep_subtracks();
        (void)program->unresolved_jump_targets();
        (void)program->unresolved_jump_markers();
        (void)program->entry_song();
        for (const DanglingReference& reference : dangling_references(*program))
            (void)describe(reference);
        render_songs(*program);
    } else {
        (void)program.error().message();
    }
    return 0;
}
