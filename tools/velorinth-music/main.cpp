// velorinth-music: checks track documents the way the game reads them and prints
// what a composer wants to know about the result (songs, tempos, lengths, layers,
// jumps, and names that lead nowhere).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "arguments.hpp"
#include "builtin.hpp"
#include "music/track/program.hpp"
#include "play.hpp"
#include "render.hpp"
#include "sources.hpp"

namespace {

using namespace velorinth::music;

constexpr std::string_view USAGE =
    "Usage: velorinth-music COMMAND FILE... [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  check FILE...   build the song program of the first FILE; its imports resolve\n"
    "                  among the given files by file name, \"std:\" names from the\n"
    "                  built-in sound banks\n"
    "  render FILE... [--song NAME] [--beats N] --out OUT.wav\n"
    "                  render a song (the entry song unless named) through the game's\n"
    "                  mixer into a 44,100 Hz stereo WAV and print each layer's and\n"
    "                  the master's peak and RMS\n"
    "  play FILE... [--song NAME] [--set PARAM=VALUE]... [--seconds N]\n"
    "                  play a song on the sound device through the game's song player\n"
    "                  and print every song it enters\n"
    "  check --builtin build every track file built into the game, as the game does\n"
    "  sheet KEY PHASE print the score sheet a fight phase fires from (sheet lumen 1)\n"
    "\n"
    "A FILE of the form builtin:NAME names a track file built into the game.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n";

std::string number(float value) {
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
    return "?";
}

std::string describe_jump(const Jump& jump) {
    std::string text = jump.target;
    if (jump.skip) text += fmt::format(" skip {}", number(*jump.skip));
    if (jump.tempo) {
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
        if (song.tempo_ramp != 1.0f) tempo += fmt::format(" -> {}", number(song.tempo * song.tempo_ramp));
        if (song.tempo_param) {
            tempo = fmt::format("param {} x{}", song.tempo_param->name, number(song.tempo_param->scale));
        }
        fmt::print("  tempo   {} bpm, {}/{}\n", tempo, song.signature.beats_per_bar, song.signature.beat_unit);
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
    if (warnings == 0) fmt::print("no warnings\n");
}

int check(const std::vector<std::string>& files) {
    auto loaded = velorinth::music::tool::load_sources(files);
    if (!loaded) {
        fmt::print(stderr, "Error: {}\n", loaded.error());
        return 1;
    }
    const std::vector<TrackSource>& sources = *loaded;
    auto program = SongProgram::from_sources(sources, sources.front().first);
    if (!program) {
        fmt::print(stderr, "Error: {}\n", program.error().message());
        return 1;
    }
    print_summary(*program);
    return 0;
}

int usage_error(const std::string& message) {
    fmt::print(stderr, "Error: {}\n\n{}", message, USAGE);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace tool = velorinth::music::tool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("missing command (try 'check FILE...')");
    const std::string& command = args.front();
    const std::span<const std::string> rest = std::span(args).subspan(1);
    if (command == "-h" || command == "--help") {
        fmt::print("{}", USAGE);
        return 0;
    }
    if (command == "render") return tool::render_command(rest);
    if (command == "play") return tool::play_command(rest);
    if (command == "sheet") return tool::sheet_command(rest);
    if (command != "check") return usage_error(fmt::format("unknown command '{}'", command));

    velorinth::options::Builder declaration("velorinth-music check");
    declaration.option(velorinth::options::OptionSpec::make("builtin", velorinth::options::Kind::flag())
                           .with_help("build every track file built into the game"));
    auto line = tool::parse_command(declaration, rest);
    if (!line) return usage_error(line.error());
    if (line->help) {
        fmt::print("{}", USAGE);
        return 0;
    }
    if (line->values.flag("builtin")) return tool::check_builtin_command();
    if (line->files.empty()) return usage_error("'check' needs at least one FILE");
    return check(line->files);
}
