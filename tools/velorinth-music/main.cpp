// velorinth-music: the composer's command-line tool for track documents. Each
// command lives in its own file; this one only picks it.
#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "builtin.hpp"
#include "check.hpp"
#include "play.hpp"
#include "render.hpp"

int main(int argc, char** argv) {
    namespace tool = velorinth::music::tool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return tool::usage_error("missing command (try 'check FILE...')");
    const std::string& command = args.front();
    const std::span<const std::string> rest = std::span(args).subspan(1);
    if (command == "-h" || command == "--help") {
        tool::print_usage();
        return 0;
    }
    if (command == "render") return tool::render_command(rest);
    if (command == "play") return tool::play_command(rest);
    if (command == "sheet") return tool::sheet_command(rest);
    if (command == "check") return tool::check_command(rest);
    return tool::usage_error(fmt::format("unknown command '{}'", command));
}
