// Converts one source, block by block, to the mixer's channel count and rate and adds it
// into the mixer's block. The rate conversion is linear interpolation; a playback speed
// scales the step through the source, so tempo and pitch change together.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/system/source.hpp"

namespace velorinth::music {

// Sources with more channels than this are refused when they are handed to the output.
inline constexpr std::uint16_t MAX_SOURCE_CHANNELS = 8;
// Frames pulled from a source per call of its `fill`.
inline constexpr std::size_t CONVERTER_CHUNK_FRAMES = 256;

// A gain that moves in a straight line towards its target, `step` per output frame.
// At unity (gain and target 1) it leaves every value exactly as it was.
struct GainRamp {
    float gain = 1.0f;
    float target = 1.0f;
    float step = 1.0f;

    // The gain for the next frame.
    float advance() {
        if (gain < target) {
            gain = std::min(gain + step, target);
        } else if (gain > target) {
            gain = std::max(gain - step, target);
        }
        return gain;
    }
    // Faded all the way out: nothing more would be heard.
    bool silent() const { return gain == 0.0f && target == 0.0f; }
};

class SourceConverter {
  public:
    // Reserves the pull buffer for sources of up to `max_channels` channels. This is the
    // only allocation; everything after it runs on the audio thread without one.
    explicit SourceConverter(std::uint16_t max_channels = MAX_SOURCE_CHANNELS);

    // Begins converting `source` (which must outlive the conversion) into `output_rate`.
    void start(Source& source, std::uint32_t output_rate);
    // Forgets buffered input after the source's position moved (a seek).
    void restart();
    bool started() const { return source_ != nullptr; }
    // Lets go of the source (keeping the pull buffer) so the next one can `start`.
    void detach() { source_ = nullptr; }

    // Adds up to `frames` output frames of `output_channels` values each into `out` at
    // playback `speed` (> 0) and returns how many it produced; fewer once the source ended.
    // Mono goes to every output channel; many channels to mono are averaged; otherwise
    // channel i goes to output i and extra outputs get nothing.
    std::size_t mix_into(float* out, std::size_t frames, std::uint16_t output_channels, double speed);
    // The same with each frame scaled by the ramp's next gain; stops early, with the source
    // not finished, once the ramp has faded out (nothing more is pulled then).
    std::size_t mix_into(float* out, std::size_t frames, std::uint16_t output_channels, double speed, GainRamp& gain);

    // True once the last source frame has been played out.
    bool finished() const { return source_ != nullptr && primed_ && !current_valid_; }

  private:
    using Frame = std::array<float, MAX_SOURCE_CHANNELS>;

    bool pull(Frame& into);

    std::vector<float> chunk_;
    Source* source_ = nullptr;
    std::uint16_t channels_ = 0;
    double base_step_ = 1.0;  // source frames per output frame at speed 1
    std::size_t chunk_frames_ = 0;
    std::size_t chunk_read_ = 0;
    bool source_done_ = false;
    bool primed_ = false;
    bool current_valid_ = false;
    bool next_valid_ = false;
    double fraction_ = 0.0;  // position between `current_` and `next_`
    Frame current_{};
    Frame next_{};
};

}  // namespace velorinth::music
