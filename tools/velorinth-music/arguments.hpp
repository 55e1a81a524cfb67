// The tool's command lines through the shared options library: each command
// declares its options; the FILE words around them are collected apart, since
// the library reads options only.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "options/options.hpp"

namespace velorinth::music::tool {

struct CommandLine {
    std::vector<std::string> files;
    options::Values values;
    bool help = false;
};

// Splits `args` into FILE words and options (with the value that follows an option
// that takes one) and parses the options against `declaration`. Errors carry the
// library's message ("command line: ...").
std::expected<CommandLine, std::string> parse_command(const options::Builder& declaration,
                                                      std::span<const std::string> args);

// The tool's usage text on standard output.
void print_usage();
// "Error: {message}", a blank line and the usage on standard error; returns 1.
int usage_error(const std::string& message);
// "Error: {message}" on standard error; returns 1, the tool's failure status.
int fail(const std::string& message);

}  // namespace velorinth::music::tool
