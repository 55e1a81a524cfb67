// Re-running a recorded fight: a battle stepped through the replay's inputs
// (what the viewer draws and verification checks), and the verdict of a whole
// re-run against every digest the recording kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fight/battle.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay {

// Where a replay's inputs stand: the update to come and the input in force.
struct Cursor {
    std::uint32_t step = 0;       // updates handed out so far
    std::size_t next_change = 0;  // the first change not yet in force
    BattleInput input{};
    float dt = 0.0f;

    static Cursor start(const Replay& replay);
    bool finished(const Replay& replay) const { return step >= replay.steps; }
    // Moves to the next update: `input` and `dt` become what it receives.
    // Not to be called once finished.
    void next(const Replay& replay);
};

// A battle at some step of a replay. Copies are cheap snapshots to seek from.
struct Playback {
    Battle battle;
    Cursor cursor;

    // The fresh battle of the replay's fight over `sheets`, before its first step.
    static Playback start(const Replay& replay, std::span<const Sheet> sheets);

    bool finished(const Replay& replay) const { return cursor.finished(replay); }
    // Applies the next recorded update (nothing once finished).
    void advance(const Replay& replay);
};

struct Verdict {
    enum class Kind : std::uint8_t { Ok, Desync, DifferentCharts };
    Kind kind = Kind::Ok;
    std::uint32_t step = 0;          // of a desync: the step after which the state differs
    float beat = 0.0f;               // of a desync: the recorded beat there
    std::vector<std::string> parts;  // of a desync: what differs
};

// Re-runs the fight headless and compares every checkpoint, the outcome, the
// hits, the grazes and the final state; stops at the first difference.
Verdict verify(const Replay& replay, std::span<const Sheet> sheets);

// "ok (N steps, won, 1 hit, 212 grazes)", "desync at step 1200 (beat 34.5):
// soul, bullets differ", "recorded with different charts".
std::string verdict_text(const Replay& replay, const Verdict& verdict);

}  // namespace velorinth::replay
