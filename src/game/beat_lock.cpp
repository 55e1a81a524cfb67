// The lead of a fight over its music, and the steps that correct it.
#include "game/beat_lock.hpp"

#include <cmath>

namespace velorinth {

double battle_lead(double battle_seconds, double heard_seconds, double phase_seconds) {
    const double lead = std::fmod(battle_seconds, phase_seconds) - heard_seconds;
    return lead - phase_seconds * std::floor(lead / phase_seconds + 0.5);
}

int BeatLock::steps(std::optional<FightClocks> clocks, double frame_seconds) {
    if (clocks && clocks->heard == last_heard) {
        ++still_updates;
    } else {
        still_updates = 0;
    }
    last_heard = clocks ? clocks->heard : -1.0;
    const std::optional<double> raw =
        clocks ? std::optional(battle_lead(clocks->battle, clocks->heard, clocks->phase)) : std::nullopt;
    if (!raw || std::abs(*raw) > LOCK_RANGE || still_updates > LOCK_STILL_UPDATES) {
        lead.reset();
        return 1;
    }
    if (!lead || std::abs(*raw - *lead) > LOCK_SNAP) {
        lead = *raw;
    } else {
        *lead += (*raw - *lead) * LOCK_SMOOTHING;
    }
    // The correction counts at once, so the lagging average does not ask for
    // the same correction again in the next frames.
    if (*lead > LOCK_TOLERANCE) {
        *lead -= frame_seconds;
        return 0;
    }
    if (*lead < -LOCK_TOLERANCE) {
        *lead += frame_seconds;
        return 2;
    }
    return 1;
}

}  // namespace velorinth
