// Feeds arbitrary bytes to the replay reader, twice: as they are, and with the
// checksum at their end made right, so that mutations reach the layout and
// the input records behind it instead of stopping at the checksum. Whatever
// reads writes back to the very same bytes, and reads again as the same replay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "replay/replay.hpp"

namespace {

void check(std::span<const std::uint8_t> bytes) {
    using namespace velorinth::replay;
    const auto read = decode(bytes);
    if (!read) {
        if (read.error().message.empty() || read.error().message.find('\n') != std::string::npos) std::abort();
        return;
    }
    const std::vector<std::uint8_t> written = encode(*read);
    if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) std::abort();
    if (read->checkpoints.size() != read->steps / CHECKPOINT_INTERVAL) std::abort();
    (void)seconds(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    if (size >= 4) {
        std::vector<std::uint8_t> sealed(bytes.begin(), bytes.end());
        const std::uint32_t crc = velorinth::replay::crc32(bytes.first(size - 4));
        for (std::size_t i = 0; i < 4; ++i)
            sealed[size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        check(sealed);
    }
    return 0;
}
