// The fight's update, in its fixed order: clock and arena, phase and rule
// changes, the warning, movement, firing, bullets, grazes, RESONANCE, PULSE
// and at most one hit.
#include "fight/battle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorinth {

namespace {

// The time step the clock counts: one that is not a finite number counts as 0.
float clock_step(float dt) {
    return std::isfinite(dt) ? dt : 0.0f;
}

// A single object that lives as long as the program, so fire_steps can bind a reference to it when
// a phase has no sheet.
const Sheet& empty_sheet() {
    static const Sheet EMPTY;
    return EMPTY;
}

Event make_event(EventKind kind, Vec2 position = {}, float radius = 0.0f, Rule rule = Rule::Free) {
    Event event;
    event.kind = kind;
    event.rule = rule;
    event.position = position;
    event.radius = radius;
    return event;
}

}  // namespace

// Ranks run from 0 (C) to 3 (S). Without a hit the graze goal decides between S and A; one hit
// needs half the goal, rounded down, for A. With a goal of 25, one hit and 12 grazes give A, and
// 11 give B. Two hits are always B, more are C.
std::uint8_t rank_for(std::uint32_t hits, std::uint32_t grazes, std::uint32_t goal) {
    if (hits == 0) return grazes >= goal ? 3 : 2;
    if (hits == 1) return grazes >= goal / 2 ? 2 : 1;
    if (hits == 2) return 1;
    return 0;
}

std::string_view rank_letter(std::uint8_t rank) {
    static constexpr std::string_view LETTERS[] = {"C", "B", "A", "S"};
    return rank < 4 ? LETTERS[rank] : "";
}

FireContext fire_context_for(const Motion& motion, Vec2 half_size, Vec2 soul, Difficulty difficulty, float tempo) {
    FireContext context;
    const float w = half_size.x;
    const float h = half_size.y;
    switch (motion.rule()) {
        case Rule::Free:
        case Rule::Coast:
            // Under the continuous rules shots start above the arena's centre, since y grows
            // downwards. For RAILS and CELLS the emitter sits 80 units outside the left edge and
            // 60 below the top.
            context.emitter = {0.0f, -0.55f * h};
            break;
        case Rule::Grip:
        case Rule::Rudder:
            context.emitter = {0.0f, -0.62f * h};
            break;
        case Rule::Rails:
        case Rule::Cells:
            context.emitter = {-80.0f - w, 60.0f - h};
            break;
    }
    // Only the two lane-based motions set a layout and its counts; under the other rules the
    // context keeps its defaults.
    if (const auto* rails = std::get_if<RailsMotion>(&motion.state)) {
        context.layout = Layout::Rails;
        context.lanes = rails->count;
    } else if (const auto* cells = std::get_if<CellsMotion>(&motion.state)) {
        context.layout = Layout::Cells;
        context.lanes = cells->grid.rows;
        context.columns = cells->grid.columns;
    }
    context.soul = soul;
    context.half_size = half_size;
    context.speed_scale = difficulty_speed_scale(difficulty);
    context.seconds_per_beat = 60.0f / tempo;
    return context;
}

Battle Battle::create(int warden_index, Difficulty difficulty, Gifts gifts, std::span<const Sheet> sheets) {
    const Warden& info = warden_info(warden_index);
    Battle battle;
    battle.warden = warden_index;
    battle.difficulty = difficulty;
    battle.gifts = gifts;
    battle.sheets = sheets;
    // Size and target start equal, so the arena does not ease during the opening.
    battle.arena = {info.arena, info.arena};
    battle.soul = {0.0f, info.arena.y * 0.5f};
    battle.motion = Motion::for_rule(phase_rule(warden_index, 0), battle.arena.size, battle.soul);
    // Three points, one per shard, and three more on GENTLE: with one shard that makes 7 on GENTLE
    // and 4 otherwise.
    battle.hp = 3 + gifts.shards() + (difficulty == Difficulty::Gentle ? 3 : 0);
    battle.max_hp = battle.hp;
    return battle;
}

// Meant for a freshly created battle: phase 0 and indices out of range leave it as it is. Unlike
// enter_phase, it sets the arena straight to its final size and puts the soul back in its starting
// place, without an event or a grace period.
void Battle::begin_at_phase(int start) {
    if (start <= 0 || start >= phase_count()) return;
    const Rule rule = phase_rule(warden, start);
    if (rule != motion.rule()) {
        arena = {rule_arena(rule), rule_arena(rule)};
        soul = {0.0f, arena.size.y * 0.5f};
        motion = Motion::for_rule(rule, arena.size, soul);
    }
    phase = start;
    // The product may round to just below the phase's first beat, which would
    // read as the end of the phase before.
    elapsed = static_cast<float>(start) * PHASE_BEATS * seconds_per_beat();
    // Moves the clock up by the smallest possible float steps until it reads as the wanted phase,
    // which keeps the start as close to the exact beat as a float allows.
    while (phase_at(beats()) < start)
        elapsed = std::nextafter(elapsed, std::numeric_limits<float>::infinity());
    next_step = 128 * static_cast<std::int64_t>(start);
}

