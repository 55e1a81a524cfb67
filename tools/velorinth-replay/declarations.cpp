// The declarations of velorinth-replay's commands and their texts.
#include "declarations.hpp"

#include <fmt/format.h>

#include <array>

namespace velorinth::replay_tool {

namespace {

using options::Kind;
using options::OptionSpec;

// Holds what the tool says about its commands and the options each one accepts. Each command has a
// function that builds its option declaration, and commands() ties that function to the command's
// name, synopsis and description. usage() lists the synopses, while replay_manual() calls every
// declaration function and adds operands and required options. Synopses and descriptions are
// written by hand, so a change to an option has to be made there as well.
std::vector<std::string> warden_styles() {
    return {"safe", "steady", "hunter", "greedy", "grazer"};
}

}  // namespace

std::string_view program_description() {
    return "Reads, checks, watches and makes the replays the game keeps of every fight played in its window "
           "(in $XDG_DATA_HOME/velorinth/replays/, or ~/.local/share/velorinth/replays/). A replay holds the "
           "inputs of a fight, so it is re-run to the bit by this build's own simulation.";
}

// Declares no options of its own; the FILE words are split off by parse_command() before the
// library parses the rest.
options::Builder info_options() {
    options::Builder declaration("velorinth-replay info FILE...");
    declaration.about("Print what each replay holds.");
    return declaration;
}

options::Builder verify_options() {
    options::Builder declaration("velorinth-replay verify FILE...");
    declaration.about("Re-run each replay headless and compare every digest it kept.");
    return declaration;
}

// The speeds are choices matched as text, not a numeric range, so the default has to be spelled
// like one of them: "1", not "1.0".
options::Builder play_options() {
    options::Builder declaration("velorinth-replay play FILE");
    declaration.about("Watch a replay in the game's window, with its music and sound.")
        .option(OptionSpec::make("speed", Kind::choice({"0.5", "1", "2"}))
                    .with_help("How fast the fight runs")
                    .with_default("1"));
    return declaration;
}

// With only a warden and --out given, the bot plays as "hunter" on "normal". `out` has no default
// and nothing in this declaration makes it mandatory: bot_command() refuses a line without it, and
// replay_manual() lists it as required.
options::Builder bot_options() {
    options::Builder declaration("velorinth-replay bot WARDEN");
    declaration.about("Let the calibration bot play a warden's fight and record it.")
        .option(OptionSpec::make("style", Kind::choice(warden_styles()))
                    .with_help("The bot's style")
                    .with_default("hunter"))
        .option(OptionSpec::make("difficulty", Kind::choice({"gentle", "normal", "fierce"}))
                    .with_help("The fight's difficulty")
                    .with_default("normal"))
        .option(OptionSpec::make("out", Kind::path())
                    .with_value_name("FILE")
                    .with_help("Where the replay is written (required)")
                    .with_scope(options::Scope::NativeOnly));
    return declaration;
}

std::span<const Command> commands() {
    // Static storage keeps the table alive after the return; a span over a local array would
    // dangle. The last member of each entry is the declaration function itself, not its result, so
    // no Builder is made until someone calls it.
    static constexpr std::array<Command, 4> COMMANDS = {{
        {"info", "info FILE...",
         "Prints each replay's warden, difficulty, gifts, length in steps and seconds, outcome, hits and grazes, "
         "when it was recorded, the version of the game that recorded it, and whether this build's charts are "
         "the ones it was recorded with.",
         info_options},
        {"verify", "verify FILE...",
         "Re-runs each replay's fight headless and compares the state it reaches with every digest the replay "
         "kept: \"FILE: ok (N steps, won, 1 hit, 212 grazes)\", or the first step at which the state differs and "
         "what differs there, or that the replay was recorded with different charts. The exit status is 1 when "
         "any file does not verify.",
         verify_options},
        {"play", "play FILE [--speed 0.5|1|2]",
         "Opens the game's window and plays the replay with its music and sound cues, drawn as the game draws a "
         "fight. Esc or P pauses, Left and Right seek five seconds back and forth, Q or closing the window ends it.",
         play_options},
        {"bot", "bot WARDEN [--style safe|steady|hunter|greedy|grazer] [--difficulty D] --out FILE",
         "Lets the calibration bot play the fight of WARDEN (lumen, tess, drift, quadra, ferrum, mara or "
         "composer) without gifts and writes the replay to FILE; play then shows the bot playing.",
         bot_options},
    }};
    return COMMANDS;
}

// Only the synopses are listed here; the longer descriptions go to the manual.
std::string usage() {
    std::string text = "Usage: velorinth-replay COMMAND ARGUMENTS...\n\nCommands:\n";
    for (const Command& command : commands())
        text += fmt::format("  {}\n", command.synopsis);
    text += "\nOptions:\n  -h, --help   show this help (after a command: that command's options)\n";
    return text;
}

// Gathers the whole manual page from the command table and the texts here. The description is
// copied into a string because program_description() returns only a view.
options::Manual replay_manual() {
    options::Manual manual;
    manual.program = "velorinth-replay";
    // Section 6 of the Unix manual is for games; the music tool named under see_also sits in
    // section 1, for user commands.
    manual.section = 6;
    manual.summary = "inspect, verify, watch and record Velorinth fight replays";
    manual.description = std::string(program_description());
    // The operands are what each synopsis writes after the command's name, before its options.
    const std::array<std::string_view, 4> operands = {"FILE...", "FILE...", "FILE", "WARDEN"};
    // Indexed like `operands`, in the order of commands(): info, verify, play, bot. Only bot has a
    // required option. Reordering the commands means reordering both arrays, and a fifth command
    // needs an entry in each, or required[index] and operands[index] would read past the end.
    const std::array<std::vector<std::string>, 4> required = {{{}, {}, {}, {"out"}}};
    std::size_t index = 0;
    for (const Command& command : commands()) {
        // declare() builds a fresh declaration for each command, so the manual's options come from
        // the same functions that declare them for parsing.
        manual.commands.push_back({.name = std::string(command.name),
                                   .operands = std::string(operands[index]),
                                   .description = std::string(command.description),
                                   .options = command.declare(),
                                   .required = required[index]});
        ++index;
    }
    manual.sections = {
        {.heading = "Files",
         .text = "Replays are kept in $XDG_DATA_HOME/velorinth/replays/, or ~/.local/share/velorinth/replays/ when "
                 "XDG_DATA_HOME is not set, named after the warden, the time of the fight (UTC) and its ending: "
                 "mara-20261218-142501-won.vrp."},
        {.heading = "Exit status", .text = "0 on success, 1 on any error, which is printed on standard error."},
        {.heading = "Examples",
         .text = "  velorinth-replay info ~/.local/share/velorinth/replays/*.vrp\n"
                 "  velorinth-replay verify mara-20261218-142501-won.vrp\n"
                 "  velorinth-replay bot ferrum --style grazer --out ferrum.vrp\n"
                 "  velorinth-replay play ferrum.vrp --speed 2"},
    };
    manual.see_also = {"velorinth(6)", "velorinth-music(1)"};
    return manual;
}

}  // namespace velorinth::replay_tool
