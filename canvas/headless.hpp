// Off-screen drawing without a window: an EGL context on Mesa's surfaceless
// platform (or the device platform), RGBA8 target textures, their read-back
// into memory and the PNG writer. The screenshot mode, the gallery tool and the
// pixel tests stand on this.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velorinth::canvas::headless {

// Texture formats, named as the GPU layer spells them.
enum class TextureFormat : std::uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    R8Unorm,
    Rg8Unorm,
    Rgb10a2Unorm,
    Rgba16Float,
    Rgba32Float,
};
std::string_view format_name(TextureFormat format);

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Pixels of 8-bit R, G, B, A; rows from top to bottom, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Error {
    enum class Kind : std::uint8_t { NoAdapter, Device, Poll, Map, UnsupportedFormat, Write, Png };
    Kind kind = Kind::Device;
    std::string detail;  // the wrapped error's text
    std::string path;    // Write: the file, as displayed
    TextureFormat format = TextureFormat::Rgba8Unorm;

    static Error no_adapter(std::string detail) { return {Kind::NoAdapter, std::move(detail), {}, {}}; }
    static Error device(std::string detail) { return {Kind::Device, std::move(detail), {}, {}}; }
    static Error poll(std::string detail) { return {Kind::Poll, std::move(detail), {}, {}}; }
    static Error map(std::string detail) { return {Kind::Map, std::move(detail), {}, {}}; }
    static Error unsupported_format(TextureFormat format) { return {Kind::UnsupportedFormat, {}, {}, format}; }
    static Error write(std::string path, std::string detail) {
        return {Kind::Write, std::move(detail), std::move(path), {}};
    }
    static Error png(std::string detail) { return {Kind::Png, std::move(detail), {}, {}}; }

    std::string message() const;
};

// A texture to draw into and read back; 2D, one level, one sample.
class Target {
  public:
    Target() = default;
    Target(Target&& other) noexcept;
    Target& operator=(Target&& other) noexcept;
    ~Target();

    std::uint32_t texture() const { return texture_; }  // the GL texture name
    Size size() const { return size_; }
    TextureFormat format() const { return format_; }

  private:
    friend class Headless;
    void release();
    void* context_ = nullptr;  // the EGLContext that owns the texture
    std::uint32_t texture_ = 0;
    Size size_;
    TextureFormat format_ = TextureFormat::Rgba8Unorm;
};

// A GL 3.3 core context with no window, current on the thread that created it.
// A default-constructed Headless holds no context (every GPU call on it fails).
class Headless {
  public:
    // Creates the context and makes it current; blocks until it is ready.
    static std::expected<Headless, Error> blocking();

    Headless() = default;
    Headless(Headless&& other) noexcept;
    Headless& operator=(Headless&& other) noexcept;
    ~Headless();

    // Makes the context current on this thread again (after another was).
    bool make_current() const;
    bool valid() const { return context_ != nullptr; }

    // A target texture of that size and format; the context must be current.
    Target target(Size size, TextureFormat format) const;

  private:
    void release();
    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
};

// Copies the texture back into memory: rows padded to 256 bytes on the GPU
// side, without padding in the result, BGRA swapped to RGBA. Only the four
// 8-bit RGBA / BGRA formats are readable; others fail before any GPU work.
std::expected<Image, Error> read_image(const Headless& device, std::uint32_t texture, Size size, TextureFormat format);
std::expected<Image, Error> read_image(const Headless& device, const Target& target);

// 8-bit RGBA, not interlaced, written through an 8 KiB buffer; an existing
// file of that name is replaced.
std::expected<void, Error> write_png(const std::filesystem::path& path, const Image& image);

}  // namespace velorinth::canvas::headless
