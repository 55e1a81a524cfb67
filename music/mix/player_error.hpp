// Every failure of the engine's player side: rendering, mixing and playing songs.
#pragma once

#include <cstdint>
#include <string>

namespace velorinth::music {

struct PlayerError {
    enum class Kind : std::uint8_t {
        Sink,
        UnknownSound,
        UnknownSong,
        UnknownLayer,
        NoJump,
        UnknownMotif,
        CyclicSubtrack,
        UnknownReverb,
        UnknownWave,
        UnknownVoice,
        InvalidNoteText,
        VoiceNoteWithoutText,
        VoiceSound,
        OpenSample,
        DecodeSample,
        Read,
        Document,
        RenderBudget,   // name: the layer (empty until its caller fills it in), detail: what it exceeds
        SubtrackDepth,  // name: the layer placed one level too deep
    };
    Kind kind = Kind::Sink;
    std::string name;    // the sound, song, layer, motif, wave, path or detail the message names
    std::string detail;  // the system or decoder error of the sample variants
    std::size_t index = 0;

    std::string message() const;
    friend bool operator==(const PlayerError&, const PlayerError&) = default;
};

PlayerError player_error(PlayerError::Kind kind, std::string name = {}, std::string detail = {});

}  // namespace velorinth::music
