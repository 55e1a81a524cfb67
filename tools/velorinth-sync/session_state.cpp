// The session's steps.
#include "session.hpp"

namespace velorinth::sync {

void SessionState::begin() {
    // Refused does not tell which round failed, so `watching` decides which one is repeated.
    if (stage == Stage::Refused) stage = watching ? Stage::Watch : Stage::Listen;
    if (stage == Stage::Listen || stage == Stage::Watch) running = true;
}

void SessionState::settle(std::span<const double> errors) {
    if (!taking_taps()) return;
    running = false;
    const std::optional<RoundResult> result = round_result(errors);
    if (!result || !result->accepted) {
        // Empty when there were too few taps, which the refusal screen tells apart from uneven
        // ones.
        refused = result;
        stage = Stage::Refused;
        return;
    }
    refused.reset();
    if (!watching) {
        heard = result;
        watching = true;
        stage = Stage::Watch;
        return;
    }
    seen = result;
    // `heard` has a value here, since it is set together with `watching`.
    offset = offset_from(*heard, *seen);
    stage = Stage::Result;
}

}  // namespace velorinth::sync
