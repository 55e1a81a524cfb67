// The options of velorinth-music's commands and the words of its manual page.
#include "declarations.hpp"

namespace velorinth::music::tool {

using options::Kind;
using options::OptionSpec;

// Each options function builds and returns a fresh declaration of one command's options, with the
// option names, value kinds and help texts. music_manual calls these same functions and puts each
// result beside that command's operands and description, so a changed option reaches the manual
// page without a second edit. Operands such as FILE or KEY PHASE are not options and appear only
// as text in the manual. Nothing here parses a command line or keeps state between calls, so the
// functions can be called in any order.
options::Builder check_options() {
    options::Builder declaration("velorinth-music check");
    // The flag carries no value. That it takes the place of FILE is said in the manual's text for
    // check, not expressed in this declaration.
    declaration.option(
        OptionSpec::make("builtin", Kind::flag()).with_help("build every track file built into the game"));
    return declaration;
}

// The word "required" in the help of out is only text for the reader. The manual entry for render
// names "out" again in its required list, so renaming the option means changing both places.
options::Builder render_options() {
    options::Builder declaration("velorinth-music render");
    declaration
        .option(OptionSpec::make("song", Kind::text())
                    .with_value_name("NAME")
                    .with_help("the song to render; the program's entry song unless named"))
        .option(OptionSpec::make("beats", Kind::number(0.0))
                    .with_value_name("N")
                    .with_help("how many beats to render; the whole song unless given"))
        .option(OptionSpec::make("out", Kind::path())
                    .with_value_name("OUT.wav")
                    .with_help("the WAV file to write, 44,100 Hz stereo; required")
                    .with_scope(options::Scope::NativeOnly));
    return declaration;
}

// The set option is of kind text, so an argument such as PARAM=VALUE is declared as one string:
// splitting it at the "=" and reading the number are left to the code that uses it. Being
// repeatable, it can be given once for each parameter.
options::Builder play_options() {
    options::Builder declaration("velorinth-music play");
    declaration
        .option(OptionSpec::make("song", Kind::text())
                    .with_value_name("NAME")
                    .with_help("the song to start with; the program's entry song unless named"))
        .option(OptionSpec::make("set", Kind::text())
                    .with_value_name("PARAM=VALUE")
                    .with_help("a song parameter's value from the start, a number")
                    .with_repeatable())
        .option(OptionSpec::make("seconds", Kind::number(0.0))
                    .with_value_name("N")
                    .with_help("stop after this many seconds; else when the last song ends"));
    return declaration;
}

// The declaration is empty because KEY and PHASE are operands; returning one anyway lets the
// manual treat sheet like the other commands.
options::Builder sheet_options() {
    return options::Builder("velorinth-music sheet");
}

options::Manual music_manual() {
    options::Manual manual;
    manual.program = "velorinth-music";
    manual.section = 1;
    manual.summary = "check, render and play the track files of Velorinth's music";
    // Adjacent literals join with nothing between them, so each piece needs its own trailing
    // space, and the two newlines in a row leave a blank line between the paragraphs.
    manual.description =
        "velorinth-music is the composer's tool for the track files that Velorinth synthesizes all of its "
        "music from. It builds a song program from track files as the game does, renders a song through "
        "the game's own mixer into a WAV file, plays it on the sound device through the game's song player, "
        "and prints the score sheet a fight fires its bullets from.\n"
        "\n"
        "A FILE of the form builtin:NAME names a track file built into the game; its siblings are offered "
        "for imports, so velorinth-music play builtin:title.track plays the title song.";
    manual.commands = {
        {.name = "check",
         .operands = "FILE...",
         .description = "Builds the song program of the first FILE and summarises it; its imports resolve among "
                        "the given files by file name, \"std:\" names from the built-in sound banks. With "
                        "--builtin (and no FILE), builds every track file built into the game, as the game does.",
         .options = check_options(),
         .required = {}},
        {.name = "render",
         .operands = "FILE...",
         .description = "Renders a song through the game's mixer into a 44,100 Hz stereo WAV file and prints "
                        "each layer's and the master's peak and RMS levels.",
         .options = render_options(),
         .required = {"out"}},
        {.name = "play",
         .operands = "FILE...",
         .description = "Plays a song on the sound device through the game's song player, updated 60 times a "
                        "second, and prints every song it enters, so jumps and parameters can be heard at work.",
         .options = play_options(),
         .required = {}},
        {.name = "sheet",
         .operands = "KEY PHASE",
         .description = "Prints the score sheet a fight phase fires from, cue by cue, as the fight reads it "
                        "from the built-in track files: sheet lumen 1 for Lumen's first phase.",
         .options = sheet_options(),
         .required = {}},
    };
    // The example lines carry their own two-space indent and line breaks; without a newline at its
    // end, a line would run into the next.
    manual.sections = {
        {.heading = "Exit status", .text = "0 on success, 1 on any error, which is printed on standard error."},
        {.heading = "Examples",
         .text = "  velorinth-music check --builtin\n"
                 "  velorinth-music render builtin:title.track --beats 16 --out title.wav\n"
                 "  velorinth-music play builtin:title.track --seconds 30\n"
                 "  velorinth-music sheet mara 3"},
    };
    manual.see_also = {"velorinth(6)"};
    return manual;
}

}  // namespace velorinth::music::tool
