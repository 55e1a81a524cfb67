// Releasing a library's code pages, and the keeper that does it after a compile.
#include "host/code_pages.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

namespace velorinth::host {

namespace {

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string_view perms;
    std::string_view path;
};

std::optional<Mapping> parse_mapping(std::string_view line) {
    Mapping mapping;
    const char* first = line.data();
    const char* last = line.data() + line.size();
    auto range = std::from_chars(first, last, mapping.start, 16);
    if (range.ec != std::errc{} || range.ptr == last || *range.ptr != '-') return std::nullopt;
    range = std::from_chars(range.ptr + 1, last, mapping.end, 16);
    if (range.ec != std::errc{}) return std::nullopt;
    std::string_view rest = line.substr(static_cast<std::size_t>(range.ptr - first));
    // Five fields before the path: perms, offset, device, inode.
    auto field = [&rest]() {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::string_view{};
        rest.remove_prefix(begin);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        return word;
    };
    mapping.perms = field();
    for (int skipped = 0; skipped < 3; ++skipped)
        (void)field();
    const std::size_t path = rest.find_first_not_of(' ');
    mapping.path = path == std::string_view::npos ? std::string_view{} : rest.substr(path);
    return mapping;
}

bool starts_with_prefix(std::string_view path, std::string_view prefix) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.starts_with(prefix);
}

}  // namespace

std::size_t release_code_pages(std::string_view prefix) {
#if defined(__linux__)
    std::ifstream maps("/proc/self/maps");
    std::size_t advised = 0;
    std::string line;
    while (std::getline(maps, line)) {
        const std::optional<Mapping> mapping = parse_mapping(line);
        // Only code: a writable mapping, or a read-only one (relocated tables made
        // read-only after loading), may hold pages of the process's own, which
        // unmapping would lose. Code is never written (a debugger's breakpoint
        // aside, which a release would drop).
        if (!mapping || mapping->perms != "r-xp" || !mapping->path.starts_with('/') ||
            !starts_with_prefix(mapping->path, prefix)) {
            continue;
        }
        const std::size_t length = mapping->end - mapping->start;
        // Private file pages unmapped come back from the file's pages in the page cache.
        if (madvise(reinterpret_cast<void*>(mapping->start), length, MADV_DONTNEED) == 0) advised += length;
    }
    return advised;
#else
    (void)prefix;
    return 0;
#endif
}

std::optional<std::size_t> resident_file_bytes() {
#if defined(__linux__)
    // "size resident shared text lib data dt", in pages; "shared" is the file and
    // shared-memory pages resident. Read without allocating: it runs every frame.
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[128];
    const ssize_t size = read(file, text, sizeof text - 1);
    close(file);
    if (size <= 0) return std::nullopt;
    const char* at = text;
    const char* end = text + size;
    std::size_t fields[3] = {};
    for (std::size_t& field : fields) {
        while (at < end && *at == ' ')
            ++at;
        const auto parsed = std::from_chars(at, end, field);
        if (parsed.ec != std::errc{}) return std::nullopt;
        at = parsed.ptr;
    }
    return fields[2] * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    return std::nullopt;
#endif
}

bool CodePageKeeper::after_frame() {
    const std::optional<std::size_t> resident = resident_file_bytes();
    if (!resident) return false;
    quiet_frames_ = *resident >= last_ + FRAME_GROWTH_BYTES ? 0 : quiet_frames_ + 1;
    last_ = *resident;
    if (baseline_) {
        if (*resident < *baseline_ + COMPILE_GROWTH_BYTES) {
            // Libraries let go of pages too (the system takes clean ones back under
            // pressure): the baseline follows them down.
            baseline_ = std::min(*baseline_, *resident);
            return false;
        }
        if (quiet_frames_ < QUIET_FRAMES) return false;
    }
    (void)release_code_pages(prefix_);
    baseline_ = resident_file_bytes().value_or(*resident);
    last_ = *baseline_;
    return true;
}

}  // namespace velorinth::host
