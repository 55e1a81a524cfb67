// Score sheets: layer classification, cue storage and the lead range.
#include "fight/score.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth {

namespace {

struct Ending {
    std::string_view text;
    CueKind kind;
};

constexpr std::array<Ending, 19> ENDINGS = {{
    {"Lead", CueKind::Lead},      {"Bass", CueKind::Bass},      {"Drone", CueKind::Bass},
    {"Kick", CueKind::Beat},      {"Drum", CueKind::Beat},      {"Pulse", CueKind::Beat},
    {"Snare", CueKind::Beat},     {"Clock", CueKind::Beat},     {"Stamps", CueKind::Beat},
    {"Arps", CueKind::Accent},    {"Bells", CueKind::Accent},   {"Glass", CueKind::Accent},
    {"Stabs", CueKind::Accent},   {"Alarm", CueKind::Accent},   {"Answer", CueKind::Accent},
    {"Second", CueKind::Accent},  {"Counter", CueKind::Accent}, {"Whistle", CueKind::Accent},
    {"Sparkle", CueKind::Accent},
}};

}  // namespace

bool cue_kind_of_layer(std::string_view layer_name, CueKind& kind) {
    const auto underscore = layer_name.rfind('_');
    const std::string_view ending =
        underscore == std::string_view::npos ? layer_name : layer_name.substr(underscore + 1);
    for (const Ending& candidate : ENDINGS) {
        if (candidate.text == ending) {
            kind = candidate.kind;
            return true;
        }
    }
    return false;
}

int step_of_beat(float beat) {
    // Compared as floats first: NaN and huge values never reach the conversion.
    constexpr float COUNTLESS = 1e9f;
    const float step = std::round(beat * 4.0f);
    if (std::isnan(step) || step >= COUNTLESS) return SHEET_STEPS;
    return step <= 0.0f ? 0 : static_cast<int>(step);
}

void Sheet::add(int step, Cue cue) {
    if (step < 0 || step >= SHEET_STEPS) return;
    steps[static_cast<std::size_t>(step)].push_back(cue);
    if (cue.kind == CueKind::Lead) {
        low = std::min(low, cue.pitch);
        high = std::max(high, cue.pitch);
    }
}

std::span<const Cue> Sheet::at(int step) const {
    if (step < 0 || step >= SHEET_STEPS) return {};
    return steps[static_cast<std::size_t>(step)];
}

std::size_t Sheet::count(CueKind kind) const {
    std::size_t total = 0;
    for (const auto& cues : steps) {
        total += static_cast<std::size_t>(
            std::count_if(cues.begin(), cues.end(), [kind](const Cue& cue) { return cue.kind == kind; }));
    }
    return total;
}

float Sheet::height(float pitch) const {
    // Also covers the empty range (low > high): its span is negative.
    if (!(high - low >= 1.0f)) return 0.5f;
    // std::clamp passes NaN through, and the patterns turn heights into lanes
    // and rows: a NaN pitch (or ∞ against an infinite range) sits in the middle.
    const float share = (pitch - low) / (high - low);
    if (std::isnan(share)) return 0.5f;
    return std::clamp(share, 0.0f, 1.0f);
}

}  // namespace velorinth
