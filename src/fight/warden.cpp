// The roster tables. Every text here is shown to the player exactly as written.
#include "fight/warden.hpp"

#include <cassert>

namespace velorinth {

namespace {

// Holds the fixed tables of rules, gifts, dialogue and wardens, and the lookups that read them.
// The rule and gift tables are indexed by the numeric value of their enum and the roster by warden
// index, so the order of rows is part of the data. A roster entry ties a rule, an arena and an
// optional gift to spans over the dialogue arrays, which live as long as the program. phase_rule
// reads the roster for ordinary wardens and COMPOSER_RULES for the last one.
constexpr std::array<RuleText, RULE_COUNT> RULE_TEXTS = {{
    {"FREE", "you move where you look", "Move with the stick or the arrow keys. You stop when you let go."},
    {"RAILS", "dodge on the beat", "Left and right hop between five rails. Each hop needs a breath."},
    {"COAST", "nothing ever stops", "Left and right turn. Up or THROTTLE pushes. You glide forever."},
    {"CELLS", "space is a grid now", "Each press is one step on the grid. Plan the step before the flash."},
    {"GRIP", "you may not stand still", "The engine never stops. Left and right steer; you only choose where."},
    {"RUDDER", "commit to the curve early", "Left and right bend the rudder; the rudder bends your course."},
}};

// Half sizes, so the second row gives Rails an arena 640 wide and 516 high. Each roster entry
// repeats the pair of its own rule as its starting arena; a size changed here has to change there
// too, or the two disagree.
constexpr std::array<Vec2, RULE_COUNT> RULE_ARENAS = {{
    {390.0f, 250.0f},
    {320.0f, 258.0f},
    {430.0f, 250.0f},
    {258.0f, 258.0f},
    {420.0f, 252.0f},
    {430.0f, 256.0f},
}};

// Rows follow the numbers of Gift. A row too many fails to compile, but a missing one does not:
// raising GIFT_COUNT without adding a row leaves empty texts at the end.
constexpr std::array<GiftText, GIFT_COUNT> GIFT_TEXTS = {{
    {"PULSE", "When resonance is full, press PULSE to burst every bullet near you."},
    {"ONE MORE SHARD", "Your soul holds one more hit."},
    {"SHIELD", "While resonance is full, a hit only drains it."},
    {"REACH", "Your graze ring grows. Near misses come easier."},
    {"TIDE", "Resonance fills faster and PULSE reaches further."},
}};

// Constexpr and defined ahead of the arrays because they are built from it at compile time. The
// line keeps only a view, so it must be given text that outlives it, as literals do.
constexpr Line warden_line(std::string_view text) {
    return {Speaker::Warden, text};
}
constexpr Line SOUL_SILENCE = {Speaker::Soul, "..."};

constexpr std::array LUMEN_MEETING = {
    warden_line("Oh! A guest. Nobody walks into my room unwritten."),
    warden_line("In here you move where you look and stop when you rest. That is my kindness."),
    warden_line("But a lantern must be sure of what it lights. Show me you can stay in the light."),
    SOUL_SILENCE,
    warden_line("Then last until my song is over. That is all a fight here ever is."),
};
// The narrator's line names PULSE outright, so it holds only while the roster gives this warden
// Gift::Pulse. It spells out Line because the array's type is deduced from its elements, and bare
// braces have no type.
constexpr std::array LUMEN_BEATEN = {
    warden_line("You stayed in the light the whole song. And you did not change at all."),
    warden_line("Take this. When you have danced close enough to danger, it rings back."),
    Line{Speaker::Narrator, "You learned PULSE. When RESONANCE is full, press PULSE to burst nearby bullets."},
    warden_line("Go on. The others will not be as gentle."),
};

// The five tracks here are the five rails of the RAILS explanation; the two texts have to agree on
// the number.
constexpr std::array TESS_MEETING = {
    warden_line("Ticket. No? Then you ride the rails like everyone else."),
    warden_line("Five tracks. You hop when the beat lets you, not when you please."),
    warden_line("Trains do not wait. Neither do I."),
};
constexpr std::array TESS_BEATEN = {
    warden_line("Off the rails and still in one piece. Irregular."),
    warden_line("Here. A spare shard. Lost property. Nobody ever claims them."),
};

constexpr std::array DRIFT_MEETING = {
    warden_line("Hello, little stone. Out here nothing ever stops."),
    warden_line("Push, and you will keep going. Forever, if you like. Most do not like."),
    warden_line("Read the walls long before they reach you. Out here, everything comes from far away."),
};
constexpr std::array DRIFT_BEATEN = {
    warden_line("You stopped. Nobody stops out here. How did you stop?"),
    warden_line("Keep this. When you ring true, the next blow just slides off."),
};

constexpr std::array QUADRA_MEETING = {
    warden_line("Form 4-B: Application To Exist In Continuous Space. Denied."),
    warden_line("You will occupy one cell at a time. One step per stamp."),
    warden_line("Cells that flash are scheduled for deletion. Do be elsewhere."),
};
constexpr std::array QUADRA_BEATEN = {
    warden_line("Application... approved? This is most irregular. Stamped anyway."),
    warden_line("Have a wider margin. Paperwork says you earned it."),
};

constexpr std::array FERRUM_MEETING = {
    warden_line("STANDING STILL IS RUST."),
    warden_line("In my room the engine never stops. You steer. That is all you get."),
    warden_line("THE HUNTERS ARE SLOW. YOU ARE NOT ALLOWED TO BE."),
};
// The second warden to give Gift::Shard, after TESS. Gifts counts repeats, so adding both rewards
// makes shards() return 2.
constexpr std::array FERRUM_BEATEN = {
    warden_line("...you never stalled."),
    warden_line("TAKE A SPARE SHARD. ENGINES KEEP SPARES."),
};

constexpr std::array MARA_MEETING = {
    warden_line("You came a long way without bending. The tide is patient."),
    warden_line("Here you steer a rudder, and the rudder steers you. Late is the same as never."),
    warden_line("Lean into the curve before you need it. Let us see if you can."),
};
constexpr std::array MARA_BEATEN = {
    warden_line("The tide turned and you did not. Strange. Lovely."),
    warden_line("Let the current carry your resonance."),
};

// "All six" counts the wardens at indices 0 to 5, so a longer roster would make this line untrue.
constexpr std::array COMPOSER_MEETING = {
    warden_line("So. The rest I did not write."),
    warden_line("Every room is a movement of my symphony. Every warden is a voice I gave."),
    warden_line("You walked through all six and stayed the same. That is a wrong note."),
    SOUL_SILENCE,
    warden_line("Then I will play every movement at once, and you will either change or end."),
};
// No line hands anything over, in keeping with the empty gift in this warden's roster entry.
constexpr std::array COMPOSER_BEATEN = {
    warden_line("...the song is over and you are still here."),
    warden_line("I wrote every rule in this world and none of them could write you."),
    warden_line("Perhaps that is what I left the margin for."),
};

// In index order, LUMEN to COMPOSER (warden.hpp).
const std::array<Warden, WARDEN_COUNT> ROSTER = {{
    {"lumen",
     "LUMEN",
     "the Lantern",
     Rule::Free,
     112.0f,
     {390.0f, 250.0f},
     3,
     Gift::Pulse,
     225,
     LUMEN_MEETING,
     LUMEN_BEATEN,
     warden_line("The light goes out for a moment. Then it waits for you again.")},
    {"tess",
     "TESS",
     "of the Tracks",
     Rule::Rails,
     132.0f,
     {320.0f, 258.0f},
     3,
     Gift::Shard,
     20,
     TESS_MEETING,
     TESS_BEATEN,
     warden_line("The train leaves without you. Another comes on the next beat.")},
    {"drift",
     "DRIFT",
     "the Comet",
     Rule::Coast,
     100.0f,
     {430.0f, 250.0f},
     3,
     Gift::Shield,
     30,
     DRIFT_MEETING,
     DRIFT_BEATEN,
     warden_line("You drift apart. Gravity, eventually, brings you back.")},
    {"quadra",
     "QUADRA",
     "the Clerk",
     Rule::Cells,
     126.0f,
     {258.0f, 258.0f},
     3,
     Gift::Reach,
     5,
     QUADRA_MEETING,
     QUADRA_BEATEN,
     warden_line("Your existence has been filed. It can be refiled.")},
    {"ferrum",
     "FERRUM",
     "the Engine",
     Rule::Grip,
     140.0f,
     {420.0f, 252.0f},
     3,
     Gift::Shard,
     40,
     FERRUM_MEETING,
     FERRUM_BEATEN,
     warden_line("THE ENGINE IDLES. IT WILL START AGAIN.")},
    {"mara",
     "MARA",
     "the Tide",
     Rule::Rudder,
     92.0f,
     {430.0f, 256.0f},
     3,
     Gift::Tide,
     55,
     MARA_MEETING,
     MARA_BEATEN,
     warden_line("The tide takes you, and the tide brings you back.")},
    {"composer",
     "THE COMPOSER",
     "who wrote the world",
     Rule::Free,
     128.0f,
     {390.0f, 250.0f},
     6,
     std::nullopt,
     125,
     COMPOSER_MEETING,
     COMPOSER_BEATEN,
     warden_line("A wrong note can be played again.")},
}};

}  // namespace

const RuleText& rule_text(Rule rule) {
    return RULE_TEXTS[static_cast<std::size_t>(rule)];
}

Vec2 rule_arena(Rule rule) {
    return RULE_ARENAS[static_cast<std::size_t>(rule)];
}

const GiftText& gift_text(Gift gift) {
    return GIFT_TEXTS[static_cast<std::size_t>(gift)];
}

// The match is exact and case-sensitive: "normal" is found, while "Normal" or an empty key gives
// nullopt and leaves the choice of a fallback to the caller.
std::optional<Difficulty> difficulty_from_key(std::string_view key) {
    if (key == "gentle") return Difficulty::Gentle;
    if (key == "normal") return Difficulty::Normal;
    if (key == "fierce") return Difficulty::Fierce;
    return std::nullopt;
}

std::string_view difficulty_key(Difficulty difficulty) {
    switch (difficulty) {
        case Difficulty::Gentle:
            return "gentle";
        case Difficulty::Normal:
            return "normal";
        case Difficulty::Fierce:
            return "fierce";
    }
    // Reached only by a value outside the three enumerators, such as a number cast to Difficulty.
    // It falls back to normal, as difficulty_speed_scale does with 1.0.
    return "normal";
}

float difficulty_speed_scale(Difficulty difficulty) {
    switch (difficulty) {
        case Difficulty::Gentle:
            return 0.78f;
        case Difficulty::Normal:
            return 1.0f;
        case Difficulty::Fierce:
            return 1.15f;
    }
    return 1.0f;
}

const Warden& warden_info(int index) {
    // The range is the caller's duty: a build with NDEBUG drops this check, and a negative index
    // would then become a huge unsigned one.
    assert(index >= 0 && index < WARDEN_COUNT && "warden index out of range");
    return ROSTER[static_cast<std::size_t>(index)];
}

Rule phase_rule(int warden_index, int phase) {
    // The phase is ignored for ordinary wardens, which keep one rule for the whole fight.
    if (warden_index != COMPOSER) return warden_info(warden_index).rule;
    const int last = static_cast<int>(COMPOSER_RULES.size()) - 1;
    // Phases count from 0 here, unlike the track file names. Out-of-range ones are clamped to the
    // list's ends: with last at 5, phase -2 gives Free and phase 9 gives Rudder. The size was cast
    // to int above so that negative phases compare as negative.
    const int index = phase < 0 ? 0 : (phase > last ? last : phase);
    return COMPOSER_RULES[static_cast<std::size_t>(index)];
}

}  // namespace velorinth
