// The game's option declarations and the words of its manual page.
#include "game/declaration.hpp"

namespace velorinth {

// Declares the command line's two options and writes the manual page around them. The page takes
// its program name and option list from the same builder, so those follow any change to the
// declaration, while the prose is written by hand and must be kept in step with the program.
options::Builder game_options() {
    using options::Kind;
    using options::OptionSpec;
    using options::Scope;
    options::Builder builder("velorinth");
    // The chained calls change `builder` in place; their result is not used. This sentence appears
    // again as the manual's summary, there with a small first letter, so the two are edited
    // together.
    builder.about("A story bullet hell where every warden rewrites how you move")
        .option(OptionSpec::make("calibrate", Kind::flag())
                    .with_help("Print the graze goals the dodging bot suggests, then exit")
                    .with_scope(Scope::NativeOnly))
        .option(OptionSpec::make("screenshots", Kind::path())
                    .with_value_name("DIR")
                    .with_help("Render every screen headless into this directory, then exit")
                    .with_scope(Scope::NativeOnly));
    return builder;
}

options::Manual game_manual() {
    const options::Builder declaration = game_options();
    options::Manual manual;
    manual.program = declaration.program;
    // Section 6 of the manual is the one for games.
    manual.section = 6;
    manual.summary = "a story bullet hell where every warden rewrites how you move";
    // The order in which modes win, the picture count, size and file names, and the quoted error
    // text are plain words here: nothing ties them to the code that behaves so. An empty line in
    // the string parts two paragraphs.
    manual.description =
        "Velorinth is a story-driven bullet-dodging game. You steer a small hexagonal soul through fights "
        "against seven wardens; each warden rewrites how the soul moves, and each fight lasts exactly one song "
        "whose own notes fire the bullets. All music is synthesized at run time from track files built into "
        "the program, which reads nothing else from disk but its save.\n"
        "\n"
        "Without options the game opens its window and plays. The other modes run without a window and exit. "
        "The help wins over everything, --calibrate wins over --screenshots, and either one wins over the "
        "window; an option that is given but not used is ignored. A command-line mistake prints "
        "\"Error: command line: ...\", a blank line and the help on standard error.\n"
        "\n"
        "The screenshot mode writes 19 pictures of 1280 x 960 pixels, 01-title.png to 24-epilogue.png, "
        "replacing files of those names; it plays no sound and never writes the save.";
    // One command with an empty name stands for the program itself, which has no subcommands. Its
    // options are a copy of the declaration.
    manual.commands.push_back({.name = {}, .operands = {}, .description = {}, .options = declaration, .required = {}});
    // The controls form a table of action, keyboard and gamepad, lined up with spaces inside the
    // string, so a longer entry means shifting the other rows. A changed key binding has to be
    // entered here by hand.
    manual.sections = {
        {.heading = "Controls",
         .text = "  Move           WASD, arrow keys or IJKL   left stick or d-pad\n"
                 "  Throttle       Space or Z                 South\n"
                 "  Pulse          X, Shift or C              West or a shoulder button\n"
                 "  Confirm        Enter                      South\n"
                 "  Back           Esc, Backspace or X        East\n"
                 "  Pause          Esc or P                   Start or Select\n"
                 "  Skip dialogue  Tab                        North\n"
                 "\n"
                 "Two gamepads can play at once; the first one connected takes slot 0."},
        {.heading = "Files",
         .text = "$XDG_DATA_HOME/velorinth/save, or ~/.local/share/velorinth/save when XDG_DATA_HOME is not set: "
                 "settings and ranks, a small text file rewritten whole (through a temporary file and a rename) "
                 "whenever settings or progress change."},
        {.heading = "Environment",
         .text = "XDG_DATA_HOME and HOME locate the save. Without a sound device the game runs silent; "
                 "SDL_AUDIODRIVER chooses another audio driver."},
        {.heading = "Exit status",
         .text = "0 on success, 1 on any error. Without a display the window cannot open: "
                 "\"Failed to create event loop: ...\" and status 1."},
    };
    manual.see_also = {"velorinth-music(1)"};
    return manual;
}

}  // namespace velorinth
