// Records a fight as it is played: the caller hands over exactly what each
// Battle::update received, and the battle after it.
#pragma once

#include <cstdint>
#include <string>

#include "fight/battle.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay {

class Recorder {
  public:
    // A recording of a fresh battle (before its first update), stamped with
    // the version of the game that plays it.
    static Recorder begin(const Battle& battle, std::string game_version);

    // One update: the input and step it received, and the battle after it.
    // Updates after the outcome change nothing and are not recorded.
    void step(const BattleInput& input, float dt, const Battle& after);

    // Whether the fight has been decided (the recording is complete).
    bool decided() const { return decided_; }
    // Whether the recording can still be written: false once an update had
    // input no replay can hold (non-finite, out of range) or the fight ran
    // past MAX_STEPS.
    bool recordable() const { return recordable_; }
    std::uint32_t steps() const { return replay_.steps; }

    // The replay as it stands: won or lost when the fight was decided, else
    // left. `recorded_at` is the time of the end, in seconds since 1970 UTC.
    Replay finish(const Battle& battle, std::int64_t recorded_at) const;

  private:
    Replay replay_;
    BattleInput input_{};
    float dt_ = 0.0f;
    bool decided_ = false;
    bool recordable_ = true;
};

}  // namespace velorinth::replay
