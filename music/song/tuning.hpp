// Pitch steps to frequencies under a tuning (the `Tuning` record lives in sound.hpp).
#pragma once

#include "music/song/sound.hpp"

namespace velorinth::music {

// reference · Tuning::ratio(tuning, step): the frequency of `step` when step 0 sounds at `reference` Hz.
float pitch_to_frequency_in(const Tuning& tuning, float step, float reference);

// Twelve-step equal temperament, the tuning of every layer that names none.
Tuning default_tuning();

}  // namespace velorinth::music
