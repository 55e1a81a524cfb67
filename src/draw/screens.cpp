// The menu and story screens.
#include "draw/screens.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "canvas/utf8.hpp"
#include "draw/logo.hpp"
#include "draw/menu.hpp"
#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "effects/batch.hpp"
#include "fight/battle.hpp"

namespace velorinth {
namespace {

// Draws the menu and story screens in immediate mode: each call repaints from the view it is given
// and keeps nothing between calls. Layout is in units centred on the screen with y growing
// downwards; Pen's own helpers take units, while hand-built paths and effect spots are multiplied
// by pen.scale first. Painting order is stacking order, so a backdrop comes first, then panels,
// then figures and text. Motion comes from two inputs: `clock` drives endless loops such as glows
// and bobbing, and a view's time or age drives one-off fades.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;
// The negative angle points up because y grows downwards: sin(-90°) = -1 puts room 0 at y = -55 -
// 135 = -190, above the map's centre.
constexpr float UP = -PI / 2.0f;

constexpr Vec2 MAP_CENTRE{0.0f, -55.0f};
// Room 3, at the bottom of the hexagon, lands at y = -55 + 135 = 80. Its selected badge of radius
// 59 then reaches 139, just clear of the details panel that starts at 150, so a larger map needs
// that panel moved too.
constexpr float MAP_RADIUS = 135.0f;
// Both the number of corners on the map and the length of the prefix of ranks that opens the
// centre room. The first index past it is placed at the centre.
constexpr std::size_t ORDINARY_ROOMS = 6;

// --- title ---

// The title menu: its first entry's top and the distance between entries.
constexpr Vec2 TITLE_MENU_TOP{0.0f, 70.0f};
constexpr float TITLE_MENU_SPACING = 36.0f;

// Sends the six ordinary wardens round the soul on a flat ellipse, 210 units wide and 60 high to
// each side, spaced 60° apart. At 0.12 radians per unit of clock a full turn takes about 52.
// Wardens without a rank are dimmed rather than left out, so the ring keeps its shape.
void draw_title_wardens(const Pen& pen, const RoomRanks& ranks, float clock) {
    const Vec2 o{0.0f, -150.0f};
    for (int k = 0; k < COMPOSER; ++k) {
        const float a = 0.12f * clock + static_cast<float>(k) * PI / 3.0f;
        const float alpha = ranks[static_cast<std::size_t>(k)] ? 0.95f : 0.35f;
        // The x coordinate has no o.x term because the centre lies on x = 0; moving the group
        // sideways would need one here.
        draw_warden_figure(pen, k, {210.0f * std::cos(a), o.y + 60.0f * std::sin(a)}, 14.0f, clock, 0.0f, alpha);
    }
    effects::Batch batch;
    // The batch goes straight to the canvas, so the centre and the radius are scaled by hand,
    // unlike the pen calls below that take plain units.
    const effects::Spot spot{o * pen.scale, 150.0f * pen.scale, clock, 0};
    batch.ring(spot, {1.0f, 0.012f, 0.05f * clock, TAU, 48, 0.5f, effects::Taper::none}, 0.4f);
    batch.ring(spot, {0.7f, 0.02f, -0.1f * clock, TAU, 12, 0.3f, effects::Taper::none}, 0.3f);
    effects::flush(batch, pen.canvas, MENU_VIOLET);
    pen.glow(o, 120.0f, fade(WHITE, 0.25f));
    pen.fill(pen.soul_path(o, 26.0f + 1.5f * std::sin(2.0f * clock)), rgb(245, 250, 255));
}

// --- stage select ---

// "LUMEN" .. "MARA", and the shorter "COMPOSER" that fits its badge.
std::string_view short_name(int warden) {
    return warden == COMPOSER ? "COMPOSER" : warden_info(warden).name;
}

// The rules of a warden's phases in order, consecutive repeats removed.
std::string rule_list(int warden) {
    std::string list;
    // Starts empty, and an empty optional never equals a rule, so the first phase's rule is always
    // added and gets no separator in front.
    std::optional<Rule> last;
    for (int phase = 0; phase < warden_info(warden).phases; ++phase) {
        const Rule rule = phase_rule(warden, phase);
        // Only neighbours are compared: phases with rules A, A, B, A read "A  >  B  >  A", since a
        // return to an earlier rule is a real change for the player.
        if (last == rule) continue;
        if (last) list += "  >  ";
        list += rule_text(rule).name;
        last = rule;
    }
    return list;
}

// Draws the lines that join the rooms. It has to run before the rooms themselves, whose nearly
// opaque badges then cover the line ends that run to their centres.
void draw_map_frame(const Pen& pen, const RoomRanks& ranks, bool composer_shown, float clock) {
    canvas::Path ring;
    for (std::size_t room = 0; room < ORDINARY_ROOMS; ++room) {
        const Vec2 at = room_position(room) * pen.scale;
        if (room == 0) {
            ring.move_to(at);
        } else {
            ring.line_to(at);
        }
    }
    ring.close();
    pen.stroke(ring, fade(HINT, 0.45f), 2.0f);
    if (!composer_shown) return;
    const Rgba composer = warden_colour(COMPOSER);
    canvas::Path spokes;
    for (std::size_t room = 0; room < ORDINARY_ROOMS; ++room) {
        // Each spoke opens with its own move_to, so the six stay separate lines while a single
        // stroke paints them all.
        spokes.move_to(MAP_CENTRE * pen.scale);
        spokes.line_to(room_position(room) * pen.scale);
    }
    pen.stroke(spokes, fade(composer, 0.4f), 2.0f);
    // Brighter once The Composer is beaten too.
    const float glow = ranks[COMPOSER] ? 0.28f : 0.12f;
    pen.glow(MAP_CENTRE, 150.0f + 12.0f * std::sin(1.6f * clock), fade(composer, glow));
}

// Paints one badge from back to front: glow, hexagon, figure, name, rank letter. A room without a
// rank simply has no letter, and the rest keeps its place.
void draw_room(const Pen& pen, int warden, bool selected, std::optional<std::uint8_t> rank, float clock) {
    const Vec2 centre = room_position(static_cast<std::size_t>(warden));
    const Rgba colour = warden_colour(warden);
    // The badge's radius: an ordinary room is 54 and grows to 59 when selected, The Composer's is
    // 62 and grows to 67. The glow scales with it.
    const float badge = (warden == COMPOSER ? 62.0f : 54.0f) + (selected ? 5.0f : 0.0f);
    if (selected) pen.glow(centre, 2.2f * badge, fade(colour, 0.35f));
    const auto hexagon = pen.polygon_path(centre, badge, 6, UP);
    pen.fill(hexagon, selected ? rgba(26, 24, 60, 245) : rgba(14, 14, 34, 228));
    if (selected) {
        pen.stroke(hexagon, colour, 3.0f);
    } else {
        pen.stroke(hexagon, fade(colour, 0.55f), 2.0f);
    }
    // Raised 10 units above the badge's centre to leave the lower half to the name and the rank
    // letter.
    draw_warden_figure(pen, warden, centre - Vec2{0.0f, 10.0f}, 22.0f, clock, 0.0f, selected ? 1.0f : 0.7f);
    pen.text(centre + Vec2{0.0f, 18.0f}, 12.0f, ALIGN_CENTRE, short_name(warden), selected ? INK : MUTED);
    if (rank) pen.text(centre + Vec2{0.0f, 34.0f}, 14.0f, ALIGN_CENTRE, rank_letter(*rank), GOLD);
}

void draw_room_details(const Pen& pen, int warden) {
    const Warden& info = warden_info(warden);
    const Rgba colour = warden_colour(warden);
    pen.panel({-340.0f, 150.0f}, {680.0f, 150.0f}, colour);
    pen.text({0.0f, 160.0f}, 26.0f, ALIGN_CENTRE, info.name, lighten(colour, 0.2f));
    pen.text({0.0f, 192.0f}, 15.0f, ALIGN_CENTRE, info.title, MUTED);
    // The line below lists every rule of the fight, but its colour and the tagline under it belong
    // to the rule of the opening phase alone.
    const Rule first = phase_rule(warden, 0);
    pen.text({0.0f, 214.0f}, 16.0f, ALIGN_CENTRE, fmt::format("RULE: {}", rule_list(warden)), rule_colour(first));
    pen.text({0.0f, 240.0f}, 14.0f, ALIGN_CENTRE, rule_text(first).tagline, INK);
    // The gift line comes last in the panel, so a warden without a gift leaves a blank strip at
    // the bottom and nothing above it shifts.
    if (info.gift) {
        pen.text({0.0f, 268.0f}, 13.0f, ALIGN_CENTRE, fmt::format("GIFT: {}", gift_text(*info.gift).label), GLOW_GOLD);
    }
}

// --- story ---

constexpr Rgba NARRATION = rgb(200, 204, 236);

// Only a warden gets a portrait; the soul stands on the stage for every other speaker, the
// narrator included.
void draw_speaker_art(const Pen& pen, const StoryPage& page, float fade_in, float clock) {
    const Vec2 stage{0.0f, -110.0f};
    if (page.speaker == Speaker::Warden) {
        draw_warden_figure(pen, page.warden, stage + Vec2{0.0f, 6.0f * std::sin(1.4f * clock)}, 62.0f, clock, 0.0f,
                           fade_in);
        return;
    }
    pen.glow(stage, 110.0f, fade(WHITE, 0.18f));
    pen.fill(pen.soul_path(stage, 30.0f), fade(rgb(245, 250, 255), clamp01(fade_in)));
}

void draw_speaker_tag(const Pen& pen, std::string_view name, Rgba accent) {
    constexpr float TAG_SIZE = 18.0f;
    // The strip is fitted to the measured name: the text starts 17 units inside the left edge
    // (-380 to -363), and the extra 34 in the width leaves the same 17 on the right.
    const float w = pen.width(name, TAG_SIZE);
    const auto strip = pen.strip_path({-380.0f, 72.0f}, {w + 34.0f, 34.0f});
    pen.fill(strip, mix(rgb(20, 18, 46), accent, 0.35f));
    pen.stroke(strip, fade(accent, 0.8f), 1.5f);
    pen.text({-363.0f, 79.0f}, TAG_SIZE, ALIGN_LEFT, name, lighten(accent, 0.3f));
}

// --- result ---

// A row's alpha: in over a quarter second from t0.
float row_alpha(float time, float t0) {
    constexpr float FADE_RATE = 4.0f;
    // Before t0 the product is negative and clamps to 0, so a row stays invisible until its turn.
    // With t0 = 0.3 it is at half strength at 0.425 s and full from 0.55 s.
    return clamp01((time - t0) * FADE_RATE);
}

// --- defeat ---

// The defeat menu, likewise.
constexpr Vec2 DEFEAT_MENU_TOP{0.0f, 50.0f};
constexpr float DEFEAT_MENU_SPACING = 48.0f;

// --- settings ---

// The settings rows: the first row's top and the distance between rows.
constexpr float SETTINGS_FIRST_ROW = -140.0f;
constexpr float SETTINGS_ROW_SPACING = 50.0f;

// --- help ---

struct HelpEntry {
    std::string_view title;
    std::string_view body;
};

// The entry count is part of the type, so adding an entry means raising it, and draw_help's
// spacing has to leave room for the new row.
constexpr std::array<HelpEntry, 7> HELP = {{
    {"SURVIVE", "A fight is one song. Last until it ends and the warden lets you pass."},
    {"RULES", "Each warden decides how you move. The rule can change on the beat."},
    {"HITBOX", "Only the red dot in the middle of your soul can be hit. Everything else is safe."},
    {"GRAZE",
     "Brush past bullets without being hit. The ring around you fills toward the graze goal; reach it with "
     "no hit for rank S. Grazes also fill RESONANCE."},
    {"PULSE", "Once learned: with full RESONANCE press X or SHIFT to clear bullets around you."},
    {"MOVE", "ARROWS / WASD / STICK. THROTTLE: SPACE / Z / A. PULSE: X / SHIFT / X-BUTTON."},
    {"PAUSE", "ESC / P / START. Difficulty is in SETTINGS; GENTLE adds three shards."},
}};

// --- credits ---

struct CreditPair {
    std::string_view label;
    std::string_view value;
};

constexpr std::array<CreditPair, 7> CREDITS = {{
    {"A GAME BY", "Dorvask"},
    {"MOVEMENT", "gaitwork"},
    {"INPUT", "keyloom"},
    {"MUSIC ENGINE", "cantorel"},
    {"EFFECTS", "filarette"},
    {"RENDERING", "pavune  /  torrix  /  hearthrun"},
    {"TYPEFACE", "Inter, SIL Open Font License"},
}};

}  // namespace

// Angles grow clockwise on screen because y points down: room 1 is at -90° + 60° = -30°, about
// (117, -122.5), to the upper right. The x coordinate leaves out MAP_CENTRE.x, which is 0. Any
// index from 6 up gives the centre, which is how The Composer's room gets its place.
Vec2 room_position(std::size_t room) {
    if (room >= ORDINARY_ROOMS) return MAP_CENTRE;
    const float angle = static_cast<float>(room) * PI / 3.0f + UP;
    return {MAP_RADIUS * std::cos(angle), MAP_CENTRE.y + MAP_RADIUS * std::sin(angle)};
}

bool composer_room_shown(const RoomRanks& ranks) {
    // Stops before The Composer's own entry; counting it would demand a win in the very room this
    // opens.
    return std::all_of(ranks.begin(), ranks.begin() + ORDINARY_ROOMS,
                       [](const auto& rank) { return rank.has_value(); });
}

// Steps over whole code points, so the cut never falls inside a multi-byte character: one
// character of "é!" is two bytes. A count beyond the end gives the whole text. The result is a
// view into `text` and must not outlive it.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n)
        at += canvas::decode_utf8(text, at).size;
    return text.substr(0, at);
}

