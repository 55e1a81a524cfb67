// Window and GL context creation, and the operations on a live window.
#include "host/window.hpp"

#include <SDL_syswm.h>
#include <epoxy/gl.h>

#include <fmt/format.h>

#include <utility>

#include "host/pacing.hpp"

namespace velorinth::host {

namespace {

std::unexpected<WindowError> fail(WindowError::Step step, std::string reason) {
    return std::unexpected(WindowError{step, std::move(reason)});
}

// The attributes choose the window's visual on some platforms, so they are
// set before the window exists.
void request_context_attributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // No alpha in the window: a compositor would blend a translucent frame
    // with the desktop. The canvas anti-aliases in its own targets, so the
    // window needs no depth and no samples; a stencil is cheap to keep.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

bool read_attribute(SDL_GLattr attribute, int& value) {
    return SDL_GL_GetAttribute(attribute, &value) == 0;
}

bool read_pixel_format(PixelFormat& format) {
    int srgb = 0;
    const bool ok =
        read_attribute(SDL_GL_RED_SIZE, format.red_bits) && read_attribute(SDL_GL_GREEN_SIZE, format.green_bits) &&
        read_attribute(SDL_GL_BLUE_SIZE, format.blue_bits) && read_attribute(SDL_GL_ALPHA_SIZE, format.alpha_bits) &&
        read_attribute(SDL_GL_DEPTH_SIZE, format.depth_bits) &&
        read_attribute(SDL_GL_STENCIL_SIZE, format.stencil_bits);
    // Not every driver can say; an unknown answer counts as not sRGB-capable.
    if (!read_attribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, srgb)) srgb = 0;
    format.srgb = srgb != 0;
    return ok;
}

}  // namespace

std::string WindowError::message() const {
    switch (step) {
        case Step::Window:
            return fmt::format("Failed to create window: {}", reason);
        case Step::Context:
            return fmt::format("Failed to create surface: {}", reason);
        case Step::Version:
            return fmt::format("Failed to find adapter: {}", reason);
        case Step::Limits:
            return fmt::format("Failed to create device: {}", reason);
        case Step::FramebufferFormat:
            break;
    }
    return "Failed to get surface configuration";
}

WindowData::WindowData(std::shared_ptr<SDL_Window> window, SDL_GLContext context, SurfaceConfiguration configuration)
    : window_(std::move(window)), context_(context), configuration_(configuration) {}

WindowData::WindowData(WindowData&& other) noexcept
    : window_(std::move(other.window_)),
      context_(std::exchange(other.context_, nullptr)),
      configuration_(other.configuration_) {}

WindowData& WindowData::operator=(WindowData&& other) noexcept {
    if (this != &other) {
        release();
        window_ = std::move(other.window_);
        context_ = std::exchange(other.context_, nullptr);
        configuration_ = other.configuration_;
    }
    return *this;
}

WindowData::~WindowData() {
    release();
}

void WindowData::release() {
    if (context_ != nullptr) {
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    window_.reset();
}

WindowId WindowData::id() const {
    return window_ ? SDL_GetWindowID(window_.get()) : 0;
}

bool WindowData::make_current() const {
    return window_ && context_ != nullptr && SDL_GL_MakeCurrent(window_.get(), context_) == 0;
}

void WindowData::reconfigure(int width, int height) {
    configuration_.width = at_least_one_pixel(width);
    configuration_.height = at_least_one_pixel(height);
    if (make_current()) glViewport(0, 0, configuration_.width, configuration_.height);
}

std::optional<Resized> WindowData::drawable_size() const {
    if (!window_) return std::nullopt;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border,
                         &depth) != 0) {
            return Resized{at_least_one_pixel(static_cast<int>(width)), at_least_one_pixel(static_cast<int>(height))};
        }
    }
#endif
    // Elsewhere (Wayland) SDL's size follows the compositor's configure events.
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_.get(), &width, &height);
    return Resized{at_least_one_pixel(width), at_least_one_pixel(height)};
}

void WindowData::present() const {
    if (window_) SDL_GL_SwapWindow(window_.get());
}

bool WindowData::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool WindowData::set_fullscreen(bool on) {
    if (!window_) return false;
    return SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool WindowData::set_icon(std::uint32_t size, std::span<const std::uint8_t> rgba) {
    if (!window_ || size == 0 || rgba.size() != std::size_t{size} * size * 4) return false;
    const int side = static_cast<int>(size);
    // SDL copies the pixels into the window system's property; the surface only lends them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), side, side, 32,
                                                              side * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return false;
    SDL_SetWindowIcon(window_.get(), surface);
    SDL_FreeSurface(surface);
    return true;
}

std::expected<WindowData, WindowError> create_window_data() {
    using Step = WindowError::Step;

    // 1. The window, resizable and decorated, where the platform puts it.
    request_context_attributes();
    SDL_Window* raw_window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              INITIAL_WIDTH, INITIAL_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (raw_window == nullptr) return fail(Step::Window, SDL_GetError());
    std::shared_ptr<SDL_Window> window(raw_window, SDL_DestroyWindow);

    // 2. The GL context that draws into the window.
    SDL_GLContext context = SDL_GL_CreateContext(window.get());
    if (context == nullptr) return fail(Step::Context, SDL_GetError());
    std::unique_ptr<void, decltype(&SDL_GL_DeleteContext)> context_guard(context, SDL_GL_DeleteContext);
    SurfaceConfiguration configuration;

    // 3. Drivers may hand out a compatibility or older context when asked for
    // 3.3 core; the canvas's shaders need core 3.3.
    if (SDL_GL_MakeCurrent(window.get(), context) != 0) return fail(Step::Context, SDL_GetError());
    const int version = epoxy_gl_version();
    GLint profile = 0;
    if (version >= 32) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (version < 33 || (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
        return fail(Step::Version, fmt::format("OpenGL 3.3 core is not available (got version {}.{}{})", version / 10,
                                               version % 10, profile & GL_CONTEXT_CORE_PROFILE_BIT ? " core" : ""));
    }
    configuration.gl_major = version / 10;
    configuration.gl_minor = version % 10;

    // 4. The limits the drawing code works within.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &configuration.max_texture_size);
    if (configuration.max_texture_size <= 0) return fail(Step::Limits, "the context reports no texture size");

    // 5. The drawable's size in pixels and the framebuffer's format.
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window.get(), &width, &height);
    if (!read_pixel_format(configuration.format)) return fail(Step::FramebufferFormat, "");

    // 6. Colours are written without sRGB encoding: an sRGB-capable
    // framebuffer only encodes while GL_FRAMEBUFFER_SRGB is on, so keep it off.
    if (configuration.format.srgb) {
        glDisable(GL_FRAMEBUFFER_SRGB);
        configuration.format.srgb = false;
    }
    // Vsync stays off: the loop already sleeps out each frame to hold the
    // update rate, and game time advances only per update. A swap that also
    // waited for the display would add a second pacer, and where the refresh
    // is not a multiple of the update rate the two beat against each other and
    // drop updates (the game would run slow). Adaptive sync has the same wait
    // on every frame that is on time. The cost is possible tearing.
    configuration.swap_interval = SDL_GL_SetSwapInterval(0) == 0 ? 0 : SDL_GL_GetSwapInterval();
    WindowData data(std::move(window), static_cast<SDL_GLContext>(context_guard.release()), configuration);
    data.reconfigure(width, height);
    return data;
}

}  // namespace velorinth::host
