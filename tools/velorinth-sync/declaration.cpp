// velorinth-sync's options and manual page.
#include "declaration.hpp"

namespace velorinth::sync {

// Holds the command line's options and the manual page as plain data, with no parsing and no
// access to the save. The page takes its options from sync_options, the same function run() builds
// its parser from, so an option changed there changes in both. The prose around them is fixed text
// and has to be kept in step by hand.
options::Builder sync_options() {
    using options::Kind;
    using options::OptionSpec;
    using options::Scope;
    options::Builder builder("velorinth-sync");
    // Nothing here says that the three exclude one another; run() counts them and refuses more
    // than one. The bounds on MS also matter there, because the parsed 64-bit number is cut to 32
    // bits without another check.
    builder.about("Measure and store the audio offset Velorinth keeps its fights on")
        .option(OptionSpec::make("show", Kind::flag())
                    .with_help("Print the stored audio offset, then exit")
                    .with_scope(Scope::NativeOnly))
        .option(OptionSpec::make("set", Kind::integer(-1000, 1000))
                    .with_value_name("MS")
                    .with_help("Store this audio offset in milliseconds without measuring, then exit")
                    .with_scope(Scope::NativeOnly))
        .option(OptionSpec::make("reset", Kind::flag())
                    .with_help("Remove the stored audio offset (back to 0 ms), then exit")
                    .with_scope(Scope::NativeOnly));
    return builder;
}

options::Manual sync_manual() {
    options::Manual manual;
    manual.program = "velorinth-sync";
    manual.section = 6;
    manual.summary = "measure the audio offset Velorinth keeps its fights on";
    // The neighbouring literals join into one string, so each piece needs its own trailing space,
    // and an empty line parts the paragraphs. As the text defines the offset, median taps of 230
    // ms after the clicks and 50 ms after the flashes give +180 ms; a delay common to both rounds
    // cancels out.
    manual.description =
        "velorinth-sync measures how much later than the game's audio clock you hear its music, less how late "
        "your screen shows a frame, and stores the difference in the save as the audio offset on which Velorinth "
        "keeps its fights. Bluetooth headphones typically need 150 to 250 ms, a television 50 ms or more.\n"
        "\n"
        "Without options it opens a window and plays clicks at 120 a minute through the sound device: tap any key "
        "or button on every click, about twenty times. Then the clicks stop and a circle flashes silently: tap on "
        "every flash the same way. The first four taps of each round are left out; the offset is the difference "
        "of the two rounds' median taps. A round whose taps stray from their median by more than 40 ms is "
        "refused and asked for again. The window shows the result and stores it. Escape leaves without storing "
        "anything.\n"
        "\n"
        "The offset moves only what the game shows: with +200 ms the bullets arrive 200 ms later on screen and "
        "land on the beat the ear hears. The game applies a changed offset at its next start.";
    // The program has no subcommands, so its options hang on a single entry with an empty name.
    manual.commands = {
        {.name = "", .operands = "", .description = "", .options = sync_options(), .required = {}},
    };
    manual.sections = {
        {.heading = "Files",
         .text = "The offset is the line \"offset MS\" of the save, $XDG_DATA_HOME/velorinth/save or "
                 "~/.local/share/velorinth/save; a save without an offset has no such line."},
        {.heading = "Exit status",
         .text = "0 on success, also when the window is left before the end; 1 on any error, which is printed "
                 "on standard error in one line."},
        {.heading = "Examples",
         .text = "  velorinth-sync\n"
                 "  velorinth-sync --set 180\n"
                 "  velorinth-sync --show"},
    };
    manual.see_also = {"velorinth(6)"};
    return manual;
}

}  // namespace velorinth::sync
