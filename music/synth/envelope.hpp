// Point-list envelopes (volume and frequency over a note's length).
#pragma once

#include <cstddef>
#include <span>

#include "music/song/sound.hpp"

namespace velorinth::music {

// Value of a point list at t (fraction of the note): the first y before the
// first point, the last y after the last, and the shaped segment in between.
// An empty list gives 0.
float envelope_at(std::span<const WavePoint> points, float t);

// The same value for a t that never decreases from one call to the next over the
// same list: `cursor` (0 at the first call) keeps the segment where the last call
// stopped, so a note's envelope is walked once rather than once per sample.
float envelope_at(std::span<const WavePoint> points, float t, std::size_t& cursor);

}  // namespace velorinth::music
