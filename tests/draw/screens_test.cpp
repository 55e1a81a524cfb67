// The block-letter logo and the menu and story screens on the headless canvas.
#include <gtest/gtest.h>

#include <array>
#include <numbers>

#include "draw/logo.hpp"
#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "draw/screens.hpp"
#include "picture.hpp"

namespace velorinth {
namespace {

using testing::area;
using testing::at;
using testing::brightness;
using testing::count_lit;
using testing::count_near;
using testing::picture;
using testing::PICTURE_HEIGHT;

TEST(Logo, WidthInCells) {
    struct Case {
        std::string_view text;
        int width;
    };
    for (const Case& test : {Case{"", 0}, Case{"V", 5}, Case{"VE", 11}, Case{"VELORINTH", 53}, Case{"v?", 11}})
        EXPECT_EQ(logo::width_in_cells(test.text), test.width) << test.text;
}

TEST(Logo, CellsOfTheGlyphsAndEmptySlots) {
    const std::vector<logo::Cell> i = logo::cells("I");
    EXPECT_EQ(i.size(), 15u);  // two bars of five and a stem of five
    EXPECT_EQ(i.front(), (logo::Cell{0, 0}));
    EXPECT_EQ(i.back(), (logo::Cell{4, 6}));
    // A letter without a glyph keeps its slot: the I moves one slot right.
    const std::vector<logo::Cell> shifted = logo::cells("xI");
    ASSERT_EQ(shifted.size(), i.size());
    for (std::size_t k = 0; k < i.size(); ++k)
        EXPECT_EQ(shifted[k], (logo::Cell{i[k].column + 6, i[k].row}));
    EXPECT_TRUE(logo::cells("xyz").empty());
    // Every letter of the name has a glyph, and every lit cell lies in its slot.
    for (char letter : std::string_view("VELORINTH")) {
        const auto glyph = logo::cells(std::string_view(&letter, 1));
        EXPECT_GE(glyph.size(), 11u) << letter;
        for (logo::Cell c : glyph) {
            EXPECT_LT(c.column, logo::GLYPH_COLUMNS) << letter;
            EXPECT_LT(c.row, logo::GLYPH_ROWS) << letter;
        }
    }
}

TEST(Logo, FaceDeepensDownwardsAndAnEmptyWordDrawsNothing) {
    const Rgba colour = MENU_VIOLET;
    // "I" at cell 20: 100 units wide, centred, top at -70; clock 0 keeps the glint off the word.
    const auto image = picture([&](Pen& pen) { logo::draw(pen, "I", {0, -70}, 20.0f, 0.0f, colour); });
    auto face = [&](int column, int row) {
        return at(image, {-50.0f + 20.0f * static_cast<float>(column) + 10.0f, -70.0f + 20.0f * row + 8.0f});
    };
    const auto top = face(2, 0);
    const auto middle = face(2, 3);
    const auto bottom = face(2, 6);
    EXPECT_GT(top[1], middle[1]);  // green falls towards the violet below
    EXPECT_GT(middle[1], bottom[1]);
    const Rgba deepest = mix(INK, colour, 0.65f);
    EXPECT_NEAR(bottom[0], deepest.r * 255.0f, 3.0f);
    EXPECT_NEAR(bottom[1], deepest.g * 255.0f, 3.0f);
    // Between the bars, beside the stem, nothing lit but the glow.
    EXPECT_EQ(count_near(image, {-45, -10}, {-35, 0}, INK, 40), 0);

    const auto empty = picture([](Pen& pen) { logo::draw(pen, "", {0, 0}, 20.0f, 1.0f, MENU_VIOLET); });
    EXPECT_EQ(count_lit(empty, {-480, -360}, {479, 359}), 0);
}

// Down the stem of an "I" the face only darkens: where one row's cell meets
// the next, neither soft edge lets the dark rim below show through as a line.
TEST(Logo, NoSeamBetweenTheRowsOfALetter) {
    const auto image = picture([](Pen& pen) { logo::draw(pen, "I", {0, -70}, 20.0f, 0.0f, MENU_VIOLET); });
    int previous = at(image, {0.0f, -47.0f})[1];
    for (float y = -47.0f; y < 27.0f; y += 0.5f) {
        const int green = at(image, {0.0f, y})[1];
        EXPECT_LE(green, previous + 2) << "at y " << y;
        previous = green;
    }
}

RoomRanks ranks_of(std::initializer_list<int> ranked) {
    RoomRanks ranks;
    for (int room : ranked)
        ranks[static_cast<std::size_t>(room)] = 2;
    return ranks;
}

TEST(Title, RankedWardensCircleBrighter) {
    const std::array<std::string_view, 2> items = {"NEW GAME", "QUIT"};
    auto title = [&](const RoomRanks& ranks) {
        return picture([&](Pen& pen) { draw_title(pen, {items, 0, ranks}, 0.0f); });
    };
    // At clock 0 Lumen stands at (210, -150) on the ellipse.
    const Vec2 lumen{210, -150};
    const double dim = brightness(title(ranks_of({})), lumen - Vec2{8, 8}, lumen + Vec2{8, 8});
    const double bright = brightness(title(ranks_of({0})), lumen - Vec2{8, 8}, lumen + Vec2{8, 8});
    EXPECT_GT(bright, dim + 60);
    // The first entry is the selected one.
    const auto image = title(ranks_of({}));
    EXPECT_GT(count_near(image, {-80, 70}, {80, 94}, GOLD, 20), 50);
    EXPECT_EQ(count_near(image, {-80, 106}, {80, 130}, GOLD, 20), 0);
}

TEST(Chapters, TheComposersRoomOnlyOnceTheSixAreRanked) {
    auto map = [](const RoomRanks& ranks) { return picture([&](Pen& pen) { draw_chapters(pen, 0, ranks, 1.0f); }); };
    const Rgba composer_light = lighten(warden_colour(COMPOSER), 0.55f);
    const Vec2 c{0, -65};  // the figure stands 10 above the room's centre
    const auto five = map(ranks_of({0, 1, 2, 3, 4}));
    EXPECT_EQ(count_near(five, c - Vec2{12, 12}, c + Vec2{12, 12}, composer_light, 30), 0);
    EXPECT_FALSE(composer_room_shown(ranks_of({0, 1, 2, 3, 4})));
    EXPECT_FALSE(composer_room_shown(ranks_of({0, 1, 2, 3, 4, 6})));

    const auto six = map(ranks_of({0, 1, 2, 3, 4, 5}));
    EXPECT_GT(brightness(six, c - Vec2{12, 12}, c + Vec2{12, 12}),
              brightness(five, c - Vec2{12, 12}, c + Vec2{12, 12}) + 100);
    // Its glow brightens once The Composer has a rank of its own.
    const Vec2 open_sky{60, -130};
    const auto beaten = map(ranks_of({0, 1, 2, 3, 4, 5, 6}));
    const double before = brightness(six, open_sky - Vec2{3, 3}, open_sky + Vec2{3, 3});
    EXPECT_GT(brightness(beaten, open_sky - Vec2{3, 3}, open_sky + Vec2{3, 3}), before + 10);
    EXPECT_GT(before, brightness(five, open_sky - Vec2{3, 3}, open_sky + Vec2{3, 3}) + 5);
}

TEST(Chapters, RankLettersAndTheSelectedRoomsDetails) {
    auto map = [](std::size_t cursor, const RoomRanks& ranks) {
        return picture([&](Pen& pen) { draw_chapters(pen, cursor, ranks, 1.0f); });
    };
    // Room 2 (DRIFT) at (116.9, 12.5): its letter 34 below the centre.
    const Vec2 letter{116.9f, 46.5f};
    EXPECT_EQ(count_near(map(0, ranks_of({})), letter - Vec2{8, 0}, letter + Vec2{8, 16}, GOLD, 30), 0);
    EXPECT_GT(count_near(map(0, ranks_of({2})), letter - Vec2{8, 0}, letter + Vec2{8, 16}, GOLD, 30), 10);
    // The panel names the selected warden in its colour; Lumen's gift line is gold, the Composer has none.
    const auto lumen = map(0, ranks_of({}));
    EXPECT_GT(count_near(lumen, {-70, 160}, {70, 190}, lighten(warden_colour(0), 0.2f), 30), 50);
    EXPECT_GT(count_near(lumen, {-60, 268}, {60, 284}, GLOW_GOLD, 30), 20);
    const auto composer = map(6, ranks_of({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(count_near(composer, {-60, 268}, {60, 284}, GLOW_GOLD, 30), 0);
}

TEST(Story, FirstCharactersCountsCodePoints) {
    EXPECT_EQ(first_characters("a\u2014b", 2), "a\u2014");
    EXPECT_EQ(first_characters("abc", 0), "");
    EXPECT_EQ(first_characters("abc", 400), "abc");
    EXPECT_EQ(first_characters("", 3), "");
}

constexpr std::string_view LONG_LINE =
    "Step into a warden's room and you move the way they decide. Everyone does, and everyone always has, "
    "from the first page of the Score to the last one anybody ever wrote.";

canvas::headless::Image story(Speaker speaker, std::string_view text, float typed) {
    // At this clock the "next" triangle throbs at its brightest.
    const float clock = std::numbers::pi_v<float> / 8.0f;
    return picture([&](Pen& pen) { draw_story(pen, StoryPage{speaker, 4, text, typed, 2.0f}, clock); });
}

TEST(Story, TypewriterRevealsTheLineAndOnlyThenShowsTheTriangle) {
    const Vec2 triangle_from{362, 230};
    const Vec2 triangle_to{378, 236};
    const auto partial = story(Speaker::Narrator, LONG_LINE, 5.0f);
    EXPECT_EQ(count_near(partial, triangle_from, triangle_to, GOLD, 60), 0);
    // Five characters reach about 60 units into the line; nothing is typed beyond.
    EXPECT_GT(count_near(partial, {-370, 122}, {-320, 144}, rgb(200, 204, 236), 20), 20);
    EXPECT_EQ(count_near(partial, {-250, 122}, {360, 240}, rgb(200, 204, 236), 40), 0);

    const auto whole = story(Speaker::Narrator, LONG_LINE, 1000.0f);
    EXPECT_GT(count_near(whole, triangle_from, triangle_to, GOLD, 60), 10);
    // Wrapped at 740 units: three lines, none past the right margin of the text.
    EXPECT_GT(count_near(whole, {-370, 186}, {360, 208}, rgb(200, 204, 236), 20), 20);
    EXPECT_EQ(count_near(whole, {372, 118}, {398, 210}, rgb(200, 204, 236), 40), 0);
}

TEST(Story, SpeakerTagForWardensAndTheSoulNotTheNarrator) {
    const Vec2 from{-363, 80};
    const Vec2 to{-320, 96};
    const auto soul = story(Speaker::Soul, "...", 3.0f);
    EXPECT_GT(count_near(soul, from, to, lighten(MENU_VIOLET, 0.3f), 30), 10);
    const auto narrator = story(Speaker::Narrator, "...", 3.0f);
    EXPECT_EQ(count_near(narrator, from, to, lighten(MENU_VIOLET, 0.3f), 30), 0);
    const auto ferrum = story(Speaker::Warden, "...", 3.0f);
    EXPECT_GT(count_near(ferrum, from, to, lighten(warden_colour(4), 0.3f), 30), 10);
    // A warden speaks in ink, the narrator in its softer blue-grey.
    EXPECT_GT(count_near(ferrum, {-370, 122}, {-340, 144}, INK, 10), 3);
    EXPECT_EQ(count_near(narrator, {-370, 122}, {-340, 144}, INK, 10), 0);
}

TEST(Story, WithoutALineOnlyTheBackdrop) {
    const auto image = picture([](Pen& pen) { draw_story(pen, std::nullopt, 0.0f); });
    EXPECT_EQ(image.pixels, picture([](Pen& pen) { backdrop(pen, 0.0f, MENU_VIOLET, 0.35f); }).pixels);
}

TEST(Result, RowsAppearInOrderAndTheFooterWaits) {
    auto result = [](float time, bool new_best) {
        const ResultView view{time, 74, 1, 2, Gift::Shield, 2, new_best};
        return picture([&](Pen& pen) { draw_result(pen, view, 0.0f); });
    };
    auto grazes = [](const canvas::headless::Image& image) {
        return count_near(image, {120, 24}, {200, 46}, GLOW_GOLD, 20);
    };
    auto hits = [](const canvas::headless::Image& image) {
        return count_near(image, {180, 60}, {200, 82}, CURSOR, 20);
    };
    auto letter = [](const canvas::headless::Image& image) {
        return count_near(image, {150, 96}, {200, 150}, GOLD, 20);
    };
    auto new_best = [](const canvas::headless::Image& image) {
        return count_near(image, {50, 112}, {120, 128}, GOLD, 20);
    };
    auto footer = [](const canvas::headless::Image& image) {
        return count_near(image, {-60, 334}, {60, 348}, HINT, 10);
    };
    const auto early = result(0.29f, true);
    EXPECT_EQ(grazes(early), 0);
    const auto first = result(0.56f, true);  // grazes fully in, hits under way
    EXPECT_GT(grazes(first), 30);
    EXPECT_EQ(letter(first), 0);
    EXPECT_EQ(footer(first), 0);
    const auto second = result(0.79f, true);
    EXPECT_GT(hits(second), 10);
    EXPECT_EQ(letter(second), 0);
    EXPECT_EQ(footer(second), 0);
    const auto rising = result(0.95f, true);
    EXPECT_EQ(new_best(rising), 0);  // waits for the rank row to be fully in
    EXPECT_GT(footer(rising), 10);
    const auto ranked = result(1.1f, true);
    EXPECT_GT(letter(ranked), 50);
    EXPECT_GT(new_best(ranked), 20);
    EXPECT_EQ(count_near(ranked, {-120, 160}, {120, 180}, GLOW_GOLD, 20), 0);  // the gift comes last
    const auto gifted = result(1.5f, false);
    EXPECT_EQ(new_best(gifted), 0);
    EXPECT_GT(count_near(gifted, {-120, 160}, {120, 180}, GLOW_GOLD, 20), 50);
}

TEST(Defeat, FadesInWithTheWardensLine) {
    auto defeat = [](float time) { return picture([&](Pen& pen) { draw_defeat(pen, {1, time, 3}, 0.0f); }); };
    EXPECT_EQ(count_near(defeat(0.0f), {-150, -80}, {150, -36}, CURSOR, 30), 0);
    const auto shown = defeat(0.5f);
    EXPECT_GT(count_near(shown, {-150, -80}, {150, -36}, CURSOR, 30), 200);
    EXPECT_GT(count_near(shown, {-200, -20}, {200, -2}, MUTED, 30), 50);
    // BACK TO SELECTION, the second entry, is the selected one.
    EXPECT_GT(count_near(shown, {-100, 98}, {100, 122}, GOLD, 20), 50);
}

TEST(Settings, SelectedRowAndTheValues) {
    const SettingsView view{0.5f, 0.0f, 1.0f, Difficulty::Fierce, true};
    const auto image = picture([&](Pen& pen) { draw_settings(pen, view, 3); });
    auto row_y = [](int i) { return -140.0f + 50.0f * static_cast<float>(i); };
    // The music bar is filled to 40 + 130 x 0.5 = 105 in the muted row colour.
    EXPECT_GT(count_near(image, {45, row_y(0) + 10}, {100, row_y(0) + 14}, MUTED, 12), 50);
    EXPECT_EQ(count_near(image, {110, row_y(0) + 10}, {165, row_y(0) + 14}, MUTED, 12), 0);
    EXPECT_EQ(count_near(image, {45, row_y(1) + 10}, {165, row_y(1) + 14}, MUTED, 12), 0);
    // DIFFICULTY is selected: its label and value are gold, the others muted.
    EXPECT_GT(count_near(image, {-220, row_y(3)}, {-100, row_y(3) + 20}, GOLD, 20), 50);
    EXPECT_GT(count_near(image, {80, row_y(3)}, {220, row_y(3) + 20}, GOLD, 20), 50);
    EXPECT_EQ(count_near(image, {-220, row_y(4)}, {-100, row_y(4) + 20}, GOLD, 20), 0);
    // BACK has no value.
    EXPECT_EQ(count_near(image, {0, row_y(5)}, {220, row_y(5) + 24}, MUTED, 20), 0);
}

TEST(Credits, ScrollStopsWithEverythingOnScreenAndTheFooterWaits) {
    auto credits = [](float time) { return picture([&](Pen& pen) { draw_credits(pen, time, 2.0f); }); };
    auto footer = [](const canvas::headless::Image& image) {
        return count_near(image, {-80, 334}, {80, 348}, HINT, 10);
    };
    EXPECT_EQ(footer(credits(0.9f)), 0);
    EXPECT_GT(footer(credits(1.1f)), 10);
    const auto stopped = credits(CREDITS_SCROLL / CREDITS_SCROLL_SPEED + 0.5f);
    EXPECT_EQ(stopped.pixels, credits(60.0f).pixels);
    // The thank-you line, last on the page, ends above the footer.
    EXPECT_GT(count_near(stopped, {-150, 290}, {150, 310}, lighten(GOLD, 0.2f), 20), 50);
}

TEST(Credits, LinesFadeInAboveTheFooterAndNeverPrintOverIt) {
    auto credits = [](float time) { return picture([&](Pen& pen) { draw_credits(pen, time, 2.0f); }); };
    // From the footer's line down, each moment of the scroll shows what the
    // page at rest shows there (the footer alone): the lines coming up are
    // not drawn yet. In the first seconds the logo, still low, lights the
    // band faintly with its glow (a few levels); a line's letters would
    // differ by far more.
    const auto rest = credits(60.0f);
    const auto largest_difference_in_footer_band = [](const canvas::headless::Image& a,
                                                      const canvas::headless::Image& b) {
        constexpr std::size_t FIRST_ROW = (340 + 360) * PICTURE_HEIGHT / 720;
        int largest = 0;
        for (std::size_t i = FIRST_ROW * a.width * 4; i < a.pixels.size(); ++i)
            largest = std::max(largest, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
        return largest;
    };
    for (float time : {1.5f, 2.6f, 4.0f, 5.3f, 9.0f, 14.0f}) {
        EXPECT_LE(largest_difference_in_footer_band(credits(time), rest), 24) << time;
        if (time >= 4.0f) {
            EXPECT_EQ(largest_difference_in_footer_band(credits(time), rest), 0) << time;
        }
    }
    // At 4 s (the gallery's picture) "gaitwork" stands whole above the band
    // and "keyloom", under the footer before, is not drawn at all.
    const auto shown = credits(4.0f);
    const float f = CREDITS_START - CREDITS_SCROLL_SPEED * 4.0f;
    EXPECT_GT(count_near(shown, {-60, f + 130 + 60 + 18}, {60, f + 130 + 60 + 38}, INK, 20), 100);
    EXPECT_EQ(count_near(shown, {-60, f + 130 + 120 + 18}, {60, f + 130 + 120 + 38}, INK, 40), 0);
}

}  // namespace
}  // namespace velorinth
