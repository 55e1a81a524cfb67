// Point-list envelopes (volume and frequency over a note's length).
#pragma once

#include <span>

#include "music/song/sound.hpp"

namespace velorinth::music {

// Value of a point list at t (fraction of the note): the first y before the
// first point, the last y after the last, and the shaped segment in between.
// An empty list gives 0.
float envelope_at(std::span<const WavePoint> points, float t);

}  // namespace velorinth::music
