// The measuring session: its steps as plain state (tested without a window),
// and the window application that plays the clicks, flashes and takes taps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command.hpp"
#include "draw/paint.hpp"
#include "measure.hpp"

namespace velorinth::sync {

// Where a session stands and what it has measured.
struct SessionState {
    enum class Stage : std::uint8_t { Listen, Watch, Refused, Result };
    Stage stage = Stage::Listen;
    bool running = false;   // a round is under way (else its instructions show)
    bool watching = false;  // the round under way or next is the silent one
    std::optional<RoundResult> heard;
    std::optional<RoundResult> seen;
    std::optional<RoundResult> refused;  // the round that was too uneven
    std::optional<std::int32_t> offset;

    // The player confirmed the instructions: the round begins (again, after
    // a refusal).
    void begin();
    bool taking_taps() const { return running && (stage == Stage::Listen || stage == Stage::Watch); }
    // Settles a round from its taps' errors, each how many seconds the tap
    // came after the nearest click or flash: on to the silent round or the
    // result, or to a refusal when the taps were too uneven.
    void settle(std::span<const double> errors);
};

// What a frame of the session shows beyond its state.
struct SessionView {
    bool has_device = true;                  // clicks can be played
    std::size_t taps = 0;                    // taps of the round under way
    bool lit = false;                        // a flash is showing
    std::optional<std::string> store_error;  // why the measured offset could not be stored
};

// Draws one frame of the session.
void draw_session(const Pen& pen, const SessionState& state, const SessionView& view);

// Opens the window and runs the session until it is closed; `store` keeps the
// offset once measured. The message when the window system cannot start.
std::expected<Measured, std::string> run_window(const StoreOffset& store);

}  // namespace velorinth::sync
