// velorinth-replay bot: the calibration bot plays a fight, recorded as the
// game records a player's.
#include <fmt/format.h>

#include <chrono>

#include "command_line.hpp"
#include "commands.hpp"
#include "declarations.hpp"
#include "fight/bot_pilot.hpp"
#include "fight/score_reader.hpp"
#include "replay/recorder.hpp"
#include "replay/store.hpp"
#include "velorinth/version.hpp"

namespace velorinth::replay_tool {

namespace {

// Runs a fight without a window, with the bot's pilot giving the input, and writes the recording
// to a file. bot_command() checks the words and options first, then steps battle, pilot and
// recorder together at this fixed step until the fight is decided or the frame limit is reached.
// The finished replay is encoded and written, and its summary is printed only once the write has
// succeeded.
constexpr float BOT_STEP = 1.0f / 60.0f;

std::optional<int> warden_by_key(std::string_view key) {
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        if (warden_info(warden).key == key) return warden;
    }
    return std::nullopt;
}

}  // namespace

int bot_command(std::span<const std::string> args) {
    const options::Builder declaration = bot_options();
    auto line = parse_command(declaration, args);
    if (!line) return usage_error(line.error());
    // Help is answered before the words are checked, so `bot --help` needs neither a WARDEN nor
    // --out.
    if (line->help) {
        fmt::print("{}", declaration.build()->help());
        return 0;
    }
    if (line->words.size() != 1) return usage_error("'bot' needs exactly one WARDEN");
    const std::optional<int> warden = warden_by_key(line->words.front());
    if (!warden) {
        return usage_error(
            fmt::format("unknown warden '{}', expected one of: lumen, tess, drift, quadra, ferrum, mara, composer",
                        line->words.front()));
    }
    const auto out = line->values.get<std::filesystem::path>("out");
    if (!out) return usage_error("'bot' needs --out FILE");
    // These dereferences rely on bot_options(): style and difficulty both have a default and a
    // fixed set of choices. A choice added there must also be known to style_named() or
    // difficulty_from_key().
    const bot::Style* style = bot::style_named(*line->values.get<std::string>("style"));
    const Difficulty difficulty = *difficulty_from_key(*line->values.get<std::string>("difficulty"));

    Battle battle = Battle::create(*warden, difficulty, {}, fight_sheets(*warden));
    replay::Recorder recorder = replay::Recorder::begin(battle, std::string(GAME_VERSION));
    bot::Pilot pilot = bot::Pilot::with(*style);
    for (std::uint32_t frame = 0; battle.outcome == Outcome::Fighting && frame < bot::FRAME_LIMIT; ++frame) {
        // The order matters: the pilot chooses from the state before the step, and the recorder
        // receives the same input and step length with the state after it. A fight still undecided
        // at the limit is recorded as it stands.
        const BattleInput input = pilot.next(battle);
        battle.update(input, BOT_STEP);
        recorder.step(input, BOT_STEP, battle);
    }
    // Whole seconds since the Unix epoch, the time the recording ended.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const replay::Replay replay =
        recorder.finish(battle, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    if (auto written = replay::write_atomically(*out, replay::encode(replay)); !written) {
        fmt::print(stderr, "Error: cannot write {}: {}\n", out->string(), written.error());
        return 1;
    }
    fmt::print("{}: {}, {} {}, {} {} ({} steps)\n", out->string(), replay::ending_word(replay.ending), replay.hits,
               replay.hits == 1 ? "hit" : "hits", replay.grazes, replay.grazes == 1 ? "graze" : "grazes", replay.steps);
    return 0;
}

}  // namespace velorinth::replay_tool
