// Recording the fights played in the window: each one from its first battle
// update to its outcome, or to the moment it is left, kept in the data
// folder's "replays" directory. Nothing here touches the save or the ranks;
// a replay that cannot be written costs one line on standard error and waits
// in memory for the next write that can be made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "fight/battle.hpp"
#include "replay/recorder.hpp"

namespace velorinth {

// Replays held while the data folder cannot take them; past this many the
// oldest is dropped (a replay of a whole fight is some tens of kilobytes).
inline constexpr std::size_t MAX_UNWRITTEN_REPLAYS = 32;

struct FightRecording {
    // Where replays are kept; none (the default) records nothing, as in the
    // screenshot mode and the tests.
    std::optional<std::filesystem::path> folder;
    std::optional<replay::Recorder> recorder;
    // Finished replays not written yet, oldest first: each write tries them
    // all, in order, and stops at the first that fails.
    std::vector<replay::Replay> unwritten;

    // "replays" beside the save, by the save's folder rules; none without one.
    static std::optional<std::filesystem::path> default_folder();

    // A fresh fight begins (a fight still being recorded is left first).
    void begin(const Battle& battle);
    // One battle update: the input and step it received, the battle after
    // it. The replay is written as soon as the fight is decided.
    void step(const BattleInput& input, float dt, const Battle& after);
    // The fight is left (restart, back to selection, quit) while undecided.
    void leave(const Battle& battle);

  private:
    void write(const Battle& battle);
};

}  // namespace velorinth
