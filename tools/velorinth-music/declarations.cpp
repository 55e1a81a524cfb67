// The options of velorinth-music's commands and the words of its manual page.
#include "declarations.hpp"

namespace velorinth::music::tool {

using options::Kind;
using options::OptionSpec;

options::Builder check_options() {
    options::Builder declaration("velorinth-music check");
    declaration.option(
        OptionSpec::make("builtin", Kind::flag()).with_help("build every track file built into the game"));
    return declaration;
}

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

options::Builder sheet_options() {
    return options::Builder("velorinth-music sheet");
}

namespace {

// The wardens' keys and the gifts' words, as the roster and the save spell them; this
// library links nothing but the options, and a test holds the lists to the roster.
std::vector<std::string> warden_keys() {
    return {"lumen", "tess", "drift", "quadra", "ferrum", "mara", "composer"};
}

std::vector<std::string> difficulty_keys() {
    return {"gentle", "normal", "fierce"};
}

}  // namespace

std::vector<std::string> gift_keys() {
    return {"pulse", "shard", "shield", "reach", "tide"};
}

options::Builder fight_options() {
    options::Builder declaration("velorinth-music fight");
    declaration
        .option(OptionSpec::make("warden", Kind::choice(warden_keys()))
                    .with_value_name("KEY")
                    .with_help("the warden whose fight the songs KEY1, KEY2, ... make; required"))
        .option(OptionSpec::make("difficulty", Kind::choice(difficulty_keys()))
                    .with_value_name("D")
                    .with_default("normal")
                    .with_help("the difficulty of the fight"))
        .option(OptionSpec::make("gifts", Kind::list(Kind::choice(gift_keys())))
                    .with_value_name("LIST")
                    .with_help("the gifts the soul brings, each once and shard at most twice"))
        .option(OptionSpec::make("phase", Kind::integer(1, 6))
                    .with_value_name("N")
                    .with_help("start at phase N: the battle at its first beat, the music at its song"))
        .option(OptionSpec::make("watch", Kind::flag()).with_help("let the dodging bot play the fight"));
    return declaration;
}

options::Builder calibrate_options() {
    options::Builder declaration("velorinth-music calibrate");
    declaration
        .option(OptionSpec::make("warden", Kind::choice(warden_keys()))
                    .with_value_name("KEY")
                    .with_help("the warden whose fight the songs KEY1, KEY2, ... make; required"))
        .option(OptionSpec::make("difficulty", Kind::choice(difficulty_keys()))
                    .with_value_name("D")
                    .with_default("normal")
                    .with_help("the difficulty the bot plays on"));
    return declaration;
}

options::Manual music_manual() {
    options::Manual manual;
    manual.program = "velorinth-music";
    manual.section = 1;
    manual.summary = "check, render and play the track files of Velorinth's music, and play them as fights";
    manual.description =
        "velorinth-music is the composer's tool for the track files that Velorinth synthesizes all of its "
        "music from. It builds a song program from track files as the game does, renders a song through "
        "the game's own mixer into a WAV file, plays it on the sound device through the game's song player, "
        "and prints the score sheet a fight fires its bullets from.\n"
        "\n"
        "A FILE of the form builtin:NAME names a track file built into the game; its siblings are offered "
        "for imports, so velorinth-music play builtin:title.track plays the title song. An import that no "
        "FILE answers is read from the folder of the file that imports it.\n"
        "\n"
        "Songs named after a warden's key and a phase (lumen1, lumen2, lumen3; composer1 to composer6) with the "
        "structure of the game's fight songs make that warden's fight: fight plays it and calibrate lets the "
        "dodging bot judge it. A song that cannot make a fight is refused with one line naming the song, and "
        "check warns about the same.";
    manual.commands = {
        {.name = "check",
         .operands = "FILE...",
         .description = "Builds the song program of the first FILE and summarises it; its imports resolve among "
                        "the given files by file name, then next to the file that imports, \"std:\" names from "
                        "the built-in sound banks. When the files hold fight songs, it also warns about whatever "
                        "keeps them from making a fight. With --builtin (and no FILE), builds every track file "
                        "built into the game, as the game does.",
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
        {.name = "fight",
         .operands = "FILE...",
         .description = "Plays the files' songs as the warden's fight in the game's window: the warden's rule, "
                        "arena and patterns, the song's own notes firing, its music on the sound device, the "
                        "pause menu, the result and defeat screens. Nothing is written to the save. TRY AGAIN and "
                        "RESTART FIGHT play it again; what would lead to the chapter map or the title ends the "
                        "program, and so does closing the window.",
         .options = fight_options(),
         .required = {"warden"}},
        {.name = "calibrate",
         .operands = "FILE...",
         .description = "Lets the dodging bot play the fight in every style and prints the calibration report "
                        "of that warden, as velorinth --calibrate prints it: the grazable shots, each style's "
                        "result, the best hitless grazes and the graze goal it suggests.",
         .options = calibrate_options(),
         .required = {"warden"}},
    };
    manual.sections = {
        {.heading = "Exit status", .text = "0 on success, 1 on any error, which is printed on standard error."},
        {.heading = "Examples",
         .text = "  velorinth-music check --builtin\n"
                 "  velorinth-music render builtin:title.track --beats 16 --out title.wav\n"
                 "  velorinth-music play builtin:title.track --seconds 30\n"
                 "  velorinth-music sheet mara 3\n"
                 "  velorinth-music calibrate lumen1.track lumen2.track lumen3.track --warden lumen\n"
                 "  velorinth-music fight builtin:mara1.track builtin:mara2.track builtin:mara3.track --warden mara "
                 "--phase 3"},
    };
    manual.see_also = {"velorinth(6)"};
    return manual;
}

}  // namespace velorinth::music::tool
