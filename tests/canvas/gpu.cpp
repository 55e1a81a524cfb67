// The shared headless context of the canvas tests.
#include "gpu.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velorinth::canvas::testing {

// Makes one context and one canvas on the first call to gpu() and returns the same pair on later
// calls, so canvas state carries over between tests. For that reason render() sets size, transform
// and blend again before calling draw, then flushes into its own target and reads that back.
// pixel() takes one RGBA value from the resulting image.
Gpu& gpu() {
    static std::unique_ptr<Gpu> shared = [] {
        auto device = headless::Headless::blocking();
        if (!device) {
            std::fprintf(stderr, "headless context: %s\n", device.error().message().c_str());
            std::abort();
        }
        auto canvas = Canvas::create();
        if (!canvas) {
            std::fprintf(stderr, "canvas: %s\n", canvas.error().message.c_str());
            std::abort();
        }
        // Members are destroyed in reverse order, so the canvas goes before its device.
        return std::make_unique<Gpu>(Gpu{std::move(*device), std::move(*canvas)});
    }();
    return *shared;
}

headless::Image render(std::uint32_t width, std::uint32_t height, const std::function<void(Canvas&)>& draw) {
    Gpu& g = gpu();
    auto target = g.device.target({width, height}, headless::TextureFormat::Rgba8Unorm);
    g.canvas.set_size(width, height);
    g.canvas.reset_transform();
    g.canvas.set_blend(Blend::source_over());
    draw(g.canvas);
    g.canvas.flush(FlushTarget::to_texture(target.texture()));
    auto image = headless::read_image(g.device, target);
    if (!image) {
        std::fprintf(stderr, "read-back: %s\n", image.error().message().c_str());
        std::abort();
    }
    return *image;
}

Pixel pixel(const headless::Image& image, std::uint32_t x, std::uint32_t y) {
    // Four bytes a pixel, no row padding: at width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4
    // = 36.
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace velorinth::canvas::testing
