// FreeType fonts and the glyph atlas. Glyphs are rendered unhinted so that the
// advance at any pixel size is the outline's own, and a measured width is the
// drawn width at every scale.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include "canvas/internal/glyphs.hpp"
#include "canvas/utf8.hpp"

namespace velorinth::canvas::detail {

// Turns text into textured quads over a single-channel atlas shared by all fonts and sizes.
// Measuring or laying out a string first sets the font's size, then fetches each code point's
// glyph, which is rendered and packed into the atlas the first time that font, glyph and size are
// asked for. Layout measures the whole string before placing anything, so its glyphs are normally
// cached by the time quads are written. Atlas writes widen a range of dirty rows, which the owner
// takes to learn what changed.
struct Glyphs::Font {
    std::vector<std::byte> bytes;  // FreeType reads the face from here for its whole life
    FT_Face face = nullptr;
    std::uint32_t size_key = 0;  // the char size currently set, 1/64 pixel
    ~Font() {
        // The destructor body runs before the members are destroyed, so the face is closed while
        // its bytes still exist.
        if (face) FT_Done_Face(face);
    }
};

namespace {
FT_Library as_library(void* p) {
    return static_cast<FT_Library>(p);
}

// Sizes are held to 1 to 2048 pixels and rounded to 1/64, so 12.3 gives 787 and 0.5 gives 64.
// Sizes that round alike share their cached glyphs.
std::uint32_t size_key_of(float size) {
    float clamped = std::clamp(size, 1.0f, 2048.0f);
    return static_cast<std::uint32_t>(std::lround(clamped * 64.0f));
}

// Font in the top 8 bits, glyph in the next 24, size in the low 32: font 2, glyph 36 at 16 pixels
// (key 1024) is 0x0200002400000400.
std::uint64_t cache_key(FontId font, std::uint32_t glyph, std::uint32_t size_key) {
    return (static_cast<std::uint64_t>(font & 0xFF) << 56) | (static_cast<std::uint64_t>(glyph & 0xFFFFFF) << 32) |
           size_key;
}

Error freetype_error(std::string_view what, FT_Error code) {
    const char* text = FT_Error_String(code);
    return Error{fmt::format("{}: {}", what, text ? text : fmt::format("FreeType error {}", code))};
}
}  // namespace

Glyphs::Glyphs() : atlas_(static_cast<std::size_t>(ATLAS_WIDTH) * 256, 0) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) library_ = library;
    dirty_ = {0, atlas_height_};
}

Glyphs::~Glyphs() {
    // Faces must go before the library, which would otherwise free them itself and leave each Font
    // closing a dead face.
    fonts_.clear();
    if (library_) FT_Done_FreeType(as_library(library_));
}

std::expected<FontId, Error> Glyphs::add_font(std::span<const std::byte> bytes) {
    if (!library_) return std::unexpected(Error{"cannot start the font rasteriser"});
    // Keeps every id within the 8 bits the cache key has for it.
    if (fonts_.size() >= 255) return std::unexpected(Error{"too many fonts"});
    auto font = std::make_unique<Font>();
    font->bytes.assign(bytes.begin(), bytes.end());
    FT_Error code = FT_New_Memory_Face(as_library(library_), reinterpret_cast<const FT_Byte*>(font->bytes.data()),
                                       static_cast<FT_Long>(font->bytes.size()), 0, &font->face);
    if (code != 0) {
        // A null face tells the destructor that there is nothing to close.
        font->face = nullptr;
        return std::unexpected(freetype_error("cannot read the font", code));
    }
    if (!FT_IS_SCALABLE(font->face)) return std::unexpected(Error{"the font has no scalable outlines"});
    fonts_.push_back(std::move(font));
    return static_cast<FontId>(fonts_.size() - 1);
}

std::expected<Glyphs::Font*, Error> Glyphs::font_at(FontId font, float size) {
    if (font >= fonts_.size()) return std::unexpected(Error{fmt::format("unknown font {}", font)});
    Font& f = *fonts_[font];
    std::uint32_t key = size_key_of(size);
    // A new font holds key 0, which no size maps to (the least is 64), so its first use always
    // sets the size.
    if (f.size_key != key) {
        // At 72 dots per inch a point is a pixel, so the key passes straight through as the size
        // in 1/64 pixel.
        FT_Error code = FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(key), 72, 72);
        if (code != 0) return std::unexpected(freetype_error("cannot set the font size", code));
        f.size_key = key;
    }
    return &f;
}

// Packs glyphs left to right on shelves, with one spare pixel to the right and below. The current
// shelf can still grow taller, because nothing has been placed beneath it yet. Returns false if
// the glyph is too wide or the atlas may not grow further.
bool Glyphs::place(int width, int height, int& x, int& y) {
    constexpr int PAD = 1;
    if (width + PAD > ATLAS_WIDTH) return false;
    if (shelf_x_ + width + PAD > ATLAS_WIDTH) {
        shelf_y_ += shelf_height_;
        shelf_x_ = 0;
        shelf_height_ = 0;
    }
    while (shelf_y_ + height + PAD > atlas_height_) {
        if (atlas_height_ >= MAX_ATLAS_HEIGHT) return false;
        // The width is fixed, so growing keeps every placed glyph at its coordinates. A 20-row
        // glyph on a shelf at row 240 needs 261 rows, and takes a 256-row atlas to 512.
        atlas_height_ *= 2;
        atlas_.resize(static_cast<std::size_t>(ATLAS_WIDTH) * atlas_height_, 0);
        dirty_ = {0, atlas_height_};
    }
    x = shelf_x_;
    y = shelf_y_;
    shelf_x_ += width + PAD;
    shelf_height_ = std::max(shelf_height_, height + PAD);
    return true;
}

