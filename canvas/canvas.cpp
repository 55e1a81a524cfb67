// The GL side of the canvas. A frame is recorded into CPU buffers (vertices,
// one uniform block per paint, a command list) and drawn at flush straight
// into the target, one sample per pixel; edges are anti-aliased by the
// fringes the tessellator adds. Convex shapes that stand apart, and lines that
// never overlap themselves, are drawn directly; the rest of a fill goes
// through stencil-then-cover with the nonzero rule, and the rest of a stroke
// through the stencil too, so overlapping pieces never blend twice. The
// interiors of large fills in a colour or a gradient of two stops, lit or not,
// carry their colour on their vertices (shade.cpp). The GL state the canvas
// needs is set at every flush; nothing is restored afterwards.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "canvas/canvas.hpp"
#include "canvas/internal/geometry.hpp"
#include "canvas/internal/glyphs.hpp"

namespace velorinth::canvas {

namespace {

using detail::Vertex;

// std140 layout of the shaders' PaintBlock. A gradient's parameter t comes
// ready to use: the canvas folds the gradient's geometry (and, with two stops,
// the stops' offsets) into an affine form on the CPU, so that per pixel there
// is no division and no branch.
struct PaintBlock {
    float kind[4];  // kind, stop count
    // Linear: t = dot(p, xy) + z. Radial: t = |p - xy| z + w.
    float geometry[4];
    float offsets[8];
    float colours[8][4];    // premultiplied
    float light[4];         // centre, 1 / radius, 1 when lit
    float light_colour[4];  // premultiplied
};
static_assert(sizeof(PaintBlock) == 224);

constexpr float KIND_GLYPHS = 3.0f;
// The slope standing in for a step where a gradient has no width (stops at
// one offset, a radial gradient with equal radii): a jump within a millionth
// of a pixel.
constexpr float STEP_SLOPE = 1e6f;

// Blending that keeps only the source: drawn with blending switched off.
constexpr Blend COPY{BlendFactor::One, BlendFactor::Zero, BlendFactor::One, BlendFactor::Zero};

// Both stages, specialised per paint kind by KIND (0 solid, 1 linear, 2 radial,
// 3 glyphs, 4 stencil only, 5 shaded: the colour comes from the vertices), for
// gradients of exactly two stops by TWO_STOPS, for lit paints by LIGHT, for
// draws holding circles by DISC, for strokes by BAND (each piece one quad or
// fan whose edges fade by their distance across the line) and for draws whose
// vertices carry coverage or colour by TINT (interpolating those four numbers is most of the cost of a
// large fill, and a constant opaque colour lets the rasteriser fill whole
// tiles at once): a software rasteriser runs every branch and loop of a
// shader and interpolates every input, so each program carries only what its
// paint uses. A linear gradient's t is affine in
// the position and is interpolated from the vertices; a radial one's needs a
// length per pixel.
const char* SHADER_COMMON = R"(
layout(std140) uniform PaintBlock {
    vec4 kind;
    vec4 geometry;
    vec4 offsets[2];
    vec4 colours[8];
    vec4 light;
    vec4 light_colour;
};
uniform sampler2D atlas;
// Set for the cover pass of a fill through the stencil: a circle's polygon
// paints only what the circle covers in full, so that it never claims a point
// another shape of the path counted; and for the first pass of a stroke
// whose pieces overlap, which paints the line's core alone.
uniform bool cover_only;
)";

const char* VERTEX_SHADER = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 2) in vec4 colour;
layout(location = 3) in float radius;
uniform vec2 view_size;
uniform float flip_y;
#if TINT
out vec4 tint;
#endif
#if DISC
out vec3 disc;
#endif
#if BAND
out vec2 band;
#endif
#if LIGHT
out vec2 from_light;
#endif
#if KIND == 1
out float gradient_t;
#elif KIND == 2
out vec2 from_centre;
#elif KIND == 3
out vec2 uv;
#endif
void main() {
#if TINT
    tint = colour;
#endif
#if DISC
    disc = vec3(texel, radius);
#endif
#if BAND
    band = texel;
#endif
#if LIGHT
    from_light = position - light.xy;
#endif
#if KIND == 1
    gradient_t = dot(position, geometry.xy) + geometry.z;
#elif KIND == 2
    from_centre = position - geometry.xy;
#elif KIND == 3
    uv = texel / vec2(textureSize(atlas, 0));
#endif
    vec2 ndc = vec2(position.x / view_size.x * 2.0 - 1.0, 1.0 - position.y / view_size.y * 2.0);
    gl_Position = vec4(ndc.x, ndc.y * flip_y, 0.0, 1.0);
}
)";