// The orbiting wardens are painted before the logo and the menu, so the text stays on top wherever
// the figures pass.
void draw_title(const Pen& pen, const TitleView& view, float clock) {
    backdrop(pen, clock, MENU_VIOLET, 0.6f);
    draw_title_wardens(pen, view.ranks, clock);
    logo::draw(pen, "VELORINTH", {0.0f, -66.0f}, 11.0f, clock, MENU_VIOLET);
    pen.text({0.0f, 34.0f}, 16.0f, ALIGN_CENTRE, "EVERY WARDEN REWRITES HOW YOU MOVE. YOU NEVER CHANGE.", MUTED);
    draw_list(pen, view.items, view.selection, TITLE_MENU_TOP, TITLE_MENU_SPACING, GOLD, clock);
    draw_footer(pen, "MOVE  ARROWS / WASD / STICK      CONFIRM  ENTER / SPACE / A      BACK  ESC / B");
}

void draw_chapters(const Pen& pen, std::size_t cursor, const RoomRanks& ranks, float clock) {
    // A cursor past the last room is held at The Composer, which keeps the lookups of colour, name
    // and rules below within range.
    const int selected = static_cast<int>(std::min<std::size_t>(cursor, COMPOSER));
    backdrop(pen, clock, warden_colour(selected), 0.5f);
    pen.spaced({0.0f, -318.0f}, 34.0f, 8.0f, "STAGE SELECT", INK);
    const bool composer_shown = composer_room_shown(ranks);
    draw_map_frame(pen, ranks, composer_shown, clock);
    // The Composer has the highest index, so shortening the loop by one hides that room while the
    // other six keep their indices.
    const int rooms = composer_shown ? WARDEN_COUNT : COMPOSER;
    for (int warden = 0; warden < rooms; ++warden)
        draw_room(pen, warden, warden == selected, ranks[static_cast<std::size_t>(warden)], clock);
    draw_room_details(pen, selected);
    draw_footer(pen, "MOVE  CHOOSE ANY ROOM      CONFIRM  FIGHT      BACK  TITLE");
}

}  // namespace velorinth

