// Lookup over the table the build generates from the files in this folder.
#include "assets.hpp"

namespace velorinth::assets {

std::span<const EmbeddedFile> all() { return {detail::TABLE, detail::TABLE_SIZE}; }

std::optional<std::span<const std::byte>> find(std::string_view name) {
    for (const EmbeddedFile& file : all()) {
        if (file.name == name) return file.bytes;
    }
    return std::nullopt;
}

std::optional<std::string_view> text(std::string_view name) {
    auto bytes = find(name);
    if (!bytes) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace velorinth::assets
