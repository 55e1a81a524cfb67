// velorinth-replay: reads, verifies, plays and records fight replays. Each
// command lives in its own file; this one only picks it.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "commands.hpp"
#include "declarations.hpp"

namespace velorinth::replay_tool {

int usage_error(const std::string& message) {
    fmt::print(stderr, "Error: {}\n\n{}", message, usage());
    return 1;
}

}  // namespace velorinth::replay_tool

int main(int argc, char** argv) {
    namespace tool = velorinth::replay_tool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return tool::usage_error("missing command (try 'info FILE...')");
    const std::string& command = args.front();
    const std::span<const std::string> rest = std::span(args).subspan(1);
    if (command == "-h" || command == "--help") {
        fmt::print("{}", tool::usage());
        return 0;
    }
    if (command == "info") return tool::info_command(rest);
    if (command == "verify") return tool::verify_command(rest);
    if (command == "play") return tool::play_command(rest);
    if (command == "bot") return tool::bot_command(rest);
    return tool::usage_error(fmt::format("unknown command '{}'", command));
}
