// A command's arguments: the plain words (files, a warden) apart from the
// options, which the options library parses against the command's declaration.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "options/options.hpp"

namespace velorinth::replay_tool {

struct CommandLine {
    std::vector<std::string> words;
    options::Values values;
    bool help = false;
};

// A word is any argument that does not start with "-" and is not the value
// of the option before it; "--name value" and "--name=value" both give a value.
std::expected<CommandLine, std::string> parse_command(const options::Builder& declaration,
                                                      std::span<const std::string> args);

}  // namespace velorinth::replay_tool
