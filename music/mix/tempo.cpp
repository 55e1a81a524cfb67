// Tempo arithmetic in single precision.
#include "music/mix/tempo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "music/song/sample_count.hpp"

namespace velorinth::music {

float Tempo::seconds_at(float beat) const {
    const float beats_per_second = start_bpm / 60.0f;
    if (std::fabs(scale - 1.0f) < 0.0001f) return beat / beats_per_second;
    const float growth = 1.0f + beat * (scale - 1.0f) / span;
    // A tempo that slows down reaches 0 at beat span / (1 - scale) and never gets further:
    // later beats lie infinitely far away (the logarithm would be of 0 or a negative number).
    if (!(growth > 0.0f)) return std::numeric_limits<float>::infinity();
    const float seconds = span / (beats_per_second * (scale - 1.0f)) * std::log(growth);
    // A span so long that its factor overflowed times log(1) at beat 0: no time has passed.
    return std::isnan(seconds) ? beat / beats_per_second : seconds;
}

float Tempo::beat_at(float seconds) const {
    const float beats_per_second = start_bpm / 60.0f;
    if (std::fabs(scale - 1.0f) < 0.0001f) return beats_per_second * seconds;
    return span / (scale - 1.0f) * (std::exp(beats_per_second * seconds * (scale - 1.0f) / span) - 1.0f);
}

std::size_t beat_frame(const Tempo& tempo, float beat) {
    return saturating_count(std::floor(tempo.seconds_at(beat) * static_cast<float>(SAMPLE_RATE)));
}

std::size_t song_end_frame(const Tempo& tempo, float beats) {
    return saturating_count(std::floor(std::max(tempo.seconds_at(beats), 0.0f) * static_cast<float>(SAMPLE_RATE)));
}

}  // namespace velorinth::music
