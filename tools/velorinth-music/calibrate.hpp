// The calibrate command of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// velorinth-music calibrate FILE... --warden KEY [--difficulty D]: the calibration
// report of one warden's fight played on the files' songs; the exit status.
int calibrate_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