const char* FRAGMENT_SHADER = R"(
#if TINT
in vec4 tint;
#endif
#if DISC
in vec3 disc;
#endif
#if BAND
in vec2 band;
#endif
#if LIGHT
in vec2 from_light;
#endif
#if KIND == 1
in float gradient_t;
#elif KIND == 2
in vec2 from_centre;
#elif KIND == 3
in vec2 uv;
#endif
out vec4 result;
float stop_offset(int i) { return offsets[i >> 2][i & 3]; }
vec4 gradient(float t) {
    t = clamp(t, 0.0, 1.0);
#if TWO_STOPS
    return mix(colours[0], colours[1], t);
#else
    int count = int(kind.y);
    if (t <= stop_offset(0)) return colours[0];
    for (int i = 1; i < count; ++i) {
        float o = stop_offset(i);
        if (t <= o) {
            float o0 = stop_offset(i - 1);
            float f = o > o0 ? (t - o0) / (o - o0) : 1.0;
            return mix(colours[i - 1], colours[i], f);
        }
    }
    return colours[count - 1];
#endif
}
// A circle's coverage of this pixel, from its distance to the edge (a circle
// smaller than a pixel fades with its size); 1 for the polygons that share
// the draw. A stroke's, from the distance across the line: band.x runs
// across it in units of the fringe's width (a fan's, out from its centre),
// band.y is where the fringe ends on that scale.
float coverage() {
#if DISC
    return disc.z > 0.0 ? clamp(disc.z + 0.5 - length(disc.xy), 0.0, 1.0) * min(disc.z * 2.0, 1.0) : 1.0;
#elif BAND
    return clamp(band.y - abs(band.x), 0.0, 1.0);
#else
    return 1.0;
#endif
}
void main() {
#if KIND == 4
    // The winding count takes a circle shrunk by half a pixel; its fringe is
    // drawn by coverage.
    if (coverage() < 1.0) discard;
    result = vec4(0.0);
#else
#if DISC || BAND
    if (cover_only && coverage() < 1.0) discard;
#endif
#if KIND == 0
    result = colours[0];
#elif KIND == 5
    result = tint;
#elif KIND == 1
    result = gradient(gradient_t);
#elif KIND == 2
    result = gradient(length(from_centre) * geometry.z + geometry.w);
#elif KIND == 3
    result = vec4(texture(atlas, uv).r);
#endif
#if LIGHT
    result += light_colour * max(1.0 - length(from_light) * light.z, 0.0);
#endif
#if TINT && KIND != 5
    result *= tint;
#endif
#if DISC || BAND
    result *= coverage();
#endif
#endif
}
)";

GLenum gl_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return GL_ZERO;
        case BlendFactor::One:
            return GL_ONE;
        case BlendFactor::SourceColour:
            return GL_SRC_COLOR;
        case BlendFactor::OneMinusSourceColour:
            return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::DestinationColour:
            return GL_DST_COLOR;
        case BlendFactor::OneMinusDestinationColour:
            return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::SourceAlpha:
            return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSourceAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DestinationAlpha:
            return GL_DST_ALPHA;
        case BlendFactor::OneMinusDestinationAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

bool has_light(const Paint& paint) {
    return paint.light.radius > 0.0f && paint.light.colour.a > 0.0f;
}

float clamp01(float v) {
    return std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
}

void premultiplied(Rgba c, float out[4]) {
    float a = clamp01(c.a);
    out[0] = clamp01(c.r) * a;
    out[1] = clamp01(c.g) * a;
    out[2] = clamp01(c.b) * a;
    out[3] = a;
}

std::uint32_t packed_premultiplied(Rgba c) {
    float p[4];
    premultiplied(c, p);
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
    return byte(p[0]) | (byte(p[1]) << 8) | (byte(p[2]) << 16) | (byte(p[3]) << 24);
}

std::expected<GLuint, Error> compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        return std::unexpected(Error{fmt::format("shader does not compile: {}", log)});
    }
    return shader;
}

// What the fragment stage works out coverage from, besides the tint: nothing,
// the distance from a circle's centre, or the distance across a stroke.
enum class Coverage : std::uint8_t { Full, Disc, Band };

// The program variants: a paint kind (solid, linear, radial, glyphs, or
// stencil only), gradients of exactly two stops, lit paints, the coverage
// worked out per pixel, draws whose vertices carry coverage or colour.
struct Variant {
    int kind = 0;
    bool two_stops = false;
    bool light = false;
    Coverage coverage = Coverage::Full;
    bool tint = false;
    friend constexpr bool operator==(const Variant&, const Variant&) = default;
};

// The program of one variant: both stages from their sources with the
// variant's definitions in front.
std::expected<GLuint, Error> link_program(const Variant& v) {
    std::string prefix = fmt::format(
        "#version 330 core\n#define KIND {}\n#define TWO_STOPS {}\n#define LIGHT {}\n#define DISC {}\n#define BAND "
        "{}\n#define TINT {}\n{}",
        v.kind, v.two_stops ? 1 : 0, v.light ? 1 : 0, v.coverage == Coverage::Disc ? 1 : 0,
        v.coverage == Coverage::Band ? 1 : 0, v.tint ? 1 : 0, SHADER_COMMON);
    auto vertex = compile(GL_VERTEX_SHADER, (prefix + VERTEX_SHADER).c_str());
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = compile(GL_FRAGMENT_SHADER, (prefix + FRAGMENT_SHADER).c_str());
    if (!fragment) {
        glDeleteShader(*vertex);
        return std::unexpected(fragment.error());
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    glLinkProgram(program);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return std::unexpected(Error{fmt::format("shader program does not link: {}", log)});
    }
    return program;
}

