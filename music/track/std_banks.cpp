// The built-in sound banks behind "std:" imports. They are ordinary track
// documents kept in the library itself, so the music engine never depends on the
// game's assets to offer a composer a starting palette.
#include <fmt/format.h>

#include "music/track/track_sections.hpp"

namespace velorinth::music {

namespace {

// Holds the built-in sound banks as text and hands them out by import path. Each bank is a raw
// string literal in the same section syntax that an author writes, so it goes through the ordinary
// parser like any other document. The table after the literals pairs each text with its "std:"
// path, and both functions at the end read only that table. One looks a path up and returns a view
// of the text, the other lists the paths. All of it is constant data in static storage, so the
// returned views stay valid for the whole run and there is no setup order to keep.
constexpr std::string_view DRUMS = R"(# Meta
@title Drums
## Description
Synthesized drum kit: kicks, snares, hats, toms and hand percussion.
Pitch 0 is the natural tuning of each piece.
## Tags
percussion

# Sounds

## kick
sine 1
sub 0.4
@slide 12 0.06 ease-out
@attack 0.001
@decay 0.28 ease-out
@release 0.05
@distortion 0.3
@volume 1.1

## kick_808
sine 1
@slide 7 0.04 ease-out
@attack 0.002
@decay 0.9 ease-out
@release 0.1
@distortion 0.15

## snare
triangle 0.5
sine@1.5 0.2
@noise 0.7
@attack 0.001
@decay 0.18 ease-out
@release 0.04
@filter 6000 3000 0.05
@vol-jitter 0.08

## clap
@noise 1
@attack 0.004
@decay 0.14 ease-out
@release 0.06
@filter 3500 2500 0.03
@vol-jitter 0.1

## rim
triangle 0.6
sine@3.4 0.3
@noise 0.2
@attack 0.001
@decay 0.05 ease-out
@release 0.02

## hat_closed
@noise 1
@attack 0.001
@decay 0.045 ease-out
@release 0.01
@volume 0.55
@vol-jitter 0.15

## hat_open
@noise 1
square@7.1 0.08
@attack 0.002
@decay 0.32 ease-out
@release 0.08
@volume 0.5
@vol-jitter 0.1

## crash
@noise 1
square@5.3 0.1
square@7.9 0.08
@attack 0.003
@decay 1.6 ease-out
@release 0.4
@volume 0.45

## ride
sine@4.2 0.25
sine@6.7 0.15
@noise 0.6
@attack 0.002
@decay 1.1 ease-out
@release 0.3
@volume 0.4

## tom_low
sine 1
triangle 0.2
@slide 5 0.09 ease-out
@attack 0.002
@decay 0.45 ease-out
@release 0.08
@noise 0.08

## tom_high
sine 1
triangle 0.2
@slide 6 0.07 ease-out
@attack 0.002
@decay 0.3 ease-out
@release 0.06
@noise 0.08

## shaker
@noise 1
@attack 0.02
@decay 0.08 ease-in
@release 0.02
@filter 9000
@volume 0.35
@vol-jitter 0.25

## cowbell
square@1 0.5
square@1.48 0.4
@attack 0.001
@decay 0.25 ease-out
@release 0.05
@filter 4000 1500 0.08
@volume 0.5
)";

// Everything between the raw string delimiters is document text, so a C++ comment placed inside
// would become part of the bank. The text starts right after the opening parenthesis, which makes
// "# Meta" its first line with no blank line before it. Two voices can differ by a single number:
// arp_major and arp_minor share every line except the arpeggio, 0 4 7 against 0 3 7.
constexpr std::string_view CHIPTUNE = R"(# Meta
@title Chiptune
@author Velorinth
## Description
Pulse, triangle and noise voices in the manner of early game consoles:
stepped waves, hard edges and quick arpeggios.
## Tags
chiptune

# Sounds

## pulse_lead
hard_square 1 duty 0.25
@attack 0.005
@decay 0.2 ease-out
@sustain 0.8
@release 0.05
@vibrato 5.5 0.15
@steps 16

## pulse_thin
hard_square 1 duty 0.125
@attack 0.003
@release 0.04
@sustain 0.75
@steps 16

## pulse_square
hard_square 1 duty 0.5
@attack 0.003
@release 0.05
@sustain 0.8
@steps 16

## pulse_sweep
hard_square 1 duty 0.1
@duty_sweep 0.35
@attack 0.004
@decay 0.4 ease-out
@release 0.08

## tri_bass
triangle 1
@attack 0.002
@release 0.03
@steps 16
@volume 1.1

## noise_hat
@noise 1
@attack 0.001
@decay 0.04 linear
@release 0.01
@steps 8
@volume 0.4

## noise_snare
@noise 1
triangle 0.3
@attack 0.001
@decay 0.12 linear
@release 0.02
@steps 8
@volume 0.6

## arp_major
hard_square 1 duty 0.25
@arpeggio 0 4 7 rate 30
@attack 0.002
@release 0.04
@steps 16

## arp_minor
hard_square 1 duty 0.25
@arpeggio 0 3 7 rate 30
@attack 0.002
@release 0.04
@steps 16

## blip
hard_square 1 duty 0.5
@slide -12 0.05 linear
@attack 0.001
@decay 0.08 linear
@release 0.01
@volume 0.6

## coin
hard_square 1 duty 0.5
@arpeggio 0 5 rate 14
@attack 0.001
@decay 0.35 linear
@release 0.02
@volume 0.55

## laser
saw 0.8
hard_square 0.3 duty 0.3
@slide 24 0.25 ease-out
@attack 0.001
@decay 0.25 linear
@release 0.02
@steps 12
)";

