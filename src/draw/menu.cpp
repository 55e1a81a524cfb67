// The menu list and the footer.
#include "draw/menu.hpp"

#include <cmath>

#include "draw/palette.hpp"

namespace velorinth {
namespace {

constexpr float ENTRY_SIZE = 22.0f;
// The chosen entry's strip: wider than its text by this much in all, starting
// this far above the text's top, this tall.
constexpr float STRIP_PADDING = 70.0f;
constexpr float STRIP_RAISE = 8.0f;
constexpr float STRIP_HEIGHT = 40.0f;
// The cursor soul: its centre this far in from the strip's left end and down
// from the text's top, this big, bobbing this far either way.
constexpr float CURSOR_INSET = 18.0f;
constexpr float CURSOR_DROP = 12.0f;
constexpr float CURSOR_SIZE = 7.0f;
constexpr float CURSOR_BOB = 3.0f;

constexpr float FOOTER_SIZE = 12.0f;
// The footer's top, up from the bottom edge of the view.
constexpr float FOOTER_RISE = 26.0f;

}  // namespace

void draw_list(const Pen& pen, std::span<const std::string_view> items, std::size_t selected, Vec2 position,
               float spacing, Rgba highlight, float clock) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const float y = position.y + spacing * static_cast<float>(i);
        const bool chosen = i == selected;
        if (chosen) {
            const float w = pen.width(items[i], ENTRY_SIZE) + STRIP_PADDING;
            const float left = position.x - w / 2.0f;
            const auto strip = pen.strip_path({left, y - STRIP_RAISE}, {w, STRIP_HEIGHT});
            pen.fill(strip, fade(highlight, 0.12f));
            pen.stroke(strip, fade(highlight, 0.5f), 1.3f);
            // The cursor bobs sideways.
            pen.soul({left + CURSOR_INSET + CURSOR_BOB * std::sin(5.0f * clock), y + CURSOR_DROP}, CURSOR_SIZE, CURSOR);
        }
        pen.text({position.x, y}, ENTRY_SIZE, ALIGN_CENTRE, items[i], chosen ? highlight : MUTED);
    }
}

void draw_footer(const Pen& pen, std::string_view text) {
    pen.text({0.0f, pen.half_height - FOOTER_RISE}, FOOTER_SIZE, ALIGN_CENTRE, text, HINT);
}

}  // namespace velorinth
