// The master mix: the audio thread's endless stereo source. It sums a song's
// pre-rendered layer buffers with glided per-layer gains, adds one-shot
// stingers, applies the master volume and the soft clipper, publishes level
// meters, loops a song as a whole or hands over to the next song's mix without
// a gap. The game thread talks to it only through single-word fields of
// `SharedMix`, an inbox of stingers and the next song that the mix polls without
// waiting, and the returns in which it hands back, to be freed, what it is done with.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "music/mix/intrusive_stack.hpp"
#include "music/mix/packed.hpp"
#include "music/mix/render.hpp"
#include "music/mix/tempo.hpp"

namespace velorinth::music {

// A rendered buffer as mixes read it: shared read-only, so a song plays from the same
// samples however often it is entered, and the render cache keeps them.
using SharedBuffer = std::shared_ptr<const LayerBuffer>;

struct MixerLayer {
    bool looping = false;
    std::size_t loop_start = 0;      // index into the values
    SharedBuffer buffer;             // keeps `samples` alive; null for an empty layer
    std::span<const float> samples;  // interleaved stereo
    SharedPacked packed;             // the values when they are kept packed (`samples` is then empty)
    std::size_t position = 0;        // index of the next left value
    // The packed block the layer reads in, decoded (a layer plays on one thread).
    mutable PackedBuffer::Cursor cursor;

    // Positions the layer for `start_frame`: a looping layer past its end lands in its repeated part.
    static MixerLayer create(SharedBuffer buffer, bool looping, std::size_t loop_start_frame, std::size_t start_frame);
    static MixerLayer create(std::vector<float> buffer, bool looping, std::size_t loop_start_frame,
                             std::size_t start_frame);
    static MixerLayer create(SharedPacked packed, bool looping, std::size_t loop_start_frame, std::size_t start_frame);
    // How many values the layer holds, packed or not.
    std::size_t size() const { return packed ? packed->size() : samples.size(); }
    float value(std::size_t index) const { return packed ? cursor.value(*packed, index) : samples[index]; }
    void seek(std::size_t frame);
    bool exhausted() const;

  private:
    void place(bool is_looping, std::size_t loop_start_frame, std::size_t start_frame);
};

struct Levels {
    float peak = 0.0f;
    float rms = 0.0f;
};

// Where a mix stood when the audio thread last pulled it: the frame it had reached and
// the moment (nanoseconds of the steady clock) it did. Between two device buffers, what
// is heard moves on from there in real time.
struct MixClock {
    std::uint64_t frames = 0;
    std::int64_t nanoseconds = 0;
};

// Shared between the game thread and the audio thread. Every field is one
// lock-free word; the list lengths are fixed at creation.
class SharedMix {
  public:
    SharedMix(std::span<const float> target_volumes, float master_volume);

    std::size_t layer_count() const { return count_; }
    void set_layer_volume(std::size_t index, float gain);
    float layer_volume(std::size_t index) const;  // 1.0 beyond the list
    void set_master_volume(float gain) { master_volume_.store(gain, std::memory_order_relaxed); }
    float master_volume() const { return master_volume_.load(std::memory_order_relaxed); }
    Levels layer_levels(std::size_t index) const;  // (0, 0) beyond the list
    Levels master_levels() const { return unpack(master_levels_.load(std::memory_order_relaxed)); }
    std::uint64_t position_frames() const { return position_frames_.load(std::memory_order_relaxed); }
    double position() const { return static_cast<double>(position_frames()) / SAMPLE_RATE; }
    bool expects_follower() const { return expects_follower_.load(std::memory_order_relaxed); }
    void set_expects_follower(bool expected) { expects_follower_.store(expected, std::memory_order_relaxed); }

    // The last pull's clock; none before the first pull. Read without waiting: the audio
    // thread never waits for it either.
    std::optional<MixClock> clock() const;

    // Audio-thread side.
    void publish_layer_levels(std::size_t index, Levels levels);
    void publish_master_levels(Levels levels) { master_levels_.store(pack(levels), std::memory_order_relaxed); }
    void set_position_frames(std::uint64_t frames) { position_frames_.store(frames, std::memory_order_relaxed); }
    void publish_clock(MixClock clock);

