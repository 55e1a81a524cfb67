// Read-back of targets: orientation, row padding, BGRA, unsupported formats,
// and the error messages of the off-screen layer.
#include <gtest/gtest.h>

#include "gpu.hpp"

namespace velorinth::canvas {
namespace {

using headless::Error;
using headless::TextureFormat;
using testing::gpu;
using testing::pixel;

// Distinct colour blocks so that a shifted or flipped row shows.
void pattern(Canvas& c, float width, float height) {
    Path top_left;
    top_left.rect({0, 0}, {10, 10});
    c.fill(top_left, Paint::solid({1, 0, 0, 1}));
    Path right_column;
    right_column.rect({width - 3, 0}, {3, height});
    c.fill(right_column, Paint::solid({0, 0, 1, 1}));
    Path bottom_row;
    bottom_row.rect({0, height - 2}, {width - 3, 2});
    c.fill(bottom_row, Paint::solid({0, 1, 0, 0.5f}));
}

headless::Image draw_into(TextureFormat format, std::uint32_t width, std::uint32_t height) {
    auto target = gpu().device.target({width, height}, format);
    gpu().canvas.set_size(width, height);
    gpu().canvas.reset_transform();
    pattern(gpu().canvas, static_cast<float>(width), static_cast<float>(height));
    gpu().canvas.flush(FlushTarget::to_texture(target.texture()));
    auto image = headless::read_image(gpu().device, target);
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error().message());
    return image.value_or(headless::Image{});
}

TEST(ReadImage, WidthWithoutAlignedRowsHasNoPadding) {
    // 1000 pixels: 4000 bytes a row on the GPU side pad to 4096.
    auto image = draw_into(TextureFormat::Rgba8Unorm, 1000, 30);
    ASSERT_EQ(image.width, 1000u);
    ASSERT_EQ(image.height, 30u);
    ASSERT_EQ(image.pixels.size(), 1000u * 30u * 4u);
    for (std::uint32_t y = 0; y < 28; ++y) {
        ASSERT_EQ(pixel(image, 999, y), (testing::Pixel{0, 0, 255, 255})) << "row " << y;
        ASSERT_EQ(pixel(image, 996, y)[3], 0) << "row " << y;
    }
    EXPECT_EQ(pixel(image, 0, 0), (testing::Pixel{255, 0, 0, 255}));     // first row is the top
    EXPECT_EQ(pixel(image, 500, 29), (testing::Pixel{0, 128, 0, 128}));  // premultiplied half green
}

TEST(ReadImage, BgraGivesTheSameBytesAsRgba) {
    struct Case {
        TextureFormat bgra;
        TextureFormat rgba;
    };
    for (const Case& test : {Case{TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm},
                             Case{TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb}}) {
        auto from_bgra = draw_into(test.bgra, 64, 32);
        auto from_rgba = draw_into(test.rgba, 64, 32);
        EXPECT_EQ(from_bgra.pixels, from_rgba.pixels) << headless::format_name(test.bgra);
        EXPECT_EQ(pixel(from_bgra, 1, 1), (testing::Pixel{255, 0, 0, 255}));
    }
}

TEST(ReadImage, UnsupportedFormatFailsBeforeAnyGpuWork) {
    // A device without a context would fail any GPU work with a different
    // error; the format check must come first.
    headless::Headless no_device;
    for (TextureFormat format : {TextureFormat::Rgba16Float, TextureFormat::R8Unorm, TextureFormat::Rgba32Float}) {
        auto image = headless::read_image(no_device, 0, {16, 16}, format);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().kind, Error::Kind::UnsupportedFormat);
    }
    auto image = headless::read_image(no_device, 0, {16, 16}, TextureFormat::Rgba16Float);
    EXPECT_EQ(image.error().message(), "unsupported texture format Rgba16Float; use an 8-bit Rgba8 or Bgra8 format");
    // The same call with a readable format does reach for the GPU, and fails without one.
    auto readable = headless::read_image(no_device, 0, {16, 16}, TextureFormat::Rgba8Unorm);
    ASSERT_FALSE(readable.has_value());
    EXPECT_EQ(readable.error().kind, Error::Kind::Poll);

    // On a real device too: a float target is refused, not read.
    auto target = gpu().device.target({8, 8}, TextureFormat::Rgba16Float);
    auto refused = headless::read_image(gpu().device, target);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Error::Kind::UnsupportedFormat);
}

TEST(Error, Messages) {
    struct Case {
        Error error;
        const char* message;
    };
    for (const Case& test : {
             Case{Error::no_adapter("none"), "no compatible GPU adapter found: none"},
             Case{Error::device("lost"), "failed to create device: lost"},
             Case{Error::poll("timeout"), "failed to poll device: timeout"},
             Case{Error::map("closed"), "failed to map read-back buffer: closed"},
             Case{Error::unsupported_format(TextureFormat::R8Unorm),
                  "unsupported texture format R8Unorm; use an 8-bit Rgba8 or Bgra8 format"},
             Case{Error::write("/x/01-title.png", "Permission denied"),
                  "failed to write /x/01-title.png: Permission denied"},
             Case{Error::png("bad"), "png encoding failed: bad"},
         }) {
        EXPECT_EQ(test.error.message(), test.message);
    }
}

TEST(Headless, SecondContextWorksAlongsideTheFirst) {
    auto second = headless::Headless::blocking();
    ASSERT_TRUE(second.has_value()) << second.error().message();
    auto target = second->target({4, 4}, TextureFormat::Rgba8Unorm);
    auto image = headless::read_image(*second, target);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels.size(), 64u);
    target = headless::Target{};
    *second = headless::Headless{};
    ASSERT_TRUE(gpu().device.make_current());
}

}  // namespace
}  // namespace velorinth::canvas
