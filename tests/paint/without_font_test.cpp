// The Pen with no typeface: text draws nothing and widths fall back to 0.55
// units a byte per unit of size, which makes word wrap predictable.
#include <gtest/gtest.h>

#include "frame.hpp"

namespace velorinth {
namespace {

TEST(WithoutFont, WidthFallsBackToBytes) {
    Pen pen = Pen::for_target(testing::shared_canvas(false), 1280, 960);
    ASSERT_FALSE(FONT.get().has_value());
    EXPECT_FLOAT_EQ(pen.width("abcd", 10), 22.0f);
    EXPECT_FLOAT_EQ(pen.width("\xc3\xa9", 10), 11.0f);  // two bytes
}

TEST(WithoutFont, WrapByByteWidths) {
    Pen pen = Pen::for_target(testing::shared_canvas(false), 1280, 960);
    struct Case {
        const char* text;
        float max_width;
        std::vector<std::string> lines;
    };
    // Size 10: 5.5 units a byte.
    for (const Case& test : {
             Case{"aa bb cc", 30, {"aa bb", "cc"}},
             Case{"aa bb cc", 27.5f, {"aa bb", "cc"}},  // exactly as wide still fits
             Case{"aa bb cc", 27, {"aa", "bb", "cc"}},
             Case{"aaaaaaaa b", 10, {"aaaaaaaa", "b"}},
             Case{"", 10, {}},
         }) {
        EXPECT_EQ(pen.wrap(test.text, 10, test.max_width), test.lines) << test.text;
    }
}

TEST(WithoutFont, TextDrawsNothing) {
    auto image = testing::draw_frame(
        96, 72,
        [](Pen& pen) {
            pen.text({0, 0}, 20, ALIGN_LEFT, "HELLO", {1, 1, 1, 1});
            pen.spaced({0, 10}, 20, 3, "HELLO", {1, 1, 1, 1});
        },
        false);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        ASSERT_EQ(image.pixels[i], 0);
}

}  // namespace
}  // namespace velorinth
