// velorinth-icons OUT_DIR NAME WINDOW_SIZE SIZE...: a build step. Draws the game's icon through the
// canvas on the headless context at every SIZE the icon theme gets, as
// OUT_DIR/hicolor/{n}x{n}/apps/{NAME}.png, and writes the pixels of the WINDOW_SIZE one as the C++
// source OUT_DIR/window_icon.cpp, which the game is built with for its window's icon.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "canvas/canvas.hpp"
#include "canvas/headless.hpp"
#include "draw/icon.hpp"

namespace {

using namespace velorinth;
namespace headless = velorinth::canvas::headless;

// The canvas leaves premultiplied colour in its target; a PNG holds straight alpha.
void unpremultiply(headless::Image& image) {
    // Each pixel is four bytes with alpha last; the i + 3 bound keeps the loop from reading past
    // an incomplete final pixel.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned alpha = image.pixels[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding half of alpha rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64)
            // / 128 = 128. Alpha 0 yields 0 and avoids a division by zero.
            const unsigned value = alpha == 0 ? 0 : (image.pixels[i + c] * 255u + alpha / 2) / alpha;
            // A channel above its alpha would overflow the byte: 130 at alpha 128 gives 259, which
            // the cast alone would turn into 3.
            image.pixels[i + c] = static_cast<std::uint8_t>(std::min(value, 255u));
        }
    }
}

// Writes only the width beside the bytes, so the image must be square, as every target made in
// main is.
std::string pixels_source(const headless::Image& image) {
    std::string out =
        "// Written by velorinth-icons at build time: the window's icon, drawn as the icon theme's.\n"
        "#include \"draw/window_icon.hpp\"\n\nnamespace velorinth {\nnamespace {\n"
        "alignas(16) const std::uint8_t PIXELS[] = {";
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Breaks the line after 24 numbers, or six pixels, and once before the first.
        if (i % 24 == 0) out += "\n";
        out += fmt::format("{},", image.pixels[i]);
    }
    // Doubled braces stand for single ones in the format string, so a width of 64 produces "return
    // {64, PIXELS};".
    out += fmt::format(
        "\n}};\n}}  // namespace\n\nIconPixels window_icon() {{\n    return {{{}, PIXELS}};\n}}\n\n}}  // namespace "
        "velorinth\n",
        image.width);
    return out;
}

int fail(const std::string& message) {
    fmt::print(stderr, "velorinth-icons: {}\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return fail("usage: velorinth-icons OUT_DIR NAME WINDOW_SIZE SIZE...");
    const std::filesystem::path out = argv[1];
    const std::string name = argv[2];
    // Text without digits gives 0, which no accepted size equals, so it ends in the error after
    // the loop.
    const auto window_size = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));

    auto device = headless::Headless::blocking();
    if (!device) return fail(device.error().message());
    auto created = canvas::Canvas::create();
    if (!created) return fail(created.error().message);
    // Refers into the created result, which therefore has to live as long as the drawing goes on.
    canvas::Canvas& canvas = *created;

    bool window_written = false;
    for (int i = 4; i < argc; ++i) {
        const auto size = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
        // Also catches words that are not numbers, since they parse as 0.
        if (size == 0 || size > 4096) return fail(fmt::format("{} is not an icon size", argv[i]));
        const headless::Target target = device->target({size, size}, headless::TextureFormat::Rgba8Unorm);
        configure_canvas(canvas, size, size);
        draw_icon(Pen::for_target(canvas, size, size), size);
        canvas.flush(canvas::FlushTarget::to_texture(target.texture()));
        auto image = headless::read_image(*device, target);
        if (!image) return fail(image.error().message());
        // Done before either output is written, so the PNG and the generated source both hold
        // straight alpha.
        unpremultiply(*image);

        const std::filesystem::path folder = out / "hicolor" / fmt::format("{0}x{0}", size) / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(fmt::format("cannot create {}: {}", folder.native(), error.message()));
        if (auto saved = headless::write_png(folder / (name + ".png"), *image); !saved)
            return fail(saved.error().message());

        if (size == window_size) {
            std::ofstream source(out / "window_icon.cpp", std::ios::binary);
            source << pixels_source(*image);
            if (!source) return fail("cannot write window_icon.cpp");
            window_written = true;
        }
    }
    // Without this the tool would report success though no window_icon.cpp had been written.
    if (!window_written) return fail(fmt::format("{} is not one of the icon sizes", window_size));
    return 0;
}
