// Feeds arbitrary text to the track document parser and the song program builder.
// The input is one document, or two separated by a NUL-SOH pair; the first byte's low
// bits make them import each other (so cycles and aliases get exercised) and pick
// strict parsing. Every failure must come back as an error value, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "music/track/program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velorinth::music;
    if (size == 0) return 0;
    std::uint8_t flags = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string first(input);
    std::string second;
    constexpr std::string_view SEPARATOR("\0\1", 2);
    if (std::size_t split = input.find(SEPARATOR); split != std::string_view::npos) {
        first = std::string(input.substr(0, split));
        second = std::string(input.substr(split + SEPARATOR.size()));
    }
    if (flags & 1) first = "@import b.track as B\n" + first;
    if (flags & 2) second = "@import a.track\n" + second;
    bool strict = (flags & 4) != 0;

    auto document = parse_track(first, strict);
    if (document) {
        auto again = parse_track(second, strict);
        (void)again;
    }

    auto program = SongProgram::from_sources({{"a.track", first}, {"b.track", second}}, "a.track");
    if (program) {
        for (const Named<Song>& song : program->document.sections.songs.items) {
            (void)program->song_length(song.name);
            for (const JumpAt& jump : song.value.jump_ats)
                (void)beat_in(jump.at, song.value.markers);
        }
        (void)program->cyclic_subtracks();
        (void)program->unresolved_jump_targets();
        (void)program->unresolved_jump_markers();
        (void)program->entry_song();
    } else {
        (void)program.error().message();
    }
    return 0;
}
