// The menu list and the footer on the headless canvas.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "draw/menu.hpp"
#include "draw/palette.hpp"
#include "picture.hpp"

namespace velorinth {
namespace {

using testing::count_lit;
using testing::count_near;
using testing::picture;

TEST(MenuList, HighlightsTheSelectedEntryOnly) {
    const std::array<std::string_view, 3> items = {"RESUME", "SETTINGS", "QUIT TO TITLE"};
    auto list = [&](std::size_t selected) {
        return picture([&](Pen& pen) {
            draw_list(pen, items, selected, {0, -100}, 46, GOLD, 0.0f);
            draw_footer(pen, "CONFIRM  BACK TO TITLE");
        });
    };
    const auto second = list(1);
    auto row_gold = [&](const canvas::headless::Image& image, int i) {
        const float y = -100.0f + 46.0f * static_cast<float>(i);
        return count_near(image, {-100, y}, {100, y + 24}, GOLD, 20);
    };
    EXPECT_EQ(row_gold(second, 0), 0);
    EXPECT_GT(row_gold(second, 1), 50);
    EXPECT_EQ(row_gold(second, 2), 0);
    EXPECT_GT(count_near(second, {-100, -100}, {100, -76}, MUTED, 20), 20);
    // The cursor soul sits left of the selected entry.
    EXPECT_GT(count_near(second, {-110, -62}, {-60, -44}, CURSOR, 10), 10);

    const auto none = list(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row_gold(none, i), 0) << i;
    EXPECT_EQ(count_near(none, {-200, -120}, {200, 60}, CURSOR, 10), 0);
    // The footer sits at the bottom centre in the hint colour.
    EXPECT_GT(count_near(second, {-100, 334}, {100, 348}, HINT, 10), 20);

    const auto empty = picture([](Pen& pen) { draw_list(pen, {}, 0, {0, 0}, 46, GOLD, 0.0f); });
    EXPECT_EQ(count_lit(empty, {-480, -360}, {479, 359}), 0);
}

}  // namespace
}  // namespace velorinth
