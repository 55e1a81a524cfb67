// The grooves and lead rules of the seven wardens: the shared shot shapes
// first, then one groove per warden (lumen_groove .. mara_groove), then lead()
// with one case per warden, then fire(), which picks among them.
#include "fight/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fight/arena.hpp"
#include "fight/warden.hpp"

namespace velorinth {

namespace {

// Turns one step number into bullets appended to the caller's list. fire() settles whose patterns
// and which level apply, groove() and lead() choose the shapes, and these reach the list through
// Shooter or, for boxes, through train and strikes. Nothing is kept between calls: random-looking
// choices are hashes of a step, beat, wave or pattern number, and the two walks are replayed from
// their start each time, so calls need no particular order and equal arguments give equal bullets.
// Coordinates have their origin at the arena's centre with y growing downwards, so an angle of PI
// / 2 points down.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;

// Seeds are multiplied as unsigned values because those wrap by definition, while signed overflow
// would be undefined.
std::uint32_t u32(int value) {
    return static_cast<std::uint32_t>(value);
}

// Seeds of the table of choices; all arithmetic wraps at 32 bits.
std::uint32_t beat_seed(int beat) {
    return u32(beat) * GOLDEN;
}
// Same multiplier as beat_seed, so step 3 and beat 3 share a seed. A draw that must not echo
// another one adds a constant of its own.
std::uint32_t step_seed(int step) {
    return u32(step) * GOLDEN;
}

// The result lies in 0..n − 1, so it can be used directly as a lane, row or column.
std::int32_t random_index(std::uint32_t seed, std::int32_t n) {
    if (n <= 0) return 0;  // a context without lanes: no division by zero
    return static_cast<std::int32_t>(hash32(seed) % static_cast<std::uint32_t>(n));
}

Vec2 unit(float angle) {
    return {std::cos(angle), std::sin(angle)};
}

// Borrows the context and the list, so it must not outlive either. wall, hunters, groove and fire
// each make one on the stack for the length of the call.
struct Shooter {
    const FireContext& context;
    BulletList& bullets;

    // Base speeds are written for a speed_scale of 1 and multiplied here, once. wall and hunters
    // also take unscaled speeds; scaling before calling them would count the difficulty twice.
    float speed(float base) const { return base * context.speed_scale; }

    void round(Vec2 at, float angle, float base_speed, float radius, BulletGroup group, float life = 14.0f) {
        const Vec2 velocity = unit(angle) * speed(base_speed);
        Bullet b;
        b.radius = radius;
        b.x = at.x;
        b.y = at.y;
        b.vx = velocity.x;
        b.vy = velocity.y;
        b.life = life;
        b.group = group;
        bullets.push_back(b);
    }

    // A round shot moving straight down (a lane shot): no trigonometry, exact velocity.
    void falling(Vec2 at, float base_speed, float radius, BulletGroup group) {
        // The straight fall rests on Bullet's default vx, which is not set here; life and
        // telegraph keep their defaults too.
        Bullet b;
        b.radius = radius;
        b.x = at.x;
        b.y = at.y;
        b.vy = speed(base_speed);
        b.group = group;
        bullets.push_back(b);
    }

    // A round shot moving along x: right when direction is +1, left when −1.
    void sliding(Vec2 at, float direction, float base_speed, float radius, BulletGroup group, float telegraph) {
        Bullet b;
        b.radius = radius;
        b.x = at.x;
        b.y = at.y;
        b.vx = direction * speed(base_speed);
        b.telegraph = telegraph;
        b.group = group;
        bullets.push_back(b);
    }

    // Spreads n shots evenly over a full turn beginning at start: with n = 12 and start 0, shot 3
    // leaves at 3 × TAU / 12, a quarter turn. No shots when n is 0.
    void ring(Vec2 at, int n, float start, float base_speed, float radius, BulletGroup group) {
        for (int k = 0; k < n; ++k) {
            round(at, start + static_cast<float>(k) * TAU / static_cast<float>(n), base_speed, radius, group);
        }
    }