// The "##" headings under "# Sounds" are the names that importing tracks refer to. Renaming or
// removing one, such as koto, breaks the tracks that use it, while changing the lines below it
// alters how those tracks sound.
constexpr std::string_view JAPANESE = R"(# Meta
@title Japanese
## Description
Plucked strings, breathy flutes, bells and drums of traditional
Japanese music, voiced with simple additive partials.
## Tags
world

# Sounds

## koto
triangle 0.7
sine@2 0.35
sine@3 0.15
sine@5.02 0.05
@attack 0.002
@decay 1.4 ease-out
@release 0.3
@sustain 0.9
@detune 0.03

## shamisen
saw 0.5
sine@2 0.3
hard_square 0.1 duty 0.2
@attack 0.001
@decay 0.5 ease-out
@release 0.1
@filter 3500 2500 0.08
@distortion 0.1

## shakuhachi
sine 1
sine@2 0.12
@noise 0.12
@attack 0.12 ease-in
@release 0.35
@vibrato 4.5 0.18
@tremolo 3 0.08

## ryuteki
sine 1
triangle@2 0.18
@noise 0.08
@attack 0.06
@release 0.2
@vibrato 6 0.25
@slide -1 0.08 ease-out

## shinobue
sine 1
sine@3 0.08
@noise 0.06
@attack 0.04
@release 0.18
@vibrato 6.5 0.2

## sho
sine 0.6
sine@1.5 0.4
sine@2 0.35
sine@3 0.2
@attack 0.4 ease-in
@release 0.6
@tremolo 0.8 0.1
@volume 0.7

## biwa
saw 0.6
sine@2 0.25
@attack 0.002
@decay 0.9 ease-out
@release 0.2
@filter 2500 3000 0.1
@slide 0.5 0.04

## taiko
sine 1
sub 0.5
@noise 0.25
@slide 4 0.08 ease-out
@attack 0.003
@decay 0.8 ease-out
@release 0.2
@volume 1.2

## kane
sine 0.8
sine@2.76 0.4
sine@5.4 0.25
sine@8.93 0.1
@attack 0.002
@decay 2.5 ease-out
@release 0.8

## rin
sine 0.9
sine@2.32 0.35
sine@4.25 0.2
@attack 0.001
@decay 4 ease-out
@release 1.5
@tremolo 4 0.05
@volume 0.6

