// The lead of a fight over its music, and the steps that correct it.
#include "game/beat_lock.hpp"

#include <cmath>

namespace velorinth {

double battle_lead(double battle_seconds, double heard_seconds, double phase_seconds) {
    const double lead = std::fmod(battle_seconds, phase_seconds) - heard_seconds;
    return lead - phase_seconds * std::floor(lead / phase_seconds + 0.5);
}

int BeatLock::steps(std::optional<FightClocks> clocks, double frame_seconds) {
    if (!clocks) {
        const double kept = offset;
        *this = BeatLock{};
        offset = kept;
        return 1;
    }
    if (clocks->heard && clocks->heard == last_heard) {
        ++still_updates;
    } else {
        still_updates = 0;
    }
    last_heard = clocks->heard;
    const bool first_step = clocks->battle == 0.0;
    if (!clocks->heard || still_updates > LOCK_STILL_UPDATES) {
        audio_ahead.reset();
        if (!first_step) return 1;
        // Not a step before the song is heard: a render takes as long as it
        // takes, but a device that never pulls is not waited for.
        if (clocks->rendering) return 0;
        return ++start_waits > LOCK_STILL_UPDATES ? 1 : 0;
    }
    const double ahead = *clocks->heard - clocks->now;
    if (!audio_ahead || std::abs(ahead - *audio_ahead) > LOCK_SNAP) {
        audio_ahead = ahead;
    } else {
        *audio_ahead += (ahead - *audio_ahead) * LOCK_SMOOTHING;
    }
    const double heard = clocks->now + *audio_ahead - offset;
    // Where this frame's usual step would put the battle, against the song as
    // the player hears it now.
    const double lead = battle_lead(clocks->battle + frame_seconds, heard, clocks->phase);
    // Before its first step the battle waits or catches up however far the
    // offset puts the music; afterwards a lead that far is something else.
    if (!first_step && std::abs(lead) > LOCK_RANGE) return 1;
    const double ahead_limit = LOCK_TOLERANCE + (last_correction == 2 ? LOCK_HYSTERESIS : 0.0);
    const double behind_limit = LOCK_TOLERANCE + (last_correction == 0 ? LOCK_HYSTERESIS : 0.0);
    if (lead > ahead_limit) {
        last_correction = 0;
        return 0;
    }
    if (lead < -behind_limit) {
        last_correction = 2;
        return 2;
    }
    return 1;
}

}  // namespace velorinth