    // The angle from a point to the soul; straight down when they nearly coincide.
    float aim(Vec2 from) const {
        const Vec2 d = context.soul - from;
        // Below one unit of distance the direction would be mere noise, or undefined in meaning at
        // exactly zero, so a fixed one is used.
        if (length(d) < 1.0f) return PI / 2.0f;
        return std::atan2(d.y, d.x);
    }

    // The offsets are radians around a single aim angle taken before the loop, so the whole fan
    // shares one centre line. The span is read only during the call, which lets callers pass local
    // arrays.
    void aimed(Vec2 from, std::span<const float> offsets, float base_speed, float radius, BulletGroup group) {
        const float angle = aim(from);
        for (float offset : offsets)
            round(from, angle + offset, base_speed, radius, group);
    }
};

// A starting point on an ellipse whose half-axes are 30 longer than the arena's. The angle is the
// ellipse's parameter, not the bearing from the centre, unless both half-axes are equal.
Vec2 on_ellipse(const FireContext& context, float angle) {
    return {std::cos(angle) * (context.half_size.x + 30.0f), std::sin(angle) * (context.half_size.y + 30.0f)};
}

// The Composer can borrow TESS's patterns in an arena without rails, where context.lanes does not
// count rails; five lanes are assumed then.
std::int32_t tess_lanes(const FireContext& context) {
    return context.layout == Layout::Rails ? context.lanes : 5;
}

// Dimensions only, unlike the Grid of fight/motion.hpp, which also carries a position and a
// cooldown.
struct Grid {
    std::int32_t rows;
    std::int32_t columns;
};

Grid quadra_grid(const FireContext& context) {
    // In the Cells layout context.lanes holds the row count. In other layouts the strikes still
    // need a grid, so 5 × 5 stands in.
    if (context.layout == Layout::Cells) return {context.lanes, context.columns};
    return {5, 5};
}

// The strike telegraph unit: 1.5 beats, shorter on harder difficulties.
float strike_beats(const FireContext& context, float beats) {
    // Dividing by speed_scale shortens the warning as shots get faster: 1.5 beats at 0.5 s per
    // beat is 0.75 s at scale 1 and 0.6 s at scale 1.25.
    return beats * context.seconds_per_beat / context.speed_scale;
}

void train(Shooter& shoot, std::int32_t lane, std::int32_t lanes, float base_speed) {
    const FireContext& c = shoot.context;
    Bullet b;
    b.shape = Shape::Box;
    // For a box, radius is the half-width. With a half-size of 200 and 5 lanes a lane is 80 wide,
    // and the train gets a half-width of 40 × 0.82 = 32.8, leaving 7.2 free on either side.
    b.radius = c.half_size.x / static_cast<float>(lanes) * 0.82f;
    b.box_half_height = 20.0f;
    b.x = band_centre(lane, c.half_size.x, lanes);
    // With a half-height of 20, the box's lower edge starts 10 above the arena's top edge.
    b.y = -30.0f - c.half_size.y;
    b.vy = shoot.speed(base_speed);
    b.life = 8.0f;
    b.group = BulletGroup::Strike;
    shoot.bullets.push_back(b);
}

void sweeper(Shooter& shoot, int beat, bool from_left, float base_speed) {
    const FireContext& c = shoot.context;
    const Grid grid = quadra_grid(c);
    // The row depends on the beat alone, so neither the side nor the speed changes which row is
    // swept.
    const std::int32_t row = random_index(beat_seed(beat), grid.rows);
    const float y = band_centre(row, c.half_size.y, grid.rows);
    const float x = from_left ? -(c.half_size.x + 20.0f) : c.half_size.x + 20.0f;
    shoot.sliding({x, y}, from_left ? 1.0f : -1.0f, base_speed, 12.0f, BulletGroup::Accent, 0.0f);
}

void lumen_groove(Shooter& shoot, int level, int step) {
    const FireContext& c = shoot.context;
    const int beat = step / 4;
    const int sub = step % 4;
    const float fbeat = static_cast<float>(beat);
    switch (level) {
        case 0:
            // Fires on every second beat, so the start angle advances by 0.42 between rings, less
            // than the 0.52 between neighbouring shots; the gaps therefore shift from ring to
            // ring.
            if (step % 8 == 0) shoot.ring(c.emitter, 12, fbeat * 0.21f, 150.0f, 7.0f, BulletGroup::Plain);
            break;
        case 1:
            if (sub == 0) {
                // PI / 14 is half the spacing of a 14-shot ring, so odd beats send their shots
                // roughly through the gaps of the even ones; the slow drift keeps the two sets
                // from repeating exactly.
                const float start = fbeat * 0.05f + (beat % 2 == 1 ? PI / 14.0f : 0.0f);
                shoot.ring(c.emitter, 14, start, 165.0f, 7.0f, BulletGroup::Plain);
                if (beat % 4 == 2) {
                    static constexpr float OFFSETS[] = {-0.2f, 0.0f, 0.2f};
                    shoot.aimed(c.emitter, OFFSETS, 300.0f, 7.0f, BulletGroup::Aimed);
                }
            }
            break;
        default:
            if (sub == 0) shoot.ring(c.emitter, 16, fbeat * 0.17f, 170.0f, 7.0f, BulletGroup::Plain);
            // Between the rings, odd steps add two opposite arms of a spiral that turns 0.86
            // radians from one firing to the next.
            if (step % 2 == 1) {
                const float angle = static_cast<float>(step) * 0.43f;
                shoot.round(c.emitter, angle, 120.0f, 5.0f, BulletGroup::Plain);
                shoot.round(c.emitter, angle + PI, 120.0f, 5.0f, BulletGroup::Plain);
            }
            // Step 12 of 16 is also the start of a beat, so this fan leaves together with a ring.
            // Its four offsets have no zero: the shots straddle the line to the soul.
            if (step % 16 == 12) {
                static constexpr float OFFSETS[] = {-0.3f, -0.1f, 0.1f, 0.3f};
                shoot.aimed(c.emitter, OFFSETS, 320.0f, 7.0f, BulletGroup::Aimed);
            }
            break;
    }
}

void tess_groove(Shooter& shoot, int level, int step) {
    const FireContext& c = shoot.context;
    const int beat = step / 4;
    const int sub = step % 4;
    const std::int32_t lanes = tess_lanes(c);
    // The walk moves only at beat boundaries, so this lane holds for all four steps of a beat.
    // Trains must skip it, or no lane would be certain to stay clear.
    const std::int32_t open = open_lane(step, lanes);
    switch (level) {
        case 0:
            if (step % 8 == 0) {
                const std::int32_t first = random_index(beat_seed(beat), lanes);
                // The added constant makes the second draw differ from the first; with the bare
                // beat seed both would always pick the same lane. Zero, one or two trains result.
                const std::int32_t second = random_index(beat_seed(beat) + 0x8f27bf91u, lanes);
                if (first != open) train(shoot, first, lanes, 360.0f);
                // Two draws on one lane make one train, not two stacked boxes.
                if (second != open && second != first) train(shoot, second, lanes, 360.0f);
            }
            break;
        case 1:
            if (sub == 0) {
                // The spared lane may coincide with the open one, so with five lanes either three
                // or four trains run.
                const std::int32_t spared = random_index(beat_seed(beat) + 0x5384540fu, lanes);
                for (std::int32_t lane = 0; lane < lanes; ++lane) {
                    if (lane != open && lane != spared) train(shoot, lane, lanes, 360.0f);
                }
            }
            break;
        default:
            if (sub == 0) {
                for (std::int32_t lane = 0; lane < lanes; ++lane) {
                    if (lane != open) train(shoot, lane, lanes, 388.8f);
                }
            }
            if (sub == 2 && beat % 2 == 1) {
                // Drawn over all lanes, the open one included, and fired halfway through odd beats
                // when no trains start.
                const std::int32_t lane = random_index(step_seed(step), lanes);
                shoot.falling({band_centre(lane, c.half_size.x, lanes), -20.0f - c.half_size.y}, 288.0f, 8.0f,
                              BulletGroup::Accent);
            }
            break;
    }
}

void drift_groove(Shooter& shoot, int level, int step) {
    const FireContext& c = shoot.context;
    const int beat = step / 4;
    const int wave = step / 16;
    switch (level) {
        // Every 16 steps a wall crosses; from level 0 to level 1 its gap narrows from 4 to 3 of 12
        // rows, and its speed rises with each level.
        case 0:
            if (step % 16 == 0) wall(c, wave, 4, 190.0f, shoot.bullets);
            break;
        case 1:
            if (step % 16 == 0) wall(c, wave, 3, 220.0f, shoot.bullets);
            // Half a wave after the wall, one large slow shot comes in from the ellipse, aimed at
            // where the soul is now.
            if (step % 16 == 8) {
                const Vec2 from = on_ellipse(c, random_angle(beat_seed(beat)));
                shoot.round(from, shoot.aim(from), 120.0f, 22.0f, BulletGroup::Aimed, 10.0f);
            }
            break;
        default:
            if (step % 16 == 0) wall(c, wave, 3, 250.0f, shoot.bullets);
            if (step % 32 == 24) {
                shoot.ring(c.emitter, 16, random_angle(beat_seed(beat)), 105.0f, 8.0f, BulletGroup::Plain);
            }
            break;
    }
}

void quadra_groove(Shooter& shoot, int level, int step) {
    const FireContext& c = shoot.context;
    const int beat = step / 4;
    const int sub = step % 4;
    const Grid grid = quadra_grid(c);
    const float unit_telegraph = strike_beats(c, 1.5f);
    auto strike_pattern = [&](std::uint32_t pattern, float telegraph) {
        // The list must stay a named local: cells() returns a span into it, which strikes reads
        // afterwards.
        const CellList cells = strike_cells(pattern, grid.rows, grid.columns);
        strikes(c, cells.cells(), grid.rows, grid.columns, telegraph, shoot.bullets);
    };
    switch (level) {
        case 0:
            // Cycles row, column, diagonal, anti-diagonal. strike_cells hashes the pattern number,
            // so each of the four strikes the same cells every time it returns.
            if (step % 8 == 0) strike_pattern(u32((step / 8) % 4), 1.3f * unit_telegraph);
            break;
        case 1:
            if (sub == 0) {
                if (beat % 2 == 0) {
                    const std::uint32_t bit = hash32(beat_seed(beat)) & 1u;
                    // Gives 0..9, while strike_cells takes the shape modulo 6 but hashes the whole
                    // number. Pattern 6 is thus a row again like pattern 0, with its own draw of
                    // which row.
                    strike_pattern(u32((step / 8) % 5) + 5u * bit, unit_telegraph);
                }
                if (beat % 4 == 1) sweeper(shoot, beat, true, 170.0f);
            }
            break;
        default:
            if (sub == 0) {
                // Even beats strike and odd beats sweep, from the left on beat 1 of 4 and from the
                // right on beat 3, so the two never start on the same step.
                if (beat % 2 == 0) {
                    const std::uint32_t pattern = hash32(beat_seed(beat) + 0xdaa66d2bu) % 6u;
                    strike_pattern(pattern, 0.9f * unit_telegraph);
                } else {
                    sweeper(shoot, beat, beat % 4 == 1, 190.0f);
                }
            }
            break;
    }
}

void ferrum_groove(Shooter& shoot, int level, int step) {
    const FireContext& c = shoot.context;
    const int beat = step / 4;
    const int sub = step % 4;
    switch (level) {
        case 0:
            if (step % 8 == 0) hunters(c, beat, 2, 120.0f, shoot.bullets);
            break;
        case 1:
            if (sub == 0 && beat % 2 == 0) hunters(c, beat, 2, 135.0f, shoot.bullets);
            // Hunters take even beats, so the ring on the last beat of four never shares a step
            // with them.
            if (sub == 0 && beat % 4 == 3) {
                shoot.ring(c.emitter, 12, random_angle(beat_seed(beat)), 180.0f, 7.0f, BulletGroup::Plain);
            }
            break;
        default:
            if (sub == 0) hunters(c, beat, beat % 2 == 0 ? 1 : 2, 140.0f, shoot.bullets);
            if (step % 2 == 0) {
                // Starts from the arena's centre rather than the emitter, as MARA's spirals do.
                // The angle grows by 0.58 per firing.
                shoot.round({0.0f, 0.0f}, static_cast<float>(step) * 0.29f, 150.0f, 6.0f, BulletGroup::Plain);
            }
            break;
    }
}

void mara_groove(Shooter& shoot, int level, int step) {
    if (step % 2 != 0) return;
    const Vec2 centre = {0.0f, 0.0f};
    float g = static_cast<float>(step) * 0.31f;
    // The spiral turns one way for 32 steps and the other way for the next 32. Negating the angle
    // also makes it jump: 9.3 at step 30 is followed by −9.92 at step 32.
    if ((step & 32) != 0) g = -g;
    switch (level) {
        case 0:
            shoot.round(centre, g, 145.0f, 6.0f, BulletGroup::Plain);
            shoot.round(centre, g + PI, 145.0f, 6.0f, BulletGroup::Plain);
            break;
        default: {
            const float speed = level == 1 ? 150.0f : 155.0f;
            shoot.round(centre, g, speed, 6.0f, BulletGroup::Plain);
            // Three arms a third of a turn apart, against two opposite arms at level 0.
            shoot.round(centre, g + 2.0f * PI / 3.0f, speed, 6.0f, BulletGroup::Plain);
            shoot.round(centre, g + 4.0f * PI / 3.0f, speed, 6.0f, BulletGroup::Plain);
            if (level == 2 && step % 16 == 0) {
                shoot.ring(centre, 20, random_angle(beat_seed(step / 4)), 100.0f, 8.0f, BulletGroup::Accent);
            }
            break;
        }
    }
}

// One bullet per Lead cue of the step, by the warden's own rule; the cue's
// height in the sheet's lead range (0 lowest .. 1 highest) places or aims it.
void lead(Shooter& shoot, int warden, int step, const Sheet& sheet) {
    const FireContext& c = shoot.context;
    const bool even = step % 2 == 0;
    for (const Cue& cue : sheet.at(step)) {
        if (cue.kind != CueKind::Lead) continue;
        const float l = sheet.height(cue.pitch);
        switch (warden) {
            case LUMEN: {
                // The middle of the lead range aims straight at the soul; the lowest and highest
                // cues miss by 0.7 radians to either side.
                const float offsets[] = {(l - 0.5f) * 1.4f};
                shoot.aimed(c.emitter, offsets, 210.0f, 7.0f, BulletGroup::Accent);
                break;
            }
            case TESS: {
                // This break leaves the switch, not the loop: the cue is dropped and the next one
                // is looked at. Odd steps fire no lead here.
                if (!even) break;
                const std::int32_t lanes = tess_lanes(c);
                const auto lane = static_cast<std::int32_t>(std::round(l * static_cast<float>(lanes - 1)));
                // The shot needs time to fall, so its lane must differ from the open lane now, one
                // beat ahead and two beats ahead. Otherwise the cue stays silent.
                if (lane == open_lane(step, lanes) || lane == open_lane(step + 4, lanes) ||
                    lane == open_lane(step + 8, lanes))
                    break;
                shoot.falling({band_centre(lane, c.half_size.x, lanes), -20.0f - c.half_size.y}, 360.0f, 9.0f,
                              BulletGroup::Accent);
                break;
            }
            case DRIFT:
                // Height maps linearly onto 90 % of the width: with a half-size of 200, l = 0.75
                // lands at x = 0.5 × 200 × 0.9 = 90.
                shoot.falling({(2.0f * l - 1.0f) * c.half_size.x * 0.9f, -20.0f - c.half_size.y}, 130.0f, 9.0f,
                              BulletGroup::Accent);
                break;
            case QUADRA: {
                if (!even) break;
                const Grid grid = quadra_grid(c);
                // Inverted so that the highest cue takes row 0 and the lowest takes the last row.
                const auto row = static_cast<std::int32_t>(std::round((1.0f - l) * static_cast<float>(grid.rows - 1)));
                // Seeded by the step alone, so several cues of one step share a column and differ
                // only in their rows.
                const std::int32_t column = random_index(step_seed(step) + 0x96af9ca5u, grid.columns);
                const Cell cell[] = {{row, column}};
                strikes(c, cell, grid.rows, grid.columns, strike_beats(c, 2.0f), shoot.bullets);
                break;
            }
            case FERRUM: {
                if (!even) break;
                const float offsets[] = {(l - 0.5f) * 0.9f};
                shoot.aimed(c.emitter, offsets, 180.0f, 6.0f, BulletGroup::Accent);
                break;
            }
            case MARA:
            default:
                // Pitch becomes a compass direction: l = 0 points up, 0.25 right, 0.5 down, and 1
                // comes round to up again.
                shoot.round({0.0f, 0.0f}, l * TAU - PI / 2.0f, 120.0f, 8.0f, BulletGroup::Accent);
                break;
        }
    }
}

// The warden whose patterns a phase uses: the Composer borrows one per phase,
// LUMEN's in its first phase to MARA's in its sixth (and last).
int borrowed_warden(int warden, int phase) {
    // The phase number itself serves as the warden number, so this depends on the order and values
    // of the warden constants.
    return warden == COMPOSER ? std::min(phase, MARA) : warden;
}

}  // namespace

// Each operation can be undone (a right-shift XOR, a multiplication by an odd number), so
// different seeds never collide. Without the first XOR a seed of 0 would hash to 0. Changing a
// constant or a shift rearranges every pattern.
std::uint32_t hash32(std::uint32_t x) {
    std::uint32_t t = x ^ 0x85ebca6bu;
    t ^= t >> 16;
    t *= 0x7feb352du;
    t ^= t >> 15;
    t *= 0x846ca68bu;
    t ^= t >> 16;
    return t;
}

float random_angle(std::uint32_t seed) {
    // The low 16 bits divided by 65536 stay below 1, so the angle lies in 0 up to but excluding a
    // full turn; 0x4000 gives a quarter turn.
    return static_cast<float>(hash32(seed) & 0xffffu) / 65536.0f * TAU;
}

int groove_level(int warden, int phase, int step) {
    if (warden == COMPOSER) return phase < 5 && step < 96 ? 1 : 2;
    static constexpr int LEVELS[3][4] = {{0, 0, 0, 1}, {0, 1, 1, 2}, {1, 2, 2, 2}};
    // The clamps keep both indices inside the table for phases past 2 or steps past 127. Phase 1
    // at step 100 reads row 1, quarter 3, which is level 2.
    const int p = std::clamp(phase, 0, 2);
    const int quarter = std::clamp(step / 32, 0, 3);
    return LEVELS[p][quarter];
}

std::int32_t open_lane(int step, std::int32_t lanes) {
    std::int32_t lane = lanes / 2;
    // One draw per completed beat. Negative steps count as 0, and the cap bounds the work, since
    // the walk is replayed on every call.
    const int n = std::min(std::max(step, 0) / 4, 512);
    std::uint32_t seed = 0x0f8d8389u;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t r = hash32(seed) % 3u;
        // A draw of 1 moves right, 0 moves left, 2 stays; a move past the edge is skipped. The
        // draws for beat n are the start of those for beat n + 1, which is why the lane shifts by
        // at most one between beats.
        if (r == 1 && lane + 1 < lanes) lane += 1;
        if (r == 0 && lane > 0) lane -= 1;
        seed += GOLDEN;
    }
    return lane;
}

