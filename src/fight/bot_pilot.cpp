// The bot's moves handed out one update at a time.
#include "fight/bot_pilot.hpp"

#include <algorithm>

namespace velorinth::bot {

namespace {

constexpr std::uint64_t UPDATES_PER_CHOICE = 6;
// Of the base styles, the one that won every fight at normal without a hit and grazed
// the most over all seven in the calibration survey.
constexpr std::string_view DEFAULT_STYLE = "hunter";

}  // namespace

const Style& default_style() {
    return *style_named(DEFAULT_STYLE);
}

const Style* style_named(std::string_view name) {
    for (const std::vector<Style>* styles : {&base_styles(), &rail_styles()}) {
        const auto found = std::find_if(styles->begin(), styles->end(), [&](const Style& s) { return s.name == name; });
        if (found != styles->end()) return &*found;
    }
    return nullptr;
}

Pilot Pilot::with(Style style) {
    Pilot pilot;
    pilot.style = std::move(style);
    return pilot;
}

BattleInput Pilot::next(const Battle& battle) {
    if (battle.trail_size == 0) {
        updates = 0;
        move = BattleInput{};
    }
    if (updates % UPDATES_PER_CHOICE == 0) choose_first_move_of_the_best_surviving_future(move, battle, style, search);
    ++updates;
    return move;
}

}  // namespace velorinth::bot