// The returned pointer lasts only until the atlas starts over, which empties the cache; callers
// finish with it before asking for another glyph.
std::expected<const Glyphs::Glyph*, Error> Glyphs::glyph(FontId font_id, Font& font, std::uint32_t index,
                                                         std::uint32_t size_key) {
    std::uint64_t key = cache_key(font_id, index, size_key);
    if (auto found = cache_.find(key); found != cache_.end()) return &found->second;
    FT_Error code = FT_Load_Glyph(font.face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
    if (code != 0) return std::unexpected(freetype_error("cannot render a glyph", code));
    FT_GlyphSlot slot = font.face->glyph;
    Glyph g;
    // The linear advance is 16.16 fixed point and unrounded, unlike the slot's ordinary advance,
    // so widths keep their fractions.
    g.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    // A blank glyph such as a space takes no atlas room but is still cached for its advance.
    if (g.width > 0 && g.height > 0) {
        if (!place(g.width, g.height, g.atlas_x, g.atlas_y)) {
            // The atlas is full at its largest: start it over. Glyphs already laid
            // out this frame may show wrongly once; the next frame is right again.
            cache_.clear();
            shelf_x_ = shelf_y_ = shelf_height_ = 0;
            if (!place(g.width, g.height, g.atlas_x, g.atlas_y)) {
                // Too large even for an empty atlas: cached with no size, it moves the pen but
                // draws nothing.
                g.width = g.height = 0;
            }
        }
        for (int row = 0; row < g.height; ++row) {
            // Rows are copied one by one because the bitmap's pitch can exceed its width.
            const unsigned char* source = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(row) * slot->bitmap.pitch;
            std::memcpy(&atlas_[static_cast<std::size_t>(g.atlas_y + row) * ATLAS_WIDTH + g.atlas_x], source,
                        static_cast<std::size_t>(g.width));
        }
        if (g.height > 0) {
            // An empty range is replaced, not widened: joining rows 300 to 320 to {0, 0} would
            // mark everything from row 0.
            if (dirty_.first == dirty_.end) {
                dirty_ = {g.atlas_y, g.atlas_y + g.height};
            } else {
                dirty_.first = std::min(dirty_.first, g.atlas_y);
                dirty_.end = std::max(dirty_.end, g.atlas_y + g.height);
            }
        }
    }
    return &cache_.emplace(key, g).first->second;
}

std::expected<float, Error> Glyphs::measure(FontId font, float size, std::string_view text) {
    auto f = font_at(font, size);
    if (!f) return std::unexpected(f.error());
    float width = 0.0f;
    for (std::size_t at = 0; at < text.size();) {
        CodePoint cp = decode_utf8(text, at);
        at += cp.size;
        // A character the font lacks maps to glyph 0, the font's missing-glyph shape, and counts
        // with that advance.
        auto g = glyph(font, **f, FT_Get_Char_Index((*f)->face, cp.value), (*f)->size_key);
        if (!g) return std::unexpected(g.error());
        width += (*g)->advance;
    }
    return width;
}

std::expected<void, Error> Glyphs::layout(const TextStyle& style, Vec2 position, std::string_view text,
                                          std::uint32_t colour, Mesh& out) {
    auto width = measure(style.font, style.size, text);
    if (!width) return std::unexpected(width.error());
    // Needs no check: measure has just succeeded with the same font and size, so this finds the
    // size already set.
    Font& f = **font_at(style.font, style.size);
    float x = position.x;
    if (style.align == TextAlign::Centre) x -= *width * 0.5f;
    if (style.align == TextAlign::Right) x -= *width;
    float baseline = position.y;
    // The ascender is in 1/64 pixel; adding it moves the baseline down so that the position marks
    // the top of the line.
    if (style.baseline == TextBaseline::Top) baseline += static_cast<float>(f.face->size->metrics.ascender) / 64.0f;
    for (std::size_t at = 0; at < text.size();) {
        CodePoint cp = decode_utf8(text, at);
        at += cp.size;
        auto g = glyph(style.font, f, FT_Get_Char_Index(f.face, cp.value), f.size_key);
        if (!g) return std::unexpected(g.error());
        const Glyph& glyph = **g;
        if (glyph.width > 0 && glyph.height > 0) {
            // Only the quad is snapped to whole pixels, while the pen keeps its fraction so
            // rounding never builds up: advances of 7.4 from 0 draw at 0, 7 and 15.
            float x0 = std::round(x) + static_cast<float>(glyph.left);
            float y0 = std::round(baseline) - static_cast<float>(glyph.top);
            float x1 = x0 + static_cast<float>(glyph.width);
            float y1 = y0 + static_cast<float>(glyph.height);
            // Texture coordinates are in atlas pixels, not fractions of its size, so they stay
            // right when the atlas grows.
            float u0 = static_cast<float>(glyph.atlas_x);
            float v0 = static_cast<float>(glyph.atlas_y);
            float u1 = u0 + static_cast<float>(glyph.width);
            float v1 = v0 + static_cast<float>(glyph.height);
            Tint tint = tint_from_rgba8(colour);
            Vertex a{x0, y0, u0, v0, tint}, b{x1, y0, u1, v0, tint}, c{x1, y1, u1, v1, tint}, d{x0, y1, u0, v1, tint};
            auto base = static_cast<std::uint32_t>(out.vertices.size());
            out.vertices.insert(out.vertices.end(), {a, b, c, d});
            out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        x += glyph.advance;
    }
    return {};
}

// Hands over the rows written since the last call and forgets them, so the caller must use the
// result or those changes go unreported.
Glyphs::Rows Glyphs::take_dirty() {
    Rows rows = dirty_;
    dirty_ = {0, 0};
    return rows;
}

}  // namespace velorinth::canvas::detail
