// velorinth-music check FILE...: builds the song program of the given files the
// way the game reads them and prints what a composer wants to know about the
// result (songs, tempos, lengths, layers, jumps, and names that lead nowhere).
#include "check.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "declarations.hpp"
#include "music/track/program.hpp"
#include "music/track/references.hpp"
#include "sources.hpp"

namespace velorinth::music::tool {

namespace {

// Loads the given files into one song program and prints a readable report: the title and entry
// song, then each song's tempo, length, layers, params and jumps, then totals and warnings. The
// small functions at the top turn numbers, jumps and positions into text, and print_summary puts
// their results into aligned rows. Parsing stands apart from running, so check_command receives
// nothing but file names. Having no files or failing to load gives status 1, whereas warnings are
// only printed and leave the status at 0.
std::string number(float value) {
    // Whole values print without decimals: 120 gives "120" and 0.5 gives "0.5". The limit of 1e9
    // keeps the cast below well inside its range, and the finite test keeps infinity and NaN away
    // from it.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e9f) {
        return fmt::format("{}", static_cast<long long>(value));
    }
    return fmt::format("{:g}", value);
}

std::string comparison_text(Comparison comparison) {
    switch (comparison) {
        case Comparison::Less:
            return "<";
        case Comparison::LessOrEqual:
            return "<=";
        case Comparison::Greater:
            return ">";
        case Comparison::GreaterOrEqual:
            return ">=";
        case Comparison::Equal:
            return "==";
        case Comparison::NotEqual:
            return "!=";
    }
    // Reached only by a value outside the named ones; leaving out a default lets the compiler warn
    // when a new comparison isn't handled.
    return "?";
}

// Appends only the parts that are set, in a fixed order, for example "finale skip 4 tempo x1.5 via
// fill".
std::string describe_jump(const Jump& jump) {
    std::string text = jump.target;
    if (jump.skip) text += fmt::format(" skip {}", number(*jump.skip));
    if (jump.tempo) {
        // The x tells a Carry value, shown as a factor, from a tempo given outright: "tempo x2"
        // against "tempo 140".
        text += jump.tempo->kind == JumpTempo::Kind::Carry ? fmt::format(" tempo x{}", number(jump.tempo->value))
                                                           : fmt::format(" tempo {}", number(jump.tempo->value));
    }
    if (jump.via) {
        text += jump.via->kind == JumpVia::Kind::Sound ? fmt::format(" via sound {}", jump.via->name)
                                                       : fmt::format(" via {}", jump.via->name);
    }
    if (jump.condition) {
        text += fmt::format(" if {} {} {}", jump.condition->source, comparison_text(jump.condition->comparison),
                            number(jump.condition->value));
    }
    return text;
}

std::string describe_position(const SongPosition& position) {
    // Whatever isn't a beat is taken as a marker name; a further alternative in the variant would
    // make the std::get below throw.
    if (const float* beat = std::get_if<float>(&position.value)) return fmt::format("beat {}", number(*beat));
    return fmt::format("marker {}", std::get<std::string>(position.value));
}

void print_summary(const SongProgram& program) {
    const TrackSections& sections = program.document.sections;
    if (program.document.meta.title) fmt::print("{}\n", *program.document.meta.title);
    fmt::print("entry song: {}\n", program.entry);
    for (const Named<Song>& named : sections.songs.items) {
        const Song& song = named.value;
        fmt::print("\nsong {}", named.name);
        if (named.origin) fmt::print("  (from {})", *named.origin);
        fmt::print("\n");
        std::string tempo = number(song.tempo);
        // The ramp is a factor on the tempo, so 120 with a ramp of 1.5 shows as "120 -> 180"; a
        // ramp of exactly 1 adds nothing.
        if (song.tempo_ramp != 1.0f) tempo += fmt::format(" -> {}", number(song.tempo * song.tempo_ramp));
        // A tempo bound to a param replaces the whole text, including any ramp.
        if (song.tempo_param) {
            tempo = fmt::format("param {} x{}", song.tempo_param->name, number(song.tempo_param->scale));
        }
        fmt::print("  tempo   {} bpm, {}/{}\n", tempo, song.signature.beats_per_bar, song.signature.beat_unit);
        // An empty result is reported as a missing layer. The note in brackets marks a length
        // worked out because the song gives none itself.
        if (auto length = program.song_length(named.name)) {
            fmt::print("  length  {} beats{}\n", number(*length), song.length ? "" : " (from its layers)");
        } else {
            fmt::print("  length  unknown (a layer is missing)\n");
        }
        if (song.layers.empty()) {
            fmt::print("  layers  none\n");
        } else {
            for (std::size_t i = 0; i < song.layers.size(); ++i) {
                const std::string& name = song.layers[i];
                // The label stands on the first row only, and blanks of the same width keep the
                // other names in line.
                fmt::print("  {}  {}{}\n", i == 0 ? "layers" : "      ", name,
                           program.resolve_layer(name) ? "" : "  (missing)");
            }
        }
        if (!song.params.empty()) {
            std::string params;
            for (const auto& [name, value] : song.params) {
                params += fmt::format("{}{} = {}", params.empty() ? "" : ", ", name, number(value));
            }
            fmt::print("  params  {}\n", params);
        }
        // Shared by both loops below, so the label appears once even when a song has both kinds of
        // jump. If it is still true after them, the song has none.
        bool first = true;
        for (const Jump& jump : song.jumps) {
            fmt::print("  {}  at the end -> {}\n", first ? "jumps " : "      ", describe_jump(jump));
            first = false;
        }
        for (const JumpAt& jump : song.jump_ats) {
            fmt::print("  {}  at {} -> {}\n", first ? "jumps " : "      ", describe_position(jump.at),
                       describe_jump(jump.jump));
            first = false;
        }
        if (first) fmt::print("  jumps   none\n");
    }
    fmt::print("\n{} songs, {} layers, {} motifs, {} sounds\n", sections.songs.items.size(),
               sections.layers.items.size(), sections.motifs.items.size(), sections.sounds.items.size());

    // Counts across all five checks and serves only to decide whether "no warnings" is printed.
    std::size_t warnings = 0;
    for (const std::string& target : program.unresolved_jump_targets()) {
        fmt::print("warning: jump target '{}' names no song\n", target);
        ++warnings;
    }
    for (const auto& [song, marker] : program.unresolved_jump_markers()) {
        fmt::print("warning: song '{}' jumps at marker '{}', which it does not define\n", song, marker);
        ++warnings;
    }
    for (const std::string& layer : program.cyclic_subtracks()) {
        fmt::print("warning: layer '{}' places itself through subtracks\n", layer);
        ++warnings;
    }
    for (const auto& [layer, depth] : program.deep_subtracks()) {
        fmt::print("warning: layer '{}' nests subtracks {} levels deep, more than the {} rendering allows\n", layer,
                   depth, MAX_SUBTRACK_DEPTH);
        ++warnings;
    }
    for (const DanglingReference& reference : dangling_references(program)) {
        fmt::print("warning: {}\n", describe(reference));
        ++warnings;
    }
    if (warnings == 0) fmt::print("no warnings\n");
}

}  // namespace

std::expected<CommandLine, std::string> parse_check(std::span<const std::string> args) {
    return parse_command(check_options(), args);
}

int check_command(std::span<const std::string> files) {
    if (files.empty()) return usage_error("'check' needs at least one FILE");
    // Nothing is printed to standard output before the whole program has loaded, so a failure
    // leaves no partial report.
    auto program = load_program(files);
    if (!program) return fail(program.error());
    print_summary(*program);
    return 0;
}

}  // namespace velorinth::music::tool
