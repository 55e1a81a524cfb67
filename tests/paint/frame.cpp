// The shared headless context of the Pen tests.
#include "frame.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velorinth::testing {

namespace {
// Members are destroyed in reverse order, so the canvas goes before the device.
struct Shared {
    canvas::headless::Headless device;
    std::optional<canvas::Canvas> canvas;
    bool font_loaded = false;
};

Shared& shared() {
    // Built on first use and kept, so every frame shares one device and one canvas.
    static std::unique_ptr<Shared> state = [] {
        auto device = canvas::headless::Headless::blocking();
        if (!device) {
            std::fprintf(stderr, "headless context: %s\n", device.error().message().c_str());
            std::abort();
        }
        auto s = std::make_unique<Shared>();
        s->device = std::move(*device);
        // Created as the game creates it, but with the font left to shared_canvas.
        auto created = canvas::Canvas::create();
        if (!created) std::abort();
        s->canvas.emplace(std::move(*created));
        configure_canvas(*s->canvas, 1280, 960);
        return s;
    }();
    return *state;
}
}  // namespace

canvas::Canvas& shared_canvas(bool with_font) {
    Shared& s = shared();
    // The font is loaded at most once, on first request, and stays for later frames, including
    // those that do not ask for it.
    if (with_font && !s.font_loaded) {
        load_font(*s.canvas);
        s.font_loaded = true;
    }
    return *s.canvas;
}

canvas::headless::Image draw_frame(std::uint32_t width, std::uint32_t height, const std::function<void(Pen&)>& draw,
                                   bool with_font) {
    canvas::Canvas& canvas = shared_canvas(with_font);
    auto target = shared().device.target({width, height}, canvas::headless::TextureFormat::Rgba8Unorm);
    // The canvas is shared and may still have the size of an earlier frame, so it is set again
    // before the pen is made.
    configure_canvas(canvas, width, height);
    Pen pen = Pen::for_target(canvas, width, height);
    draw(pen);
    // The flush sends the drawing to the target, so it must come before the read.
    canvas.flush(canvas::FlushTarget::to_texture(target.texture()));
    auto image = canvas::headless::read_image(shared().device, target);
    if (!image) std::abort();
    return *image;
}

Pixel pixel(const canvas::headless::Image& image, std::uint32_t x, std::uint32_t y) {
    // Four bytes per pixel, row by row: at width 10, x 3 and y 2 start at byte (20 + 3) * 4 = 92.
    // The coordinates must lie inside the image.
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace velorinth::testing
