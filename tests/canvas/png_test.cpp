// The PNG writer: a round trip through libpng's reader, the header it writes,
// and its failures.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "canvas/headless.hpp"

namespace velorinth::canvas {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty temporary folder, which SetUp makes and TearDown removes. The tests
// write images built by sample() into it and check the files from outside the writer: decoded by
// libpng, as raw header bytes, or by size. The failure cases look at the returned error instead,
// both its text and its kind.
class Png : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("velorinth-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    fs::path directory;
};

headless::Image sample(std::uint32_t width, std::uint32_t height) {
    headless::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // The i / 13 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792
    // + 19 = 1811, cut to 19. Misplaced data therefore shows up in the comparison.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    return image;
}

TEST_F(Png, RoundTrip) {
    // Large enough to pass through the 8 KiB buffer many times.
    auto image = sample(300, 200);
    auto path = directory / "picture.png";
    ASSERT_TRUE(headless::write_png(path, image).has_value());

    png_image read{};
    // libpng's simplified reader needs a zeroed struct with the version set before the first call.
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str())) << read.message;
    EXPECT_EQ(read.width, 300u);
    EXPECT_EQ(read.height, 200u);
    // Set after the header is read and before PNG_IMAGE_SIZE, which works out the buffer size from
    // the format.
    read.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_EQ(pixels, image.pixels);

    // The header: 8-bit RGBA (colour type 6), not interlaced.
    std::ifstream file(path, std::ios::binary);
    // 8 signature bytes, 8 for the chunk's length and type, and 13 of IHDR data make 29; width and
    // height fill bytes 16 to 23, so bit depth is at 24.
    unsigned char header[29] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[24], 8);  // bit depth
    EXPECT_EQ(header[25], 6);  // colour type
    EXPECT_EQ(header[28], 0);  // interlace
}

TEST_F(Png, ReplacesAnExistingFile) {
    auto path = directory / "again.png";
    { std::ofstream(path) << std::string(100000, 'x'); }
    ASSERT_TRUE(headless::write_png(path, sample(4, 4)).has_value());
    // Writing over the old 100000 bytes without truncating would leave the size unchanged.
    EXPECT_LT(fs::file_size(path), 1000u);
}

TEST_F(Png, Failures) {
    auto missing = directory / "no-such-folder" / "x.png";
    auto result = headless::write_png(missing, sample(2, 2));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "failed to write " + missing.string() + ": No such file or directory");

    // On Linux this device opens normally but refuses writes with ENOSPC, so the error comes from
    // encoding, not from opening the file.
    auto full = headless::write_png("/dev/full", sample(64, 64));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().message(), "png encoding failed: No space left on device");

    // A 4 x 4 image needs 64 bytes and this one holds 3.
    headless::Image broken{4, 4, std::vector<std::uint8_t>(3)};
    EXPECT_EQ(headless::write_png(directory / "broken.png", broken).error().kind, headless::Error::Kind::Png);
}

}  // namespace
}  // namespace velorinth::canvas
