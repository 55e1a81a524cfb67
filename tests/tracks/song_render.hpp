// Renders one song of a song program through the real mixer, once through, and
// measures what a listener would: the master levels and each layer's own peak.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "music/track/program.hpp"

namespace velorinth::tracks {

struct LayerLevel {
    std::string name;
    float peak = 0.0f;  // after the layer's volume
};

struct SongRender {
    std::vector<float> samples;  // interleaved stereo, 44,100 Hz, after the soft clipper
    std::vector<LayerLevel> layers;
    float peak = 0.0f;
    float rms = 0.0f;
    float over_knee = 0.0f;  // share of values above the soft clipper's knee
    // The bits of every rendered layer buffer (in layer order, lengths included) and of the
    // mixed samples: any change to what the renderer or the mixer produces changes it.
    std::uint64_t hash = 0;
    // The largest difference between `samples` and the same mix from the layers packed
    // the way the song player keeps them.
    float packed_difference = 0.0f;
};

// One pass of the song from its first beat to its end.
std::expected<SongRender, std::string> render_song(const music::SongProgram& program, const std::string& song);

// Writes the render as a 16-bit stereo WAV file (for listening to the songs).
bool write_wav(const std::string& path, const SongRender& render);

}  // namespace velorinth::tracks
