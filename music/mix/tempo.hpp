// A song's time base: beats to seconds under a tempo that may ramp linearly
// over the whole song, and the frame of a beat at 44,100 frames per second.
#pragma once

#include <cstddef>

namespace velorinth::music {

struct Tempo {
    float start_bpm = 120.0f;  // B
    float scale = 1.0f;        // r: end tempo over start tempo
    float span = 1.0f;         // L: beats over which the tempo moves from B to B * r

    float seconds_at(float beat) const;
    float beat_at(float seconds) const;
};

// floor(seconds_at(beat) * 44,100), saturating at 0 and at the largest count.
std::size_t beat_frame(const Tempo& tempo, float beat);
// The frame at which a song of `beats` ends.
std::size_t song_end_frame(const Tempo& tempo, float beats);

}  // namespace velorinth::music