constexpr int GLYPH_KIND = 3;
constexpr int STENCIL_KIND = 4;
constexpr int SHADED_KIND = 5;
constexpr auto VARIANTS = [] {
    std::array<Variant, 64> all{};
    std::size_t n = 0;
    for (int kind : {0, 1, 2}) {
        for (bool two_stops : {false, true}) {
            if (two_stops && kind == 0) continue;
            for (bool light : {false, true}) {
                for (Coverage coverage : {Coverage::Full, Coverage::Disc, Coverage::Band}) {
                    for (bool tint : {false, true})
                        all[n++] = {kind, two_stops, light, coverage, tint};
                }
            }
        }
    }
    all[n++] = {GLYPH_KIND, false, false, Coverage::Full, true};
    all[n++] = {STENCIL_KIND, false, false, Coverage::Full, false};
    all[n++] = {STENCIL_KIND, false, false, Coverage::Disc, false};
    all[n++] = {SHADED_KIND, false, false, Coverage::Full, true};
    return all;
}();
constexpr int PROGRAMS = VARIANTS.size();
constexpr int variant_index(Variant wanted) {
    for (int i = 0; i < PROGRAMS; ++i) {
        if (VARIANTS[static_cast<std::size_t>(i)] == wanted) return i;
    }
    return 0;
}
int program_for(const PaintBlock& paint, Coverage coverage, bool tint, bool shaded = false) {
    if (shaded) return variant_index({SHADED_KIND, false, false, Coverage::Full, true});
    int kind = static_cast<int>(paint.kind[0]);
    if (kind == GLYPH_KIND) return variant_index({GLYPH_KIND, false, false, Coverage::Full, true});
    bool gradient = kind == 1 || kind == 2;
    return variant_index({kind, gradient && paint.kind[1] == 2.0f, paint.light[3] != 0.0f, coverage, tint});
}
int stencil_program(bool disc) {
    return variant_index({STENCIL_KIND, false, false, disc ? Coverage::Disc : Coverage::Full, false});
}

}  // namespace

struct Canvas::State {
    // How a command is drawn. Direct: one draw, no stencil. WindingFill: the
    // fans' winding count into the stencil, the fringe where the count stayed
    // 0 (outside the fill), then the cover over the fans, which also clears
    // the stencil. UnionStroke: the pieces' full coverage where the stencil
    // is still clear, marking it (so each pixel is painted once), their
    // fringes where nothing was marked, then clearing the marks. Fringes may
    // meet fringes: near where two edges cross, the covered share of a pixel
    // is about the sum of both.
    enum class Kind : std::uint8_t { Direct, WindingFill, UnionStroke, Glyphs };
    struct Command {
        Kind kind = Kind::Direct;
        Blend blend;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t paint = 0;   // index of its PaintBlock
        std::uint32_t fringe = 0;  // WindingFill: the last `fringe` indices are the fringes
        // Holds circles, or is a stroke: drawn with the programs that work out their coverage.
        Coverage coverage = Coverage::Full;
        bool tinted = true;   // its vertices carry coverage or colour (WindingFill: for its cover)
        bool shaded = false;  // its vertices carry the paint's colour, light and all
    };
    struct DrawState {
        Vec2 offset;
        Blend blend;
    };

    struct Program {
        GLuint name = 0;
        GLint view_size = -1;
        GLint flip = -1;
        GLint cover_only = -1;
    };
    // Linked the first time a frame draws with them (a frame uses a handful
    // of the variants; linking all of them was a fifth of the way to the
    // first frame on a software renderer). The first is linked at creation,
    // so that a driver that cannot build them fails there.
    std::array<Program, PROGRAMS> programs{};
    float flip = 1.0f;  // of the target being drawn
    // The program of a variant, linked now if it was not yet; its name stays
    // 0 if linking fails.
    const Program& program(int index);
    // Takes a linked program: its uniforms and bindings, for the current target.
    std::expected<void, Error> adopt(int index);
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    GLuint target_framebuffer = 0;  // a target texture with the canvas's stencil
    GLuint stencil_buffer = 0;
    GLuint offscreen_framebuffer = 0;  // for a window without a stencil buffer of its own
    GLuint offscreen_colour = 0;
    GLuint atlas_texture = 0;
    int atlas_texture_height = 0;
    GLint uniform_alignment = 256;
    // An 8-bit stencil buffer where the driver takes one on its own (a software
    // rasteriser clears and tests a quarter of the bytes), else depth and
    // stencil together.
    bool separate_stencil = true;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t stencil_width = 0;
    std::uint32_t stencil_height = 0;
    std::uint32_t offscreen_width = 0;
    std::uint32_t offscreen_height = 0;

    detail::Mesh mesh;
    std::vector<PaintBlock> paints;
    std::vector<Command> commands;
    std::vector<std::byte> upload;
    std::size_t buffer_capacity = 0;
    std::int64_t glyph_paint = -1;  // the frame's shared glyph PaintBlock, once made
    // The size of frame the frame's first command paints opaque in full (no
    // colour to clear at that size); 0 by 0 when it does not.
    std::uint32_t covered_width = 0;
    std::uint32_t covered_height = 0;
    // That first command when it is shaded, while no fill has taken a hole
    // out of it yet; the colour the frame is cleared to.
    struct Ground {
        std::uint32_t command = 0;
        detail::Shade shade;
    };
    std::optional<Ground> ground;
    std::array<float, 4> clear_colour{};
    DrawState current;
    std::vector<DrawState> stack;
    detail::Glyphs glyphs;
    FrameStats stats;

    ~State() {
        for (auto& p : programs) {
            if (p.name) glDeleteProgram(p.name);
        }
        if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
        if (buffer) glDeleteBuffers(1, &buffer);
        for (GLuint framebuffer : {target_framebuffer, offscreen_framebuffer}) {
            if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        }
        for (GLuint renderbuffer : {stencil_buffer, offscreen_colour}) {
            if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
        }
        if (atlas_texture) glDeleteTextures(1, &atlas_texture);
    }