// Each wave moves the gap by −2..2 rows, held within 0..limit. With limit set to 12 minus the
// gap's width, the whole gap always fits into the 12 rows.
std::int32_t gap_start(int wave, std::int32_t limit) {
    std::int32_t gap = limit / 2;
    const int n = std::min(std::max(wave, 0), 256);
    std::uint32_t seed = 0x09d3bb94u;
    for (int i = 0; i < n; ++i) {
        switch (hash32(seed) % 5u) {
            case 0:
                gap = std::max(gap - 2, 0);
                break;
            case 1:
                gap = std::max(gap - 1, 0);
                break;
            case 3:
                gap = std::min(gap + 1, limit);
                break;
            case 4:
                gap = std::min(gap + 2, limit);
                break;
            default:
                break;
        }
        seed += GOLDEN;
    }
    return gap;
}

CellList strike_cells(std::uint32_t pattern, std::int32_t rows, std::int32_t columns) {
    CellList list;
    // add() does not check the list's capacity. Limiting both sides to 8 is what keeps every shape
    // within its 64 entries.
    rows = std::clamp(rows, 1, 8);
    columns = std::clamp(columns, 1, 8);
    // The remainder by 6 below picks the shape; this hash of the full number picks which row,
    // column or colour the shape uses.
    const std::uint32_t v = hash32(pattern * GOLDEN + 0x101da3ffu);
    const auto urows = static_cast<std::uint32_t>(rows);
    const auto ucolumns = static_cast<std::uint32_t>(columns);
    auto add = [&](std::int32_t row, std::int32_t column) { list.items[list.size++] = {row, column}; };
    // On a grid that is not square the diagonals stop at the shorter side, so neither index leaves
    // the grid: 3 × 5 gives three cells.
    const std::int32_t diagonal = std::min(rows, columns);
    switch (pattern % 6u) {
        case 0: {
            const auto row = static_cast<std::int32_t>(v % urows);
            for (std::int32_t column = 0; column < columns; ++column)
                add(row, column);
            break;
        }
        case 1: {
            const auto column = static_cast<std::int32_t>(v % ucolumns);
            for (std::int32_t row = 0; row < rows; ++row)
                add(row, column);
            break;
        }
        case 2:
            for (std::int32_t i = 0; i < diagonal; ++i)
                add(i, i);
            break;
        case 3:
            for (std::int32_t i = 0; i < diagonal; ++i)
                add(i, columns - 1 - i);
            break;
        case 4:
            for (std::int32_t row = 0; row < rows; ++row) {
                for (std::int32_t column = 0; column < columns; ++column) {
                    // The parity of v selects one colour of a chequerboard: on 5 × 5 an even v
                    // yields 13 cells and an odd one 12.
                    if ((static_cast<std::uint32_t>(row + column) + v) % 2u == 0) add(row, column);
                }
            }
            break;
        default: {
            const auto cross_row = static_cast<std::int32_t>(v % urows);
            // Dividing out the row's remainder first keeps the column from simply following the
            // row: with 5 × 5 and v = 38 the row is 3 and the column 7 % 5 = 2.
            const auto cross_column = static_cast<std::int32_t>((v / urows) % ucolumns);
            for (std::int32_t column = 0; column < columns; ++column)
                add(cross_row, column);
            for (std::int32_t row = 0; row < rows; ++row) {
                // The crossing cell is already in the list from the row; adding it again would
                // strike it with two boxes. A 5 × 5 cross has 9 cells.
                if (row != cross_row) add(row, cross_column);
            }
            break;
        }
    }
    return list;
}