namespace velorinth {

// Shows one page: art, panel, name tag, then the revealed part of the text. The tag is painted
// after the panel because its strip, 72 to 106, overlaps the panel's top edge at 90. The narrator
// speaks without a tag and in a colour of its own.
void draw_story(const Pen& pen, const std::optional<StoryPage>& page, float clock) {
    const bool warden_speaks = page && page->speaker == Speaker::Warden;
    const Rgba accent = warden_speaks ? warden_colour(page->warden) : MENU_VIOLET;
    backdrop(pen, clock, accent, 0.35f);
    if (!page) return;
    // The art is fully visible 0.4 s into the scene, as 2.5 * 0.4 = 1.
    draw_speaker_art(pen, *page, std::min(2.5f * page->age, 1.0f), clock);
    pen.panel({-400.0f, 90.0f}, {800.0f, 170.0f}, accent);
    if (page->speaker == Speaker::Warden) draw_speaker_tag(pen, warden_info(page->warden).name, accent);
    if (page->speaker == Speaker::Soul) draw_speaker_tag(pen, "YOU", accent);

    // Negative counts are raised to 0 first, because converting a negative float to an unsigned
    // integer is undefined. The fraction is dropped, so 7.9 characters typed shows 7.
    const auto revealed = static_cast<std::size_t>(std::max(page->typed, 0.0f));
    const std::string_view shown = first_characters(page->text, revealed);
    const Rgba ink = page->speaker == Speaker::Narrator ? NARRATION : INK;
    // The panel holds four lines: their tops run from 122 to 218 in steps of 32, and a fifth at
    // 250 would cross the panel's bottom edge at 260.
    const std::vector<std::string> lines = pen.wrap(shown, 22.0f, 740.0f);
    for (std::size_t j = 0; j < lines.size(); ++j)
        pen.text({-370.0f, 122.0f + 32.0f * static_cast<float>(j)}, 22.0f, ALIGN_LEFT, lines[j], ink);

    // The revealed text is a prefix of the page's text, so equal byte sizes mean that everything
    // is shown. Only then does the arrow invite a confirm; an empty text counts as complete at
    // once.
    if (shown.size() == page->text.size()) {
        canvas::Path next;
        next.move_to(Vec2{362.0f, 230.0f} * pen.scale);
        next.line_to(Vec2{378.0f, 230.0f} * pen.scale);
        next.line_to(Vec2{370.0f, 240.0f} * pen.scale);
        next.close();
        // The sine swings the arrow's alpha between 0.2 and 1.0, so it pulses without ever
        // vanishing.
        pen.fill(next, fade(GOLD, clamp01(0.6f + 0.4f * std::sin(4.0f * clock))));
    }
    pen.text({380.0f, 276.0f}, 12.0f, ALIGN_RIGHT, "CONFIRM  NEXT      TAB / Y  SKIP SCENE", HINT);
}

// Everything is timed from the one view.time: the title fades in at once, then grazes from 0.3 s,
// hits from 0.5 s, the rank from 0.8 s and a gift from 1.2 s. The backdrop, the rays and the
// warden follow `clock` and don't wait.
void draw_result(const Pen& pen, const ResultView& view, float clock) {
    const Warden& warden = warden_info(view.warden);
    const Rgba accent = warden_colour(view.warden);
    const float t = view.time;
    backdrop(pen, clock, accent, 0.8f);
    effects::Batch rays;
    rays.rays({Vec2{0.0f, -170.0f} * pen.scale, 260.0f * pen.scale, clock, 4}, 18, fract(0.3f * clock), 1.0f);
    // Flushed before the warden is drawn, so the rays lie behind the figure they share a centre
    // with.
    effects::flush(rays, pen.canvas, fade(accent, 0.6f));
    draw_warden_figure(pen, view.warden, {0.0f, -170.0f}, 48.0f, clock, 0.0f, 0.7f);
    pen.spaced({0.0f, -95.0f}, 40.0f, 10.0f, "SONG SURVIVED", fade(INK, clamp01(3.0f * t)));
    pen.text({0.0f, -40.0f}, 18.0f, ALIGN_CENTRE, fmt::format("{} {}", warden.name, warden.title),
             lighten(accent, 0.2f));
    pen.panel({-230.0f, 0.0f}, {460.0f, 210.0f}, accent);

    const float grazes = row_alpha(t, 0.3f);
    pen.text({-200.0f, 24.0f}, 20.0f, ALIGN_LEFT, "GRAZES", fade(MUTED, grazes));
    pen.text({200.0f, 24.0f}, 20.0f, ALIGN_RIGHT, fmt::format("{} / {}", view.grazes, warden.graze_goal),
             fade(GLOW_GOLD, grazes));
    const float hits = row_alpha(t, 0.5f);
    pen.text({-200.0f, 60.0f}, 20.0f, ALIGN_LEFT, "HITS TAKEN", fade(MUTED, hits));
    pen.text({200.0f, 60.0f}, 20.0f, ALIGN_RIGHT, fmt::format("{}", view.hits), fade(CURSOR, hits));
    // The letter rises 20 units into place as it appears.
    const float rank = row_alpha(t, 0.8f);
    pen.text({-200.0f, 108.0f}, 26.0f, ALIGN_LEFT, "RANK", fade(INK, rank));
    // At a quarter of the fade the letter's top is at 96 + 20 * 0.75 = 111; it settles at 96 when
    // fully opaque.
    pen.text({200.0f, 96.0f + 20.0f * (1.0f - rank)}, 48.0f, ALIGN_RIGHT, rank_letter(view.rank), fade(GOLD, rank));
    // Waits for the letter to finish, about 1.05 s in, so the note never appears beside a rank
    // still in motion.
    if (rank >= 1.0f && view.new_best) pen.text({120.0f, 112.0f}, 13.0f, ALIGN_RIGHT, "NEW BEST", GOLD);
    if (view.gift) {
        const float gift = row_alpha(t, 1.2f);
        const GiftText& text = gift_text(*view.gift);
        pen.text({0.0f, 160.0f}, 18.0f, ALIGN_CENTRE, fmt::format("GIFT EARNED: {}", text.label),
                 fade(GLOW_GOLD, gift));
        pen.text({0.0f, 232.0f}, 15.0f, ALIGN_CENTRE, text.description, fade(INK, gift));
    }
    if (t > RESULT_FOOTER_DELAY) draw_footer(pen, "CONFIRM  CONTINUE");
}

// The soul, its crack and the words share one fade that completes after half a second. The menu
// takes no part in it and is at full strength from the first frame.
void draw_defeat(const Pen& pen, const DefeatView& view, float clock) {
    backdrop(pen, clock, rgb(120, 30, 60), 0.2f);
    const float a = clamp01(2.0f * view.time);
    pen.fill(pen.soul_path({0.0f, -150.0f}, 34.0f), fade(rgb(90, 70, 100), a));
    // The crack's points are absolute positions inside the soul drawn above, not offsets from it,
    // so moving the soul means moving all four.
    canvas::Path crack;
    crack.move_to(Vec2{0.0f, -175.0f} * pen.scale);
    crack.line_to(Vec2{-8.0f, -158.0f} * pen.scale);
    crack.line_to(Vec2{6.0f, -146.0f} * pen.scale);
    crack.line_to(Vec2{-4.0f, -128.0f} * pen.scale);
    pen.stroke(crack, fade(rgb(10, 6, 20), a), 3.0f);
    pen.spaced({0.0f, -80.0f}, 44.0f, 10.0f, "SILENCED", fade(CURSOR, a));
    pen.text({0.0f, -20.0f}, 18.0f, ALIGN_CENTRE, warden_info(view.warden).defeat.text, fade(MUTED, a));
    draw_list(pen, DEFEAT_LABELS, view.selection, DEFEAT_MENU_TOP, DEFEAT_MENU_SPACING, GOLD, clock);
}

void draw_settings(const Pen& pen, const SettingsView& view, std::size_t selected) {
    // The panel spans y = -230 to 170 and the six rows start at -140 to 110. A seventh would start
    // at 160 and its highlight would run past the panel.
    pen.panel({-260.0f, -230.0f}, {520.0f, 400.0f}, MENU_VIOLET);
    pen.spaced({0.0f, -210.0f}, 30.0f, 6.0f, "SETTINGS", INK);
    // The order must match the first three SETTINGS_LABELS, since a row's index picks its level.
    const std::array<float, 3> levels = {view.music, view.effects, view.shake};
    for (std::size_t i = 0; i < SETTINGS_LABELS.size(); ++i) {
        const float y = SETTINGS_FIRST_ROW + SETTINGS_ROW_SPACING * static_cast<float>(i);
        const bool chosen = i == selected;
        const Rgba colour = chosen ? GOLD : MUTED;
        if (chosen) pen.fill(pen.strip_path({-240.0f, y - 8.0f}, {480.0f, 40.0f}), fade(GOLD, 0.1f));
        pen.text({-220.0f, y}, 20.0f, ALIGN_LEFT, SETTINGS_LABELS[i], colour);
        std::string value;
        // Rows are told apart by index alone: 0 to 2 are levels, 3 is the difficulty, 4 is
        // fullscreen, and BACK falls through with an empty value that is not drawn. Reordering the
        // labels means changing these tests as well.
        if (i < levels.size()) {
            const float level = clamp01(levels[i]);
            pen.fill(pen.rounded_path({40.0f, y + 8.0f}, {130.0f, 8.0f}, 4.0f), rgb(50, 46, 86));
            // The filled part is laid over the full-length track, so 0.35 covers 45.5 of its 130
            // units. At zero it is skipped, as a bar without width has nothing to show.
            if (level > 0.0f) pen.fill(pen.rounded_path({40.0f, y + 8.0f}, {130.0f * level, 8.0f}, 4.0f), colour);
            value = fmt::format("{}%", std::lround(level * 100.0f));
        } else if (i == 3) {
            static constexpr std::array<std::string_view, 3> DIFFICULTIES = {"GENTLE", "NORMAL", "FIERCE"};
            // The enumerator's number is the index, so the names must keep the order in which
            // Difficulty declares its values.
            value = fmt::format("<  {}  >", DIFFICULTIES[static_cast<std::size_t>(view.difficulty)]);
        } else if (i == 4) {
            value = fmt::format("<  {}  >", view.fullscreen ? "ON" : "OFF");
        }
        if (!value.empty()) pen.text({220.0f, y}, 18.0f, ALIGN_RIGHT, value, colour);
    }
    draw_footer(pen, "UP / DOWN  CHOOSE      LEFT / RIGHT  CHANGE      BACK  SAVE AND RETURN");
}

void draw_help(const Pen& pen) {
    pen.panel({-420.0f, -270.0f}, {840.0f, 470.0f}, MENU_VIOLET);
    pen.spaced({0.0f, -250.0f}, 30.0f, 6.0f, "HOW TO PLAY", INK);
    for (std::size_t i = 0; i < HELP.size(); ++i) {
        const float y = -186.0f + 56.0f * static_cast<float>(i);
        pen.text({-390.0f, y}, 18.0f, ALIGN_LEFT, HELP[i].title, GOLD);
        const std::vector<std::string> lines = pen.wrap(HELP[i].body, 16.0f, 600.0f);
        for (std::size_t k = 0; k < lines.size(); ++k)
            pen.text({-240.0f, y + 1.0f + 22.0f * static_cast<float>(k)}, 16.0f, ALIGN_LEFT, lines[k], INK);
    }
    // Written out by hand below the panel, so a renamed or added rule has to be changed here too.
    pen.text({0.0f, 214.0f}, 13.0f, ALIGN_CENTRE, "THE SIX RULES:   FREE   RAILS   COAST   CELLS   GRIP   RUDDER",
             MUTED);
    draw_footer(pen, "CONFIRM / BACK  RETURN");
}

// Every item is placed relative to one moving base line, so the page scrolls as a rigid whole. The
// base starts at 220 and rises 34 units a second until it has covered 560, after about 16.5 s,
// then rests at -340.
void draw_credits(const Pen& pen, float time, float clock) {
    backdrop(pen, clock, MENU_VIOLET, 0.5f);
    const float f = CREDITS_START - std::min(CREDITS_SCROLL_SPEED * time, CREDITS_SCROLL);
    logo::draw(pen, "VELORINTH", {0.0f, f - 6.0f}, 8.0f, clock, MENU_VIOLET);
    pen.text({0.0f, f + 70.0f}, 16.0f, ALIGN_CENTRE, "for everyone who refused to change", MUTED);
    for (std::size_t k = 0; k < CREDITS.size(); ++k) {
        // The seventh pair ends 528 units below the base line, while the wardens' row is centred
        // at 590. An eighth pair would reach 588 and collide with the figures, so a longer list
        // has to push down everything after it.
        const float g = f + 130.0f + 60.0f * static_cast<float>(k);
        pen.text({0.0f, g}, 13.0f, ALIGN_CENTRE, CREDITS[k].label, HINT);
        pen.text({0.0f, g + 18.0f}, 20.0f, ALIGN_CENTRE, CREDITS[k].value, INK);
    }
    // Seven figures 90 units apart run from -270 to 270, centred on the page; another count needs
    // a different starting x.
    for (int k = 0; k < WARDEN_COUNT; ++k)
        draw_warden_figure(pen, k, {-270.0f + 90.0f * static_cast<float>(k), f + 590.0f}, 18.0f, clock, 0.0f, 0.9f);
    pen.text({0.0f, f + 630.0f}, 18.0f, ALIGN_CENTRE, "THANK YOU FOR PLAYING", lighten(GOLD, 0.2f));
    if (time > CREDITS_FOOTER_DELAY) draw_footer(pen, "CONFIRM  BACK TO TITLE");
}

}  // namespace velorinth
