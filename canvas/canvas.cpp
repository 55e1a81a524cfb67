// The GL side of the canvas. A frame is recorded into CPU buffers (vertices,
// one uniform block per paint, a command list) and drawn at flush into a 4x
// multisampled framebuffer, which is then resolved into the target. Fills use
// stencil-then-cover with the nonzero rule (convex shapes that stand apart from
// the rest of their path are drawn directly); strokes go through the stencil
// too, so overlapping pieces of one stroke never blend twice. The GL state the
// canvas needs is set at every flush; nothing is restored afterwards.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "canvas/canvas.hpp"
#include "canvas/internal/geometry.hpp"
#include "canvas/internal/glyphs.hpp"

namespace velorinth::canvas {

namespace {

using detail::Vertex;

// std140 layout of the fragment shader's PaintBlock.
struct PaintBlock {
    float kind[4];  // kind, stop count
    float geometry[4];
    float offsets[8];
    float colours[8][4];  // premultiplied
};
static_assert(sizeof(PaintBlock) == 192);

constexpr float KIND_GLYPHS = 3.0f;

// Blending that keeps only the source: drawn with blending switched off.
constexpr Blend COPY{BlendFactor::One, BlendFactor::Zero, BlendFactor::One, BlendFactor::Zero};

const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 2) in vec4 colour;
uniform vec2 view_size;
uniform float flip_y;
out vec2 pixel;
out vec2 uv;
out vec4 tint;
void main() {
    pixel = position;
    uv = texel;
    tint = colour;
    vec2 ndc = vec2(position.x / view_size.x * 2.0 - 1.0, 1.0 - position.y / view_size.y * 2.0);
    gl_Position = vec4(ndc.x, ndc.y * flip_y, 0.0, 1.0);
}
)";

