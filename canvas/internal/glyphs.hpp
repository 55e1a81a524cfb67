// Internal: fonts loaded from memory through FreeType, and the glyph atlas
// (one 8-bit coverage texture, shelf-packed, keyed by font, glyph and pixel size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas::detail {

class Glyphs {
  public:
    static constexpr int ATLAS_WIDTH = 1024;
    static constexpr int MAX_ATLAS_HEIGHT = 4096;

    Glyphs();
    ~Glyphs();
    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;

    std::expected<FontId, Error> add_font(std::span<const std::byte> bytes);

    // The advance width of the line in pixels.
    std::expected<float, Error> measure(FontId font, float size, std::string_view text);
    // Appends one textured quad per visible glyph; (x, y) is the left end of the
    // line on the given baseline.
    std::expected<void, Error> layout(const TextStyle& style, Vec2 position, std::string_view text,
                                      std::uint32_t colour, Mesh& out);

    // The coverage bitmap and the rows changed since the last take_dirty().
    const std::vector<std::uint8_t>& atlas() const { return atlas_; }
    int atlas_height() const { return atlas_height_; }
    struct Rows {
        int first = 0;
        int end = 0;  // empty when first == end
    };
    Rows take_dirty();

  private:
    struct Font;
    struct Glyph {
        float advance = 0;  // pixels
        int left = 0;       // bitmap offset from the pen, pixels (y up)
        int top = 0;
        int width = 0;
        int height = 0;
        int atlas_x = 0;
        int atlas_y = 0;
    };
    std::expected<Font*, Error> font_at(FontId font, float size);
    std::expected<const Glyph*, Error> glyph(FontId font_id, Font& font, std::uint32_t index, std::uint32_t size_key);
    bool place(int width, int height, int& x, int& y);

    void* library_ = nullptr;  // FT_Library
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unordered_map<std::uint64_t, Glyph> cache_;
    std::vector<std::uint8_t> atlas_;
    int atlas_height_ = 256;
    int shelf_x_ = 0;
    int shelf_y_ = 0;
    int shelf_height_ = 0;
    Rows dirty_;
};

}  // namespace velorinth::canvas::detail
