// Matching the window's pictures against candidates drawn headless.
#include "screen_match.hpp"

#include <cstdlib>
#include <limits>

#include "fight/score_reader.hpp"
#include "frame.hpp"
#include "replay/playback.hpp"

namespace velorinth::e2e {

Picture drawn(const std::function<void(Pen&)>& draw) {
    return testing::draw_frame(960, 720, draw);
}

namespace {

// Redder than it is blue by a margin: a bullet, a glow or a gold diamond.
constexpr int WARM_MARGIN = 16;

}  // namespace

// Slides the sampling of the shown picture while the candidate stays put: a slack of 2 tries 5 x 5
// = 25 offsets and keeps the smallest sum. The region must lie inside the candidate, whose reads
// are not bounds-checked.
double distance(const Picture& shown, const Picture& candidate, Region region, int slack, Count count) {
    double best = std::numeric_limits<double>::max();
    for (int dy = -slack; dy <= slack; ++dy) {
        for (int dx = -slack; dx <= slack; ++dx) {
            double sum = 0.0;
            for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
                for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
                    // Signed and wide, so that column 0 with dx = -1 gives -1 for the check below
                    // instead of wrapping round.
                    const auto sx = static_cast<std::int64_t>(x) + dx;
                    const auto sy = static_cast<std::int64_t>(y) + dy;
                    if (sx < 0 || sy < 0 || sx >= shown.width || sy >= shown.height) continue;
                    const std::uint8_t* a =
                        &shown.pixels[(static_cast<std::size_t>(sy) * shown.width + static_cast<std::size_t>(sx)) * 4];
                    const std::uint8_t* b = &candidate.pixels[(static_cast<std::size_t>(y) * candidate.width + x) * 4];
                    // Judged on the shown pixel alone: with blue at 180, red 197 is skipped and
                    // red 196 still counts.
                    if (count == Count::Cool && a[0] > a[2] + WARM_MARGIN) continue;
                    // Alpha, the fourth byte, is left out.
                    sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                }
            }
            best = std::min(best, sum);
        }
    }
    return best;
}

Battle final_battle(const replay::Replay& replay) {
    replay::Playback run = replay::Playback::start(replay, fight_sheets(replay.warden));
    // A replay already finished at the start yields its opening battle.
    while (!run.finished(replay))
        run.advance(replay);
    return run.battle;
}

std::size_t nearest(const Picture& shown, std::span<const Picture> candidates, Region region, int slack, Count count) {
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double d = distance(shown, candidates[i], region, slack, count);
        // Strictly less, so a tie goes to the lowest index; with no candidates the result is 0,
        // which indexes nothing.
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace velorinth::e2e