## kotsuzumi
sine 0.8
triangle@1.6 0.3
@noise 0.3
@slide 7 0.05 ease-out
@attack 0.001
@decay 0.25 ease-out
@release 0.05

## hyoshigi
triangle 0.5
sine@3.1 0.4
@noise 0.4
@attack 0.001
@decay 0.04 ease-out
@release 0.02
)";

// Sound names are unique across the five banks, and a new one should keep it so. The bundle below
// imports all five together, and the first-wins merge keeps just one item per name: a second
// "strings" in another bank would be dropped unless an alias had qualified it.
constexpr std::string_view ORCHESTRAL = R"(# Meta
@title Orchestral
## Description
Strings, winds, brass, keyboard percussion and timpani: slow attacks,
gentle vibrato and soft saw or pulse tones under a low-pass filter.
## Tags
orchestral

# Sounds

## strings
saw 0.6
saw@1.003 0.4
sine@2 0.15
@attack 0.25 ease-in
@release 0.6
@vibrato 5 0.12
@filter 3200
@detune 0.05
@volume 0.7

## pizzicato
triangle 0.7
sine@2 0.3
@attack 0.002
@decay 0.35 ease-out
@release 0.08
@filter 2800 1500 0.05

## cello
saw 0.7
triangle 0.3
@attack 0.18 ease-in
@release 0.5
@vibrato 4.8 0.15
@filter 1800
@volume 0.8

## contrabass
saw 0.6
sub 0.4
@attack 0.12
@release 0.4
@filter 900
@volume 0.9

## flute
sine 1
sine@2 0.1
@noise 0.05
@attack 0.08
@release 0.2
@vibrato 5 0.12
@tremolo 5 0.05

## oboe
hard_square 0.6 duty 0.3
sine@2 0.2
@attack 0.05
@release 0.15
@vibrato 5.5 0.1
@filter 2400

## clarinet
soft_square 0.8
sine@3 0.15
@attack 0.06
@release 0.2
@filter 2000
@vibrato 4.5 0.06

## horn
saw 0.5
triangle 0.5
@attack 0.12 ease-in
@release 0.4
@filter 1200 600 0.3
@vibrato 4.5 0.08

## trumpet
saw 0.9
sine@2 0.2
@attack 0.04
@release 0.2
@filter 2800 2000 0.15
@vibrato 5.5 0.1
@slide -1 0.05 ease-out

## harp
triangle 0.8
sine@2 0.2
sine@3 0.08
@attack 0.002
@decay 1.8 ease-out
@release 0.5

## celesta
sine 0.8
sine@4 0.25
sine@8 0.05
@attack 0.001
@decay 1.2 ease-out
@release 0.4
@volume 0.6

## glockenspiel
sine 0.7
sine@2.76 0.3
sine@5.4 0.15
@attack 0.001
@decay 1.6 ease-out
@release 0.6
@volume 0.55

## timpani
sine 1
triangle 0.3
@noise 0.15
@slide 1 0.1 ease-out
@attack 0.004
@decay 1.5 ease-out
@release 0.4
@volume 1.1
)";

// A mistake in a bank's syntax is not caught when the library is built, because the compiler sees
// plain characters. It shows up only when the text is parsed, so parse a bank after editing it.
constexpr std::string_view ELECTRONIC = R"(# Meta
@title Electronic
## Description
Synthesizer basses, leads, pads and plucks for dance and ambient music.
## Tags
electronic

# Sounds

## saw_lead
saw 0.6
saw@1.005 0.4
@attack 0.01
@release 0.15
@filter 4500 2500 0.2
@vibrato 5.5 0.1

## square_lead
soft_square 0.8
soft_square@2 0.15
@attack 0.01
@release 0.12
@filter 3800
@vibrato 6 0.12

## supersaw
saw 0.3
saw@1.006 0.3
saw@0.994 0.3
saw@2 0.1
@attack 0.05
@release 0.4
@detune 0.08
@filter 6000
@volume 0.7