void wall(const FireContext& context, int wave, std::int32_t gap_width, float speed, BulletList& bullets) {
    Shooter shoot{context, bullets};
    // The gap's position follows from the wave number and width alone, so the side and speed of
    // the wall do not affect it.
    const std::int32_t gap = gap_start(wave, 12 - gap_width);
    const float h = context.half_size.y;
    const bool rightwards = wave % 2 == 0;
    const float x = rightwards ? -20.0f - context.half_size.x : context.half_size.x + 20.0f;
    for (std::int32_t row = 0; row < 12; ++row) {
        if (row >= gap && row < gap + gap_width) continue;
        // The centre of a row: with h = 180 rows are 30 high, row 0 sits at −165 and row 11 at
        // 165.
        const float y = 2.0f * h / 12.0f * (static_cast<float>(row) + 0.5f) - h;
        shoot.sliding({x, y}, rightwards ? 1.0f : -1.0f, speed, 10.0f, BulletGroup::Plain, context.seconds_per_beat);
    }
}

void hunters(const FireContext& context, int beat, int count, float speed, BulletList& bullets) {
    Shooter shoot{context, bullets};
    for (int k = 0; k < count; ++k) {
        // Beats use a different multiplier from k. With GOLDEN for both, hunter 1 of one beat
        // would start exactly where hunter 0 of the next beat does.
        const std::uint32_t seed = u32(beat) * 0x5384540fu + u32(k) * GOLDEN;
        const Vec2 from = on_ellipse(context, random_angle(seed));
        shoot.round(from, shoot.aim(from), speed, 14.0f, BulletGroup::Aimed, 8.0f);
    }
}