  private:
    static std::uint64_t pack(Levels levels);
    static Levels unpack(std::uint64_t word);

    std::size_t count_ = 0;
    std::unique_ptr<std::atomic<float>[]> layer_volumes_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> layer_levels_;
    std::atomic<std::uint64_t> master_levels_{0};
    std::atomic<std::uint64_t> position_frames_{0};
    std::atomic<bool> expects_follower_{false};
    std::atomic<float> master_volume_{1.0f};
    // The clock's two words behind a sequence count, odd while the audio thread writes
    // them: a reader that saw the count change reads again. The writer never waits.
    std::atomic<std::uint64_t> clock_sequence_{0};
    std::atomic<std::uint64_t> clock_frames_{0};
    std::atomic<std::int64_t> clock_nanoseconds_{0};
};

struct PendingStinger {
    std::vector<float> samples;  // interleaved stereo
    std::uint64_t start_frame = 0;
};

// A stinger travels as this node: the game thread allocates it and sends it, the audio
// thread plays it and hands it back, and the game thread frees it. The audio thread
// neither allocates nor frees.
struct ActiveStinger {
    ActiveStinger* next = nullptr;
    std::vector<float> samples;
    std::uint64_t start_frame = 0;  // the mix frame it begins on
    std::uint64_t delay = 0;        // frames still to wait once the mix has it
    std::size_t position = 0;       // index of the next left value
};

struct SongLoop {
    std::uint64_t start_frame = 0;
    std::uint64_t end_frame = 0;
};

struct Follower {
    bool expected = false;
    std::uint64_t switch_frame = 0;
};

class MasterMix;

// A mix on its way to follow another, and on its way back once it has been replaced.
struct FollowerNode {
    FollowerNode* next = nullptr;
    std::unique_ptr<MasterMix> mix;

    ~FollowerNode();
};

// What the game thread sends one playing mix: stingers and the mix that follows it.
// Both ends are lock-free; the audio side never waits.
class MixInbox {
  public:
    MixInbox() = default;
    MixInbox(const MixInbox&) = delete;
    MixInbox& operator=(const MixInbox&) = delete;
    ~MixInbox();  // frees what was sent and never taken

    // Game thread.
    void send_stinger(PendingStinger stinger);
    void send_follower(std::unique_ptr<MasterMix> mix);

    // Audio thread: everything sent so far, oldest first (null when nothing was).
    ActiveStinger* take_stingers() { return stingers_.take_all(); }
    FollowerNode* take_followers() { return followers_.take_all(); }

  private:
    IntrusiveStack<ActiveStinger> stingers_;
    IntrusiveStack<FollowerNode> followers_;
};

// What the audio thread is done with, handed back for the game thread to free: played
// stingers and the mixes a follower replaced (with their layer buffers and meters).
class MixReturns {
  public:
    MixReturns() = default;
    MixReturns(const MixReturns&) = delete;
    MixReturns& operator=(const MixReturns&) = delete;
    ~MixReturns() { release(); }

    // Audio thread.
    void give_back(ActiveStinger* stinger) { stingers_.push(stinger); }
    void give_back(FollowerNode* mix) { mixes_.push(mix); }

    // Game thread: frees everything handed back so far.
    void release();

  private:
    IntrusiveStack<ActiveStinger> stingers_;
    IntrusiveStack<FollowerNode> mixes_;
};

// What `build_mixer_from` makes of a song's rendered layers.
struct MixerBuild {
    std::vector<MixerLayer> layers;
    std::vector<float> target_volumes;
    std::vector<std::optional<std::size_t>> index_map;  // song layer index -> mixer layer index
};

// One mixer layer per song layer with a non-empty buffer (null buffers are skipped).
MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::span<const SharedBuffer> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters);
// The same over packed buffers, as the song player keeps its renders.
MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::span<const SharedPacked> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters);
// The same over buffers the mix is to own.
MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::vector<std::optional<LayerBuffer>> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters);

// Device buffers (fills of a mix) in which a mix had nothing to play because the
// song that follows it was due and had not arrived: silence, or its song run on
// past where the next was to begin. Counted over the whole process, read by the
// game's audio front.
std::uint64_t buffers_not_ready();

