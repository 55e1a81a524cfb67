// Recording: input changes only, a checkpoint every CHECKPOINT_INTERVAL steps.
#include "replay/recorder.hpp"

#include <bit>
#include <cmath>

#include "replay/digest.hpp"

namespace velorinth::replay {

namespace {

// Bit patterns are compared, so 0.0f and -0.0f differ, while two NaNs with the same bits are
// equal. write_changes compares the same way, so a change recorded here does not come out there as
// a record with no fields.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_input(const BattleInput& a, float a_dt, const BattleInput& b, float b_dt) {
    return same_bits(a.direction.x, b.direction.x) && same_bits(a.direction.y, b.direction.y) &&
           a.throttle == b.throttle && a.pulse == b.pulse && same_bits(a_dt, b_dt);
}

bool holdable(const BattleInput& input, float dt) {
    const auto unit = [](float v) { return std::isfinite(v) && v >= -1.0f && v <= 1.0f; };
    return unit(input.direction.x) && unit(input.direction.y) && std::isfinite(dt) && dt > 0.0f && dt <= 1.0f;
}

}  // namespace

Recorder Recorder::begin(const Battle& battle, std::string game_version) {
    Recorder recorder;
    Replay& r = recorder.replay_;
    r.game_version = std::move(game_version);
    // decode refuses a longer version and encode stores no more than this, so cutting it here
    // keeps the recording equal to what is read back.
    if (r.game_version.size() > MAX_VERSION_LENGTH) r.game_version.resize(MAX_VERSION_LENGTH);
    r.charts = chart_digest(battle.sheets);
    r.warden = static_cast<std::uint8_t>(battle.warden);
    r.difficulty = battle.difficulty;
    r.gifts = battle.gifts;
    recorder.decided_ = battle.outcome != Outcome::Fighting;
    return recorder;
}

void Recorder::step(const BattleInput& input, float dt, const Battle& after) {
    if (decided_ || !recordable_) return;
    // Step MAX_STEPS itself is still recorded; the update after it ends the recording for good,
    // because nothing sets recordable_ again.
    if (!holdable(input, dt) || replay_.steps >= MAX_STEPS) {
        recordable_ = false;
        return;
    }
    if (replay_.steps == 0) {
        // The first step's length is the header's; its input a change when it is not "no input".
        replay_.step_length = dt;
        dt_ = dt;
    }
    if (!same_input(input, dt, input_, dt_)) {
        // The count has not been raised yet, so it is the zero-based index of this update: a
        // change on the very first update gets step 0.
        replay_.changes.push_back(Change{replay_.steps, input, dt});
        input_ = input;
        dt_ = dt;
    }
    replay_.steps += 1;
    // Counted after the increment, so the number of checkpoints is steps / CHECKPOINT_INTERVAL,
    // which decode insists on.
    if (replay_.steps % CHECKPOINT_INTERVAL == 0) replay_.checkpoints.push_back(checkpoint_of(after));
    decided_ = after.outcome != Outcome::Fighting;
}

Replay Recorder::finish(const Battle& battle, std::int64_t recorded_at) const {
    // Works on a copy, so the recording can go on after a call in mid-fight.
    Replay replay = replay_;
    replay.recorded_at = recorded_at;
    // A fight left before its first step still names a step length.
    if (replay.steps == 0) replay.step_length = 1.0f / 60.0f;
    replay.ending = battle.outcome == Outcome::Won    ? Ending::Won
                    : battle.outcome == Outcome::Lost ? Ending::Lost
                                                      : Ending::Left;
    replay.hits = battle.hits;
    replay.grazes = battle.grazes;
    replay.final_state = state_digest(battle);
    return replay;
}

}  // namespace velorinth::replay
