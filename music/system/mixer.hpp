// The output mixer: sums one-shot sources and music players into the device's
// interleaved float block on the audio thread, and the game-side handle of a music
// player. Inputs arrive through lock-free hand-over lists; whatever has finished goes
// back the same way and is freed by the game thread (`release_finished`), so the audio
// callback never locks, waits, allocates or frees once it is running.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "music/mix/intrusive_stack.hpp"
#include "music/system/source.hpp"

namespace velorinth::music {

struct PlayerControl;
struct MixerInput;
struct SourceNode;

// Playback speeds above this are played at this speed: it bounds how many source frames
// one audio callback may have to pull.
inline constexpr float MAX_PLAYBACK_SPEED = 16.0f;

// A music player that is paused, resumed or stopped fades out or in over this long
// instead of leaving the mix mid-waveform, which is heard as a click.
inline constexpr double PLAYER_FADE_SECONDS = 0.008;

// True when the output can play the source (1 to MAX_SOURCE_CHANNELS channels, a rate above 0).
bool is_playable(const Source& source);

// A queue of sources played one after the other into the mixer. Every control is safe to
// use from the game thread while the audio thread plays, and none of them waits. Dropping
// the handle stops the player.
class MusicPlayer {
  public:
    MusicPlayer() = default;
    explicit MusicPlayer(std::shared_ptr<PlayerControl> control);
    MusicPlayer(MusicPlayer&&) noexcept = default;
    MusicPlayer& operator=(MusicPlayer&& other) noexcept;
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;
    ~MusicPlayer();

    // Queues a source behind the ones already queued; dropped after `stop` or when unplayable.
    void append(std::unique_ptr<Source> source);

    // The player fades out (PLAYER_FADE_SECONDS) and then holds its position; resuming
    // fades it back in from there.
    void pause();
    void resume();
    bool is_paused() const;

    // Ends the player for good: it fades out, then its sources are dropped and it leaves
    // the mixer.
    void stop();
    bool is_stopped() const;

    // Plays the queue faster (> 1) or slower (< 1), pitch and tempo together; 0 holds it
    // silent like a pause. Clamped to [0, MAX_PLAYBACK_SPEED].
    void set_speed(float factor);
    float speed() const;

    // Asks the source now playing to move to `seconds` (its `try_seek`), on the audio
    // thread's next pass. A source that cannot seek keeps playing where it was.
    void seek(double seconds);

    // Sources queued and not yet finished (the one playing included).
    std::size_t queued() const;
    bool empty() const { return queued() == 0; }

  private:
    std::shared_ptr<PlayerControl> control_;
};

class Mixer {
  public:
    Mixer(std::uint16_t channels, std::uint32_t sample_rate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    // Must not run while `fill` may be running (close the device first).
    ~Mixer();

    std::uint16_t channels() const { return channels_; }
    std::uint32_t sample_rate() const { return sample_rate_; }

    // Game side. Adds a one-shot source; it starts at the next pass and leaves when it ends.
    // Unplayable sources are dropped.
    void add(std::unique_ptr<Source> source);
    // Game side. A new, empty player attached to this mixer.
    MusicPlayer add_player();
    // Game side. Frees the sources and players the audio thread has finished with.
    void release_finished();

    // Audio side: overwrites `out` (interleaved, channels() values per frame) with the sum of
    // every input, converted to this mixer's channels and rate; silence when there is none.
    void fill(std::span<float> out);

    // Inputs (one-shots and players) in the mixer after its last pass.
    std::size_t active_inputs() const { return active_count_.load(std::memory_order_relaxed); }
    // Passes of `fill` so far.
    std::uint64_t passes() const { return passes_.load(std::memory_order_relaxed); }

  private:
    bool run_one_shot(MixerInput& input, float* out, std::size_t frames);
    bool run_player(MixerInput& input, float* out, std::size_t frames);

    std::uint16_t channels_;
    std::uint32_t sample_rate_;

    IntrusiveStack<MixerInput> incoming_;
    IntrusiveStack<MixerInput> finished_inputs_;
    IntrusiveStack<SourceNode> finished_sources_;

    // Audio thread only: the inputs being mixed, in arrival order.
    IntrusiveQueue<MixerInput> active_;

    std::atomic<std::size_t> active_count_{0};
    std::atomic<std::uint64_t> passes_{0};
};

}  // namespace velorinth::music
