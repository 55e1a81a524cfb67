// The 2D vector and the colour every layer of the game shares: play field,
// effects and drawing all speak in these. Header-only and dependency-free.
#pragma once

#include <cmath>

namespace velorinth {

// Two 32-bit floats. (0, 0) is the centre; x grows right, y grows down,
// so an angle of -pi/2 points up.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

constexpr float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
constexpr float length_squared(Vec2 v) {
    return v.x * v.x + v.y * v.y;
}
inline float length(Vec2 v) {
    return std::sqrt(length_squared(v));
}

// Four 32-bit floats, each 0..1, straight (not premultiplied) alpha.
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// rgb(r, g, b) with 8-bit channels, as the art direction writes colours.
constexpr Rgba rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}
constexpr Rgba rgba(int r, int g, int b, int a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace velorinth
