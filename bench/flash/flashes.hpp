// Counting flashes in a run of frames the way the common photosensitivity
// guideline defines them: a general flash is a pair of opposing changes in
// relative luminance of 0.1 or more where the darker state is below 0.8; a
// red flash a pair of opposing changes of more than 20 in (R - G - B) x 320
// of a saturated red (R / (R + G + B) at least 0.8), channels linear 0..1.
// A screen may not flash more than three times in any one second over an
// area above a quarter of it.
//
// Each pixel is followed on its own: its changes are found by their size
// from the last turning point, however many frames a change takes (a flash
// that fades over a third of a second counts as much as one that snaps).
// The area of a second is the share of pixels that changed often enough in
// it, wherever they lie: pixels flashing apart from each other count
// together, which can only overstate a flash, never miss one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velorinth::flash {

inline constexpr float GENERAL_CHANGE = 0.1f;
inline constexpr float GENERAL_DARKER_BELOW = 0.8f;
inline constexpr float RED_CHANGE = 20.0f;
inline constexpr float RED_SATURATION = 0.8f;
inline constexpr float RED_SCALE = 320.0f;
// The share of the screen above which a flash counts.
inline constexpr double AREA_LIMIT = 0.25;
// Flashes allowed in one second.
inline constexpr int FLASHES_ALLOWED = 3;

// Relative luminance (0..1) of an 8-bit sRGB-coded colour.
float relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// The red flash measure of that colour: (R - G - B) x 320 of its linear
// channels where it is a saturated red, else 0.
float red_measure(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// What one second of frames held, for one kind of flash: the most flashes
// that pixels covering more than AREA_LIMIT of the screen all made, and the
// share of the screen that made at least that many (1 when none did).
struct Reading {
    int flashes = 0;
    double area = 0.0;
};

// One second (the frames up to and including the last one added).
struct Second {
    Reading general;
    Reading red;
};

// A pixel's changes as they come: the value the current change started
// from, how far it has gone and which way, and whether it counted yet.
struct Swing {
    float from = 0.0f;
    float extreme = 0.0f;
    float low = 0.0f;  // before the first change: the lowest and highest values seen
    float high = 0.0f;
    std::int8_t direction = 0;  // +1 rising, -1 falling, 0 before the first change
    bool counted = false;
};

// The rule of one kind of flash for Swing::next.
struct ChangeRule {
    float least = 0.0f;         // a change counts from this size on
    float darker_below = 1e9f;  // and only when its darker end is below this
};

// Follows one value over frames; true when this value completes a change
// that counts (each change counts once, when it first qualifies).
bool next(Swing& swing, float value, ChangeRule rule, bool first);

class Meter {
  public:
    // For frames of width x height pixels at this many frames a second.
    Meter(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second = 60);

    // The next frame, 8-bit RGBA rows top to bottom (alpha ignored): the
    // second that ends with it.
    Second add(std::span<const std::uint8_t> rgba);

  private:
    Reading read(const std::vector<std::uint8_t>& counts) const;

    std::uint32_t pixels_ = 0;
    std::uint32_t window_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<Swing> general_;
    std::vector<Swing> red_;
    // For each of the last `window_` frames, which pixels completed a change
    // then (bit 0 general, bit 1 red); and each pixel's changes in the window.
    std::vector<std::uint8_t> history_;
    std::vector<std::uint8_t> general_changes_;
    std::vector<std::uint8_t> red_changes_;
};

}  // namespace velorinth::flash
