// The PNG writer over libpng. libpng reports errors by longjmp, so everything
// between setjmp and the end of encoding is plain C data: no destructor is ever
// skipped.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "canvas/headless.hpp"

namespace velorinth::canvas::headless {

namespace {

constexpr std::size_t WRITE_BUFFER = 8 * 1024;

struct Sink {
    std::FILE* file = nullptr;
    unsigned char buffer[WRITE_BUFFER];
    std::size_t used = 0;
    int io_error = 0;  // errno of the first failed write
    char message[256] = {};
};

bool drain(Sink& sink) {
    if (sink.used == 0) return true;
    if (std::fwrite(sink.buffer, 1, sink.used, sink.file) != sink.used) {
        sink.io_error = errno ? errno : EIO;
        return false;
    }
    sink.used = 0;
    return true;
}

void on_error(png_structp png, png_const_charp text) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    if (sink->message[0] == '\0') std::snprintf(sink->message, sizeof sink->message, "%s", text);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    while (length > 0) {
        if (sink->used == WRITE_BUFFER && !drain(*sink)) {
            std::snprintf(sink->message, sizeof sink->message, "%s", std::strerror(sink->io_error));
            png_error(png, sink->message);
        }
        std::size_t take = std::min(length, WRITE_BUFFER - sink->used);
        std::memcpy(sink->buffer + sink->used, data, take);
        sink->used += take;
        data += take;
        length -= take;
    }
}

void on_flush(png_structp) {}

// Returns false with sink.message set when encoding failed.
bool encode(Sink& sink, const Image& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (!png) {
        std::snprintf(sink.message, sizeof sink.message, "cannot create the encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink.message, sizeof sink.message, "cannot create the encoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, on_write, on_flush);
    // Fast over small: measured on the 19 game screenshots (1280 x 960),
    // zlib level 1 without row filters encodes about four times faster than
    // libpng's default (level 6, every filter tried per row), for files
    // about a third larger. The screenshot mode spent half its time here.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        png_write_row(png, image.pixels.data() + y * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!drain(sink)) {
        std::snprintf(sink.message, sizeof sink.message, "%s", std::strerror(sink.io_error));
        return false;
    }
    return true;
}

}  // namespace

std::expected<void, Error> write_png(const std::filesystem::path& path, const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected(Error::png("the image is empty or its pixel data does not match its size"));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return std::unexpected(Error::write(path.string(), std::strerror(errno)));
    // Our own 8 KiB buffer stands in for stdio's.
    std::setvbuf(file, nullptr, _IONBF, 0);
    auto sink = std::make_unique<Sink>();
    sink->file = file;
    bool ok = encode(*sink, image);
    int closed = std::fclose(file);
    if (!ok) return std::unexpected(Error::png(sink->message));
    if (closed != 0) return std::unexpected(Error::png(std::strerror(errno)));
    return {};
}

}  // namespace velorinth::canvas::headless
