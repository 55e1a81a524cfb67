// velorinth-replay's command line, declared apart from the program: each
// command's options as a declaration the options library checks and parses,
// with the paragraph that describes the command. The build's manual-page
// generator links this alone.
#pragma once

#include <span>
#include <string_view>

#include "options/manual.hpp"
#include "options/options.hpp"

namespace velorinth::replay_tool {

struct Command {
    std::string_view name;         // "info", "verify", "play", "bot"
    std::string_view synopsis;     // the words after the program name, as the usage shows them
    std::string_view description;  // one paragraph
    options::Builder (*declare)();
};

// What the program is for, in one paragraph.
std::string_view program_description();

options::Builder info_options();
options::Builder verify_options();
options::Builder play_options();
options::Builder bot_options();

// The four commands, in the order the usage lists them.
std::span<const Command> commands();

// The usage: every command's synopsis, then the common options.
std::string usage();

// The manual page velorinth-replay(6), from the same declarations and paragraphs.
options::Manual replay_manual();

}  // namespace velorinth::replay_tool
