// The files built into the program (typeface, track files), embedded at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace velorinth::assets {

struct EmbeddedFile {
    std::string_view name;  // the file name, without folders ("Inter-Bold.ttf")
    std::span<const std::byte> bytes;
};

// Every embedded file, sorted by name.
std::span<const EmbeddedFile> all();

// The bytes of the embedded file of that name, or nothing.
std::optional<std::span<const std::byte>> find(std::string_view name);

// The same as text (track files are UTF-8).
std::optional<std::string_view> text(std::string_view name);

namespace detail {
extern const EmbeddedFile TABLE[];
extern const std::size_t TABLE_SIZE;
}  // namespace detail

}  // namespace velorinth::assets