void strikes(const FireContext& context, std::span<const Cell> cells, std::int32_t rows, std::int32_t columns,
             float telegraph, BulletList& bullets) {
    const float w = context.half_size.x;
    const float h = context.half_size.y;
    for (const Cell& cell : cells) {
        Bullet b;
        b.shape = Shape::Box;
        // The boxes fill 94 % of a cell in both directions, leaving a thin gap between neighbours.
        // Both counts must be above zero.
        b.radius = w / static_cast<float>(columns) * 0.94f;
        b.box_half_height = h / static_cast<float>(rows) * 0.94f;
        b.x = band_centre(cell.column, w, columns);
        b.y = band_centre(cell.row, h, rows);
        b.telegraph = telegraph;
        b.life = 0.3f;
        b.group = BulletGroup::Strike;
        bullets.push_back(b);
    }
}

void groove(int warden, int level, int step, const FireContext& context, BulletList& bullets) {
    Shooter shoot{context, bullets};
    switch (warden) {
        case LUMEN:
            lumen_groove(shoot, level, step);
            break;
        case TESS:
            tess_groove(shoot, level, step);
            break;
        case DRIFT:
            drift_groove(shoot, level, step);
            break;
        case QUADRA:
            quadra_groove(shoot, level, step);
            break;
        case FERRUM:
            ferrum_groove(shoot, level, step);
            break;
        case MARA:
            mara_groove(shoot, level, step);
            break;
        default:  // the Composer has no groove of its own: fire() passes the borrowed warden
            break;
    }
}

void fire(int warden, int phase, int step, const FireContext& context, const Sheet& sheet, BulletList& bullets) {
    const int source = borrowed_warden(warden, phase);
    // The level is asked for the fight's own warden, not the borrowed one; passing source would
    // give the Composer the other wardens' table.
    groove(source, groove_level(warden, phase, step), step, context, bullets);
    Shooter shoot{context, bullets};
    lead(shoot, source, step, sheet);
    // Steps 16, 48, 80 and 112 of a phase. The layout test leaves the ring out of rail and cell
    // arenas.
    if (warden == COMPOSER && context.layout == Layout::Continuous && step % 32 == 16) {
        shoot.ring(context.emitter, 10, random_angle(step_seed(step)), 95.0f, 9.0f, BulletGroup::Accent);
    }
}

}  // namespace velorinth
