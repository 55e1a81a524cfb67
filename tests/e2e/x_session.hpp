// A client of the test's X server that acts as the player: finds the game's
// window, gives it the keyboard, types through the server's test extension
// (so keys travel the same way as from a real keyboard), grabs what the
// screen shows and asks the window to close as a window manager would.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "canvas/headless.hpp"

namespace velorinth::e2e {

using Picture = canvas::headless::Image;

class XSession {
  public:
    // Connects to DISPLAY; none when there is no server or no test extension.
    static std::unique_ptr<XSession> open();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The mapped top-level window with this title.
    std::optional<Window> find_window(std::string_view title);
    // Gives the window the keyboard focus.
    void focus(Window window);
    // A key (an X keysym) goes down or up.
    void key(unsigned long keysym, bool down);
    // Presses a key, holds it, releases it and leaves it up as long.
    void tap(unsigned long keysym, std::chrono::milliseconds hold = std::chrono::milliseconds(120));
    // What the screen shows where the window is, read from the root window.
    Picture grab(Window window);
    // The window manager's close button.
    void close(Window window);
    // Gives the window a new size, as a window manager (or the user dragging
    // its edge under one) would.
    void resize(Window window, unsigned width, unsigned height);
    // The window's class as the desktop reads it (WM_CLASS): its instance name and class name.
    std::pair<std::string, std::string> window_class(Window window);
    // The first picture of the window's icon (_NET_WM_ICON), as straight RGBA; none without one.
    std::optional<Picture> icon(Window window);

  private:
    explicit XSession(Display* display) : display_(display) {}
    Display* display_ = nullptr;
};

// A colour as three channels, 0..255.
struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};
// A rectangle of a picture, in pixels.
struct Region {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The share of pixels, 0..1, that differ between two pictures of the same
// size by more than a little in any channel; over the whole picture or one
// region of it.
double changed_share(const Picture& a, const Picture& b);
double changed_share(const Picture& a, const Picture& b, Region region);
// The mean of each colour channel over a region of the picture.
Colour mean_colour(const Picture& picture, Region region);
// The share of pixels brighter than a near-black in any channel.
double lit_share(const Picture& picture);
// The row of a menu (its region cut into `rows` equal bands) whose label is
// drawn in the selection's gold: the band where red most outweighs blue, when
// any band leans to red at all.
std::optional<std::size_t> selected_row(const Picture& picture, Region menu, std::size_t rows);

}  // namespace velorinth::e2e
