// Sampling helpers of the screen pictures.
#include "picture.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth::testing {
namespace {

// 1280 pixels over 960 units, and likewise 960 over 720.
constexpr float SCALE = 4.0f / 3.0f;

// Shifts the centred origin to the left edge and scales: -480 gives column 0 and 0 gives 640. The
// right edge at 480 would give 1280, so it is clamped to 1279.
std::uint32_t column(float x) {
    return static_cast<std::uint32_t>(std::clamp((x + 480.0f) * SCALE, 0.0f, PICTURE_WIDTH - 1.0f));
}
std::uint32_t row(float y) {
    return static_cast<std::uint32_t>(std::clamp((y + 360.0f) * SCALE, 0.0f, PICTURE_HEIGHT - 1.0f));
}

template <class Visit>
void each(const canvas::headless::Image& image, Vec2 from, Vec2 to, Visit visit) {
    // Both ends are included, so a box with equal corners still visits one pixel.
    for (std::uint32_t y = row(from.y); y <= row(to.y); ++y)
        for (std::uint32_t x = column(from.x); x <= column(to.x); ++x)
            visit(pixel(image, x, y));
}

}  // namespace

canvas::headless::Image picture(const std::function<void(Pen&)>& draw) {
    return draw_frame(PICTURE_WIDTH, PICTURE_HEIGHT, draw);
}

Pixel at(const canvas::headless::Image& image, Vec2 point) {
    return pixel(image, column(point.x), row(point.y));
}

int count_near(const canvas::headless::Image& image, Vec2 from, Vec2 to, Rgba colour, int tolerance) {
    const int r = static_cast<int>(std::lround(colour.r * 255.0f));
    const int g = static_cast<int>(std::lround(colour.g * 255.0f));
    const int b = static_cast<int>(std::lround(colour.b * 255.0f));
    int count = 0;
    each(image, from, to, [&](Pixel p) {
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
            ++count;
    });
    return count;
}

int area(Vec2 from, Vec2 to) {
    // The + 1 matches the inclusive loops in each, so a full match in count_near equals this
    // number. The subtraction is unsigned: from must not lie right of or below to.
    return static_cast<int>((row(to.y) - row(from.y) + 1) * (column(to.x) - column(from.x) + 1));
}

int count_lit(const canvas::headless::Image& image, Vec2 from, Vec2 to) {
    int count = 0;
    each(image, from, to, [&](Pixel p) {
        // Alpha counts too, so just fully transparent black is left out.
        if (p[0] > 0 || p[1] > 0 || p[2] > 0 || p[3] > 0) ++count;
    });
    return count;
}

double brightness(const canvas::headless::Image& image, Vec2 from, Vec2 to) {
    double sum = 0.0;
    int count = 0;
    each(image, from, to, [&](Pixel p) {
        // Ranges from 0 to 765 per pixel.
        sum += p[0] + p[1] + p[2];
        ++count;
    });
    return count > 0 ? sum / count : 0.0;
}

}  // namespace velorinth::testing
