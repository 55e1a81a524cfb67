// A sound bank held in maps, for tests that build their own songs in code.
#pragma once

#include <map>
#include <string>

#include "music/mix/render.hpp"

namespace velorinth::music::testing {

// Answers each lookup of the SoundBank interface from a public map that the test fills directly,
// so a song can be built in code without parsing any text. The lookups share one helper and hand
// out pointers into the maps, so the bank must outlive whatever holds them.
struct TestBank final : SoundBank {
    std::map<std::string, Sound, std::less<>> sounds;
    std::map<std::string, Layer, std::less<>> layers;
    std::map<std::string, Motif, std::less<>> motifs;
    std::map<std::string, Wave, std::less<>> waves;
    std::map<std::string, Tuning, std::less<>> tunings;
    std::map<std::string, ReverbPreset, std::less<>> reverbs;
    // Empty unless a test sets it; directory() returns a copy.
    std::string folder;

    // An unknown name gives null. The transparent std::less<> lets a string_view be compared
    // directly, without building a std::string key. Adding other entries leaves a returned pointer
    // valid; erasing its own entry does not.
    template <typename T>
    static const T* find(const std::map<std::string, T, std::less<>>& map, std::string_view name) {
        auto it = map.find(name);
        return it == map.end() ? nullptr : &it->second;
    }
    const Sound* sound(std::string_view name) const override { return find(sounds, name); }
    const Layer* layer(std::string_view name) const override { return find(layers, name); }
    const Motif* motif(std::string_view name) const override { return find(motifs, name); }
    const Wave* wave(std::string_view name) const override { return find(waves, name); }
    const Tuning* tuning(std::string_view name) const override { return find(tunings, name); }
    const ReverbPreset* reverb_preset(std::string_view name) const override { return find(reverbs, name); }
    std::string directory() const override { return folder; }
};

// A plain sine sound with no envelope.
inline Sound sine_sound(float volume = 1.0f) {
    Sound sound;
    sound.harmonics.push_back({"sine", 1.0f, 1.0f, 0.0f});
    sound.volume = volume;
    return sound;
}

// Sets only these four fields; a test that needs others changes the returned note.
inline Note note(std::string sound, float start, float pitch, float duration) {
    Note n;
    n.sound = std::move(sound);
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

}  // namespace velorinth::music::testing
