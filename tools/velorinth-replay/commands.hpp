// velorinth-replay's commands, one file each; `args` are the words after the command's name.
#pragma once

#include <span>
#include <string>

namespace velorinth::replay_tool {

int info_command(std::span<const std::string> args);
int verify_command(std::span<const std::string> args);
int play_command(std::span<const std::string> args);
int bot_command(std::span<const std::string> args);

// "Error: MESSAGE", a blank line and the usage on standard error; 1.
int usage_error(const std::string& message);

}  // namespace velorinth::replay_tool
