// Measuring a layer's notes against the render budget, without rendering them.
#include "music/mix/budget.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "music/song/sample_count.hpp"
#include "music/synth/instrument.hpp"
#include "music/track/sections.hpp"

namespace velorinth::music {

namespace {

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return b > LARGEST_COUNT - a ? LARGEST_COUNT : a + b;
}

std::size_t saturating_multiply(std::size_t a, std::size_t b) {
    return a != 0 && b > LARGEST_COUNT / a ? LARGEST_COUNT : a * b;
}

constexpr std::size_t FRAMES_PER_MINUTE = 60 * SAMPLE_RATE;

PlayerError too_long(const RenderLimits& limits) {
    return over_budget(
        fmt::format("lasts longer than the {} minutes a layer may render", limits.frames / FRAMES_PER_MINUTE));
}

PlayerError too_much_synthesis(const RenderLimits& limits) {
    return over_budget(fmt::format("has notes sounding for more than {} minutes in all, the most a layer may render",
                                   limits.synth_frames / FRAMES_PER_MINUTE));
}

// The points of the note's larger envelope as rendering builds them (`frequency_envelope`
// and `volume_envelope`, repeats included).
std::size_t envelope_points(const Note& note) {
    const std::size_t pitch_points =
        note.pitch_curve.empty() && note.glide == 0.0f ? 1 : saturating_add(note.pitch_curve.size(), 2);
    const std::size_t volume_points = std::max<std::size_t>(note.volume_curve.size(), 1);
    const std::size_t repeat = note.repeat.value_or(1);
    const std::size_t larger = std::max(pitch_points, volume_points);
    return repeat > 1 ? saturating_multiply(larger, repeat) : larger;
}

// The frames a synthesized note's voice runs: its length under the tempo and its release.
std::size_t voice_frames(const Note& note, const Sound& sound, const Tempo& tempo) {
    const float end_beat = note.start + note.duration + segments_length(note);
    const float seconds = tempo.seconds_at(end_beat) - tempo.seconds_at(note.start);
    return saturating_add(seconds_to_samples(seconds), seconds_to_samples(sound.release.seconds));
}

}  // namespace

PlayerError over_budget(std::string why) {
    return player_error(PlayerError::Kind::RenderBudget, {}, std::move(why));
}

PlayerError too_many_notes() {
    return over_budget(
        fmt::format("places more than {} notes and subtracks, the most a layer may render", MAX_LAYER_NOTES));
}

std::expected<void, PlayerError> check_note_frames(std::size_t start, std::size_t frames,
                                                   std::optional<std::size_t> loop_frames, std::size_t& total,
                                                   const RenderLimits& limits) {
    const std::size_t end = saturating_add(start, frames);
    // A looping layer cuts every note at its end, so only a note that would play past
    // the budget in a layer that does not loop makes the layer too long.
    if (!loop_frames && end > limits.frames) return std::unexpected(too_long(limits));
    const std::size_t limit = loop_frames.value_or(limits.frames);
    if (start < limit) total = saturating_add(total, std::min(end, limit) - start);
    if (total > limits.synth_frames) return std::unexpected(too_much_synthesis(limits));
    return {};
}

std::expected<void, PlayerError> check_layer_budget(const SoundBank& bank, std::span<const FlatNote> notes,
                                                    const Tempo& tempo, std::optional<std::size_t> loop_frames,
                                                    const RenderLimits& limits) {
    if (loop_frames && *loop_frames > limits.frames) return std::unexpected(too_long(limits));
    std::size_t total = 0;
    for (const FlatNote& flat : notes) {
        const Note& note = flat.note;
        if (envelope_points(note) > limits.note_points) {
            return std::unexpected(over_budget(fmt::format(
                "has a note with more than {} pitch or volume points, repeats included, the most a note may have",
                limits.note_points)));
        }
        // Unknown and voice sounds fail the render in note order; their notes never sound.
        std::optional<Sound> fallback;
        const Sound* sound = bank.sound(note.sound);
        if (!sound && (fallback = default_instrument(note.sound))) sound = &*fallback;
        if (!sound || !sound->voice.empty() || (sound->harmonics.empty() && sound->noise == 0.0f)) continue;
        if (note.start + note.duration + segments_length(note) < note.start) continue;  // never sounds
        const std::size_t start = beat_frame(tempo, note.start);
        if (auto within = check_note_frames(start, voice_frames(note, *sound, tempo), loop_frames, total, limits);
            !within) {
            return within;
        }
    }
    return {};
}

}  // namespace velorinth::music
