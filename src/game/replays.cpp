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
    const replay::Replay replay =
        recorder->finish(battle, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    if (auto kept = replay::keep(*folder, replay); !kept) {
        std::fputs(fmt::format("Cannot write the replay: {}\n", kept.error()).c_str(), stderr);
    }
}

}  // namespace velorinth