## pad
saw 0.4
triangle 0.4
sine@2 0.2
@attack 0.8 ease-in
@release 1.5 ease-out
@filter 1800
@tremolo 0.3 0.15
@volume 0.6

## acid_bass
saw 1
@attack 0.003
@decay 0.25 ease-out
@sustain 0.7
@release 0.05
@filter 600 3200 0.18 ease-out
@distortion 0.4

## sub_bass
sine 1
triangle 0.15
@attack 0.005
@release 0.08
@volume 1.1

## reese
saw 0.5
saw@1.01 0.5
@attack 0.02
@release 0.2
@filter 900
@distortion 0.25

## pluck
saw 0.6
soft_square 0.4
@attack 0.002
@decay 0.3 ease-out
@release 0.1
@filter 1500 4500 0.12 ease-out

## bell
sine 0.7
sine@3.5 0.3
sine@7 0.1
@attack 0.002
@decay 1.5 ease-out
@release 0.6
@volume 0.6

## stab
saw 0.5
saw@1.5 0.3
saw@2 0.2
@attack 0.003
@decay 0.2 ease-out
@release 0.06
@filter 2500 3000 0.08

## wobble
saw 0.7
sub 0.3
@attack 0.01
@release 0.1
@filter 500
@tremolo 4 0.6 sine
@distortion 0.3

## riser
@noise 0.7
saw 0.3
@slide -24 2 ease-in
@attack 2 ease-in
@release 0.1
@filter 8000
@volume 0.5
)";

// This bank defines no sounds of its own. It consists of imports that lead back through
// std_source, one lookup per line, so each path here must match a table entry exactly. It must not
// import itself, directly or through another bank, or the imports would form a cycle.
constexpr std::string_view INSTRUMENTS = R"(@import std:orchestral
@import std:chiptune
@import std:drums
@import std:electronic
@import std:japanese
)";

// One row of the lookup table. Both views point at string literals, so a row owns nothing and can
// be built at compile time.
struct Bank {
    // The full import path with its "std:" prefix, since it is compared with the whole path and
    // not with the part after the colon.
    std::string_view name;
    std::string_view text;
};

// A new bank needs its literal above and one row here; lookup and listing then both pick it up.
// Names must be unique, as the search stops at the first match and would never reach a second row
// with the same name. Row order is also the order in which std_source_names reports them.
constexpr Bank BANKS[] = {
    {"std:drums", DRUMS},           {"std:chiptune", CHIPTUNE},     {"std:japanese", JAPANESE},
    {"std:orchestral", ORCHESTRAL}, {"std:electronic", ELECTRONIC}, {"std:instruments", INSTRUMENTS},
};

}  // namespace

// Gives one of three answers. "songs/kick" yields an empty optional, meaning the path is not a
// built-in one; "std:drums" yields the text of DRUMS; "std:brass" yields an error. Callers must
// check for the error first and then for the empty optional.
std::expected<std::optional<std::string_view>, ParseError> std_source(std::string_view path) {
    // The prefix is case-sensitive, so "STD:drums" counts as an ordinary path. Testing it first is
    // what separates a path of another kind from a misspelt bank name.
    if (!path.starts_with("std:")) return std::nullopt;
    for (const Bank& bank : BANKS) {
        if (bank.name == path) return bank.text;
    }
    // Only a path with the prefix and no matching row gets here, including a bare "std:".
    // Returning an error and not an empty optional keeps a typo from being treated as an ordinary
    // path.
    return std::unexpected(document_error("unknown std import (enable the 'std-instruments' feature)"));
}

// Builds a new vector on each call, but its elements still view the static names, so they outlive
// the vector. The bundle "std:instruments" is listed beside the banks it imports.
std::vector<std::string_view> std_source_names() {
    std::vector<std::string_view> names;
    for (const Bank& bank : BANKS)
        names.push_back(bank.name);
    return names;
}

}  // namespace velorinth::music
