// velorinth-sync's command line as declarations only: its options, as it parses
// them, and its manual page built from them. A library of its own that links
// nothing but the options library, so the page can be written at build time
// (options/manual.hpp).
#pragma once

#include "options/manual.hpp"
#include "options/options.hpp"

namespace velorinth::sync {

// --show, --set MS (-1000..1000) and --reset, all command line only.
options::Builder sync_options();

// The program's manual page, velorinth-sync(6).
options::Manual sync_manual();

}  // namespace velorinth::sync
