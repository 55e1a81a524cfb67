// The calibrate command of velorinth-music.
#pragma once

#include <span>
#include <string>

#include "options/options.hpp"

namespace velorinth::music::tool {

// The options of calibrate: --warden KEY and --difficulty D.
options::Builder calibrate_declaration();
// velorinth-music calibrate FILE... --warden KEY [--difficulty D]: the calibration
// report of one warden's fight played on the files' songs; the exit status.
int calibrate_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