    std::uint32_t add_paint(const Paint& paint) {
        PaintBlock block{};
        block.kind[0] = static_cast<float>(paint.kind);
        auto stops = std::clamp<std::uint32_t>(paint.stop_count, 1, Paint::MAX_STOPS);
        block.kind[1] = static_cast<float>(stops);
        for (std::size_t i = 0; i < Paint::MAX_STOPS; ++i) {
            std::size_t from = std::min<std::size_t>(i, stops - 1);
            block.offsets[i] = paint.stops[from].offset;
            premultiplied(paint.stops[from].colour, block.colours[i]);
        }
        // t as slope times (a distance or a projection) plus base.
        float slope = 0;
        float base = 0;
        Vec2 start = paint.start + current.offset;
        if (paint.kind == Paint::Kind::Radial) {
            float span = paint.outer_radius - paint.inner_radius;
            slope = span > 0.0f ? 1.0f / span : STEP_SLOPE;
            base = -(span > 0.0f ? paint.inner_radius : paint.outer_radius) * slope;
        } else if (paint.kind == Paint::Kind::Linear) {
            Vec2 d = paint.end - paint.start;
            float squared = length_squared(d);
            slope = squared > 0.0f ? 1.0f / squared : 0.0f;
            base = -dot(start, d) * slope;
        }
        if (stops == 2) {
            // The two stops' offsets folded in: t runs 0..1 between them.
            float width = std::max(block.offsets[1] - block.offsets[0], 1.0f / STEP_SLOPE);
            slope /= width;
            base = (base - block.offsets[0]) / width;
        }
        if (paint.kind == Paint::Kind::Radial) {
            block.geometry[0] = start.x;
            block.geometry[1] = start.y;
            block.geometry[2] = slope;
            block.geometry[3] = base;
        } else if (paint.kind == Paint::Kind::Linear) {
            Vec2 d = paint.end - paint.start;
            block.geometry[0] = d.x * slope;
            block.geometry[1] = d.y * slope;
            block.geometry[2] = base;
        }
        if (has_light(paint)) {
            Vec2 centre = paint.light.centre + current.offset;
            block.light[0] = centre.x;
            block.light[1] = centre.y;
            block.light[2] = 1.0f / paint.light.radius;
            block.light[3] = 1.0f;
            premultiplied(paint.light.colour, block.light_colour);
        }
        paints.push_back(block);
        return static_cast<std::uint32_t>(paints.size() - 1);
    }

    // Source over with an opaque paint: painting a point twice looks the same
    // as painting it once, and what is drawn at full coverage replaces what
    // lies below.
    bool opaque_over(std::uint32_t paint) const {
        if (!(current.blend == Blend::source_over())) return false;
        return std::ranges::all_of(paints[paint].colours, [](const float* colour) { return colour[3] >= 1.0f; });
    }

    void add_command(Kind kind, std::uint32_t first, std::uint32_t count, std::uint32_t paint, Blend blend,
                     std::uint32_t fringe = 0, Coverage coverage = Coverage::Full, bool tinted = true,
                     bool shaded = false) {
        if (count == 0) return;
        // Runs of text in the same blend share one draw: their colour rides on the vertices.
        if (kind == Kind::Glyphs && !commands.empty() && commands.back().kind == Kind::Glyphs &&
            commands.back().blend == blend && commands.back().first + commands.back().count == first) {
            commands.back().count += count;
            return;
        }
        commands.push_back({kind, blend, first, count, paint, fringe, coverage, tinted, shaded});
    }

    // Paints the ground again around the hole a fill took out of it (see
    // detail::FillSplit::hole), which the frame's clear fills with `beneath`
    // instead.
    void cut_ground(const detail::Box& hole, const std::array<float, 4>& beneath) {
        auto first = static_cast<std::uint32_t>(mesh.indices.size());
        auto w = static_cast<float>(width);
        auto h = static_cast<float>(height);
        // Around a light in the hole, along its wedges; else above and below
        // the hole the whole width, beside it its height.
        const detail::Box pieces[] = {{{0, 0}, {w, hole.min.y}},
                                      {{0, hole.max.y}, {w, h}},
                                      {{0, hole.min.y}, {hole.min.x, hole.max.y}},
                                      {{hole.max.x, hole.min.y}, {w, hole.max.y}}};
        if (detail::add_shaded_ring(hole, ground->shade, mesh) == 0) {
            for (const detail::Box& piece : pieces) {
                if (!(piece.max.x > piece.min.x && piece.max.y > piece.min.y)) continue;
                const Vec2 corners[] = {piece.min, {piece.max.x, piece.min.y}, piece.max, {piece.min.x, piece.max.y}};
                detail::add_shaded_polygon(corners, ground->shade, mesh);
            }
        }
        commands[ground->command].first = first;
        commands[ground->command].count = static_cast<std::uint32_t>(mesh.indices.size()) - first;
        ground.reset();
        covered_width = 0;
        covered_height = 0;
        clear_colour = beneath;
    }

    // The stencil the canvas draws with into a target texture; it follows the
    // canvas's size.
    void ensure_stencil() {
        if (stencil_width == width && stencil_height == height && stencil_buffer) return;
        if (!stencil_buffer) glGenRenderbuffers(1, &stencil_buffer);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil_buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, separate_stencil ? GL_STENCIL_INDEX8 : GL_DEPTH24_STENCIL8,
                              static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        stencil_width = width;
        stencil_height = height;
    }

    GLenum stencil_attachment() const { return separate_stencil ? GL_STENCIL_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT; }

