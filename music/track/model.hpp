// The song model: what the sections of a track document parse into. Sounds,
// waves and tunings use the instrument records of music/song/sound.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "music/song/sound.hpp"

namespace velorinth::music {

// A place in a song: a beat, or the name of one of the song's markers.
struct SongPosition {
    std::variant<float, std::string> value;

    // A text that reads as a number is a beat, anything else a marker name.
    static SongPosition from_text(std::string_view text);
    bool is_beat() const { return std::holds_alternative<float>(value); }
    friend bool operator==(const SongPosition&, const SongPosition&) = default;
};

struct Marker {
    std::string name;
    float beat = 0.0f;
    friend bool operator==(const Marker&, const Marker&) = default;
};

// The beat of `position`: the beat itself, or the first marker of that name.
std::optional<float> beat_in(const SongPosition& position, const std::vector<Marker>& markers);

enum class Comparison { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

// Whether `left` stands to `right` as `comparison` says.
inline bool compare(Comparison comparison, float left, float right) {
    switch (comparison) {
        case Comparison::Less:
            return left < right;
        case Comparison::LessOrEqual:
            return left <= right;
        case Comparison::Greater:
            return left > right;
        case Comparison::GreaterOrEqual:
            return left >= right;
        case Comparison::Equal:
            return left == right;
        case Comparison::NotEqual:
            return left != right;
    }
    return false;
}

struct Condition {
    std::string source;  // a parameter name, "plays" or "random"
    Comparison comparison = Comparison::Equal;
    float value = 0.0f;
    friend bool operator==(const Condition&, const Condition&) = default;
};

struct JumpTempo {
    enum class Kind { Absolute, Carry } kind = Kind::Absolute;  // Carry: a factor on the current tempo
    float value = 0.0f;
    friend bool operator==(const JumpTempo&, const JumpTempo&) = default;
};

struct JumpVia {
    enum class Kind { Motif, Sound } kind = Kind::Motif;
    std::string name;
    friend bool operator==(const JumpVia&, const JumpVia&) = default;
};

struct Jump {
    std::string target;
    std::optional<float> skip;
    std::optional<JumpTempo> tempo;
    std::optional<JumpVia> via;
    std::optional<Condition> condition;
    friend bool operator==(const Jump&, const Jump&) = default;
};

struct JumpAt {
    SongPosition at;
    Jump jump;
    friend bool operator==(const JumpAt&, const JumpAt&) = default;
};

struct ParamScale {
    std::string name;
    float scale = 1.0f;
    friend bool operator==(const ParamScale&, const ParamScale&) = default;
};

struct Signature {
    std::uint32_t beats_per_bar = 4;
    std::uint32_t beat_unit = 4;
    friend bool operator==(const Signature&, const Signature&) = default;
};

struct Song {
    float tempo = 120.0f;
    float tempo_ramp = 1.0f;
    std::optional<ParamScale> tempo_param;
    Signature signature;
    std::optional<float> length;
    std::map<std::string, float> params;
    std::vector<std::string> layers;
    std::vector<Jump> jumps;
    std::vector<JumpAt> jump_ats;
    std::vector<Marker> markers;
    std::optional<std::uint64_t> seed;
    friend bool operator==(const Song&, const Song&) = default;
};

// One piece of a note's pitch trajectory.
struct PitchSegment {
    float change = 0.0f;  // semitones
    float length = 0.0f;  // beats
    Curve curve{};
    friend bool operator==(const PitchSegment&, const PitchSegment&) = default;
};

struct NoteArpeggio {
    std::vector<float> offsets;
    float rate = 0.0f;  // steps per second
    friend bool operator==(const NoteArpeggio&, const NoteArpeggio&) = default;
};

struct Note {
    std::string sound;
    float start = 0.0f;
    float pitch = 0.0f;
    float duration = 0.0f;
    std::optional<std::string> text;
    float glide = 0.0f;
    Curve glide_curve{};
    float volume = 1.0f;
    std::optional<NoteArpeggio> arpeggio;
    std::optional<std::uint32_t> repeat;
    std::vector<PitchSegment> pitch_curve;
    std::vector<WavePoint> volume_curve;
    friend bool operator==(const Note&, const Note&) = default;
};

// A change to one note of a placed motif or layer ("note 2 pitch 5").
struct NoteOverride {
    enum class Field { Skip, Pitch, Start, Duration, Glide, Volume, Text, PitchCurve };
    std::uint32_t index = 0;
    Field field = Field::Skip;
    float value = 0.0f;
    std::string text;
    std::vector<WavePoint> points;
    friend bool operator==(const NoteOverride&, const NoteOverride&) = default;
};

struct Trim {
    std::uint32_t from = 0;
    std::uint32_t count = 0;
    friend bool operator==(const Trim&, const Trim&) = default;
};

using PlacementOverride = std::variant<NoteOverride, Trim>;

struct MotifInstance {
    std::string motif;
    float start = 0.0f;
    std::string sound;
    float transpose = 0.0f;
    std::optional<std::string> tuning;
    std::vector<PlacementOverride> overrides;
    friend bool operator==(const MotifInstance&, const MotifInstance&) = default;
};

struct SubtrackInstance {
    std::string layer;
    float start = 0.0f;
    float transpose = 0.0f;
    std::optional<std::string> tuning;
    std::vector<PlacementOverride> overrides;
    friend bool operator==(const SubtrackInstance&, const SubtrackInstance&) = default;
};

struct Effect {
    enum class Kind {
        Lowpass,
        Highpass,
        LowpassParam,
        HighpassParam,
        Echo,
        Tremolo,
        Bitcrusher,
        Compressor,
        Eq,
        DelaySync,
        Reverb,
        ReverbPreset,
    };
    Kind kind = Kind::Lowpass;
    std::vector<float> values;  // the numbers in the order the effect's line gives them
    std::string name;           // parameter name (the "param" filters) or reverb preset name
    friend bool operator==(const Effect&, const Effect&) = default;
};

struct Layer {
    float volume = 1.0f;
    std::optional<ParamScale> volume_param;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    std::optional<float> loop;
    std::optional<float> loop_skip;
    float root = REFERENCE_FREQUENCY;
    std::optional<std::string> tuning;
    std::vector<Effect> effects;
    std::vector<Note> notes;
    std::vector<MotifInstance> motif_instances;
    std::vector<SubtrackInstance> subtrack_instances;
    friend bool operator==(const Layer&, const Layer&) = default;
};

// Motif notes carry no sound: the placement names it.
struct Motif {
    std::vector<Note> notes;
    friend bool operator==(const Motif&, const Motif&) = default;
};

struct SnapshotEntry {
    std::string param;
    float value = 0.0f;
    friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

struct Snapshot {
    std::vector<SnapshotEntry> entries;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct SubtitleLine {
    float beat = 0.0f;
    std::string text;
    friend bool operator==(const SubtitleLine&, const SubtitleLine&) = default;
};

struct SubtitleTrack {
    std::vector<SubtitleLine> lines;
    friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

struct ReverbPreset {
    float room_size = 0.5f;
    float decay = 0.7f;
    float mix = 0.4f;
    float predelay = 0.01f;
    friend bool operator==(const ReverbPreset&, const ReverbPreset&) = default;
};

}  // namespace velorinth::music