float Battle::seconds_per_beat() const {
    return 60.0f / warden_info(warden).tempo;
}

float Battle::beats() const {
    return elapsed / seconds_per_beat();
}

int Battle::phase_count() const {
    return warden_info(warden).phases;
}

int Battle::phase_at(float beats_now) {
    // Compared as floats first: NaN and huge counts never reach the conversion.
    constexpr float BEYOND_INT = 2147483648.0f;
    const float phase = std::floor(beats_now / PHASE_BEATS);
    if (!(phase > 0.0f)) return 0;
    return phase >= BEYOND_INT ? std::numeric_limits<int>::max() : static_cast<int>(phase);
}

bool Battle::rule_holds_for(int frames, float dt) const {
    // The same clock arithmetic as update, which the input never changes.
    float clock = elapsed;
    // Adds dt frame by frame instead of multiplying once, because rounding could otherwise put the
    // phase change on a different frame than update will. A new phase under the same rule does not
    // count as a change.
    for (int frame = 0; frame < frames && outcome == Outcome::Fighting; ++frame) {
        clock += clock_step(dt);
        const int next = phase_at(clock / seconds_per_beat());
        if (next >= phase_count()) return true;  // the fight is won there: nothing moves after
        if (next != phase && phase_rule(warden, next) != motion.rule()) return false;
    }
    return true;
}

FireContext Battle::fire_context() const {
    return fire_context_for(motion, arena.size, soul, difficulty, warden_info(warden).tempo);
}

std::optional<Rule> Battle::warning() const {
    const float now = beats();
    if (static_cast<float>(phase + 1) * PHASE_BEATS - now > 4.0f) return std::nullopt;
    if (phase + 1 >= phase_count()) return std::nullopt;
    const Rule next = phase_rule(warden, phase + 1);
    if (next == motion.rule()) return std::nullopt;
    return next;
}

float Battle::progress() const {
    return std::clamp(beats() / (PHASE_BEATS * static_cast<float>(phase_count())), 0.0f, 1.0f);
}

std::uint8_t Battle::rank() const {
    return rank_for(hits, grazes, warden_info(warden).graze_goal);
}

void Battle::enter_phase(int new_phase) {
    phase = new_phase;
    // Cleared before the early return, so a phase that keeps the rule can still announce the
    // change that follows it.
    warned = false;
    const Rule next = phase_rule(warden, new_phase);
    if (next == motion.rule()) return;
    // Only the target changes here and the arena eases towards it over later frames, while the new
    // motion is built for the final size.
    arena.target = rule_arena(next);
    motion = Motion::for_rule(next, arena.target, soul);
    bullets.clear();
    // Takes the longer of the two, so a rule change never cuts short the grace left from a hit.
    invulnerable = std::max(invulnerable, RULE_SHIFT_GRACE);
    events.push_back(make_event(EventKind::RuleShift, {}, 0.0f, next));
}

// Works in quarter beats, with next_step as the first one not yet handled. A long frame catches up
// on what it skipped and a short one fires nothing twice: with next_step at 40, beat 10.6 is step
// 42, so 40, 41 and 42 fire.
void Battle::fire_steps(float beats_now, std::vector<AimedShot>* aimed) {
    const auto step = static_cast<std::int64_t>(std::floor(beats_now * 4.0f));
    const float beat_in_phase = beats_now - PHASE_BEATS * static_cast<float>(phase);
    // Quiet during the first 2 beats and the last beat; beat 31 itself still
    // fires, so the window is steps 8..124 of the phase.
    if (beat_in_phase < 2.0f || beat_in_phase > 31.0f) {
        // Moves past the quiet steps, which would otherwise all fire at once when the window
        // opens.
        next_step = step + 1;
        return;
    }
    if (next_step > step) return;
    const FireContext context = fire_context();
    const Sheet& sheet =
        static_cast<std::size_t>(phase) < sheets.size() ? sheets[static_cast<std::size_t>(phase)] : empty_sheet();
    const std::int64_t phase_start = 128 * static_cast<std::int64_t>(phase);
    for (std::int64_t s = next_step; s <= step; ++s) {
        const auto in_phase = static_cast<int>(std::max<std::int64_t>(s - phase_start, 0));
        fire(warden, phase, in_phase, context, sheet, bullets, aimed);
    }
    next_step = step + 1;
}