    void attach_target(GLuint texture) {
        ensure_stencil();
        glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil_attachment(), GL_RENDERBUFFER, stencil_buffer);
    }

    // A colour buffer with the canvas's stencil, resolved into a window that
    // has no stencil buffer of its own.
    void attach_offscreen() {
        ensure_stencil();
        if (!offscreen_framebuffer) glGenFramebuffers(1, &offscreen_framebuffer);
        if (!offscreen_colour) glGenRenderbuffers(1, &offscreen_colour);
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen_framebuffer);
        if (offscreen_width != width || offscreen_height != height) {
            glBindRenderbuffer(GL_RENDERBUFFER, offscreen_colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            offscreen_width = width;
            offscreen_height = height;
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, offscreen_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil_attachment(), GL_RENDERBUFFER, stencil_buffer);
    }

    // The stencil bits of the bound default framebuffer (a window without a
    // stencil buffer has none to ask the size of).
    static GLint window_stencil_bits() {
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_NONE) return 0;
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                              &bits);
        return bits;
    }

    // Whether the driver takes the stencil format (checked once, at creation).
    GLenum check_stencil() {
        attach_offscreen();
        return glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }

    void upload_atlas() {
        auto rows = glyphs.take_dirty();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (atlas_texture_height != glyphs.atlas_height()) {
            atlas_texture_height = glyphs.atlas_height();
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, detail::Glyphs::ATLAS_WIDTH, atlas_texture_height, 0, GL_RED,
                         GL_UNSIGNED_BYTE, glyphs.atlas().data());
        } else if (rows.end > rows.first) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows.first, detail::Glyphs::ATLAS_WIDTH, rows.end - rows.first, GL_RED,
                            GL_UNSIGNED_BYTE,
                            glyphs.atlas().data() + static_cast<std::size_t>(rows.first) * detail::Glyphs::ATLAS_WIDTH);
        }
    }

    void reset_frame() {
        mesh.clear();
        paints.clear();
        commands.clear();
        glyph_paint = -1;
        covered_width = 0;
        covered_height = 0;
        ground.reset();
        clear_colour = {};
        // The transform, blend and saved states carry over to the next frame, as
        // a 2D canvas's state does: the centring set up at resize stays in force.
    }

    // Flush stages, in order.
    struct Layout {
        std::size_t vertex_bytes = 0;
        std::size_t paint_base = 0;
        std::size_t paint_stride = 0;
    };
    Layout upload_frame();
    bool begin_target(FlushTarget target);
    void draw_commands(const Layout& layout);
    void end_target(bool offscreen);
};

namespace {

// The GL state the command loop changes, so that it is changed only when a
// command needs something else.
class DrawingState {
  public:
    // `index_base`: where the frame's indices begin in the buffer.
    DrawingState(Canvas::State& s, std::size_t index_base) : s_(s), index_base_(index_base) {}

    void draw(std::uint32_t first, std::uint32_t count) {
        if (count == 0) return;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(index_base_ + first * sizeof(std::uint32_t)));
        ++s_.stats.draw_calls;
    }

    void use(int program) {
        if (program == program_) return;
        glUseProgram(s_.program(program).name);
        program_ = program;
    }
    void blend(Blend blend) {
        if (blend_set_ && blend == blend_) return;
        if (blend == COPY) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(gl_factor(blend.source_colour), gl_factor(blend.destination_colour),
                                gl_factor(blend.source_alpha), gl_factor(blend.destination_alpha));
        }
        blend_ = blend;
        blend_set_ = true;
    }
    // Direct draws run with the stencil test off: a software rasteriser then
    // skips the stencil buffer altogether, and opaque draws can replace whole tiles.
    void stencil(bool on) {
        if (on == stencil_) return;
        if (on) {
            glEnable(GL_STENCIL_TEST);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        stencil_ = on;
    }
    void colour(bool on) {
        if (on == colour_) return;
        GLboolean mask = on ? GL_TRUE : GL_FALSE;
        glColorMask(mask, mask, mask, mask);
        colour_ = on;
    }
    void paint(GLintptr offset) {
        if (offset == paint_) return;
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, s_.buffer, offset, sizeof(PaintBlock));
        paint_ = offset;
    }

  private:
    Canvas::State& s_;
    std::size_t index_base_ = 0;
    int program_ = -1;
    Blend blend_{};
    bool blend_set_ = false;
    bool stencil_ = false;
    bool colour_ = true;
    GLintptr paint_ = -1;
};

constexpr GLuint ALL_BITS = 0xFF;

}  // namespace

