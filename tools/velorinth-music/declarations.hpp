// velorinth-music's command lines as declarations only: each command's options, as the command
// parses them, and the tool's manual page built from them. A library of its own that links nothing
// but the options library, so the page can be written at build time (options/manual.hpp).
#pragma once

#include "options/manual.hpp"
#include "options/options.hpp"

namespace velorinth::music::tool {

// check FILE... and check --builtin.
options::Builder check_options();
// render FILE... [--song NAME] [--beats N] --out OUT.wav
options::Builder render_options();
// play FILE... [--song NAME] [--set PARAM=VALUE]... [--seconds N]
options::Builder play_options();
// sheet KEY PHASE reads no options.
options::Builder sheet_options();

// The tool's manual page, velorinth-music(1): every command above with its paragraph.
options::Manual music_manual();

}  // namespace velorinth::music::tool
