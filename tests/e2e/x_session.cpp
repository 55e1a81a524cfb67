// The player's X client: windows, focus, keys through XTest, screen grabs.
#include "x_session.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace velorinth::e2e {

namespace {

// How far a channel may move before a pixel counts as changed or lit: the
// software rasteriser's dithering and anti-aliasing stay below it.
constexpr int CHANNEL_NOISE = 12;

int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    return static_cast<int>((pixel & mask) >> shift);
}

// Windows come and go while the test looks at them (the game's window
// closes as it quits): a request about a window that is gone fails, and
// Xlib's default handler would end the test program for it.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

std::unique_ptr<XSession> XSession::open() {
    XSetErrorHandler(ignore_error);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    // The server is the test's own. Its key repeat would turn a key held
    // through a few slow frames into a release and a second press wherever
    // the client cannot tell the repeat from a real one (SDL peeks for the
    // paired press, which a busy machine may not have queued yet).
    XAutoRepeatOff(display);
    XSync(display, False);
    return std::unique_ptr<XSession>(new XSession(display));
}

XSession::~XSession() {
    XCloseDisplay(display_);
}

std::optional<Window> XSession::find_window(std::string_view title) {
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
            if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::pair<std::string, std::string> XSession::window_class(Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint)) return {};
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::optional<Picture> XSession::icon(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* property = nullptr;
    constexpr long MOST = 2 + 1024 * 1024;  // items: a picture of up to 1024 x 1024
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, MOST, False,
                           AnyPropertyType, &type, &format, &items, &after, &property) != Success ||
        property == nullptr)
        return std::nullopt;
    // Width, height, then each pixel as ARGB in the low 32 bits of a long.
    const auto* values = reinterpret_cast<const unsigned long*>(property);
    std::optional<Picture> picture;
    if (format == 32 && items >= 2 && values[0] * values[1] <= items - 2) {
        picture.emplace();
        picture->width = static_cast<std::uint32_t>(values[0]);
        picture->height = static_cast<std::uint32_t>(values[1]);
        for (unsigned long i = 0; i < values[0] * values[1]; ++i) {
            const unsigned long argb = values[2 + i];
            for (const int shift : {16, 8, 0, 24})
                picture->pixels.push_back(static_cast<std::uint8_t>((argb >> shift) & 0xFF));
        }
    }
    XFree(property);
    return picture;
}

void XSession::focus(Window window) {
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void XSession::key(unsigned long keysym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
}

void XSession::tap(unsigned long keysym, std::chrono::milliseconds hold) {
    key(keysym, true);
    std::this_thread::sleep_for(hold);
    key(keysym, false);
    // The game reads held directions once a frame: a press that follows a
    // release within one frame would read as one long hold.
    std::this_thread::sleep_for(hold);
}

Picture XSession::grab(Window window) {
    XWindowAttributes attributes{};
    Picture picture;
    if (!XGetWindowAttributes(display_, window, &attributes)) return picture;
    Window root = DefaultRootWindow(display_);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    // Only what lies on the screen can be read.
    const int screen_width = DisplayWidth(display_, DefaultScreen(display_));
    const int screen_height = DisplayHeight(display_, DefaultScreen(display_));
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int width = std::min(x + attributes.width, screen_width) - left;
    const int height = std::min(y + attributes.height, screen_height) - top;
    if (width <= 0 || height <= 0) return picture;
    XImage* image = XGetImage(display_, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::size_t at = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            picture.pixels[at++] = static_cast<std::uint8_t>(channel(pixel, image->red_mask));
            picture.pixels[at++] = static_cast<std::uint8_t>(channel(pixel, image->green_mask));
            picture.pixels[at++] = static_cast<std::uint8_t>(channel(pixel, image->blue_mask));
            picture.pixels[at++] = 255;
        }
    }
    XDestroyImage(image);
    return picture;
}

void XSession::close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XSession::resize(Window window, unsigned width, unsigned height) {
    XResizeWindow(display_, window, width, height);
    XSync(display_, False);
}

Colour mean_colour(const Picture& picture, Region region) {
    Colour sum;
    std::size_t count = 0;
    for (std::uint32_t row = region.y; row < std::min(region.y + region.height, picture.height); ++row) {
        for (std::uint32_t column = region.x; column < std::min(region.x + region.width, picture.width); ++column) {
            const std::uint8_t* p = &picture.pixels[(static_cast<std::size_t>(row) * picture.width + column) * 4];
            sum.red += p[0];
            sum.green += p[1];
            sum.blue += p[2];
            ++count;
        }
    }
    if (count == 0) return sum;
    const auto n = static_cast<double>(count);
    return {sum.red / n, sum.green / n, sum.blue / n};
}

double changed_share(const Picture& a, const Picture& b) {
    return changed_share(a, b, Region{0, 0, a.width, a.height});
}

double changed_share(const Picture& a, const Picture& b, Region region) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    std::size_t changed = 0;
    std::size_t count = 0;
    for (std::uint32_t row = region.y; row < std::min(region.y + region.height, a.height); ++row) {
        for (std::uint32_t column = region.x; column < std::min(region.x + region.width, a.width); ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * a.width + column) * 4;
            ++count;
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::abs(int{a.pixels[at + c]} - int{b.pixels[at + c]}) > CHANNEL_NOISE) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return count == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(count);
}

double lit_share(const Picture& picture) {
    if (picture.pixels.empty()) return 0.0;
    std::size_t lit = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        lit += std::max({picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2]}) > CHANNEL_NOISE;
    }
    return static_cast<double>(lit) / static_cast<double>(picture.pixels.size() / 4);
}

std::optional<std::size_t> selected_row(const Picture& picture, Region menu, std::size_t rows) {
    std::optional<std::size_t> best;
    double best_lean = 0.0;
    const std::uint32_t band = menu.height / static_cast<std::uint32_t>(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const Colour mean =
            mean_colour(picture, Region{menu.x, menu.y + static_cast<std::uint32_t>(row) * band, menu.width, band});
        const double lean = mean.red - mean.blue;
        if (lean > best_lean) {
            best_lean = lean;
            best = row;
        }
    }
    return best;
}

}  // namespace velorinth::e2e
