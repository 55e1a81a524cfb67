// velorinth-music play: a song program on the real audio device through the
// game's song player, updated 60 times a second, printing every song it enters
// so a composer hears and sees jumps and parameters at work.
#include "play.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "arguments.hpp"
#include "declarations.hpp"
#include "music/player/song_player.hpp"
#include "music/system/sound_system.hpp"
#include "sources.hpp"

namespace velorinth::music::tool {

namespace {

// Plays a song program in a loop paced at 60 passes a second, until the time limit passes or the
// player has neither a song nor a deadline left. parse_play() checks the whole command line before
// any file is read or the device opened. play_command() then loads the program, opens the sound
// system, sets the parameters and starts the player, and a failure at any of these steps ends the
// command through fail().
struct PlayArguments {
    std::vector<std::string> files;
    std::optional<std::string> song;
    std::vector<std::pair<std::string, float>> parameters;
    std::optional<double> seconds;
};

std::expected<PlayArguments, std::string> parse_play(std::span<const std::string> args) {
    auto line = parse_command(play_options(), args);
    if (!line) return std::unexpected(line.error());
    PlayArguments parsed;
    parsed.files = std::move(line->files);
    parsed.song = line->values.get<std::string>("song");
    parsed.seconds = line->values.get<double>("seconds");
    // Assignments are kept in the order given, so when a parameter is set twice the later value
    // wins in play_command().
    for (const options::Value& value : line->values.all("set")) {
        const std::string& assignment = std::get<std::string>(value.data);
        const std::size_t equals = assignment.find('=');
        char* end = nullptr;
        const std::string number = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        const float parameter = std::strtof(number.c_str(), &end);
        // strtof sets `end` even for empty text, so reading *end is valid without an '='. Refused
        // are "x", "=1", "x=", "x=1a" (`end` stops at the 'a') and "x=nan"; "x=1e99" overflows to
        // infinity and is refused too.
        if (equals == std::string::npos || equals == 0 || number.empty() || *end != '\0' || !std::isfinite(parameter)) {
            return std::unexpected(fmt::format("bad value \"{}\" for --set, expected PARAM=NUMBER", assignment));
        }
        parsed.parameters.emplace_back(assignment.substr(0, equals), parameter);
    }
    if (parsed.files.empty()) return std::unexpected(std::string("'play' needs at least one FILE"));
    return parsed;
}

}  // namespace

int play_command(std::span<const std::string> args) {
    auto parsed = parse_play(args);
    if (!parsed) return fail(parsed.error());
    auto program = load_program(parsed->files);
    if (!program) return fail(program.error());
    if (parsed->song) program->entry = *parsed->song;
    auto system = SoundSystem::try_new();
    if (!system) return fail(system.error().message());
    std::unique_ptr<MusicBackend> backend = device_backend(*system);
    SongPlayer player;
    // Set before play(), so the values are in place when the first song starts.
    for (const auto& [name, value] : parsed->parameters)
        player.params[name] = value;
    // The program is moved into the shared pointer here: *program must not be read after this
    // line.
    if (auto played = player.play(backend.get(), std::make_shared<const SongProgram>(std::move(*program))); !played) {
        return fail(played.error().message());
    }
    const auto frame = std::chrono::nanoseconds(16'666'667);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    // The last name printed; a song entered again straight after itself prints no second line.
    std::string shown;
    for (;;) {
        if (player.playback() && player.playback()->song != shown) {
            shown = player.playback()->song;
            std::printf("song %s\n", shown.c_str());
            // Output to a pipe is buffered in blocks: without the flush the name would appear long
            // after the song began.
            std::fflush(stdout);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (parsed->seconds && elapsed >= *parsed->seconds) break;
        if (!player.is_playing() && !player.deadline()) break;  // the last song has ended
        if (auto updated = player.update(backend.get()); !updated) {
            std::fprintf(stderr, "Song update failed: %s\n", updated.error().message().c_str());
        }
        system->release_finished();
        // The deadline advances by a fixed step instead of counting from now, so the time a pass
        // takes does not add up as drift. After a first pass of 20 ms the next deadline is still
        // 33.3 ms from the start.
        next += frame;
        std::this_thread::sleep_until(next);
    }
    player.stop();
    return 0;
}

}  // namespace velorinth::music::tool
