// Attack patterns: what each sixteenth-note step of a fight fires. Two sources
// feed a step: the warden's groove (a rhythm that depends on the warden, an
// intensity level and the step) and the song's lead line (one bullet per Lead
// cue, placed or aimed by its pitch). Every choice that looks random is a hash
// of the step or beat, so a fight fires the same bullets every time.
//
// How a step's pattern is chosen. The battle calls fire() once per step of a
// phase (steps 8..124 of 128; the first two beats and the last are quiet).
// fire() then
//   1. picks the warden whose patterns play: the fight's own warden, or, for
//      the Composer, the warden it borrows for the phase (borrowed_warden in
//      pattern.cpp: LUMEN's in phase 0 .. MARA's in phase 5);
//   2. picks the groove's intensity level with groove_level: for LUMEN .. MARA
//      a table by phase (0, 1, 2 and on) and quarter of the phase (32 steps
//      each), rising 0 0 0 1 / 0 1 1 2 / 1 2 2 2; for the Composer 1 until
//      step 96 of phases 0..4, then 2, and 2 throughout its last phase;
//   3. fires that warden's groove at that level (groove: lumen_groove ..
//      mara_groove in pattern.cpp), then one bullet per Lead cue of the step by
//      that warden's lead rule (lead: one case per warden);
//   4. for the Composer alone, adds a ring at step 16 of every 32 while the
//      arena is continuous.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "canvas/vec2.hpp"
#include "fight/bullet.hpp"
#include "fight/score.hpp"

namespace velorinth {

enum class Layout : std::uint8_t { Continuous = 0, Rails = 1, Cells = 2 };

// What the patterns need to know about the battle when a step fires.
struct FireContext {
    Layout layout = Layout::Continuous;
    std::int32_t lanes = 5;    // rail count (RAILS) or grid rows (CELLS)
    std::int32_t columns = 5;  // grid columns (CELLS)
    Vec2 emitter;              // where aimed shots and rings start
    Vec2 soul;
    Vec2 half_size;
    float speed_scale = 1.0f;
    float seconds_per_beat = 0.5f;
};

inline constexpr std::uint32_t GOLDEN = 0x9e3779b9u;

std::uint32_t hash32(std::uint32_t x);
// (hash AND 0xffff) ÷ 65536 × 2π.
float random_angle(std::uint32_t seed);

// The intensity level (0..2) of a step: from the phase and the quarter of the
// phase for LUMEN .. MARA; level 1 or 2 for the Composer.
int groove_level(int warden, int phase, int step);

// The lane without trains at a step of a phase: a fixed walk, one lane per beat at most.
std::int32_t open_lane(int step, std::int32_t lanes);
// The first gap row of a Drift wall: a fixed walk over waves.
std::int32_t gap_start(int wave, std::int32_t limit);

struct Cell {
    std::int32_t row;
    std::int32_t column;
    friend bool operator==(Cell, Cell) = default;
};

// The cells of a strike pattern, without repeats; rows × columns at most 64.
struct CellList {
    std::array<Cell, 64> items{};
    std::size_t size = 0;
    std::span<const Cell> cells() const { return {items.data(), size}; }
    // Iterable directly, so a loop over a returned list keeps it alive.
    const Cell* begin() const { return items.data(); }
    const Cell* end() const { return items.data() + size; }
};
CellList strike_cells(std::uint32_t pattern, std::int32_t rows, std::int32_t columns);

// Shape builders.
void wall(const FireContext& context, int wave, std::int32_t gap_width, float speed, BulletList& bullets);
void hunters(const FireContext& context, int beat, int count, float speed, BulletList& bullets);
void strikes(const FireContext& context, std::span<const Cell> cells, std::int32_t rows, std::int32_t columns,
             float telegraph, BulletList& bullets);

// The warden's rhythm at a level.
void groove(int warden, int level, int step, const FireContext& context, BulletList& bullets);
// Everything one step fires: the groove, then one bullet per Lead cue at `step`
// of `sheet` (its lead range giving their heights), then the Composer's ring.
// A Composer phase fires the groove and lead of the warden it borrows.
void fire(int warden, int phase, int step, const FireContext& context, const Sheet& sheet, BulletList& bullets);

}  // namespace velorinth
