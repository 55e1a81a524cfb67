// The fight HUD.
#include "draw/hud.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "draw/palette.hpp"

namespace velorinth {
namespace {

// The HUD's frame: margins from the visible edges.
struct Edges {
    float left;
    float right;
    float top;
    // This is the top of the progress bar, not its underside: the bar is 6 units tall and ends 24
    // above the view's edge.
    float bottom;
};

Edges hud_edges(const Pen& pen) {
    // The origin is the centre of the view and y grows downwards. Half sizes of 640 by 360 give
    // left -616, right 616, top -342 and bottom 330.
    return {-pen.half_width + 24.0f, pen.half_width - 24.0f, -pen.half_height + 18.0f, pen.half_height - 30.0f};
}

constexpr float SHARD_RADIUS = 9.0f;
constexpr float SHARD_SPACING = 26.0f;
constexpr float LABEL_SIZE = 13.0f;
constexpr float RESONANCE_WIDTH = 160.0f;
constexpr float RESONANCE_HEIGHT = 8.0f;
constexpr float PROGRESS_WIDTH = 360.0f;
constexpr float PROGRESS_HEIGHT = 6.0f;
constexpr float BANNER_BEATS = 6.0f;

void draw_shards(const Pen& pen, const Battle& battle, Edges e, float clock) {
    // A last shard beats to say so.
    const float full_radius = battle.hp <= 1 ? SHARD_RADIUS + 2.0f * std::abs(std::sin(8.0f * clock)) : SHARD_RADIUS;
    // Shards gather in two paths, so each colour takes one fill however many there are.
    canvas::Path full;
    canvas::Path empty;
    for (std::uint32_t j = 0; j < battle.max_hp; ++j) {
        // Centres 26 apart leave room for the beating shard, whose radius peaks at 11 and so spans
        // at most 22.
        const Vec2 centre{e.left + 10.0f + SHARD_SPACING * static_cast<float>(j), e.top + 12.0f};
        // With hp 2 and max_hp 3, shards 0 and 1 are full and shard 2 is empty.
        if (j < battle.hp) {
            pen.add_polygon(full, centre, full_radius, 6, -std::numbers::pi_v<float> / 2.0f);
        } else {
            pen.add_polygon(empty, centre, SHARD_RADIUS, 6, -std::numbers::pi_v<float> / 2.0f);
        }
    }
    if (!full.empty()) pen.fill(full, CURSOR);
    if (!empty.empty()) pen.fill(empty, rgba(70, 50, 80, 200));
}

// RESONANCE, its bar and the ready label; only for the gifts that spend it.
void draw_resonance(const Pen& pen, const Battle& battle, Edges e, float clock) {
    pen.text({e.left, e.top + 30.0f}, LABEL_SIZE, ALIGN_LEFT, "RESONANCE", MUTED);
    const Vec2 origin{e.left, e.top + 48.0f};
    pen.fill(pen.rounded_path(origin, {RESONANCE_WIDTH, RESONANCE_HEIGHT}, RESONANCE_HEIGHT / 2.0f), TRACK);
    // Only the bar's length uses the clamped value; the tests for readiness read the raw
    // resonance.
    const float level = clamp01(battle.resonance);
    Rgba fill = GLOW_GOLD;
    if (battle.resonance >= 1.0f) {
        // The sine moves d between 0 and 0.4, so green swings from 220 to 234 and blue from 130 to
        // 180.
        const float d = clamp01(0.2f + 0.2f * std::sin(6.0f * clock));
        fill = Rgba{1.0f, (220.0f + 35.0f * d) / 255.0f, (130.0f + 125.0f * d) / 255.0f, 1.0f};
    }
    if (level > 0.0f)
        pen.fill(pen.rounded_path(origin, {RESONANCE_WIDTH * level, RESONANCE_HEIGHT}, RESONANCE_HEIGHT / 2.0f), fill);

    std::string_view ready;
    if (battle.resonance >= 1.0f) {
        // Pulse is tested first, so a player holding both gifts sees only the Pulse prompt. With
        // neither, the view stays empty and no text is drawn.
        if (battle.gifts.has(Gift::Pulse)) {
            ready = "PULSE READY  [X / SHIFT]";
        } else if (battle.gifts.has(Gift::Shield)) {
            ready = "SHIELD UP";
        }
    }
    if (!ready.empty()) pen.text({e.left + 170.0f, e.top + 43.0f}, LABEL_SIZE, ALIGN_LEFT, ready, GLOW_GOLD);
}

void draw_warden_block(const Pen& pen, const Battle& battle, Edges e) {
    const Warden& warden = warden_info(battle.warden);
    pen.text({e.right, e.top - 2.0f}, 24.0f, ALIGN_RIGHT, warden.name, lighten(warden_colour(battle.warden), 0.2f));
    pen.text({e.right, e.top + 26.0f}, 14.0f, ALIGN_RIGHT, warden.title, MUTED);
    const Rule rule = battle.rule();
    pen.text({e.right, e.top + 46.0f}, 16.0f, ALIGN_RIGHT, fmt::format("RULE: {}", rule_text(rule).name),
             rule_colour(rule));
}

void draw_progress(const Pen& pen, const Battle& battle, Edges e) {
    const Rgba colour = warden_colour(battle.warden);
    const float left = -PROGRESS_WIDTH / 2.0f;
    pen.fill(pen.rounded_path({left, e.bottom}, {PROGRESS_WIDTH, PROGRESS_HEIGHT}, PROGRESS_HEIGHT / 2.0f), TRACK);
    const float progress = battle.progress();
    if (progress > 0.0f) {
        // The fill's length is proportional to progress: 0.25 covers 90 of the 360 units.
        pen.fill(
            pen.rounded_path({left, e.bottom}, {PROGRESS_WIDTH * progress, PROGRESS_HEIGHT}, PROGRESS_HEIGHT / 2.0f),
            lighten(colour, 0.1f));
    }
    const int phases = battle.phase_count();
    canvas::Path ahead;
    canvas::Path reached;
    // Marks stand only on the boundaries between phases, so k starts at 1. Four phases give three
    // marks, 90, 180 and 270 units from the left; a single phase gives none.
    for (int k = 1; k < phases; ++k) {
        const Vec2 centre{left + PROGRESS_WIDTH * static_cast<float>(k) / static_cast<float>(phases),
                          e.bottom + PROGRESS_HEIGHT / 2.0f};
        (battle.phase < k ? ahead : reached).circle(centre * pen.scale, 4.0f * pen.scale);
    }
    // The marks are filled after the bar so that they lie on top of it.
    if (!ahead.empty()) pen.fill(ahead, rgb(80, 76, 120));
    if (!reached.empty()) pen.fill(reached, lighten(colour, 0.3f));
    pen.text({0.0f, e.bottom - 20.0f}, 12.0f, ALIGN_CENTRE, "SURVIVE THE SONG", HINT);
}

// The rule's name, tagline and explanation over the first beats of a phase.
void draw_phase_banner(const Pen& pen, const Battle& battle) {
    if (battle.outcome != Outcome::Fighting) return;
    // x counts beats since the current phase began, so the banner starts afresh with each phase.
    const float x = battle.beats() - PHASE_BEATS * static_cast<float>(battle.phase);
    if (x < 0.0f || x >= BANNER_BEATS) return;
    // In over half a beat, held to beat 3, out by beat 6.
    const float a = std::min(2.0f * x, 1.0f - std::max(x - 3.0f, 0.0f) / 3.0f);
    const Rule rule = battle.rule();
    const RuleText& text = rule_text(rule);
    pen.spaced({0.0f, -70.0f}, 44.0f, 10.0f, text.name, fade(lighten(rule_colour(rule), 0.3f), clamp01(a)));
    pen.text({0.0f, -16.0f}, 18.0f, ALIGN_CENTRE, text.tagline, fade(INK, clamp01(0.9f * a)));
    pen.text({0.0f, 14.0f}, 14.0f, ALIGN_CENTRE, text.explanation, fade(MUTED, clamp01(0.9f * a)));
}

void draw_rule_notice(const Pen& pen, const Battle& battle, float clock) {
    const auto next = battle.warning();
    if (!next) return;
    // The opacity swings between 0.4 and 1, so the notice pulses without vanishing.
    pen.text({0.0f, -pen.half_height + 22.0f}, 18.0f, ALIGN_CENTRE,
             fmt::format("THE RULES ARE CHANGING  -  {}", rule_text(*next).name),
             fade(rule_colour(*next), clamp01(0.7f + 0.3f * std::sin(6.0f * clock))));
}

}  // namespace

void draw_hud(const Pen& pen, const Battle& battle, float clock) {
    // The edges are worked out once and handed to the blocks that hang on them, which keeps their
    // margins in step. The banner and the notice place themselves from the centre of the view.
    const Edges e = hud_edges(pen);
    draw_shards(pen, battle, e, clock);
    const bool resonance = battle.gifts.has(Gift::Pulse) || battle.gifts.has(Gift::Shield);
    if (resonance) draw_resonance(pen, battle, e, clock);

    const std::uint32_t goal = warden_info(battle.warden).graze_goal;
    // Without a gift that uses resonance, the graze line moves up into the row where the RESONANCE
    // label would stand; with one, it sits below the bar, which ends at 56. The line turns gold as
    // soon as the goal is met exactly.
    pen.text({e.left, e.top + (resonance ? 62.0f : 30.0f)}, LABEL_SIZE, ALIGN_LEFT,
             fmt::format("GRAZE  {} / {}", battle.grazes, goal), battle.grazes >= goal ? GLOW_GOLD : MUTED);

    draw_warden_block(pen, battle, e);
    draw_progress(pen, battle, e);
    draw_phase_banner(pen, battle);
    draw_rule_notice(pen, battle, clock);
}

}  // namespace velorinth
