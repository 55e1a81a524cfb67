// One window with its OpenGL 3.3 core context: creation in the order the
// frame loop relies on, its drawable configuration, presenting and full screen.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/events.hpp"

namespace velorinth::host {

inline constexpr const char* WINDOW_TITLE = "Velorinth";
// The window's class (X11's WM_CLASS, Wayland's application id): the desktop entry's name, which
// the build defines in one place, so the desktop groups the window under the entry and its icon.
inline constexpr const char* WINDOW_CLASS = VELORINTH_APP_ID;
// SDL wants a size at creation; this is the design resolution, so a window
// that no one resized shows the design area at scale 1.
inline constexpr int INITIAL_WIDTH = 960;
inline constexpr int INITIAL_HEIGHT = 720;

// The default framebuffer's format as the context really got it.
struct PixelFormat {
    int red_bits = 0;
    int green_bits = 0;
    int blue_bits = 0;
    int alpha_bits = 0;
    int depth_bits = 0;
    int stencil_bits = 0;
    bool srgb = false;  // always false once configured: colours go out unencoded
};

// What the drawing code needs to know about the window's drawable.
struct SurfaceConfiguration {
    int width = 1;   // pixels, at least 1
    int height = 1;  // pixels, at least 1
    PixelFormat format;
    int swap_interval = 0;
    int max_texture_size = 0;  // the context's limit, for the canvas's atlases and targets
    int gl_major = 0;
    int gl_minor = 0;
};

// A failed step of window creation. The lines printed are the game's fixed
// set-up failure texts; they name the window's drawing surface, the graphics
// adapter and device in general terms, so each covers the OpenGL step that
// plays its part:
struct WindowError {
    enum class Step {
        Window,             // the window itself: "Failed to create window: ..."
        Context,            // its GL context, made current: "Failed to create surface: ..."
        Version,            // OpenGL 3.3 core, or nothing: "Failed to find adapter: ..."
        Limits,             // the context's texture size limit: "Failed to create device: ..."
        FramebufferFormat,  // the drawable's pixel format: "Failed to get surface configuration"
    };
    Step step = Step::Window;
    std::string reason;

    // The line written to standard error, without the line break.
    std::string message() const;
};

// The window (a shared handle), its GL context and its drawable
// configuration. Move-only; destroying it destroys the context, then the
// window (once no other handle shares it).
class WindowData {
  public:
    // No window: lets the frame loop's logic run without a window system.
    WindowData() = default;
    WindowData(std::shared_ptr<SDL_Window> window, SDL_GLContext context, SurfaceConfiguration configuration);
    WindowData(WindowData&& other) noexcept;
    WindowData& operator=(WindowData&& other) noexcept;
    WindowData(const WindowData&) = delete;
    WindowData& operator=(const WindowData&) = delete;
    ~WindowData();

    WindowId id() const;
    SDL_Window* window() const { return window_.get(); }
    const std::shared_ptr<SDL_Window>& window_handle() const { return window_; }
    SDL_GLContext gl_context() const { return context_; }
    const SurfaceConfiguration& configuration() const { return configuration_; }
    int width() const { return configuration_.width; }
    int height() const { return configuration_.height; }

    // Makes this window's context current on the calling thread.
    bool make_current() const;
    // Takes the drawable's new size (each side raised to at least 1) and
    // points the viewport at it.
    void reconfigure(int width, int height);
    // What the drawable measures now as the window system has it, each side at
    // least 1; none without a window. SDL keeps a size of its own, and under X
    // it reports a full-screen request as granted (the screen's size) even when
    // no window manager carries it out; the X server's geometry of the window
    // is what a frame really covers.
    std::optional<Resized> drawable_size() const;
    // Shows the frame drawn into the default framebuffer.
    void present() const;

    // Borderless full screen on the monitor that holds the window.
    bool fullscreen() const;
    // Switches between borderless full screen and windowed mode; false with
    // the window system's error in SDL_GetError() when it refused.
    bool set_fullscreen(bool on);

    // Shows a square picture of `size` pixels (8-bit RGBA rows, straight alpha) as the window's
    // icon, where the window system takes one; false when there is no window or the pixels do not
    // make the picture.
    bool set_icon(std::uint32_t size, std::span<const std::uint8_t> rgba);

  private:
    void release();

    std::shared_ptr<SDL_Window> window_;
    SDL_GLContext context_ = nullptr;
    SurfaceConfiguration configuration_;
};

// Steps 1 to 6 of window creation: the window titled "Velorinth", its GL
// context, the check that it is OpenGL 3.3 core, making it current, reading
// the drawable size and pixel format (not sRGB), swap interval.
std::expected<WindowData, WindowError> create_window_data();

}  // namespace velorinth::host
