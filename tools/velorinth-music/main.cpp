// velorinth-music: the composer's command-line tool for track documents. Each
// command lives in the file named after it (check --builtin in check_builtin);
// this one only picks it.
#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "check.hpp"
#include "check_builtin.hpp"
#include "play.hpp"
#include "render.hpp"
#include "sheet.hpp"

namespace {

namespace tool = velorinth::music::tool;

// check FILE... and check --builtin share one command line (and its help).
int check(std::span<const std::string> args) {
    auto line = tool::parse_check(args);
    if (!line) return tool::usage_error(line.error());
    if (line->help) {
        tool::print_usage();
        return 0;
    }
    if (line->values.flag("builtin")) return tool::check_builtin_command();
    return tool::check_command(line->files);
}

}  // namespace

int main(int argc, char** argv) {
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
    if (command == "check") return check(rest);
    return tool::usage_error(fmt::format("unknown command '{}'", command));
}