Canvas::State::Layout Canvas::State::upload_frame() {
    // One buffer per frame: the vertices, the indices, then the paint blocks at
    // the uniform alignment.
    Layout layout;
    layout.vertex_bytes = mesh.vertices.size() * sizeof(Vertex);
    std::size_t index_bytes = mesh.indices.size() * sizeof(std::uint32_t);
    auto alignment = static_cast<std::size_t>(uniform_alignment);
    layout.paint_stride = (sizeof(PaintBlock) + alignment - 1) / alignment * alignment;
    layout.paint_base = (layout.vertex_bytes + index_bytes + alignment - 1) / alignment * alignment;
    std::size_t total = layout.paint_base + paints.size() * layout.paint_stride;
    if (total > 0) {
        upload.resize(total);
        if (layout.vertex_bytes) std::memcpy(upload.data(), mesh.vertices.data(), layout.vertex_bytes);
        if (index_bytes) std::memcpy(upload.data() + layout.vertex_bytes, mesh.indices.data(), index_bytes);
        for (std::size_t i = 0; i < paints.size(); ++i) {
            std::memcpy(upload.data() + layout.paint_base + i * layout.paint_stride, &paints[i], sizeof(PaintBlock));
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // The buffer only grows: reallocating it every frame costs fresh pages
        // in the driver each time, which showed up as most of the flush's CPU.
        if (total > buffer_capacity) {
            buffer_capacity = std::max<std::size_t>(total + total / 2, 64 * 1024);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(buffer_capacity), nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(total), upload.data());
    }
    if (glyph_paint >= 0) upload_atlas();
    return layout;
}

// Binds the framebuffer to draw into and clears the frame: a texture with the
// canvas's stencil attached, the window's own framebuffer when it has a
// stencil buffer, else an offscreen one resolved into the window at the end.
// Returns whether the offscreen one is in use.
bool Canvas::State::begin_target(FlushTarget target) {
    bool offscreen = false;
    if (target.texture) {
        attach_target(target.texture);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (window_stencil_bits() < 8) {
            attach_offscreen();
            offscreen = true;
        }
    }
    auto w = static_cast<GLsizei>(width);
    auto h = static_cast<GLsizei>(height);
    glViewport(0, 0, w, h);
    // A target larger than the canvas keeps what lies outside the frame.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(ALL_BITS);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
    glClearStencil(0);
    // Clearing is a pass over every pixel of its own for a software rasteriser.
    bool covered = covered_width == width && covered_height == height;
    glClear(covered ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // A texture is drawn with its first row at the top of the picture; a window's
    // framebuffer has its first row at the bottom.
    flip = target.texture ? -1.0f : 1.0f;
    for (const auto& program : programs) {
        if (program.name == 0) continue;
        glUseProgram(program.name);
        glUniform2f(program.view_size, static_cast<float>(width), static_cast<float>(height));
        glUniform1f(program.flip, flip);
    }
    glUseProgram(0);
    glBindVertexArray(vertex_array);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glBlendEquation(GL_FUNC_ADD);
    return offscreen;
}

namespace {

// A fill through the winding count: the fans count the winding into the
// stencil, the fringes are drawn where the count stayed zero (outside the
// fill), then the fans again paint where it is not zero and clear it behind.
void draw_winding_fill(Canvas::State& s, DrawingState& gl, const Canvas::State::Command& command, int program) {
    std::uint32_t fans = command.count - command.fringe;
    int fringe_program = program_for(s.paints[command.paint], command.coverage, true);
    gl.stencil(true);
    gl.colour(false);
    gl.use(stencil_program(command.coverage == Coverage::Disc));
    glStencilFunc(GL_ALWAYS, 0, ALL_BITS);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    gl.draw(command.first, fans);
    gl.colour(true);
    gl.blend(command.blend);
    gl.use(fringe_program);
    glStencilFunc(GL_EQUAL, 0, ALL_BITS);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.draw(command.first + fans, command.fringe);
    gl.use(program);
    glStencilFunc(GL_NOTEQUAL, 0, ALL_BITS);
    glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    GLint cover_only = s.programs[static_cast<std::size_t>(program)].cover_only;
    if (cover_only >= 0) glUniform1i(cover_only, GL_TRUE);
    gl.draw(command.first, fans);
    if (cover_only >= 0) glUniform1i(cover_only, GL_FALSE);
}

// A stroke whose pieces overlap, painting each pixel once: the pieces paint
// their full coverage alone and mark it, then their fringes where nothing
// was marked, then the marks are cleared.
void draw_union_stroke(Canvas::State& s, DrawingState& gl, const Canvas::State::Command& command, int program) {
    gl.stencil(true);
    gl.colour(true);
    gl.blend(command.blend);
    gl.use(program);
    glStencilFunc(GL_EQUAL, 0, ALL_BITS);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    GLint cover_only = s.programs[static_cast<std::size_t>(program)].cover_only;
    if (cover_only >= 0) glUniform1i(cover_only, GL_TRUE);
    gl.draw(command.first, command.count);
    if (cover_only >= 0) glUniform1i(cover_only, GL_FALSE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.draw(command.first, command.count);
    gl.colour(false);
    gl.use(stencil_program(false));
    glStencilFunc(GL_ALWAYS, 0, ALL_BITS);
    glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    gl.draw(command.first, command.count);
}

}  // namespace

void Canvas::State::draw_commands(const Layout& layout) {
    DrawingState gl(*this, layout.vertex_bytes);
    for (const auto& command : commands) {
        gl.paint(static_cast<GLintptr>(layout.paint_base + command.paint * layout.paint_stride));
        int program = program_for(paints[command.paint], command.coverage, command.tinted, command.shaded);
        switch (command.kind) {
            case Kind::Direct:
            case Kind::Glyphs:
                gl.stencil(false);
                gl.colour(true);
                gl.blend(command.blend);
                gl.use(program);
                gl.draw(command.first, command.count);
                break;
            case Kind::WindingFill:
                draw_winding_fill(*this, gl, command, program);
                break;
            case Kind::UnionStroke:
                draw_union_stroke(*this, gl, command, program);
                break;
        }
    }
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(ALL_BITS);
}

void Canvas::State::end_target(bool offscreen) {
    glBindVertexArray(0);
    glUseProgram(0);
    if (offscreen) {
        auto w = static_cast<GLint>(width);
        auto h = static_cast<GLint>(height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, offscreen_framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::expected<void, Error> Canvas::State::adopt(int index) {
    auto linked = link_program(VARIANTS[static_cast<std::size_t>(index)]);
    if (!linked) return std::unexpected(linked.error());
    Program& program = programs[static_cast<std::size_t>(index)];
    program.name = *linked;
    program.view_size = glGetUniformLocation(*linked, "view_size");
    program.flip = glGetUniformLocation(*linked, "flip_y");
    program.cover_only = glGetUniformLocation(*linked, "cover_only");
    GLuint block = glGetUniformBlockIndex(*linked, "PaintBlock");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(*linked, block, 0);
    glUseProgram(*linked);
    if (GLint atlas = glGetUniformLocation(*linked, "atlas"); atlas >= 0) glUniform1i(atlas, 0);
    glUniform2f(program.view_size, static_cast<float>(width), static_cast<float>(height));
    glUniform1f(program.flip, flip);
    return {};
}

const Canvas::State::Program& Canvas::State::program(int index) {
    const Program& program = programs[static_cast<std::size_t>(index)];
    if (program.name == 0) (void)adopt(index);
    return program;
}

Canvas::Canvas(std::unique_ptr<State> state) : state_(std::move(state)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

std::expected<Canvas, Error> Canvas::create() {
    if (epoxy_gl_version() < 33) {
        return std::unexpected(Error{fmt::format("OpenGL 3.3 is needed, the context offers {}.{}",
                                                 epoxy_gl_version() / 10, epoxy_gl_version() % 10)});
    }
    auto state = std::make_unique<State>();
    if (auto first = state->adopt(0); !first) return std::unexpected(first.error());
    glUseProgram(0);

    glGenVertexArrays(1, &state->vertex_array);
    glGenBuffers(1, &state->buffer);
    glBindVertexArray(state->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, state->buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state->buffer);  // the indices share the frame's buffer
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_SHORT, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, colour)));
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, disc)));
    glBindVertexArray(0);

    glGenTextures(1, &state->atlas_texture);
    glBindTexture(GL_TEXTURE_2D, state->atlas_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &state->uniform_alignment);
    state->uniform_alignment = std::max<GLint>(state->uniform_alignment, 16);
    glGenFramebuffers(1, &state->target_framebuffer);
    auto status = state->check_stencil();
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        while (glGetError() != GL_NO_ERROR) {
        }
        state->separate_stencil = false;
        state->stencil_width = 0;
        status = state->check_stencil();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        return std::unexpected(Error{fmt::format("the drawing framebuffer is incomplete (0x{:x})", status)});
    }
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        return std::unexpected(Error{fmt::format("OpenGL error 0x{:x} while setting up", error)});
    }
    return Canvas(std::move(state));
}

