// Fights recorded in the replay tests: the battle tests' deterministic sheets,
// a keyboard player's restless input, and a recorder run to the end.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fight/battle.hpp"
#include "replay/recorder.hpp"
#include "tests/battle/fixtures.hpp"

namespace velorinth::replay::testing {

inline constexpr float DT = 1.0f / 60.0f;

// Every warden's sheets, made once; battles keep pointing into them.
inline std::span<const Sheet> test_sheets(int warden) {
    static const std::vector<std::vector<Sheet>> ALL = [] {
        std::vector<std::vector<Sheet>> all;
        for (int w = 0; w < WARDEN_COUNT; ++w)
            all.push_back(velorinth::testing::make_sheets(warden_info(w).phases));
        return all;
    }();
    return ALL[static_cast<std::size_t>(warden)];
}

// What a person on a keyboard does: one of the eight directions or none,
// changing every few tenths of a second, throttle held in bursts, PULSE tapped
// now and then (pressed for a single frame).
inline BattleInput keyboard(std::uint32_t frame) {
    static constexpr Vec2 KEYS[] = {{0, 0},
                                    {1, 0},
                                    {-1, 0},
                                    {0, 1},
                                    {0, -1},
                                    {0.70710677f, 0.70710677f},
                                    {-0.70710677f, 0.70710677f},
                                    {0.70710677f, -0.70710677f},
                                    {-0.70710677f, -0.70710677f}};
    const std::uint32_t hold = frame / 17;
    BattleInput input;
    input.direction = KEYS[(hold * 7 + hold / 3) % 9];
    input.throttle = (frame / 95) % 3 == 1;
    input.pulse = frame % 240 == 0;
    return input;
}

struct Recorded {
    Replay replay;
    Battle battle;  // as the fight ended
};

// Plays a fight with `steer` until it is decided (or `limit` updates) and records it.
template <class Steer>
Recorded record(int warden, Difficulty difficulty, Gifts gifts, Steer steer, std::uint32_t limit = 40'000) {
    Battle battle = Battle::create(warden, difficulty, gifts, test_sheets(warden));
    Recorder recorder = Recorder::begin(battle, "test");
    for (std::uint32_t frame = 0; battle.outcome == Outcome::Fighting && frame < limit; ++frame) {
        const BattleInput input = steer(frame);
        battle.update(input, DT);
        recorder.step(input, DT, battle);
    }
    return {recorder.finish(battle, 1'700'000'000), battle};
}

}  // namespace velorinth::replay::testing
