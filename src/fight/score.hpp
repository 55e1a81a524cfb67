// Score sheets: a song phase as the fight sees it, one list of note cues per
// sixteenth-note step. The attack patterns fire bullets from these cues.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace velorinth {

// What a layer is for, taken from the text after the last "_" of its name.
enum class CueKind : std::uint8_t { Lead = 0, Bass = 1, Beat = 2, Accent = 3 };

// The kind of a layer by its full name; false when the layer gives no cues
// (pads, hats, washes and every ending not listed). Exact and case-sensitive.
bool cue_kind_of_layer(std::string_view layer_name, CueKind& kind);

struct Cue {
    float pitch = 0.0f;     // semitones as written, relative to the layer's root
    float duration = 0.0f;  // beats
    CueKind kind = CueKind::Lead;
    friend bool operator==(const Cue&, const Cue&) = default;
};

inline constexpr int SHEET_STEPS = 128;

// The sixteenth-note step a beat falls on: round(beat × 4), halves away from
// zero; negative beats give step 0. A NaN beat, or one too far out to count,
// gives SHEET_STEPS, a step past every sheet's end.
int step_of_beat(float beat);

struct Sheet {
    std::array<std::vector<Cue>, SHEET_STEPS> steps;
    // Lowest and highest pitch among the Lead cues; (largest, lowest) float while
    // there is none, so the first lead cue sets both.
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();

    // Appends a cue to a step (ignored at or beyond 128) and widens the lead range.
    void add(int step, Cue cue);
    // The cues of a step; empty for a step outside 0..127.
    std::span<const Cue> at(int step) const;
    std::size_t count(CueKind kind) const;
    // Where a pitch lies in the lead range, 0..1; 0.5 when the range spans less
    // than one semitone or the pitch has no place in it (NaN).
    float height(float pitch) const;
};

// Reading a sheet from a warden's track files, and the process-wide cache of
// every warden's sheets, live in score_reader.hpp with the song program they
// need; a battle is handed its sheets (see Battle::create) rather than reading them.

}  // namespace velorinth
