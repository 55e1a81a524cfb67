// The shader compiler's code, handed back to the system between compiles.
//
// Mesa's software renderer compiles every shader variant with LLVM, a library
// of 100 MB of code and tables. Loading it runs through 13 MB of relocations and
// symbols, and a compile through some 32 MB of code and read-only data (the
// system maps code in 64 KB around each page touched). Those pages stay in the
// process's resident set although nothing reads them until the next compile
// (drawing runs the compiled shaders, which live apart): on the title, 45 MB of
// the 130 resident. They are clean copies of the library's file, shared with
// every other process that maps it; unmapped, they come back from the page
// cache at the next compile, a few hundred page faults later.
//
// Rejected: Mesa's shader cache, which skips recompiling in a later run, but a
// cached shader still goes through LLVM to be loaded (measured: 2 MB fewer of
// its pages resident than without the cache); and a smaller fault-around
// window, a setting of the whole system.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velorinth::host {

// Unmaps the resident pages of the code mappings (readable, executable, not
// writable) of every loaded file whose name starts with `prefix`. Mappings that
// can hold pages of the process's own (writable or read-only data: relocated
// tables) are left alone. Returns the bytes of the mappings advised.
std::size_t release_code_pages(std::string_view prefix);

// The name the shader compiler's library starts with.
inline constexpr std::string_view SHADER_COMPILER_LIBRARY = "libLLVM";

// Pages of mapped files resident in the process now (/proc/self/statm), in
// bytes; none where that cannot be read.
std::optional<std::size_t> resident_file_bytes();

// Looks after each presented frame whether frames brought pages of mapped files
// in (a compile does, by tens of megabytes) and releases the compiler's code once
// they stop coming: compiles come in bursts (a scene's first frames), and each
// compile after a release first faults the code back in (measured: 16-18 ms for
// 28 MB on this machine under load, against 1.5-2 ms for a release). The first
// frame releases at once: the title's song renders after it (see App). A frame
// costs one read of /proc/self/statm (6.5 us) and allocates nothing; a release
// reads the process's map.
class CodePageKeeper {
  public:
    // Resident file pages grown by at least this much since the last release
    // are taken as a compile: less than one compile brings in, more than
    // libraries touching a new function now and then.
    static constexpr std::size_t COMPILE_GROWTH_BYTES = 4u << 20;
    // Frames without a compile (growth of a megabyte or more) before a release.
    static constexpr int QUIET_FRAMES = 30;

    CodePageKeeper() = default;
    explicit CodePageKeeper(std::string_view prefix) : prefix_(prefix) {}

    // Returns whether it released.
    bool after_frame();

  private:
    static constexpr std::size_t FRAME_GROWTH_BYTES = 1u << 20;

    std::string_view prefix_ = SHADER_COMPILER_LIBRARY;
    std::optional<std::size_t> baseline_;  // resident file bytes after the last release
    std::size_t last_ = 0;                 // resident file bytes after the last frame
    int quiet_frames_ = 0;
};

}  // namespace velorinth::host
