// The command line and the three commands that need no window.
#include "command.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "declaration.hpp"
#include "game/save.hpp"

namespace velorinth::sync {

namespace {

// Carries out one action per run: show, set, reset or, with none of these given, measure. Every
// write of the offset goes through store_offset, either directly or as the callback handed to the
// window session. The save path, the streams and the session come in as arguments, so run itself
// opens no window and looks up no path.
constexpr std::string_view NEXT_START = "The game applies a changed offset at its next start.";

int fail(std::ostream& err, std::string_view message) {
    fmt::print(err, "Error: {}\n", message);
    return 1;
}

// Stores the offset through the save's own code (load, set, store); the
// error's message when that failed.
std::optional<std::string> store_offset(const std::filesystem::path& file, std::int32_t offset) {
    const auto stored = Save::change_at(file, [offset](Save& save) { save.offset = offset; });
    if (!stored) return stored.error().message();
    return std::nullopt;
}

int store(const std::filesystem::path& file, std::int32_t offset, std::string_view done, std::ostream& out,
          std::ostream& err) {
    if (const auto error = store_offset(file, offset)) return fail(err, *error);
    fmt::print(out, "{} {}. {}\n", done, offset_text(offset), NEXT_START);
    return 0;
}

}  // namespace

std::string offset_text(std::int32_t milliseconds) {
    // Zero is set apart because the sign format would print it as "+0 ms".
    return milliseconds == 0 ? std::string("0 ms") : fmt::format("{:+} ms", milliseconds);
}

int run(std::span<const std::string_view> arguments, const std::optional<std::filesystem::path>& save_file,
        std::ostream& out, std::ostream& err, const Session& session) {
    const auto declared = sync_options().build();
    if (!declared) return fail(err, declared.error().message());
    const auto parsed = declared->parse(arguments);
    if (!parsed) return fail(err, parsed.error().message());
    if (parsed->help_requested) {
        fmt::print(out, "{}\n", declared->help());
        return 0;
    }
    const options::Values& values = parsed->values;
    const std::optional<std::int64_t> set = values.get<std::int64_t>("set");
    const bool show = values.flag("show");
    const bool reset = values.flag("reset");
    // Adds up how many were given: --show with --set 5 makes 2 and is refused. --set 0 counts too,
    // since has_value looks at presence, not at the number.
    if (static_cast<int>(show) + static_cast<int>(reset) + static_cast<int>(set.has_value()) > 1) {
        return fail(err, "command line: give only one of --show, --set and --reset");
    }
    // Checked only after parsing and help, so that --help works without a place for the save.
    if (!save_file) return fail(err, "no place for the save: neither XDG_DATA_HOME nor HOME is set");
    if (show) {
        fmt::print(out, "Audio offset: {}\n", offset_text(Save::load_from(*save_file).offset));
        return 0;
    }
    // The narrowing loses nothing as long as the declaration keeps MS within -1000 to 1000.
    if (set) return store(*save_file, static_cast<std::int32_t>(*set), "Audio offset set to", out, err);
    if (reset) return store(*save_file, 0, "Audio offset reset to", out, err);

    // The session stores the offset itself through this callback, so what follows only reports and
    // must not store again.
    const auto measured = session([&](std::int32_t offset) { return store_offset(*save_file, offset); });
    if (!measured) {
        fmt::print(err, "{}\n", measured.error());
        return 1;
    }
    // Leaving early is no error: the status is 0.
    if (!measured->offset) {
        fmt::print(out, "No offset was measured; the save is unchanged.\n");
        return 0;
    }
    if (measured->store_error) return fail(err, *measured->store_error);
    fmt::print(out, "Audio offset measured and set to {}. {}\n", offset_text(*measured->offset), NEXT_START);
    return 0;
}

}  // namespace velorinth::sync
