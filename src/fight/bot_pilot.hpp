// The dodging bot as a pilot: asked for the input of each update of a battle
// it does not own, it chooses a move every 6 updates and holds it between
// choices, exactly as bot::play does, so whatever steps a battle (the game
// with the bot at the controls, a recorder) sees the moves bot::play makes.
#pragma once

#include <cstdint>

#include "fight/battle.hpp"
#include "fight/bot.hpp"

namespace velorinth::bot {

// The base style a pilot flies by default.
const Style& default_style();
// A base or rail style by name; null for an unknown name.
const Style* style_named(std::string_view name);

struct Pilot {
    Style style;
    Search search;  // reused by every choice: no allocation once warmed up
    BattleInput move{};
    std::uint64_t updates = 0;  // of the current fight

    static Pilot with(Style style);

    // The input for the battle's next update. A battle that has not updated
    // yet (an empty trail) starts a new fight: the count begins again.
    BattleInput next(const Battle& battle);
};

}  // namespace velorinth::bot
