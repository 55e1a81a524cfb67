// The headless EGL context, target textures and their read-back.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "canvas/headless.hpp"

namespace velorinth::canvas::headless {

namespace {

// Brings up an OpenGL context with no window, gives out textures to draw into and copies them back
// to the CPU as RGBA bytes. Headless::blocking finds a display, creates the context and makes it
// current; target and read_image call make_current first, since GL calls act on the thread's
// current context. Headless and Target are move-only owners: moving empties the source's handles,
// and release gives back what is still held. Failures travel as Error values, except in target,
// which returns an empty Target.
std::string egl_error_text(EGLint code) {
    switch (code) {
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        // EGL_SUCCESS lands here too and prints as 0x3000, for instance when neither platform
        // extension is offered and so no EGL call has failed.
        default:
            return fmt::format("EGL error 0x{:x}", code);
    }
}

// Compares whole space-separated words, because a plain substring search would also accept a
// longer extension name that merely contains this one. For "A BC" the words are [0,1) and [2,4);
// then at becomes 5 and the loop ends. A null list, which eglQueryString returns on failure,
// counts as having no extensions.
bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view all(list);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(' ', at);
        if (end == std::string_view::npos) end = all.size();
        if (all.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// Mesa's surfaceless platform first (no window system, no device needed), then
// the first EGL device.
EGLDisplay open_display() {
    // Asking without a display yields the client extensions, which must be known before choosing a
    // platform to get a display from.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
    }
    if (has_extension(client, "EGL_EXT_platform_device")) {
        auto query_devices = eglQueryDevicesEXT;
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (query_devices && query_devices(8, devices, &count)) {
            // At most eight devices are considered. One whose display cannot be had or initialised
            // is passed over, so the result is the first device that works, not necessarily device
            // 0.
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
            }
        }
    }
    return EGL_NO_DISPLAY;
}

// The internal format is how the texture is stored; the other two describe pixels on the CPU side.
// target uses all three, while read_image takes only pixel_format and always reads unsigned bytes.
struct FormatInfo {
    GLenum internal_format;
    GLenum pixel_format;
    GLenum pixel_type;
};

FormatInfo format_info(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb:
            return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        // GL keeps no BGRA texture layout; the BGRA formats deliver their bytes in
        // BGRA order at read-back, which is what a BGRA surface would hand over.
        case TextureFormat::Bgra8Unorm:
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8UnormSrgb:
            return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::R8Unorm:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case TextureFormat::Rg8Unorm:
            return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgb10a2Unorm:
            return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
        case TextureFormat::Rgba16Float:
            return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::Rgba32Float:
            return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    }
    // Reached only by a value outside the enumerators, which is treated as Rgba8Unorm.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

bool is_bgra(TextureFormat format) {
    return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
}

// These formats come back as four bytes per pixel, which the pitch and copy arithmetic in
// read_image relies on.
bool is_readable(TextureFormat format) {
    return format == TextureFormat::Rgba8Unorm || format == TextureFormat::Rgba8UnormSrgb || is_bgra(format);
}

}  // namespace

// The views point at string literals, so they never dangle. A new enumerator needs a case here and
// in format_info, or it is reported as "Unknown" and stored as RGBA8.
std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm:
            return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb:
            return "Rgba8UnormSrgb";
        case TextureFormat::Bgra8Unorm:
            return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb:
            return "Bgra8UnormSrgb";
        case TextureFormat::R8Unorm:
            return "R8Unorm";
        case TextureFormat::Rg8Unorm:
            return "Rg8Unorm";
        case TextureFormat::Rgb10a2Unorm:
            return "Rgb10a2Unorm";
        case TextureFormat::Rgba16Float:
            return "Rgba16Float";
        case TextureFormat::Rgba32Float:
            return "Rgba32Float";
    }
    return "Unknown";
}

