// velorinth-replay info and verify: what a replay holds, and whether this
// build's simulation re-runs it to the bit.
#include <fmt/format.h>

#include <ctime>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "declarations.hpp"
#include "fight/score_reader.hpp"
#include "fight/warden.hpp"
#include "replay/digest.hpp"
#include "replay/playback.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay_tool {

namespace {

// Prints what replay files hold, or whether re-simulating them gives the recorded fight. Both
// commands get their file names from files_of, which may instead hand back a finished exit status,
// and then take the files in the order given. A file that cannot be read is reported on stderr and
// the loop goes on, so one bad file never hides the others; the status stays 1 from then on.
std::string gifts_text(const Gifts& gifts) {
    std::string text;
    for (int gift = 0; gift < GIFT_COUNT; ++gift) {
        const std::uint8_t count = gifts.counts[static_cast<std::size_t>(gift)];
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += gift_text(static_cast<Gift>(gift)).label;
        // A number follows the label only from two on: counts of 2 and 1 give "A x2, B" for gifts
        // labelled A and B.
        if (count > 1) text += fmt::format(" x{}", count);
    }
    return text.empty() ? "none" : text;
}

// gmtime_r returns null when the year does not fit std::tm, so an absurd time in a file prints as
// "unknown". A time of 0 is not special and prints as 1970-01-01 00:00:00 UTC.
std::string utc_text(std::int64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (::gmtime_r(&when, &utc) == nullptr) return "unknown";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// Only exactly 1 takes the singular, so zero reads "0 hits".
std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The words of a command that takes files; an error when there are none.
std::expected<std::vector<std::string>, int> files_of(const options::Builder& declaration,
                                                      std::span<const std::string> args, std::string_view command) {
    auto line = parse_command(declaration, args);
    // The error side carries an exit status, not a message: usage_error has already printed and
    // gives 1, while help below travels the same way with 0. Callers must return it without
    // printing more.
    if (!line) return std::unexpected(usage_error(line.error()));
    if (line->help) {
        fmt::print("{}", declaration.build()->help());
        return std::unexpected(0);
    }
    if (line->words.empty()) return std::unexpected(usage_error(fmt::format("'{}' needs at least one FILE", command)));
    return std::move(line->words);
}

}  // namespace

int info_command(std::span<const std::string> args) {
    const auto files = files_of(info_options(), args, "info");
    if (!files) return files.error();
    int status = 0;
    for (const std::string& file : *files) {
        const auto read = replay::read_file(file);
        if (!read) {
            fmt::print(stderr, "{}: {}\n", file, read.error().message);
            status = 1;
            continue;
        }
        const replay::Replay& r = *read;
        const Warden& warden = warden_info(r.warden);
        // Compares the digest stored in the replay with one taken from this build's sheets for the
        // same warden. A difference is only printed and leaves the status alone; verify is the
        // command that fails on a replay that does not hold.
        const bool charts_match = replay::chart_digest(fight_sheets(r.warden)) == r.charts;
        fmt::print("{}\n", file);
        fmt::print("  warden      {} {} ({})\n", warden.name, warden.title, warden.key);
        fmt::print("  difficulty  {}\n", difficulty_key(r.difficulty));
        fmt::print("  gifts       {}\n", gifts_text(r.gifts));
        fmt::print("  length      {}, {:.1f} seconds\n", counted(r.steps, "step", "steps"), replay::seconds(r));
        fmt::print("  outcome     {}, {}, {}\n", replay::ending_word(r.ending), counted(r.hits, "hit", "hits"),
                   counted(r.grazes, "graze", "grazes"));
        fmt::print("  recorded    {}\n", utc_text(r.recorded_at));
        fmt::print("  version     {}\n", r.game_version.empty() ? "unknown" : r.game_version);
        fmt::print("  charts      {}\n", charts_match ? "the same as this build's" : "different from this build's");
    }
    return status;
}

int verify_command(std::span<const std::string> args) {
    const auto files = files_of(verify_options(), args, "verify");
    if (!files) return files.error();
    int status = 0;
    for (const std::string& file : *files) {
        const auto read = replay::read_file(file);
        if (!read) {
            fmt::print(stderr, "{}: {}\n", file, read.error().message);
            status = 1;
            continue;
        }
        const replay::Verdict verdict = replay::verify(*read, fight_sheets(read->warden));
        fmt::print("{}: {}\n", file, replay::verdict_text(*read, verdict));
        // The verdict goes to stdout whatever it is, so a script should look at the status: one
        // verdict other than Ok makes the whole run return 1.
        if (verdict.kind != replay::Verdict::Kind::Ok) status = 1;
    }
    return status;
}

}  // namespace velorinth::replay_tool