// The grace period and the clearing of nearby bullets come before the Shield check, so an absorbed
// hit gives both as well. It costs the full RESONANCE instead of a point and isn't counted as a
// hit, which leaves the rank untouched.
void Battle::take_hit() {
    invulnerable = HIT_GRACE;
    const Vec2 at = soul;
    remove_active(bullets, [at](const Bullet& b) { return centre_within(b, at, HIT_CLEAR_RADIUS); });
    if (gifts.has(Gift::Shield) && resonance >= 1.0f) {
        resonance = 0.0f;
        events.push_back(make_event(EventKind::Shielded, soul));
        return;
    }
    hits += 1;
    hp = hp > 0 ? hp - 1 : 0;
    events.push_back(make_event(EventKind::Hit, soul));
    if (hp == 0) {
        outcome = Outcome::Lost;
        events.push_back(make_event(EventKind::Lost));
    }
}

// Returns the beat for firing, or nothing when the song has just ended, which tells both callers
// to stop before anything moves or fires. The phase is entered before the warning test, so that
// test already looks ahead from the new phase.
std::optional<float> Battle::advance_clock(float dt) {
    elapsed += dt;
    invulnerable = std::max(invulnerable - dt, 0.0f);
    arena.update(dt);

    const float now = beats();
    const int current_phase = phase_at(now);
    if (current_phase >= phase_count()) {
        outcome = Outcome::Won;
        bullets.clear();
        events.push_back(make_event(EventKind::Won));
        return std::nullopt;
    }
    if (current_phase != phase) enter_phase(current_phase);

    if (!warned && static_cast<float>(phase + 1) * PHASE_BEATS - now <= 4.0f && phase + 1 < phase_count()) {
        const Rule next = phase_rule(warden, phase + 1);
        if (next != motion.rule()) {
            warned = true;
            events.push_back(make_event(EventKind::RuleWarning, {}, 0.0f, next));
        }
    }
    return now;
}

// Runs the clock, the phases and the firing without moving the soul or the bullets and without
// testing hits; what `fire` reports about aimed shots goes to `aimed`.
void Battle::update_field(float dt, std::vector<AimedShot>& aimed) {
    events.clear();
    if (outcome != Outcome::Fighting) return;
    dt = clock_step(dt);
    if (const std::optional<float> now = advance_clock(dt)) fire_steps(*now, &aimed);
}

void Battle::update(const BattleInput& input, float dt) {
    // Events last for one call. They are cleared before the outcome is checked, so calls after the
    // end don't repeat the final ones.
    events.clear();
    if (outcome != Outcome::Fighting) return;
    dt = clock_step(dt);
    const std::optional<float> now = advance_clock(dt);
    if (!now) return;

    soul = motion.advance({input.direction, input.throttle}, dt, arena.size, soul);
    // Shifts the trail by one place with the newest position first. Source and destination
    // overlap, so the copy has to run from the back or it would smear the first entry over the
    // rest.
    std::copy_backward(trail.begin(), trail.end() - 1, trail.end());
    trail[0] = soul;
    trail_size = std::min<std::uint32_t>(trail_size + 1, TRAIL_LENGTH);

    // Comes after the movement because the fire context takes the soul's position from this frame.
    fire_steps(*now, nullptr);

    // Bullets, grazes and the hit test in one pass; the grazes land in list order.
    const float tide = this->tide();
    const float resonance_before = resonance;
    const bool check_hit = invulnerable <= 0.0f;
    bool touching =
        step_bullets(bullets, dt, arena.size, soul, graze_radius(), SOUL_HIT_RADIUS, check_hit, [&](Vec2 position) {
            grazes += 1;
            resonance += GRAZE_RESONANCE * tide;
            events.push_back(make_event(EventKind::Graze, position));
        });
    // Grazes can lift RESONANCE above 1 during the pass; the cap applies here. The event below
    // compares with the value from before the pass, so it is sent once, on the frame the meter
    // fills.
    resonance = std::min(resonance + RESONANCE_PER_SECOND * tide * dt, 1.0f);
    if (resonance_before < 1.0f && resonance >= 1.0f) events.push_back(make_event(EventKind::Resonant));

    if (input.pulse && gifts.has(Gift::Pulse) && resonance >= 1.0f) {
        const float radius = pulse_radius();
        resonance = 0.0f;
        const Vec2 at = soul;
        // Adding the bullet's size to the radius also removes bullets whose centre is outside the
        // pulse but whose edge reaches into it.
        remove_active(bullets, [at, radius](const Bullet& b) { return centre_within(b, at, radius + b.size()); });
        events.push_back(make_event(EventKind::Pulse, soul, radius));
        // The pulse may have removed the touching bullet: look again.
        touching = check_hit && first_hit(bullets, soul, SOUL_HIT_RADIUS) < bullets.size();
    }

    // Runs after PULSE, which has emptied RESONANCE if it was used, so SHIELD cannot absorb a hit
    // on that same frame.
    if (touching) take_hit();
}

}  // namespace velorinth
