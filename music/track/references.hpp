// Names in a song program that lead nowhere: the references `render` and `play`
// would fail on, or silently play without (a missing tuning is ignored, a missing
// reverb preset fails its layer, a missing wave its sound).
#pragma once

#include <string>
#include <vector>

#include "music/track/program.hpp"

namespace velorinth::music {

struct DanglingReference {
    enum class Kind {
        Layer,     // a song's "@layer"
        Sound,     // a note's sound, or the sound a motif placement plays
        Motif,     // a motif placement's motif
        Subtrack,  // a subtrack placement's layer
        Tuning,    // a layer's "@tuning", or a placement's "tuning"
        Reverb,    // an "@effect reverb" preset
        Wave,      // a harmonic's "wave", or a vibrato's or tremolo's wave
        ViaMotif,  // a jump's "via" motif
        ViaSound,  // a jump's "via sound"
    };
    Kind kind;
    std::string owner;  // the song, layer or sound that holds the reference
    std::string name;   // the name that resolves to nothing

    friend bool operator==(const DanglingReference&, const DanglingReference&) = default;
};

// Every dangling reference once, songs first, then layers, then sounds, each in
// document order. The built-in waveforms count as waves and as sounds (the fallback
// instrument of that name).
std::vector<DanglingReference> dangling_references(const SongProgram& program);

// The warning a composer reads for `reference`.
std::string describe(const DanglingReference& reference);

}  // namespace velorinth::music