// Each case uses just the fields its factory in Error fills: UnsupportedFormat has no detail, only
// the format, and Write alone has a path.
std::string Error::message() const {
    switch (kind) {
        case Kind::NoAdapter:
            return fmt::format("no compatible GPU adapter found: {}", detail);
        case Kind::Device:
            return fmt::format("failed to create device: {}", detail);
        case Kind::Poll:
            return fmt::format("failed to poll device: {}", detail);
        case Kind::Map:
            return fmt::format("failed to map read-back buffer: {}", detail);
        case Kind::UnsupportedFormat:
            return fmt::format("unsupported texture format {}; use an 8-bit Rgba8 or Bgra8 format",
                               format_name(format));
        case Kind::Write:
            return fmt::format("failed to write {}: {}", path, detail);
        case Kind::Png:
            return fmt::format("png encoding failed: {}", detail);
    }
    return detail;
}

// Zeroing the source's context and texture name leaves its destructor nothing to delete, so the
// texture is freed once. Size and format are merely copied and stay readable in the source.
Target::Target(Target&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      texture_(std::exchange(other.texture_, 0)),
      size_(other.size_),
      format_(other.format_) {}

Target& Target::operator=(Target&& other) noexcept {
    // Without this test a self-move would release the texture and then store the cleared handles.
    if (this != &other) {
        release();
        context_ = std::exchange(other.context_, nullptr);
        texture_ = std::exchange(other.texture_, 0);
        size_ = other.size_;
        format_ = other.format_;
    }
    return *this;
}

// Texture names belong to one context: deleting the name in another would
// delete someone else's texture. Away from its context the texture is left to
// be freed with the context itself.
void Target::release() {
    if (texture_ && context_ && eglGetCurrentContext() == context_) glDeleteTextures(1, &texture_);
    texture_ = 0;
    context_ = nullptr;
}

Target::~Target() {
    release();
}

std::expected<Headless, Error> Headless::blocking() {
    EGLDisplay display = open_display();
    if (display == EGL_NO_DISPLAY) {
        return std::unexpected(
            Error::no_adapter(fmt::format("no surfaceless or device EGL display ({})", egl_error_text(eglGetError()))));
    }
    // The bound API decides which kind of context eglCreateContext makes, and EGL starts out with
    // OpenGL ES, so this has to come before the creation below.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        return std::unexpected(Error::no_adapter(
            fmt::format("the EGL display offers no desktop OpenGL ({})", egl_error_text(eglGetError()))));
    }
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Finding no configuration is not final: the context is used without any surface, so a display
    // with EGL_KHR_no_config_context can create it with no configuration at all.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1) {
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!has_extension(extensions, "EGL_KHR_no_config_context")) {
            return std::unexpected(Error::no_adapter("no EGL configuration renders desktop OpenGL"));
        }
        config = EGL_NO_CONFIG_KHR;
    }
    const EGLint context_attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) {
        return std::unexpected(
            Error::device(fmt::format("cannot create an OpenGL 3.3 core context ({})", egl_error_text(eglGetError()))));
    }
    // The handles go into the Headless before make_current is tried, so that the error return
    // below destroys the context through the destructor.
    Headless headless;
    headless.display_ = display;
    headless.context_ = context;
    if (!headless.make_current()) {
        return std::unexpected(
            Error::device(fmt::format("cannot make the context current ({})", egl_error_text(eglGetError()))));
    }
    return headless;
}

