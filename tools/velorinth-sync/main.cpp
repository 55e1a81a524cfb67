// velorinth-sync: measures the audio offset in a window, or shows, sets or
// resets the stored one.
#include <iostream>
#include <vector>

#include "command.hpp"
#include "game/save.hpp"
#include "options/options.hpp"
#include "session.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments = velorinth::options::arguments_of(argc, argv);
    return velorinth::sync::run(arguments, velorinth::Save::path(), std::cout, std::cerr, velorinth::sync::run_window);
}
