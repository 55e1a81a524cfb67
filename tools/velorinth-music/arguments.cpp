// Separating FILE words from options before the options library parses them.
#include "arguments.hpp"

#include <fmt/format.h>

namespace velorinth::music::tool {

namespace {

// Sorts a command's words into files and options, and holds the usage text and the two ways of
// reporting an error. Sorting needs the command's declaration first, because only that tells
// whether the word after an option is its value or a FILE. The options library then parses the
// option words alone, and its messages come back as the unexpected value, for the caller to print.
// Both error functions return 1, so a command can return their result directly.
constexpr std::string_view USAGE =
    "Usage: velorinth-music COMMAND FILE... [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  check FILE...   build the song program of the first FILE; its imports resolve\n"
    "                  among the given files by file name, then next to the file\n"
    "                  that imports, \"std:\" names from the built-in sound banks\n"
    "  render FILE... [--song NAME] [--beats N] --out OUT.wav\n"
    "                  render a song (the entry song unless named) through the game's\n"
    "                  mixer into a 44,100 Hz stereo WAV and print each layer's and\n"
    "                  the master's peak and RMS\n"
    "  play FILE... [--song NAME] [--set PARAM=VALUE]... [--seconds N]\n"
    "                  play a song on the sound device through the game's song player\n"
    "                  and print every song it enters\n"
    "  check --builtin build every track file built into the game, as the game does\n"
    "  sheet KEY PHASE print the score sheet a fight phase fires from (sheet lumen 1)\n"
    "  fight FILE... --warden KEY [--difficulty gentle|normal|fierce] [--gifts LIST]\n"
    "        [--phase N] [--watch]\n"
    "                  play the files' songs KEY1, KEY2, ... as that warden's fight in\n"
    "                  the game's window; nothing is written to the save\n"
    "  calibrate FILE... --warden KEY [--difficulty D]\n"
    "                  let the dodging bot survey that fight and print its report\n"
    "\n"
    "A FILE of the form builtin:NAME names a track file built into the game.\n"
    "check also warns about whatever keeps the files' fight songs from making a fight.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n";

}  // namespace

void print_usage() {
    fmt::print("{}", USAGE);
}

int usage_error(const std::string& message) {
    fmt::print(stderr, "Error: {}\n\n{}", message, USAGE);
    return 1;
}

int fail(const std::string& message) {
    fmt::print(stderr, "Error: {}\n", message);
    return 1;
}

std::expected<CommandLine, std::string> parse_command(const options::Builder& declaration,
                                                      std::span<const std::string> args) {
    auto options = declaration.build();
    if (!options) return std::unexpected(options.error().message());
    CommandLine line;
    // These views point into the strings of args, so nothing is copied and args must stay alive
    // until the parse below is done.
    std::vector<std::string_view> option_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word and a lone "-" count as files too.
        if (arg.size() < 2 || arg.front() != '-') {
            line.files.push_back(arg);
            continue;
        }
        option_args.push_back(arg);
        // Short options and those written as --name=value never claim the next word.
        if (!arg.starts_with("--") || arg.find('=') != std::string::npos) continue;
        const options::OptionSpec* spec = options->find(std::string_view(arg).substr(2));
        // An empty placeholder marks an option without a value. An unknown name claims nothing and
        // is left for the parse to judge.
        const bool takes_value = spec && !options::placeholder(spec->kind).empty();
        // Only a following "--" keeps a word from being the value, so in "--beats -4" the -4
        // belongs to the option. The increment skips the word so that it isn't taken as a file as
        // well: "a --song b c" gives the files a and c.
        if (takes_value && i + 1 < args.size() && !args[i + 1].starts_with("--")) option_args.push_back(args[++i]);
    }
    auto parsed = options->parse(option_args);
    if (!parsed) return std::unexpected(parsed.error().message());
    line.values = std::move(parsed->values);
    line.help = parsed->help_requested;
    return line;
}

}  // namespace velorinth::music::tool