Headless::Headless(Headless&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

Headless& Headless::operator=(Headless&& other) noexcept {
    if (this != &other) {
        release();
        display_ = std::exchange(other.display_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

Headless::~Headless() {
    release();
}

void Headless::release() {
    if (!context_) return;
    // EGL puts off destroying a context while it is current, so it is unbound from this thread
    // first.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    // The display is shared by every context of the process; it stays initialised.
    context_ = nullptr;
    display_ = nullptr;
}

// Does nothing when the context is already current, which keeps the call cheap enough to open
// every GPU operation. An empty or moved-from Headless yields false.
bool Headless::make_current() const {
    if (!context_) return false;
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

// Leaves the GL_TEXTURE_2D binding of the active texture unit at 0, so a caller must bind its own
// texture again afterwards.
Target Headless::target(Size size, TextureFormat format) const {
    Target target;
    if (!make_current()) return target;
    FormatInfo info = format_info(format);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is ever given storage. Limiting the level range and using a filter without
    // mipmaps keeps the texture complete, so that it can also be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internal_format), static_cast<GLsizei>(size.width),
                 static_cast<GLsizei>(size.height), 0, info.pixel_format, info.pixel_type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    target.context_ = context_;
    target.texture_ = texture;
    target.size_ = size;
    target.format_ = format;
    return target;
}

std::expected<Image, Error> read_image(const Headless& device, const Target& target) {
    return read_image(device, target.texture(), target.size(), target.format());
}

// Copies the texture into a pixel buffer on the GPU, waits for that copy, then maps the buffer and
// packs its rows tightly. The first row in the image is texture row 0; nothing is flipped here.
std::expected<Image, Error> read_image(const Headless& device, std::uint32_t texture, Size size, TextureFormat format) {
    if (!is_readable(format)) return std::unexpected(Error::unsupported_format(format));
    if (!device.make_current()) return std::unexpected(Error::poll("the headless GL context is not available"));
    std::size_t w = size.width;
    std::size_t h = size.height;
    // Rounds the row up to a multiple of 256 bytes: a width of 100 needs 400 bytes and gets 512,
    // while a width of 64 needs exactly 256 and keeps it.
    std::size_t pitch = (4 * w + 255) / 256 * 256;
    Image image{size.width, size.height, {}};
    if (w == 0 || h == 0) return image;

    // Discards errors left by earlier GL calls, so the check after glReadPixels reports only what
    // happened in between.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint framebuffer = 0;
    GLuint buffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(pitch * h), nullptr, GL_STREAM_READ);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL counts the row length in pixels, not bytes: a pitch of 512 becomes 128.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    // With a pixel pack buffer bound, the null pointer means offset 0 in that buffer, not an
    // address in memory.
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), format_info(format).pixel_format,
                 GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Every return from here on must run this once. It resets both bindings to 0 rather than to
    // what the caller had bound.
    auto cleanup = [&] {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    };
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        cleanup();
        return std::unexpected(
            Error::poll(fmt::format("the copy into the read-back buffer failed (GL error 0x{:x})", error)));
    }
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit sends the fence to the GPU; without it the wait could run out on commands
    // never submitted. The limit is in nanoseconds, so this is 10 s.
    GLenum waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
    glDeleteSync(fence);
    if (waited == GL_WAIT_FAILED || waited == GL_TIMEOUT_EXPIRED) {
        cleanup();
        return std::unexpected(Error::poll(waited == GL_TIMEOUT_EXPIRED ? "the GPU did not finish within 10 s"
                                                                        : "waiting for the GPU failed"));
    }
    const auto* mapped = static_cast<const std::uint8_t*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(pitch * h), GL_MAP_READ_BIT));
    if (!mapped) {
        // Read before cleanup, whose own GL calls could otherwise add to the error state.
        GLenum error = glGetError();
        cleanup();
        return std::unexpected(Error::map(fmt::format("GL error 0x{:x}", error)));
    }
    image.pixels.resize(4 * w * h);
    bool swap = is_bgra(format);
    for (std::size_t y = 0; y < h; ++y) {
        // The source advances by the padded pitch, the destination by the bare row: at width 100,
        // row 1 is read from byte 512 and written at byte 400.
        const std::uint8_t* source = mapped + y * pitch;
        std::uint8_t* destination = image.pixels.data() + y * 4 * w;
        if (!swap) {
            std::memcpy(destination, source, 4 * w);
            continue;
        }
        // The bytes arrive as B, G, R, A, so the first and third trade places: 10, 20, 30, 255
        // becomes 30, 20, 10, 255.
        for (std::size_t x = 0; x < w; ++x) {
            destination[4 * x + 0] = source[4 * x + 2];
            destination[4 * x + 1] = source[4 * x + 1];
            destination[4 * x + 2] = source[4 * x + 0];
            destination[4 * x + 3] = source[4 * x + 3];
        }
    }
    // Unmapping acts on the bound buffer, so it must precede cleanup, which unbinds it. The mapped
    // pointer is invalid from here on.
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    cleanup();
    return image;
}

}  // namespace velorinth::canvas::headless
