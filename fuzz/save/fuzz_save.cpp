// Feeds arbitrary bytes to the save file reader: it never fails and never crashes,
// and whatever it reads, the save it would write reads back as the same save and
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/save.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velorinth::Save;
    const Save read = Save::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = read.render();
    const Save again = Save::parse(written);
    if (!(again == read)) std::abort();
    if (again.render() != written) std::abort();
    // The progress questions hold for whatever was read.
    if (read.next_room() > velorinth::LAST_ROOM || read.beaten_count() > velorinth::ROOM_COUNT) std::abort();
    if (read.has_progress() != (read.beaten_count() > 0)) std::abort();
    for (std::size_t warden = 0; warden < velorinth::ROOM_COUNT; ++warden)
        (void)read.gifts_for(warden);
    return 0;
}
