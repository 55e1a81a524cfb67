// The game's recorder and where its replays go.
#include "game/replays.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "game/save.hpp"
#include "replay/store.hpp"
#include "velorinth/version.hpp"

namespace velorinth {

std::optional<std::filesystem::path> FightRecording::default_folder() {
    const std::optional<std::filesystem::path> save = Save::path();
    if (!save) return std::nullopt;
    return save->parent_path() / "replays";
}

void FightRecording::begin(const Battle& battle) {
    recorder.reset();
    if (!folder) return;
    recorder = replay::Recorder::begin(battle, std::string(GAME_VERSION));
}

void FightRecording::step(const BattleInput& input, float dt, const Battle& after) {
    if (!recorder || recorder->decided()) return;
    recorder->step(input, dt, after);
    if (recorder->decided()) write(after);
}

void FightRecording::leave(const Battle& battle) {
    // A fight left before its first update has nothing to replay.
    if (recorder && !recorder->decided() && recorder->steps() > 0) write(battle);
    recorder.reset();
}

void FightRecording::write(const Battle& battle) {
    if (!recorder || !folder) return;
    if (!recorder->recordable()) {
        std::fputs("Cannot write the replay: the fight went beyond what a replay holds\n", stderr);
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (unwritten.size() >= MAX_UNWRITTEN_REPLAYS) unwritten.erase(unwritten.begin());
    unwritten.push_back(recorder->finish(battle, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    // A folder that failed the last time (read-only, full, gone and not to be
    // made) may take everything now; what it still refuses stays for the next
    // write, with one line for the whole attempt.
    std::size_t written = 0;
    for (; written < unwritten.size(); ++written) {
        if (auto kept = replay::keep(*folder, unwritten[written]); !kept) {
            std::fputs(fmt::format("Cannot write the replay: {}\n", kept.error()).c_str(), stderr);
            break;
        }
    }
    unwritten.erase(unwritten.begin(), unwritten.begin() + static_cast<std::ptrdiff_t>(written));
}

}  // namespace velorinth
