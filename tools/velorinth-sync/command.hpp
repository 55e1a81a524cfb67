// velorinth-sync's start: parse the command line, then show, set or reset the
// stored offset, or measure it in a window.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace velorinth::sync {

// Stores a measured offset in the save; the error's message when it could not.
using StoreOffset = std::function<std::optional<std::string>(std::int32_t offset)>;

// What a measuring session in a window came to.
struct Measured {
    std::optional<std::int32_t> offset;      // none when the player left before the end
    std::optional<std::string> store_error;  // why the offset could not be stored
};

// The window session, which stores the offset as soon as it has one (and
// shows whether that worked); a failure to open the window system is its
// message ("Failed to create event loop: ...").
using Session = std::function<std::expected<Measured, std::string>(const StoreOffset& store)>;

// The text the tool prints for an offset: "+120 ms", "-35 ms", "0 ms".
std::string offset_text(std::int32_t milliseconds);

// Runs the program over the arguments after its name and returns the exit
// status. `save_file` is where the save lives (none: neither XDG_DATA_HOME
// nor HOME is set). Results go to `out`, errors (one line each) to `err`.
int run(std::span<const std::string_view> arguments, const std::optional<std::filesystem::path>& save_file,
        std::ostream& out, std::ostream& err, const Session& session);

}  // namespace velorinth::sync
