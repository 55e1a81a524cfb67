// The preset instruments of the engine's programming interface.
#include "music/song/sound.hpp"

#include <initializer_list>

namespace velorinth::music {

namespace {

// Every preset starts from instant ramps, full sustain, no noise and no filter:
// only the harmonics, the drive and the level tell them apart.
Sound preset(std::initializer_list<Harmonic> harmonics, float distortion, float volume) {
    Sound sound;
    sound.harmonics.assign(harmonics);
    sound.attack = Ramp{0.0f, Curve::ease()};
    sound.decay = Ramp{0.0f, Curve::ease()};
    sound.release = Ramp{0.0f, Curve::ease()};
    sound.sustain = 1.0f;
    sound.noise = 0.0f;
    sound.filter_cutoff = 0.0f;
    sound.distortion = distortion;
    sound.volume = volume;
    return sound;
}

Harmonic line(const char* wave, float ratio, float weight) {
    return Harmonic{wave, ratio, weight, 0.0f};
}

}  // namespace

Sound Sound::guitar() {
    return preset({line("sine", 1.0f, 0.3f), line("triangle", 1.0f, 0.3f), line("soft_square", 1.0f, 0.2f),
                   line("sine", 2.0f, 0.15f), line("sine", 1.5f, 0.1f)},
                  3.0f, 0.05f);
}

Sound Sound::bass() {
    return preset({line("sine", 1.0f, 0.5f), line("triangle", 1.0f, 0.3f), line("triangle", 0.5f, 0.2f)}, 0.0f, 0.06f);
}

Sound Sound::bass_dirty() {
    return preset({line("sine", 1.0f, 0.4f), line("triangle", 1.0f, 0.2f), line("soft_square", 1.0f, 0.1f),
                   line("triangle", 0.5f, 0.3f)},
                  2.0f, 0.05f);
}

Sound Sound::chiptune() {
    return preset({line("triangle", 1.0f, 0.6f), line("soft_square", 1.0f, 0.2f), line("sine", 2.0f, 0.1f),
                   line("triangle", 0.5f, 0.1f)},
                  0.0f, 0.05f);
}

}  // namespace velorinth::music
