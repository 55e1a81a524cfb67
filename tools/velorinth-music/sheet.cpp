// velorinth-music sheet: the score sheet a fight phase fires from, cue by cue,
// as the fight reads it from the built-in track files.
#include "sheet.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "fight/score_reader.hpp"
#include "fight/tracks.hpp"
#include "fight/warden.hpp"

namespace velorinth::music::tool {

namespace {

// Prints the cues of one warden's phase in step order, then a line of totals. sheet_command()
// turns the key into a warden index and the phase into a number, checks both, and only then reads
// the sheet from the built-in sources. kind_name() and number() give the text for each column.
const char* kind_name(CueKind kind) {
    switch (kind) {
        case CueKind::Lead:
            return "lead";
        case CueKind::Bass:
            return "bass";
        case CueKind::Beat:
            return "beat";
        case CueKind::Accent:
            return "accent";
    }
    // Reached only by a value that is no enumerator. The switch has no default, so compilers can
    // warn when a new kind lacks a case.
    return "?";
}

// Six significant digits without trailing zeros: 1.50 gives "1.5" and 2.0 gives "2".
std::string number(float value) {
    return fmt::format("{:g}", value);
}

}  // namespace

int sheet_command(std::span<const std::string> args) {
    if (args.size() != 2) {
        std::fputs("Error: 'sheet' needs KEY PHASE, as in 'sheet lumen 1'\n", stderr);
        return 1;
    }
    int warden = -1;
    for (int w = 0; w < WARDEN_COUNT; ++w) {
        if (warden_info(w).key == args[0]) warden = w;
    }
    if (warden < 0) {
        std::fprintf(stderr, "Error: unknown warden '%s'\n", args[0].c_str());
        return 1;
    }
    char* end = nullptr;
    const long phase = std::strtol(args[1].c_str(), &end, 10);
    // Text such as "2x" leaves `end` on the 'x', and a number too large for long is clamped by
    // strtol and fails the range check. Phases count from 1 here but from 0 in read_sheet(), so
    // "1" reads index 0.
    if (end == args[1].c_str() || *end != '\0' || phase < 1 || phase > warden_info(warden).phases) {
        std::fprintf(stderr, "Error: %s has phases 1 to %d\n", args[0].c_str(), warden_info(warden).phases);
        return 1;
    }
    const Sheet sheet = read_sheet(builtin_track_sources(), warden, static_cast<int>(phase) - 1);
    for (int step = 0; step < SHEET_STEPS; ++step) {
        for (const Cue& cue : sheet.at(step)) {
            // A step is a quarter of a beat, so step 6 prints as beat 1.5. The strings behind
            // c_str() live until the whole printf call ends.
            std::printf("step %3d  beat %-6s  %-6s  pitch %-5s  duration %s\n", step,
                        number(static_cast<float>(step) / 4.0f).c_str(), kind_name(cue.kind), number(cue.pitch).c_str(),
                        number(cue.duration).c_str());
        }
    }
    // Without a lead cue there is no pitch range to show, so both ends print as "none".
    const bool has_lead = sheet.count(CueKind::Lead) > 0;
    std::printf("counts: lead %zu bass %zu beat %zu accent %zu; lead range %s to %s\n", sheet.count(CueKind::Lead),
                sheet.count(CueKind::Bass), sheet.count(CueKind::Beat), sheet.count(CueKind::Accent),
                has_lead ? number(sheet.low).c_str() : "none", has_lead ? number(sheet.high).c_str() : "none");
    return 0;
}

}  // namespace velorinth::music::tool
