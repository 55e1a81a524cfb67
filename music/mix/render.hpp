// Rendering a song's layers ahead of playback: gathering every note a layer
// plays (its own, its motif placements, its subtracks), turning each into a
// voice or a sample playback, panning it into a stereo buffer at 44,100 Hz and
// running the layer's effect chain over the result.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/mix/player_error.hpp"
#include "music/mix/tempo.hpp"
#include "music/song/sound.hpp"
#include "music/synth/instrument.hpp"
#include "music/track/model.hpp"

namespace velorinth::music {

// The lookups rendering needs over one parsed track document; first match wins,
// null when absent. The bank also knows the document's directory, against which
// sample files resolve.
struct SoundBank : WaveLookup {
    virtual const Sound* sound(std::string_view name) const = 0;
    virtual const Layer* layer(std::string_view name) const = 0;
    virtual const Motif* motif(std::string_view name) const = 0;
    virtual const Tuning* tuning(std::string_view name) const = 0;
    virtual const ReverbPreset* reverb_preset(std::string_view name) const = 0;
    virtual std::string directory() const = 0;
};

// Song parameter values by name (an unknown name reads as 0 where a default is needed).
using Parameters = std::map<std::string, float, std::less<>>;

// What a flattened note is played with.
struct Voicing {
    const Tuning* tuning = nullptr;  // null: twelve-step equal temperament
    float root = REFERENCE_FREQUENCY;
};

struct FlatNote {
    Note note;
    Voicing voicing;
};

// The overrides and trims of one motif or subtrack placement.
struct Placement {
    std::span<const PlacementOverride> overrides;
};

// Interleaved stereo, frame k at 2k and 2k + 1.
using LayerBuffer = std::vector<float>;

std::expected<Sound, PlayerError> resolve_sound(const SoundBank& bank, std::string_view name);
// The song's layers in its order, or "unknown layer '{}'" for the first missing one.
std::expected<std::vector<const Layer*>, PlayerError> resolve_layers(const SoundBank& bank, const Song& song);

// Appends every note `layer` plays (its own, its motif placements', its subtracks') to
// `out`. `visiting` names the subtrack layers already being expanded above it. Fails on
// an unknown motif or layer, a cycle, subtracks nested deeper than MAX_SUBTRACK_DEPTH
// and more notes and placements than MAX_LAYER_NOTES.
std::expected<void, PlayerError> flatten_into(const SoundBank& bank, const Layer& layer, float start_offset,
                                              float pitch_offset, const std::optional<std::string>& sound_override,
                                              const Voicing& voicing, const Placement& placement,
                                              std::vector<std::string>& visiting, std::vector<FlatNote>& out);
// Appends the placed notes; fails once `out` would pass MAX_LAYER_NOTES.
std::expected<void, PlayerError> push_placed_notes(std::span<const Note> notes, float start_offset, float pitch_offset,
                                                   const std::optional<std::string>& sound_override,
                                                   const Voicing& voicing, const Placement& placement,
                                                   std::vector<FlatNote>& out);

// The note with a "note" placement override applied (skips are handled by the caller).
Note apply_override(const Note& note, const NoteOverride& override);

// The note's pitch trajectory as points (x: fraction of the note, y: semitones).
std::vector<WavePoint> pitch_trajectory(const Note& note);
std::vector<WavePoint> repeat_envelope(std::vector<WavePoint> points, std::optional<std::uint32_t> repeat);
std::vector<WavePoint> frequency_envelope(const Note& note, const Tuning& tuning, float root, float detune);
std::vector<WavePoint> volume_envelope(const Note& note, float factor);

// Mono 44,100 Hz samples of a file, cached per render by path.
using SampleCache = std::map<std::string, std::shared_ptr<const std::vector<float>>>;
std::expected<std::shared_ptr<const std::vector<float>>, PlayerError> load_sample(const std::string& path,
                                                                                  SampleCache& cache);
std::string resolve_path(const std::string& directory, const std::string& file);
// The zone that plays `pitch`: the first containing it, else the one whose nearer bound is
// closest (the earlier on a tie); null for a sound without zones.
const SampleZone* choose_zone(const Sound& sound, float pitch);

// A layer beyond the render budget (budget.hpp) fails before its buffer is allocated,
// with an error whose layer name the caller fills in (render_layers_threaded does).
std::expected<LayerBuffer, PlayerError> render_layer(const SoundBank& bank, const Layer& layer, const Tempo& tempo,
                                                     const Parameters& parameters);
std::expected<void, PlayerError> apply_effects(LayerBuffer& buffer, std::span<const Effect> effects,
                                               const SoundBank& bank, const Tempo& tempo, const Parameters& parameters);
std::expected<LayerBuffer, PlayerError> render_layer_buffer(const SoundBank& bank, const Layer& layer,
                                                            const Tempo& tempo, const Parameters& parameters);

// One optional buffer per named layer (none when mute or solo leaves it out), the layers
// and the spans of busy layers rendered on the process's render pool (the calling thread
// helps); the first error in layer order wins, and a worker that fails fails its layer.
std::expected<std::vector<std::optional<LayerBuffer>>, PlayerError> render_layers_threaded(
    const SoundBank& bank, std::span<const std::string> layers, const Tempo& tempo, const Parameters& parameters,
    bool respect_mute_solo);
// Where `render_layers_into` hands each finished buffer, with its index among the
// named layers, on the thread that rendered it.
using LayerSink = std::function<void(std::size_t index, LayerBuffer buffer)>;
// The same, handing each buffer to `take` as soon as its effects are applied instead
// of returning them all: a caller that keeps them in another form never holds a whole
// song of floats at once. On an error the buffers already taken stay the caller's.
std::expected<void, PlayerError> render_layers_into(const SoundBank& bank, std::span<const std::string> layers,
                                                    const Tempo& tempo, const Parameters& parameters,
                                                    bool respect_mute_solo, const LayerSink& take);

}  // namespace velorinth::music
