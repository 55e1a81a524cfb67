// The block-letter logo and the menu and story screens on the headless canvas.
#include <gtest/gtest.h>

#include <array>

#include "draw/logo.hpp"
#include "draw/palette.hpp"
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

}  // namespace
}  // namespace velorinth
