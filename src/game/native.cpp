// The process entry point: hands the arguments and the standard streams to the start-up sequence.
#include <iostream>

#include "game/launch.hpp"

int main(int argc, char** argv) {
    const auto arguments = velorinth::options::arguments_of(argc, argv);
    const int status = velorinth::launch(arguments, std::cout, std::cerr, velorinth::built_in_modes());
    std::cout.flush();
    return status;
}
