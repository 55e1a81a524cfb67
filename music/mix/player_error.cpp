// The messages of the player's errors.
#include "music/mix/player_error.hpp"

#include <fmt/format.h>

#include "music/track/program.hpp"

namespace velorinth::music {

PlayerError player_error(PlayerError::Kind kind, std::string name, std::string detail) {
    return PlayerError{kind, std::move(name), std::move(detail), 0};
}

std::string PlayerError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Sink:
            return "could not create sink";
        case K::UnknownSound:
            return fmt::format("unknown sound '{}'", name);
        case K::UnknownSong:
            return fmt::format("unknown song '{}'", name);
        case K::UnknownLayer:
            return fmt::format("unknown layer '{}'", name);
        case K::NoJump:
            return fmt::format("no jump at index {}", index);
        case K::UnknownMotif:
            return fmt::format("unknown motif '{}'", name);
        case K::CyclicSubtrack:
            return fmt::format("cyclic subtrack '{}'", name);
        case K::UnknownReverb:
            return fmt::format("unknown reverb '{}'", name);
        case K::UnknownWave:
            return fmt::format("unknown wave '{}'", name);
        case K::UnknownVoice:
            return fmt::format("unknown voice '{}'", name);
        case K::InvalidNoteText:
            return fmt::format("invalid note text: {}", name);
        case K::VoiceNoteWithoutText:
            return fmt::format("note on voice sound '{}' has no text", name);
        case K::VoiceSound:
            return fmt::format("sound '{}' is a voice sound; enable the 'speech' feature", name);
        case K::OpenSample:
            return fmt::format("could not open audio file '{}': {}", name, detail);
        case K::DecodeSample:
            return fmt::format("could not decode audio file '{}': {}", name, detail);
        case K::Read:
            return fmt::format("read error: {}", detail);
        case K::Document:
            return fmt::format("document error: {}", detail);
        case K::RenderBudget:
            return name.empty() ? fmt::format("a layer {}", detail) : fmt::format("layer '{}' {}", name, detail);
        case K::SubtrackDepth:
            return fmt::format("subtrack nesting deeper than {} levels at layer '{}'", MAX_SUBTRACK_DEPTH, name);
    }
    return {};
}

}  // namespace velorinth::music
