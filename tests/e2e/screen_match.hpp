// Reading what the game's screen showed by drawing the candidates: the same
// drawing code renders each possible value on the headless canvas, and the
// candidate whose pixels lie nearest the window's picture in a region is what
// the window showed. No text recognition: the game's own drawing is the key.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "draw/paint.hpp"
#include "fight/battle.hpp"
#include "replay/replay.hpp"
#include "x_session.hpp"

namespace velorinth::e2e {

// A 960 x 720 frame (the window's size) drawn headless.
Picture drawn(const std::function<void(Pen&)>& draw);

// Which pixels of the shown picture count.
enum class Count : std::uint8_t {
    Every,
    // Only the cool ones: the bullets and their glows (pink and gold, warmer
    // than anything of the HUD's text) fly over the HUD and are not drawn in
    // the candidates.
    Cool,
};

// The sum of channel differences over the region, at the best offset within
// ±slack pixels (a frame may be shaken a little).
double distance(const Picture& shown, const Picture& candidate, Region region, int slack, Count count = Count::Every);

// The battle a replay re-runs to on the built-in charts.
Battle final_battle(const replay::Replay& replay);

// The index of the candidate nearest to what was shown in the region.
std::size_t nearest(const Picture& shown, std::span<const Picture> candidates, Region region, int slack,
                    Count count = Count::Every);

}  // namespace velorinth::e2e