void Canvas::set_size(std::uint32_t width, std::uint32_t height) {
    state_->width = std::clamp<std::uint32_t>(width, 1, 16384);
    state_->height = std::clamp<std::uint32_t>(height, 1, 16384);
}

std::uint32_t Canvas::width() const {
    return state_->width;
}
std::uint32_t Canvas::height() const {
    return state_->height;
}

void Canvas::save() {
    state_->stack.push_back(state_->current);
}

void Canvas::restore() {
    if (state_->stack.empty()) return;
    state_->current = state_->stack.back();
    state_->stack.pop_back();
}

void Canvas::reset_transform() {
    state_->current.offset = {};
}
void Canvas::translate(Vec2 offset) {
    state_->current.offset += offset;
}
void Canvas::set_blend(Blend blend) {
    state_->current.blend = blend;
}

namespace {
// A radial paint that is transparent past its outer radius, filling circles
// that contain that radius: outside them the paint shows nothing anyway.
bool rims_unseen(const Path& path, const Paint& paint) {
    if (paint.kind != Paint::Kind::Radial || path.sub_paths().empty()) return false;
    if (has_light(paint)) return false;
    const Rgba& last = paint.stops[std::clamp<std::size_t>(paint.stop_count, 1, Paint::MAX_STOPS) - 1].colour;
    if (!(last.a <= 0.0f)) return false;
    return std::ranges::all_of(path.sub_paths(), [&](const Path::SubPath& sub) {
        return sub.radius > 0.0f && length(paint.start - sub.centre) + paint.outer_radius <= sub.radius;
    });
}
}  // namespace

namespace {
// A solid colour or a gradient of two stops is affine in the position, so it
// can ride on the vertices of an interior cut where t leaves 0..1; a light on
// either, on the vertices of wedges around it.
std::optional<detail::Shade> shade_for(const PaintBlock& block) {
    bool solid = block.kind[0] == 0.0f;
    bool linear = block.kind[0] == 1.0f && block.kind[1] == 2.0f;
    if (!solid && !linear) return std::nullopt;
    detail::Shade shade;
    if (linear) {
        shade.axis = {block.geometry[0], block.geometry[1]};
        shade.offset = block.geometry[2];
    }
    std::copy(block.colours[0], block.colours[0] + 4, shade.from.begin());
    std::copy(block.colours[solid ? 0 : 1], block.colours[solid ? 0 : 1] + 4, shade.to.begin());
    if (block.light[3] != 0.0f) {
        shade.light_centre = {block.light[0], block.light[1]};
        shade.light_radius = 1.0f / block.light[2];
        std::copy(block.light_colour, block.light_colour + 4, shade.light.begin());
    }
    return shade;
}

// Whether every pixel of a frame of that size lies at least a pixel inside
// every edge of the path's one outline, where its interior is painted in full.
bool covers_frame(const Path& path, Vec2 offset, std::uint32_t width, std::uint32_t height) {
    if (path.sub_paths().size() != 1) return false;
    auto points = path.points().subspan(path.sub_paths()[0].first, path.sub_paths()[0].count);
    if (points.size() < 3) return false;
    float area = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        area += detail::cross(points[i], points[(i + 1) % points.size()]);
    const Vec2 corners[] = {{0, 0},
                            {static_cast<float>(width), 0},
                            {0, static_cast<float>(height)},
                            {static_cast<float>(width), static_cast<float>(height)}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vec2 a = points[i] + offset;
        Vec2 edge = points[(i + 1) % points.size()] - points[i];
        float span = length(edge);
        if (span == 0.0f) continue;
        for (Vec2 corner : corners) {
            float inside = detail::cross(edge, corner - a) / span * (area > 0.0f ? 1.0f : -1.0f);
            if (!(inside >= detail::FRINGE)) return false;
        }
    }
    return true;
}
}  // namespace

