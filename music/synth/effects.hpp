// Layer effects over interleaved stereo buffers at 44,100 Hz, and the master
// soft clipper. Each processor keeps separate state for left and right and
// starts from silence; feeding a buffer in several pieces gives exactly the
// same values as feeding it whole. A trailing value that does not make a
// whole frame is left as it is.
//
// The settings structs are plain numbers; the song model's `Effect` maps onto
// them (a "param" filter through `ParamCutoff::at` with the song parameter's
// value, "delay_sync" through `delay_sync_echo` with the song tempo, a reverb
// preset by copying its four values into `ReverbSettings`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "music/song/sample_count.hpp"

namespace velorinth::music {

struct LowpassSettings {
    float cutoff = 0.0f;  // Hz
};

struct HighpassSettings {
    float cutoff = 0.0f;  // Hz
};

// A filter cutoff driven by a song parameter: min at 0, max at 1 (and beyond, unclamped).
struct ParamCutoff {
    float min_cutoff = 0.0f;
    float max_cutoff = 0.0f;
    float at(float value) const { return min_cutoff + (max_cutoff - min_cutoff) * value; }
};

struct EchoSettings {
    float delay = 0.0f;  // seconds; shorter than one frame still delays by one frame
    float feedback = 0.0f;
    float mix = 0.0f;
};

// An echo whose delay is counted in beats of the song.
struct DelaySyncSettings {
    float beats = 0.0f;
    float feedback = 0.0f;
    float mix = 0.0f;
};

// The echo a tempo-synced delay becomes; `delay_seconds` is the song tempo's
// seconds for `settings.beats` (the tempo model belongs to the song layer).
EchoSettings delay_sync_echo(const DelaySyncSettings& settings, float delay_seconds);

struct TremoloSettings {
    float rate = 0.0f;  // Hz
    float depth = 0.0f;
};

struct BitcrusherSettings {
    std::uint8_t bits = 0;
};

struct CompressorSettings {
    float threshold = 0.0f;
    float ratio = 1.0f;    // below 1 counts as 1
    float attack = 0.0f;   // seconds
    float release = 0.0f;  // seconds
};

struct EqSettings {
    float low_db = 0.0f;
    float high_db = 0.0f;
    float low_frequency = 0.0f;
    float high_frequency = 0.0f;
};

// Defaults are those of a reverb preset that sets nothing.
struct ReverbSettings {
    float room_size = 0.5f;
    float decay = 0.7f;
    float mix = 0.4f;
    float predelay = 0.01f;  // seconds
};

class LowpassFilter {
  public:
    explicit LowpassFilter(const LowpassSettings& settings);
    void process(std::span<float> interleaved);

  private:
    float k_;
    std::array<float, 2> state_{};
};

class HighpassFilter {
  public:
    explicit HighpassFilter(const HighpassSettings& settings);
    void process(std::span<float> interleaved);

  private:
    float k_;
    std::array<float, 2> state_{};
    std::array<float, 2> previous_input_{};
};

// `frame_limit` bounds the delay line to the frames that will ever be fed: a
// longer line would only ever give back silence, so the output is the same
// while an absurd delay cannot exhaust memory.
class Echo {
  public:
    explicit Echo(const EchoSettings& settings, std::size_t frame_limit = LARGEST_COUNT);
    void process(std::span<float> interleaved);
    std::size_t delay_frames() const { return line_.size() / 2; }

  private:
    float feedback_;
    float mix_;
    std::vector<float> line_;  // interleaved left/right
    std::size_t index_ = 0;
};

class Tremolo {
  public:
    explicit Tremolo(const TremoloSettings& settings);
    void process(std::span<float> interleaved);

  private:
    float rate_;
    float depth_;
    std::size_t frame_ = 0;
};

class Bitcrusher {
  public:
    explicit Bitcrusher(const BitcrusherSettings& settings);
    void process(std::span<float> interleaved);

  private:
    float scale_;
};

class Compressor {
  public:
    explicit Compressor(const CompressorSettings& settings);
    void process(std::span<float> interleaved);

  private:
    CompressorSettings settings_;
    float attack_step_;
    float release_step_;
    float gain_ = 1.0f;
};

class Equalizer {
  public:
    explicit Equalizer(const EqSettings& settings);
    void process(std::span<float> interleaved);

  private:
    bool active_;
    float low_gain_;
    float high_gain_;
    float k_;
    std::array<float, 2> lowpass_{};
};

// A four-line feedback network per channel behind an interleaved predelay.
// `frame_limit` bounds every line as for `Echo`.
class Reverb {
  public:
    explicit Reverb(const ReverbSettings& settings, std::size_t frame_limit = LARGEST_COUNT);
    void process(std::span<float> interleaved);

  private:
    static constexpr std::array<float, 4> BASE_LENGTHS{1553.0f, 1579.0f, 1597.0f, 1613.0f};

    struct Channel {
        std::array<std::vector<float>, 4> lines;
        std::array<std::size_t, 4> indices{};
    };

    float feedback_;
    float mix_;
    std::vector<float> predelay_;  // interleaved values: P values delay by P/2 frames
    std::size_t predelay_index_ = 0;
    std::array<Channel, 2> channels_;
};

// Whole-buffer forms: fresh state, the buffer processed in place.
void apply_effect(std::span<float> interleaved, const LowpassSettings& settings);
void apply_effect(std::span<float> interleaved, const HighpassSettings& settings);
void apply_effect(std::span<float> interleaved, const EchoSettings& settings);
void apply_effect(std::span<float> interleaved, const TremoloSettings& settings);
void apply_effect(std::span<float> interleaved, const BitcrusherSettings& settings);
void apply_effect(std::span<float> interleaved, const CompressorSettings& settings);
void apply_effect(std::span<float> interleaved, const EqSettings& settings);
void apply_effect(std::span<float> interleaved, const ReverbSettings& settings);

// Master soft clipper: unchanged up to 0.8 in magnitude, then a tanh knee that
// never passes 1 (infinity becomes 1). NaN becomes silence.
float soft_clip(float x);

}  // namespace velorinth::music
