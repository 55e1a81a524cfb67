// Manual pages written from the same option declarations that parse a program's command line and
// print its --help, so the page and the program cannot disagree about an option.
//
// How a program plugs in. Next to the functions that return its option declarations (one
// `options::Builder` per command), the program keeps one more function that returns its `Manual`:
//
//     options::Builder replay_play_options();   // what `velorinth-replay play` parses with
//     options::Manual replay_manual();          // the page: each command's paragraph and declaration
//
// Both live in a small library target of the program's that links this library and nothing heavy
// (no window, no audio), because the page is written at build time by a small generated program
// that calls the `Manual` function. One line in dist/linux/CMakeLists.txt names the program, the
// page's section, the function, its header and that library; the build writes and installs the page.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "options/options.hpp"

namespace velorinth::options {

// One command of a program; a program without commands has one of these with an empty name.
struct ManualCommand {
    std::string name;         // the word that picks the command ("check"); empty for a program without commands
    std::string operands;     // what the command reads besides its options, as its usage writes it ("FILE...")
    std::string description;  // one paragraph: what the command does
    Builder options;          // the declaration the command parses with, the very one the program uses
    std::vector<std::string> required;  // options the command will not run without, by name
};

// A section of the page after the options: "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"...
struct ManualSection {
    std::string heading;
    // Paragraphs separated by blank lines. A paragraph whose lines all start with two spaces is
    // shown as written (a command to type, a file's layout), without filling or hyphenation.
    std::string text;
};

struct Manual {
    std::string program;
    int section = 1;          // 1: user commands; 6: games
    std::string summary;      // the NAME line after the program name and the dash
    std::string description;  // paragraphs separated by blank lines, as in ManualSection
    std::vector<ManualCommand> commands;
    std::vector<ManualSection> sections;  // after the options, in this order
    std::vector<std::string> see_also;    // page references, "velorinth(6)"
};

// Where the page comes from, for its title line: "Velorinth 0.1" and the release date "2026-12-18".
struct ManualSource {
    std::string product;
    std::string date;
};

// The page as roff text for the man macros. A declaration the options library rejects is the
// error, so a broken declaration fails the build that writes the page as it would fail the program.
std::expected<std::string, DeclarationError> manual_page(const Manual& manual, const ManualSource& source);

// Text made safe for roff: backslashes written as \e; a word that starts with dashes (an option, a
// negative number) kept from hyphenation and its dashes written as minus signs \- (so options can
// be searched for and copied); a leading dot or apostrophe kept from reading as a request; every
// character past ASCII as a \[uXXXX] escape.
std::string roff_escape(std::string_view text);

}  // namespace velorinth::options
