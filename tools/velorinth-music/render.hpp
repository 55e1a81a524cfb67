// The render command of velorinth-music.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "music/track/program.hpp"

namespace velorinth::music::tool {

struct LevelReport {
    std::string name;
    float peak = 0.0f;
    double rms = 0.0;
};

struct RenderResult {
    std::string song;
    std::vector<float> samples;  // interleaved stereo, 44,100 Hz
    std::vector<LevelReport> layers;
    LevelReport master;
};

// Renders a song of `program` (its entry song unless named) for its length or `beats`,
// through the game's mixer.
std::expected<RenderResult, std::string> render_song(const SongProgram& program, const std::optional<std::string>& song,
                                                     std::optional<float> beats);
std::expected<void, std::string> write_wav(const std::string& path, const std::vector<float>& samples);

// velorinth-music render FILE... [--song NAME] [--beats N] --out OUT.wav
int render_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
