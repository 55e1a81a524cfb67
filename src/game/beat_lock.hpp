// Keeps a running fight on the beat the player hears. The battle counts its
// beats in fixed steps of game time while its song plays on the audio
// device's clock; anything that makes the two part (the song rendered while
// the fight starts, a song change that comes late, a device clock that runs
// a little fast or slow, a machine that falls behind) would otherwise leave
// the bullets a permanent offset from the notes that fire them. Each frame
// the lock compares the two clocks and takes one fixed step as usual, none
// (the battle waits for the music) or two (it catches up): never a larger
// step, so the fight stays deterministic.
//
// The lock alone corrects the battle's backlog. Every decision reads both
// clocks afresh (the heard position at this very moment, not the last device
// buffer's), so the extra updates a window host runs after a hitch, which
// come faster than the music moves, only see a battle that has caught up and
// hold it; they cannot push it past the music.
#pragma once

#include <optional>

namespace velorinth {

// The lead the lock allows either way before it corrects, in seconds: half a
// frame at 60 updates a second.
inline constexpr double LOCK_TOLERANCE = 1.0 / 120.0;
// A lead beyond this is no drift but music that stopped or belongs to
// something else; the fight then goes on at its own pace.
inline constexpr double LOCK_RANGE = 0.5;
// How much of each new reading of the audio clock the lock takes in. It
// follows how far the heard position stands ahead of the steady clock, a
// figure that only drifts, and never the battle's lead, which its own steps
// move (a lock that smoothed its lead kept correcting a lead it had already
// corrected). The heard position is read between the device's pulls, so it is
// good to a few milliseconds; about eight readings average out the rest.
inline constexpr double LOCK_SMOOTHING = 1.0 / 8.0;
// A reading this far from the followed one is a real change (the song began
// to be heard, a song change came late, a device that pulls in large uneven
// blocks): the lock takes it at once instead of creeping towards it.
inline constexpr double LOCK_SNAP = 0.010;

// A correction the other way than the last one needs the lead past the
// tolerance by this much more: right after a correction the lead stands near
// the other edge of the tolerance, and a reading a little off there must not
// swing the battle straight back.
inline constexpr double LOCK_HYSTERESIS = 0.004;

// The battle's lead over the heard song in seconds, positive when the battle
// is ahead: both clocks are taken within the phase (each phase has its own
// song of the phase's length), and the difference is wrapped into half a
// phase either way so that a song change a moment before or after the
// battle's own phase change reads as the small difference it is.
double battle_lead(double battle_seconds, double heard_seconds, double phase_seconds);

// Music whose heard position has not moved for this many updates (a quarter
// of a second, ten device buffers) is not being heard: a device that stopped
// pulling must not hold the fight still. A fight's first step waits no longer
// than this for a song that is not rendering any more yet is never pulled.
inline constexpr int LOCK_STILL_UPDATES = 15;

// The two clocks of a running fight, in seconds.
struct FightClocks {
    double battle = 0.0;  // the battle's own elapsed time before this frame's steps
    // How much of the current song the player hears at `now`; none while
    // nothing of it has reached the device yet.
    std::optional<double> heard;
    double now = 0.0;        // the steady clock when `heard` was read
    double phase = 0.0;      // the length of a phase, and of each phase's song
    bool rendering = false;  // the song is still being rendered
};

struct BeatLock {
    // How much later than the audio clock says the player really hears the
    // music, less how late the screen shows a frame (the save's offset): the
    // battle aims at the heard position minus this.
    double offset = 0.0;
    // The heard position less the steady clock, smoothed, while the lock
    // follows the music; none while it does not.
    std::optional<double> audio_ahead;
    std::optional<double> last_heard;
    int last_correction = 1;  // the steps of the last correction (0 or 2), 1 before any
    int still_updates = 0;
    int start_waits = 0;

    // The battle's steps for this frame: 1 when no fight runs against music
    // that plays, else 1, or 0 and 2 to correct the battle's lead. A fight's
    // first step waits for its song to be heard.
    int steps(std::optional<FightClocks> clocks, double frame_seconds);
};

}  // namespace velorinth