// One source, specialised per paint kind by KIND (0 solid, 1 linear, 2 radial,
// 3 glyphs, 4 stencil only) and for gradients of exactly two stops by
// TWO_STOPS: a software rasteriser runs every branch and loop of a shader, so
// the specialised programs keep full-screen fills cheap there.
const char* FRAGMENT_SHADER = R"(
layout(std140) uniform PaintBlock {
    vec4 kind;
    vec4 geometry;
    vec4 offsets[2];
    vec4 colours[8];
};
uniform sampler2D atlas;
in vec2 pixel;
in vec2 uv;
in vec4 tint;
out vec4 result;
float stop_offset(int i) { return offsets[i >> 2][i & 3]; }
vec4 gradient(float t) {
#if TWO_STOPS
    float o0 = offsets[0].x;
    float o1 = offsets[0].y;
    return mix(colours[0], colours[1], clamp((t - o0) / max(o1 - o0, 1e-6), 0.0, 1.0));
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
void main() {
#if KIND == 0
    result = colours[0] * tint;
#elif KIND == 1
    vec2 d = geometry.zw - geometry.xy;
    float l = dot(d, d);
    float t = l > 0.0 ? dot(pixel - geometry.xy, d) / l : 0.0;
    result = gradient(clamp(t, 0.0, 1.0)) * tint;
#elif KIND == 2
    float dist = length(pixel - geometry.xy);
    float span = geometry.w - geometry.z;
    float t = span > 0.0 ? (dist - geometry.z) / span : (dist >= geometry.w ? 1.0 : 0.0);
    result = gradient(clamp(t, 0.0, 1.0)) * tint;
#elif KIND == 3
    result = tint * texture(atlas, uv / vec2(textureSize(atlas, 0))).r;
#else
    result = vec4(0.0);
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

}  // namespace

struct Canvas::State {
    enum class Kind : std::uint8_t { Fill, DirectFill, Stroke, Glyphs };
    struct Command {
        Kind kind = Kind::Fill;
        Blend blend;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t paint = 0;  // index of its PaintBlock
    };
    struct DrawState {
        Vec2 offset;
        Blend blend;
    };

    // The fragment program variants: the paint kinds (solid, linear, radial,
    // glyphs), stencil only, then linear and radial with two stops.
    struct Variant {
        int kind = 0;
        bool two_stops = false;
    };
    static constexpr std::array<Variant, 7> VARIANTS{
        {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {1, true}, {2, true}}};
    static constexpr int PROGRAMS = VARIANTS.size();
    static constexpr int STENCIL_PROGRAM = 4;
    static_assert(VARIANTS[1 + 4].kind == 1 && VARIANTS[1 + 4].two_stops && VARIANTS[2 + 4].kind == 2 &&
                  VARIANTS[2 + 4].two_stops);  // program_for's kind + 4
    static int program_for(const PaintBlock& paint) {
        int kind = static_cast<int>(paint.kind[0]);
        bool gradient = kind == 1 || kind == 2;
        return gradient && paint.kind[1] == 2.0f ? kind + 4 : kind;
    }
    struct Program {
        GLuint name = 0;
        GLint view_size = -1;
        GLint flip = -1;
    };
    std::array<Program, PROGRAMS> programs{};
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    GLuint multisample_framebuffer = 0;
    GLuint colour_buffer = 0;
    GLuint stencil_buffer = 0;
    GLuint target_framebuffer = 0;
    GLuint atlas_texture = 0;
    int atlas_texture_height = 0;
    GLint uniform_alignment = 256;
    GLint samples = 4;
    // Only the stencil is used: an 8-bit stencil buffer where the driver takes
    // one on its own (a software rasteriser clears and tests a quarter of the
    // bytes), else depth and stencil together.
    bool separate_stencil = true;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t allocated_width = 0;
    std::uint32_t allocated_height = 0;

    detail::Mesh mesh;
    std::vector<PaintBlock> paints;
    std::vector<Command> commands;
    std::vector<std::byte> upload;
    std::size_t buffer_capacity = 0;
    std::int64_t glyph_paint = -1;  // the frame's shared glyph PaintBlock, once made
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
        if (multisample_framebuffer) glDeleteFramebuffers(1, &multisample_framebuffer);
        if (target_framebuffer) glDeleteFramebuffers(1, &target_framebuffer);
        if (colour_buffer) glDeleteRenderbuffers(1, &colour_buffer);
        if (stencil_buffer) glDeleteRenderbuffers(1, &stencil_buffer);
        if (atlas_texture) glDeleteTextures(1, &atlas_texture);
    }

    std::uint32_t add_paint(const Paint& paint) {
        PaintBlock block{};
        block.kind[0] = static_cast<float>(paint.kind);
        block.kind[1] = static_cast<float>(std::clamp<std::uint32_t>(paint.stop_count, 1, Paint::MAX_STOPS));
        Vec2 start = paint.start + current.offset;
        Vec2 end = paint.end + current.offset;
        if (paint.kind == Paint::Kind::Radial) {
            block.geometry[0] = start.x;
            block.geometry[1] = start.y;
            block.geometry[2] = paint.inner_radius;
            block.geometry[3] = paint.outer_radius;
        } else {
            block.geometry[0] = start.x;
            block.geometry[1] = start.y;
            block.geometry[2] = end.x;
            block.geometry[3] = end.y;
        }
        for (std::size_t i = 0; i < Paint::MAX_STOPS; ++i) {
            std::size_t from = std::min<std::size_t>(i, static_cast<std::size_t>(block.kind[1]) - 1);
            block.offsets[i] = paint.stops[from].offset;
            premultiplied(paint.stops[from].colour, block.colours[i]);
        }
        paints.push_back(block);
        return static_cast<std::uint32_t>(paints.size() - 1);
    }

    // Source over with an opaque paint replaces what lies below: drawn as a copy,
    // the same picture, the GPU need not read the destination back.
    Blend blend_for(Kind kind, std::uint32_t paint) const {
        if (kind == Kind::Glyphs || !(current.blend == Blend::source_over())) return current.blend;
        for (const auto& colour : paints[paint].colours) {
            if (colour[3] < 1.0f) return current.blend;
        }
        return COPY;
    }

    void add_command(Kind kind, std::uint32_t first, std::uint32_t count, std::uint32_t paint) {
        if (count == 0) return;
        // Runs of text in the same blend share one draw: their colour rides on the vertices.
        if (kind == Kind::Glyphs && !commands.empty() && commands.back().kind == Kind::Glyphs &&
            commands.back().blend == current.blend && commands.back().first + commands.back().count == first) {
            commands.back().count += count;
            return;
        }
        commands.push_back({kind, blend_for(kind, paint), first, count, paint});
    }

    void ensure_framebuffer() {
        if (allocated_width == width && allocated_height == height && multisample_framebuffer) return;
        if (!multisample_framebuffer) glGenFramebuffers(1, &multisample_framebuffer);
        if (!colour_buffer) glGenRenderbuffers(1, &colour_buffer);
        if (!stencil_buffer) glGenRenderbuffers(1, &stencil_buffer);
        auto w = static_cast<GLsizei>(width);
        auto h = static_cast<GLsizei>(height);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_buffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil_buffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples,
                                         separate_stencil ? GL_STENCIL_INDEX8 : GL_DEPTH24_STENCIL8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, multisample_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_buffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, separate_stencil ? GL_STENCIL_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                  GL_RENDERBUFFER, stencil_buffer);
        allocated_width = width;
        allocated_height = height;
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
        // The transform, blend and saved states carry over to the next frame, as
        // a 2D canvas's state does: the centring set up at resize stays in force.
    }
};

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
    auto vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    if (!vertex) return std::unexpected(vertex.error());
    for (std::size_t index = 0; index < State::VARIANTS.size(); ++index) {
        const auto& variant = State::VARIANTS[index];
        std::string source = fmt::format("#version 330 core\n#define KIND {}\n#define TWO_STOPS {}\n{}",
                                         variant.kind, variant.two_stops ? 1 : 0, FRAGMENT_SHADER);
        auto fragment = compile(GL_FRAGMENT_SHADER, source.c_str());
        if (!fragment) {
            glDeleteShader(*vertex);
            return std::unexpected(fragment.error());
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, *vertex);
        glAttachShader(program, *fragment);
        glLinkProgram(program);
        glDeleteShader(*fragment);
        state->programs[index].name = program;
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[1024] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            glDeleteShader(*vertex);
            return std::unexpected(Error{fmt::format("shader program does not link: {}", log)});
        }
        state->programs[index].view_size = glGetUniformLocation(program, "view_size");
        state->programs[index].flip = glGetUniformLocation(program, "flip_y");
        GLuint block = glGetUniformBlockIndex(program, "PaintBlock");
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
        glUseProgram(program);
        if (GLint atlas = glGetUniformLocation(program, "atlas"); atlas >= 0) glUniform1i(atlas, 0);
    }
    glDeleteShader(*vertex);
    glUseProgram(0);

    glGenVertexArrays(1, &state->vertex_array);
    glGenBuffers(1, &state->buffer);
    glBindVertexArray(state->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, state->buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state->buffer);  // the indices share the frame's buffer
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, colour)));
    glBindVertexArray(0);

    glGenTextures(1, &state->atlas_texture);
    glBindTexture(GL_TEXTURE_2D, state->atlas_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &state->uniform_alignment);
    state->uniform_alignment = std::max<GLint>(state->uniform_alignment, 16);
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    state->samples = std::clamp<GLint>(max_samples, 0, 4);
    glGenFramebuffers(1, &state->target_framebuffer);
    state->ensure_framebuffer();
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        while (glGetError() != GL_NO_ERROR) {
        }
        state->separate_stencil = false;
        state->allocated_width = 0;
        state->ensure_framebuffer();
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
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

