// The stated limits of rendering: what one layer, and one song written out whole,
// may cost at most. A document beyond them gets an error that names the layer,
// found before the buffer is allocated, instead of exhausting memory or time or
// overflowing the frame arithmetic. The built-in songs stay far inside them (their
// longest layer lasts 26 s, the busiest flattens to 96 notes, the most a layer
// synthesizes is 93 s of notes, a note envelope has at most 3 points).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "music/mix/player_error.hpp"
#include "music/mix/render.hpp"
#include "music/mix/tempo.hpp"

namespace velorinth::music {

// A layer's buffer, and a song rendered whole, last at most ten minutes: 212 MB of
// stereo floats. An hour would be 1.27 GB for one layer, beyond any machine the game
// is meant for.
inline constexpr std::size_t MAX_RENDER_SECONDS = 600;
inline constexpr std::size_t MAX_RENDER_FRAMES = MAX_RENDER_SECONDS * SAMPLE_RATE;
// The notes a layer synthesizes sound for at most an hour in total (a few seconds of work).
inline constexpr std::size_t MAX_SYNTH_SECONDS = 3600;
inline constexpr std::size_t MAX_SYNTH_FRAMES = MAX_SYNTH_SECONDS * SAMPLE_RATE;
// Notes a layer flattens to, counted with the subtrack placements expanded on the way,
// so that a few levels of layers placing the next one twice stop early.
inline constexpr std::size_t MAX_LAYER_NOTES = 100'000;
// Points of one note's pitch or volume envelope, repeats included: every sample of the
// note looks its envelopes up.
inline constexpr std::size_t MAX_NOTE_POINTS = 1'024;

// The limits a layer is checked against: the budget above, or tighter ones for a
// caller that wants to render only what stays small (a fuzzer).
struct RenderLimits {
    std::size_t frames = MAX_RENDER_FRAMES;       // a layer's buffer
    std::size_t synth_frames = MAX_SYNTH_FRAMES;  // the notes of a layer, all together
    std::size_t note_points = MAX_NOTE_POINTS;    // one envelope of a note
};
inline constexpr RenderLimits RENDER_BUDGET{};

// The error of a layer beyond the budget; `why` completes "layer '{name}' ...", and
// the name is filled in by whoever knows it.
PlayerError over_budget(std::string why);
PlayerError too_many_notes();

// Checks a layer's flattened notes before anything is rendered: its length (unless
// it loops, `loop_frames` cutting every note), the synthesis all its notes take and
// each note's envelope points.
std::expected<void, PlayerError> check_layer_budget(const SoundBank& bank, std::span<const FlatNote> notes,
                                                    const Tempo& tempo, std::optional<std::size_t> loop_frames,
                                                    const RenderLimits& limits = RENDER_BUDGET);

// Adds a note of `frames` frames from `start` to the layer's running synthesis total
// and checks the layer's length; for notes whose length is known only once rendering
// has started (sample playback).
std::expected<void, PlayerError> check_note_frames(std::size_t start, std::size_t frames,
                                                   std::optional<std::size_t> loop_frames, std::size_t& total,
                                                   const RenderLimits& limits = RENDER_BUDGET);

}  // namespace velorinth::music
