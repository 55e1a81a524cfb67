// The digests a replay keeps: of the charts a fight is fired from (so a replay
// of a changed chart is recognised before it is re-run), of the battle state
// every few hundred steps, and of the whole battle at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fight/battle.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay {

// Over every cue of every phase sheet, in order, bit for bit.
std::uint64_t chart_digest(std::span<const Sheet> sheets);

// The named parts of the state; `bullets` digests every live bullet record.
Checkpoint checkpoint_of(const Battle& battle);

// Every field the simulation writes, bit for bit.
std::uint64_t state_digest(const Battle& battle);

// The names of the parts that differ, in a fixed order ("soul", "clock",
// "hit points", "grazes", "resonance", "bullets").
std::vector<std::string> differing_parts(const Checkpoint& recorded, const Checkpoint& replayed);

}  // namespace velorinth::replay