void Canvas::fill(const Path& path, const Paint& paint) {
    auto first = static_cast<std::uint32_t>(state_->mesh.indices.size());
    auto split = detail::tessellate_fill(path, state_->current.offset, state_->mesh);
    if (split.direct + split.stencilled == 0) return;
    auto block = state_->add_paint(paint);
    state_->add_command(State::Kind::DirectFill, first, split.direct, block);
    state_->add_command(State::Kind::Fill, first + split.direct, split.stencilled, block);
}

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    auto first = static_cast<std::uint32_t>(state_->mesh.indices.size());
    detail::tessellate_stroke(path, state_->current.offset, style, state_->mesh);
    auto count = static_cast<std::uint32_t>(state_->mesh.indices.size()) - first;
    if (count == 0) return;
    state_->add_command(State::Kind::Stroke, first, count, state_->add_paint(paint));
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
                        static_cast<std::uint32_t>(state_->glyph_paint));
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
    s.ensure_framebuffer();

    // One buffer per frame: the vertices, the indices, then the paint blocks at
    // the uniform alignment.
    std::size_t vertex_bytes = s.mesh.vertices.size() * sizeof(Vertex);
    std::size_t index_bytes = s.mesh.indices.size() * sizeof(std::uint32_t);
    std::size_t stride = (sizeof(PaintBlock) + s.uniform_alignment - 1) / s.uniform_alignment * s.uniform_alignment;
    std::size_t paint_base =
        (vertex_bytes + index_bytes + s.uniform_alignment - 1) / s.uniform_alignment * s.uniform_alignment;
    std::size_t total = paint_base + s.paints.size() * stride;
    if (total > 0) {
        s.upload.resize(total);
        if (vertex_bytes) std::memcpy(s.upload.data(), s.mesh.vertices.data(), vertex_bytes);
        if (index_bytes) std::memcpy(s.upload.data() + vertex_bytes, s.mesh.indices.data(), index_bytes);
        for (std::size_t i = 0; i < s.paints.size(); ++i) {
            std::memcpy(s.upload.data() + paint_base + i * stride, &s.paints[i], sizeof(PaintBlock));
        }
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        // The buffer only grows: reallocating it every frame costs fresh pages
        // in the driver each time, which showed up as most of the flush's CPU.
        if (total > s.buffer_capacity) {
            s.buffer_capacity = std::max<std::size_t>(total + total / 2, 64 * 1024);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.buffer_capacity), nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(total), s.upload.data());
    }
    if (s.glyph_paint >= 0) s.upload_atlas();

    glBindFramebuffer(GL_FRAMEBUFFER, s.multisample_framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // A texture is drawn with its first row at the top of the picture; a window's
    // framebuffer has its first row at the bottom.
    for (const auto& program : s.programs) {
        glUseProgram(program.name);
        glUniform2f(program.view_size, static_cast<float>(s.width), static_cast<float>(s.height));
        glUniform1f(program.flip, target.texture ? -1.0f : 1.0f);
    }
    int bound_program = -1;
    auto use = [&](int program) {
        if (program == bound_program) return;
        glUseProgram(s.programs[static_cast<std::size_t>(program)].name);
        bound_program = program;
    };
    glBindVertexArray(s.vertex_array);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.atlas_texture);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glEnable(GL_STENCIL_TEST);

    Blend applied{};
    bool blend_set = false;
    for (const auto& command : s.commands) {
        if (!blend_set || !(command.blend == applied)) {
            if (command.blend == COPY) {
                glDisable(GL_BLEND);
            } else {
                glEnable(GL_BLEND);
            }
            glBlendFuncSeparate(gl_factor(command.blend.source_colour), gl_factor(command.blend.destination_colour),
                                gl_factor(command.blend.source_alpha), gl_factor(command.blend.destination_alpha));
            applied = command.blend;
            blend_set = true;
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, s.buffer, static_cast<GLintptr>(paint_base + command.paint * stride),
                          sizeof(PaintBlock));
        auto count = static_cast<GLsizei>(command.count);
        const void* first = reinterpret_cast<const void*>(vertex_bytes + command.first * sizeof(std::uint32_t));
        if (command.kind == State::Kind::Glyphs || command.kind == State::Kind::DirectFill) {
            use(State::program_for(s.paints[command.paint]));
            glStencilFunc(GL_ALWAYS, 0, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, first);
            ++s.stats.draw_calls;
            continue;
        }
        // Stencil pass: the winding count (fills) or plain coverage (strokes).
        use(State::STENCIL_PROGRAM);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        if (command.kind == State::Kind::Fill) {
            glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        } else {
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, first);
        // Cover pass over the same triangles: every covered sample lies in one of
        // them; it is painted once and its stencil cleared for the next path.
        use(State::program_for(s.paints[command.paint]));
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, first);
        s.stats.draw_calls += 2;
    }
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);

    GLuint destination = 0;
    if (target.texture) {
        glBindFramebuffer(GL_FRAMEBUFFER, s.target_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        destination = s.target_framebuffer;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.multisample_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    auto w = static_cast<GLint>(s.width);
    auto h = static_cast<GLint>(s.height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s.reset_frame();
}

}  // namespace velorinth::canvas
