// Keeps a running fight on the beat the player hears. The battle counts its
// beats in fixed steps of game time while its song plays on the audio
// device's clock; anything that makes the two part (the song rendered while
// the fight starts, a song change that comes late, a device clock that runs
// a little fast or slow, a machine that falls behind) would otherwise leave
// the bullets a permanent offset from the notes that fire them. Each frame
// the lock compares the two clocks and takes one fixed step as usual, none
// (the battle waits for the music) or two (it catches up): never a larger
// step, so the fight stays deterministic.
#pragma once

#include <optional>

namespace velorinth {

// The lead the lock allows either way before it corrects, in seconds: half a
// frame at 60 updates a second.
inline constexpr double LOCK_TOLERANCE = 1.0 / 120.0;
// A lead beyond this is no drift but music that stopped or belongs to
// something else; the fight then goes on at its own pace.
inline constexpr double LOCK_RANGE = 0.5;
// How much of each new measurement the smoothed lead takes in. The heard
// position moves in whole device buffers (about 23 ms), so one reading is
// off by up to a buffer; about eight frames of smoothing average that out.
inline constexpr double LOCK_SMOOTHING = 1.0 / 8.0;
// A reading this far from the smoothed lead is a real jump (the song began to
// be heard, a song change came late), not the buffers' sawtooth: the lead
// takes it at once instead of creeping towards it.
inline constexpr double LOCK_SNAP = 0.05;

// The battle's lead over the heard song in seconds, positive when the battle
// is ahead: both clocks are taken within the phase (each phase has its own
// song of the phase's length), and the difference is wrapped into half a
// phase either way so that a song change a moment before or after the
// battle's own phase change reads as the small difference it is.
double battle_lead(double battle_seconds, double heard_seconds, double phase_seconds);

// Music whose heard position has not moved for this many updates (a quarter
// of a second, ten device buffers) is not being heard: a device that stopped
// pulling must not hold the fight still.
inline constexpr int LOCK_STILL_UPDATES = 15;

// The two clocks of a running fight, in seconds.
struct FightClocks {
    double battle = 0.0;  // the battle's own elapsed time
    double heard = 0.0;   // how much of the current song the player has heard
    double phase = 0.0;   // the length of a phase, and of each phase's song
};

struct BeatLock {
    // The smoothed lead while the lock is engaged; none while it is not.
    std::optional<double> lead;
    double last_heard = -1.0;
    int still_updates = 0;

    // The game updates for this frame (none when no fight runs against
    // music that plays): 1, or 0 and 2 to correct the battle's lead.
    int steps(std::optional<FightClocks> clocks, double frame_seconds);
};

}  // namespace velorinth
