// Splitting a command's words from its options.
#include "command_line.hpp"

namespace velorinth::replay_tool {

// Sorts the arguments into plain words and option arguments in one pass, then has the options
// library parse the second group. The declaration is built first because the pass must know which
// options take a value. A lone "-" counts as a word.
std::expected<CommandLine, std::string> parse_command(const options::Builder& declaration,
                                                      std::span<const std::string> args) {
    const auto options = declaration.build();
    if (!options) return std::unexpected(options.error().message());
    CommandLine line;
    std::vector<std::string_view> option_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.front() != '-') {
            line.words.push_back(arg);
            continue;
        }
        option_args.push_back(arg);
        if (!arg.starts_with("--") || arg.find('=') != std::string::npos) continue;
        const options::OptionSpec* spec = options->find(std::string_view(arg).substr(2));
        const bool takes_value = spec != nullptr && !options::placeholder(spec->kind).empty();
        // In `--speed 2 a.vrp` the "2" goes with its option and "a.vrp" stays a word. An unknown
        // option takes nothing along and is left for parse() to judge.
        if (takes_value && i + 1 < args.size()) option_args.push_back(args[++i]);
    }
    auto parsed = options->parse(option_args);
    if (!parsed) return std::unexpected(parsed.error().message());
    line.values = std::move(parsed->values);
    line.help = parsed->help_requested;
    return line;
}

}  // namespace velorinth::replay_tool
