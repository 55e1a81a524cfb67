// Single notes outside a song: the game's sound cues and the composer's tools.
#pragma once

#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "music/mix/player_error.hpp"
#include "music/mix/render.hpp"
#include "music/synth/voice.hpp"

namespace velorinth::music {

// A one-shot voice of a synthesized sound at `pitch` semitones above 440 Hz.
std::expected<Voice, PlayerError> sound_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                                float duration, std::uint32_t seed);
// The same with the next value of a process-wide counter as the variation seed.
std::expected<Voice, PlayerError> sound_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch,
                                                       float duration);
std::expected<std::pair<Voice, VoiceHandle>, PlayerError> sound_sustained(const SoundBank& bank, std::string_view name,
                                                                          float pitch);
std::expected<Voice, PlayerError> voice(const SoundBank& bank, const Sound& sound, float frequency, float duration);
std::expected<std::pair<Voice, VoiceHandle>, PlayerError> voice_sustained(const SoundBank& bank, const Sound& sound,
                                                                          float frequency);
// A sampler sound's zone for `pitch` played once as a mono 44,100 Hz buffer, at most
// `duration` seconds long (the whole sample when duration <= 0).
std::expected<std::vector<float>, PlayerError> sample_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                                              float duration, std::uint32_t seed);
std::expected<std::vector<float>, PlayerError> sample_oneshot_varied(const SoundBank& bank, std::string_view name,
                                                                     float pitch, float duration);
// A mono 44,100 Hz buffer of a wave played at `frequency`, with short fades at both ends.
std::expected<std::vector<float>, PlayerError> wave_oscillator(const SoundBank& bank, std::string_view wave,
                                                               float frequency, float duration);

}  // namespace velorinth::music