void Canvas::fill(const Path& path, const Paint& paint) {
    State& s = *state_;
    auto first = static_cast<std::uint32_t>(s.mesh.indices.size());
    auto block = s.add_paint(paint);
    bool opaque = s.opaque_over(block);
    auto shade = shade_for(s.paints[block]);
    if (shade) shade->frame_max = {static_cast<float>(s.width), static_cast<float>(s.height)};
    detail::FillOptions options{opaque, rims_unseen(path, paint), shade ? &*shade : nullptr};
    if (s.ground && shade && shade->light_radius == 0.0f && !opaque && s.current.blend == Blend::source_over())
        options.ground = &s.ground->shade;
    bool first_command = s.commands.empty();
    auto split = detail::tessellate_fill(path, s.current.offset, options, s.mesh);
    if (split.interior + split.discs + split.fringe + split.stencilled == 0) {
        s.paints.pop_back();
        return;
    }
    if (first_command && opaque && split.interior > 0 && split.stencilled == 0 &&
        covers_frame(path, s.current.offset, s.width, s.height)) {
        s.covered_width = s.width;
        s.covered_height = s.height;
        if (split.shaded) s.ground = State::Ground{0, *shade};
    }
    // Fully covered interiors are drawn without coverage on their vertices
    // (or with the paint's colour on them, when shaded); an opaque one
    // replaces what lies below, drawn with blending off.
    s.add_command(State::Kind::Direct, first, split.interior, block, opaque ? COPY : s.current.blend, 0, Coverage::Full,
                  split.shaded, split.shaded);
    first += split.interior;
    s.add_command(State::Kind::Direct, first, split.discs, block, s.current.blend, 0, Coverage::Disc, false);
    first += split.discs;
    s.add_command(State::Kind::Direct, first, split.fringe, block, s.current.blend);
    first += split.fringe;
    s.add_command(State::Kind::WindingFill, first, split.stencilled + split.stencilled_fringe, block, s.current.blend,
                  split.stencilled_fringe, split.stencilled_discs ? Coverage::Disc : Coverage::Full,
                  split.cover_tinted);
    if (split.hole) s.cut_ground(*split.hole, split.beneath);
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    State& s = *state_;
    auto first = static_cast<std::uint32_t>(s.mesh.indices.size());
    auto split = detail::tessellate_stroke(path, s.current.offset, style, s.mesh);
    if (split.count == 0) return;
    auto block = s.add_paint(paint);
    // Overlapping pieces of an opaque line repaint the same colour: no stencil needed.
    bool union_needed = split.overlaps && !s.opaque_over(block);
    s.add_command(union_needed ? State::Kind::UnionStroke : State::Kind::Direct, first, split.count, block,
                  s.current.blend, 0, Coverage::Band, split.tinted);
}

std::expected<FontId, Error> Canvas::add_font(std::span<const std::byte> bytes) {
    return state_->glyphs.add_font(bytes);
}

std::expected<void, Error> Canvas::fill_text(const TextStyle& style, Vec2 position, std::string_view text,
                                             Rgba colour) {
    auto first = static_cast<std::uint32_t>(state_->mesh.indices.size());
    auto first_vertex = state_->mesh.vertices.size();
    auto laid = state_->glyphs.layout(style, position + state_->current.offset, text, packed_premultiplied(colour),
                                      state_->mesh);
    if (!laid) {
        state_->mesh.vertices.resize(first_vertex);
        state_->mesh.indices.resize(first);
        return laid;
    }
    if (state_->mesh.indices.size() == first) return {};
    if (state_->glyph_paint < 0) {
        PaintBlock block{};
        block.kind[0] = KIND_GLYPHS;
        block.kind[1] = 1;
        state_->paints.push_back(block);
        state_->glyph_paint = static_cast<std::int64_t>(state_->paints.size() - 1);
    }
    state_->add_command(State::Kind::Glyphs, first, static_cast<std::uint32_t>(state_->mesh.indices.size()) - first,
                        static_cast<std::uint32_t>(state_->glyph_paint), state_->current.blend);
    return {};
}

std::expected<float, Error> Canvas::measure_text(const TextStyle& style, std::string_view text) {
    return state_->glyphs.measure(style.font, style.size, text);
}

void Canvas::discard() {
    state_->reset_frame();
}

const FrameStats& Canvas::last_flush() const {
    return state_->stats;
}

void Canvas::flush(FlushTarget target) {
    State& s = *state_;
    s.stats = {0, static_cast<std::uint32_t>(s.mesh.vertices.size()), static_cast<std::uint32_t>(s.commands.size())};
    auto layout = s.upload_frame();
    bool offscreen = s.begin_target(target);
    s.draw_commands(layout);
    s.end_target(offscreen);
    s.reset_frame();
}

}  // namespace velorinth::canvas
