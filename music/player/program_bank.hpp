// A song program's documents as the sound bank that rendering looks names up in.
#pragma once

#include <string>

#include "music/mix/render.hpp"
#include "music/track/program.hpp"

namespace velorinth::music {

// Holds no documents of its own: a lookup is answered by the program, and the pointers handed out
// are the ones its resolvers return.
class ProgramBank final : public SoundBank {
  public:
    // The directory may be left out where only names are looked up, as `song_shape` does;
    // rendering passes it so that sample files resolve.
    explicit ProgramBank(const SongProgram& program, std::string directory = {})
        : program_(program), directory_(std::move(directory)) {}

    const Sound* sound(std::string_view name) const override { return program_.resolve_sound(name); }
    const Layer* layer(std::string_view name) const override { return program_.resolve_layer(name); }
    const Motif* motif(std::string_view name) const override { return program_.resolve_motif(name); }
    const Wave* wave(std::string_view name) const override { return program_.resolve_wave(name); }
    const Tuning* tuning(std::string_view name) const override { return program_.resolve_tuning(name); }
    const ReverbPreset* reverb_preset(std::string_view name) const override {
        return program_.resolve_reverb_preset(name);
    }
    std::string directory() const override { return directory_; }

  private:
    // Borrowed: whoever makes the bank keeps the program alive, as a render request does with its
    // shared pointer.
    const SongProgram& program_;
    std::string directory_;
};

}  // namespace velorinth::music