class MasterMix {
  public:
    static constexpr std::uint16_t CHANNELS = 2;
    static constexpr std::size_t METER_FRAMES = 1024;
    // A song entered in place of another fades in over this many frames (8 ms).
    static constexpr std::size_t ENTRY_FADE_FRAMES = 353;

    // Without an inbox the mix takes no stingers and no follower; without returns what
    // it is done with is freed where it stands (fine where no audio thread is involved).
    MasterMix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
              std::optional<SongLoop> song_loop, Follower follower, std::shared_ptr<MixInbox> inbox = {},
              std::shared_ptr<MixReturns> returns = {});
    MasterMix(const MasterMix&) = delete;
    MasterMix& operator=(const MasterMix&) = delete;
    ~MasterMix();

    // The next value: left, then right of each frame; none once the mix has ended. The
    // master volume applies from the next frame on.
    std::optional<float> next();
    // Fills up to `frames` interleaved stereo frames; returns how many were written. A
    // change of the master volume is ramped across the block, so that a volume being
    // dragged is heard as a glide and not as steps (zipper noise). Publishes the clock.
    std::size_t fill(float* out, std::size_t frames);
    void try_seek(double seconds);
    // Starts the song's layers from silence, rising to full level over ENTRY_FADE_FRAMES:
    // for a song that replaces another at once rather than following it on its end frame.
    // Stingers (a transition into the song) keep their own attack.
    void fade_in();

    std::uint64_t frame() const { return frame_; }
    const std::shared_ptr<SharedMix>& shared() const { return shared_; }

  private:
    // The master volume over a block: from the last block's value to the target, reached
    // with the block's last frame (no zipper noise while the setting moves).
    struct MasterRamp {
        float from = 1.0f;
        float target = 1.0f;
        std::size_t frames = 1;
        float at(std::size_t frame) const {
            if (frame + 1 >= frames) return target;
            return from + (target - from) * static_cast<float>(frame + 1) / static_cast<float>(frames);
        }
    };
    bool mix_frame(float& left, float& right, float master);
    // Several frames a layer at a time where nothing else changes between them, the
    // first being frame `first` of the ramp's block; how many (0: the next frame needs
    // `mix_frame`).
    std::size_t mix_run(float* out, std::size_t frames, const MasterRamp& ramp, std::size_t first);
    // What follows the layers' sums in a frame: the entry fade, stingers, the master
    // volume, the clip, the meters.
    void finish_frame(float sum_left, float sum_right, float master, float& left, float& right);
    bool ended() const;
    // Takes over the follower's song where this one ends; this mix's old contents go
    // back to the game thread in the follower's node.
    void switch_to(FollowerNode* follower);
    FollowerNode* take_follower();
    void publish_meters();
    void take_stingers();
    void add_stingers(float& left, float& right);
    void retire(ActiveStinger* stinger);
    void swap_contents(MasterMix& other) noexcept;

    std::optional<SongLoop> song_loop_;
    Follower follower_;
    std::shared_ptr<MixInbox> inbox_;
    std::shared_ptr<MixReturns> returns_;
    std::vector<MixerLayer> layers_;
    std::vector<float> gains_;
    std::vector<std::pair<float, float>> meters_;  // peak, sum of squares
    // Playing and waiting stingers, in arrival order.
    IntrusiveQueue<ActiveStinger> stingers_;
    std::optional<float> pending_right_;
    std::shared_ptr<SharedMix> shared_;
    std::uint64_t frame_ = 0;
    std::size_t meter_frames_ = 0;
    float master_peak_ = 0.0f;
    float master_sum_ = 0.0f;
    // The output's own gain state, which stays with this mix when a follower's contents
    // are swapped in: the master volume as ramped so far, and the entry fade.
    float master_gain_ = 1.0f;
    std::size_t entry_fade_ = 0;  // frames of the entry fade done; ENTRY_FADE_FRAMES when none
    // A frame of the current fill waited for the follower (see buffers_not_ready).
    bool waiting_ = false;
};

}  // namespace velorinth::music
