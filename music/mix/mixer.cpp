// Building the mixer from rendered layers, and the per-frame mix.
#include "music/mix/mixer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>

#include "music/synth/effects.hpp"

namespace velorinth::music {

namespace {

std::atomic<std::uint64_t> not_ready_buffers{0};

// Where a layer of `length` values stands at `frame` (P = 2 * frame values in).
std::size_t position_for(std::size_t length, bool looping, std::size_t loop_start, std::size_t frame) {
    std::size_t p = frame > (SIZE_MAX / 2) ? SIZE_MAX - 1 : 2 * frame;
    if (looping && p >= length && loop_start < length) p = loop_start + (p - length) % (length - loop_start);
    return std::min(length, p);
}

float parameter_value(const Parameters& parameters, const std::string& name) {
    auto found = parameters.find(name);
    return found == parameters.end() ? 0.0f : found->second;
}

// A layer's next frame at its gain, the gain first moved one step towards
// `target`: the layer wraps at its loop and reads silence once played out.
inline std::pair<float, float> next_frame(MixerLayer& layer, float& gain, float target) {
    gain = gain + (target - gain) * 0.005f;
    float l = 0.0f;
    float r = 0.0f;
    const std::size_t length = layer.size();
    if (layer.looping && layer.position + 1 >= length && layer.loop_start + 1 < length) {
        layer.position = layer.loop_start;
    }
    if (layer.position + 1 < length) {
        l = layer.value(layer.position);
        r = layer.value(layer.position + 1);
        layer.position += 2;
    }
    return {l * gain, r * gain};
}

// A frame as the layer's meter takes it in (its peak, its sum of squares).
inline void meter(std::pair<float, float>& levels, float gl, float gr) {
    auto& [peak, squares] = levels;
    peak = std::max({peak, std::fabs(gl), std::fabs(gr)});
    squares += gl * gl + gr * gr;
}

}  // namespace

MixerLayer MixerLayer::create(SharedBuffer buffer, bool looping, std::size_t loop_start_frame,
                              std::size_t start_frame) {
    MixerLayer layer;
    if (buffer) layer.samples = *buffer;
    layer.buffer = std::move(buffer);
    layer.place(looping, loop_start_frame, start_frame);
    return layer;
}

MixerLayer MixerLayer::create(SharedPacked packed, bool looping, std::size_t loop_start_frame,
                              std::size_t start_frame) {
    MixerLayer layer;
    layer.packed = std::move(packed);
    layer.place(looping, loop_start_frame, start_frame);
    return layer;
}

void MixerLayer::place(bool is_looping, std::size_t loop_start_frame, std::size_t start_frame) {
    looping = is_looping;
    const std::size_t length = size();
    loop_start = looping ? std::min(length, loop_start_frame > SIZE_MAX / 2 ? length : 2 * loop_start_frame) : 0;
    position = position_for(length, looping, loop_start, start_frame);
}

MixerLayer MixerLayer::create(std::vector<float> buffer, bool looping, std::size_t loop_start_frame,
                              std::size_t start_frame) {
    return create(std::make_shared<const LayerBuffer>(std::move(buffer)), looping, loop_start_frame, start_frame);
}

void MixerLayer::seek(std::size_t frame) {
    position = position_for(size(), looping, loop_start, frame);
}

bool MixerLayer::exhausted() const {
    if (looping) return loop_start + 1 >= size();
    return position + 1 >= size();
}

namespace {

template <class Shared>
MixerBuild build_mixer(std::span<const Layer* const> song_layers, std::span<const Shared> buffers, const Tempo& tempo,
                       std::size_t start_frame, const Parameters& parameters) {
    MixerBuild build;
    for (std::size_t i = 0; i < song_layers.size(); ++i) {
        if (i >= buffers.size() || !buffers[i] || buffers[i]->empty()) {
            build.index_map.push_back(std::nullopt);
            continue;
        }
        const Layer& layer = *song_layers[i];
        const std::size_t loop_start_frame =
            layer.loop ? beat_frame(tempo, std::max(layer.loop_skip.value_or(0.0f), 0.0f)) : 0;
        build.index_map.push_back(build.layers.size());
        build.layers.push_back(MixerLayer::create(buffers[i], layer.loop.has_value(), loop_start_frame, start_frame));
        build.target_volumes.push_back(
            layer.volume_param
                ? std::max(parameter_value(parameters, layer.volume_param->name) * layer.volume_param->scale, 0.0f)
                : layer.volume);
    }
    return build;
}

}  // namespace

MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::span<const SharedBuffer> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters) {
    return build_mixer(song_layers, buffers, tempo, start_frame, parameters);
}

MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::span<const SharedPacked> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters) {
    return build_mixer(song_layers, buffers, tempo, start_frame, parameters);
}

MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::vector<std::optional<LayerBuffer>> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters) {
    std::vector<SharedBuffer> shared;
    for (std::optional<LayerBuffer>& buffer : buffers)
        shared.push_back(buffer ? std::make_shared<const LayerBuffer>(std::move(*buffer)) : nullptr);
    return build_mixer_from(song_layers, shared, tempo, start_frame, parameters);
}

SharedMix::SharedMix(std::span<const float> target_volumes, float master_volume)
    : count_(target_volumes.size()),
      layer_volumes_(new std::atomic<float>[target_volumes.size()]),
      layer_levels_(new std::atomic<std::uint64_t>[target_volumes.size()]),
      master_volume_(master_volume) {
    for (std::size_t i = 0; i < count_; ++i) {
        layer_volumes_[i].store(target_volumes[i], std::memory_order_relaxed);
        layer_levels_[i].store(0, std::memory_order_relaxed);
    }
}

void SharedMix::set_layer_volume(std::size_t index, float gain) {
    if (index < count_) layer_volumes_[index].store(gain, std::memory_order_relaxed);
}

float SharedMix::layer_volume(std::size_t index) const {
    return index < count_ ? layer_volumes_[index].load(std::memory_order_relaxed) : 1.0f;
}

Levels SharedMix::layer_levels(std::size_t index) const {
    return index < count_ ? unpack(layer_levels_[index].load(std::memory_order_relaxed)) : Levels{};
}

void SharedMix::publish_layer_levels(std::size_t index, Levels levels) {
    if (index < count_) layer_levels_[index].store(pack(levels), std::memory_order_relaxed);
}

std::uint64_t SharedMix::pack(Levels levels) {
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(levels.peak)) << 32 |
           std::bit_cast<std::uint32_t>(levels.rms);
}

std::optional<MixClock> SharedMix::clock() const {
    // The writer publishes once per block, so a retry finds the words settled; should it
    // keep losing the race, the caller goes without for this once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t before = clock_sequence_.load(std::memory_order_acquire);
        if (before % 2 == 1) continue;
        const MixClock clock{clock_frames_.load(std::memory_order_relaxed),
                             clock_nanoseconds_.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (clock_sequence_.load(std::memory_order_relaxed) != before) continue;
        if (before == 0) return std::nullopt;
        return clock;
    }
    return std::nullopt;
}

void SharedMix::publish_clock(MixClock clock) {
    const std::uint64_t sequence = clock_sequence_.load(std::memory_order_relaxed);
    clock_sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    clock_frames_.store(clock.frames, std::memory_order_relaxed);
    clock_nanoseconds_.store(clock.nanoseconds, std::memory_order_relaxed);
    clock_sequence_.store(sequence + 2, std::memory_order_release);
}

Levels SharedMix::unpack(std::uint64_t word) {
    return {std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32)),
            std::bit_cast<float>(static_cast<std::uint32_t>(word))};
}

FollowerNode::~FollowerNode() = default;

MixInbox::~MixInbox() {
    delete_list(stingers_.take_all());
    delete_list(followers_.take_all());
}

void MixInbox::send_stinger(PendingStinger stinger) {
    auto* node = new ActiveStinger;
    node->samples = std::move(stinger.samples);
    node->start_frame = stinger.start_frame;
    stingers_.push(node);
}

void MixInbox::send_follower(std::unique_ptr<MasterMix> mix) {
    auto* node = new FollowerNode;
    node->mix = std::move(mix);
    followers_.push(node);
}

void MixReturns::release() {
    delete_list(stingers_.take_all());
    delete_list(mixes_.take_all());
}

MasterMix::MasterMix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
                     std::optional<SongLoop> song_loop, Follower follower, std::shared_ptr<MixInbox> inbox,
                     std::shared_ptr<MixReturns> returns)
    : song_loop_(song_loop),
      follower_(follower),
      inbox_(std::move(inbox)),
      returns_(std::move(returns)),
      layers_(std::move(layers)),
      shared_(std::move(shared)),
      frame_(start_frame),
      master_gain_(shared_->master_volume()),
      entry_fade_(ENTRY_FADE_FRAMES) {
    gains_.resize(layers_.size());
    for (std::size_t i = 0; i < layers_.size(); ++i)
        gains_[i] = shared_->layer_volume(i);
    meters_.assign(layers_.size(), {0.0f, 0.0f});
    shared_->set_position_frames(start_frame);
}

MasterMix::~MasterMix() {
    delete_list(stingers_.head);
}

void MasterMix::swap_contents(MasterMix& other) noexcept {
    using std::swap;
    swap(song_loop_, other.song_loop_);
    swap(follower_, other.follower_);
    swap(inbox_, other.inbox_);
    swap(returns_, other.returns_);
    swap(layers_, other.layers_);
    swap(gains_, other.gains_);
    swap(meters_, other.meters_);
    swap(stingers_, other.stingers_);
    swap(pending_right_, other.pending_right_);
    swap(shared_, other.shared_);
    swap(frame_, other.frame_);
    swap(meter_frames_, other.meter_frames_);
    swap(master_peak_, other.master_peak_);
    swap(master_sum_, other.master_sum_);
}

bool MasterMix::ended() const {
    if (shared_->expects_follower()) return false;
    if (follower_.expected && frame_ < follower_.switch_frame) return false;
    return std::all_of(layers_.begin(), layers_.end(), [](const MixerLayer& l) { return l.exhausted(); });
}

void MasterMix::take_stingers() {
    if (!inbox_) return;
    ActiveStinger* arrived = inbox_->take_stingers();
    for (ActiveStinger* stinger = arrived; stinger; stinger = stinger->next)
        stinger->delay = stinger->start_frame > frame_ ? stinger->start_frame - frame_ : 0;
    stingers_.append(arrived);
}

void MasterMix::retire(ActiveStinger* stinger) {
    if (returns_) {
        returns_->give_back(stinger);
    } else {
        delete stinger;
    }
}

FollowerNode* MasterMix::take_follower() {
    FollowerNode* follower = inbox_ ? inbox_->take_followers() : nullptr;
    if (!follower) return nullptr;
    // Only one follower is ever sent; any other goes back unplayed.
    for (FollowerNode* extra = std::exchange(follower->next, nullptr); extra;) {
        FollowerNode* rest = std::exchange(extra->next, nullptr);
        if (returns_) {
            returns_->give_back(extra);
        } else {
            delete extra;
        }
        extra = rest;
    }
    return follower;
}

void MasterMix::switch_to(FollowerNode* follower) {
    // Stingers that are still sounding, or were sent for this song and not yet taken,
    // carry on over the follower (a transition into it must not be cut off).
    take_stingers();
    IntrusiveQueue<ActiveStinger> carried = std::exchange(stingers_, {});
    swap_contents(*follower->mix);
    // The follower's own stingers (a transition) come after the carried ones.
    carried.append(std::exchange(stingers_, {}).head);
    stingers_ = carried;
    // The replaced contents must not hold on to the returns they travel back in: the
    // two would keep each other alive after the game side let go. Where both are one
    // object this mix still holds it, so nothing is freed here.
    if (follower->mix->returns_ == returns_) follower->mix->returns_.reset();
    if (returns_) {
        returns_->give_back(follower);
    } else {
        delete follower;
    }
}

void MasterMix::add_stingers(float& left, float& right) {
    take_stingers();
    ActiveStinger* previous = nullptr;
    for (ActiveStinger* stinger = stingers_.head; stinger;) {
        ActiveStinger* rest = stinger->next;
        if (stinger->delay > 0) {
            --stinger->delay;
        } else if (stinger->position + 1 < stinger->samples.size()) {
            left += stinger->samples[stinger->position];
            right += stinger->samples[stinger->position + 1];
            stinger->position += 2;
        } else {
            stingers_.unlink(previous, stinger);
            retire(stinger);
            stinger = rest;
            continue;
        }
        previous = stinger;
        stinger = rest;
    }
}

bool MasterMix::mix_frame(float& left, float& right, float master) {
    if (song_loop_ && frame_ >= song_loop_->end_frame) {
        for (MixerLayer& layer : layers_)
            layer.seek(song_loop_->start_frame);
        frame_ = song_loop_->start_frame;
    } else if (follower_.expected && frame_ >= follower_.switch_frame) {
        if (FollowerNode* follower = take_follower()) {
            switch_to(follower);
            return mix_frame(left, right, master);
        }
        waiting_ = true;  // the next song is due and not here
    } else if (!follower_.expected && shared_->expects_follower() &&
               std::all_of(layers_.begin(), layers_.end(), [](const MixerLayer& l) { return l.exhausted(); })) {
        waiting_ = true;  // played out, the next song not even placed yet
    }
    if (ended()) return false;

    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const auto [gl, gr] = next_frame(layers_[i], gains_[i], shared_->layer_volume(i));
        sum_left += gl;
        sum_right += gr;
        meter(meters_[i], gl, gr);
    }
    finish_frame(sum_left, sum_right, master, left, right);
    return true;
}

void MasterMix::finish_frame(float sum_left, float sum_right, float master, float& left, float& right) {
    if (entry_fade_ < ENTRY_FADE_FRAMES) {
        // The song's own layers rise; a transition played over its entry keeps its attack.
        const float rise = static_cast<float>(entry_fade_) / static_cast<float>(ENTRY_FADE_FRAMES);
        sum_left *= rise;
        sum_right *= rise;
        ++entry_fade_;
    }
    add_stingers(sum_left, sum_right);

    left = soft_clip(sum_left * master);
    right = soft_clip(sum_right * master);
    master_peak_ = std::max({master_peak_, std::fabs(left), std::fabs(right)});
    master_sum_ += left * left + right * right;

    ++frame_;
    shared_->set_position_frames(frame_);
    if (++meter_frames_ >= METER_FRAMES) publish_meters();
}

// The frames up to the next loop point, follower switch or meter publication, and no
// further than some layer keeps the mix alive, are the frames `mix_frame` would mix
// without ending, seeking or switching. They go a layer at a time: each frame's sum still
// adds its layers in order from 0, each layer's gain and meters still step through the
// frames in order, and each frame then finishes in order, so the values are the same.
std::size_t MasterMix::mix_run(float* out, std::size_t frames, const MasterRamp& ramp, std::size_t first) {
    constexpr std::size_t RUN_FRAMES = 256;
    std::size_t run = std::min({frames, RUN_FRAMES, METER_FRAMES - meter_frames_});
    if (song_loop_)
        run = frame_ < song_loop_->end_frame ? std::min<std::uint64_t>(run, song_loop_->end_frame - frame_) : 0;
    if (follower_.expected) {
        run = frame_ < follower_.switch_frame ? std::min<std::uint64_t>(run, follower_.switch_frame - frame_) : 0;
    }
    // The mix ends at the first frame where every layer is exhausted (a looping layer
    // with a repeated part never is; one without counts as exhausted from the start).
    bool endless = false;
    std::size_t alive = 0;
    for (const MixerLayer& layer : layers_) {
        const std::size_t length = layer.size();
        if (layer.looping) {
            endless = endless || layer.loop_start + 1 < length;
        } else if (layer.position + 1 < length) {
            alive = std::max(alive, (length - layer.position) / 2);
        }
    }
    if (!endless) run = std::min(run, alive);
    if (run == 0) return 0;

    std::array<float, 2 * RUN_FRAMES> sums{};
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        MixerLayer& layer = layers_[i];
        float& gain = gains_[i];
        const std::size_t length = layer.size();
        // A layer read from floats whose gain has settled on its volume (a step leaves
        // it as it is) and that neither wraps nor ends within the run: the same steps
        // without each frame's tests. Its volume is read once for the run, as a change
        // made meanwhile may show up a few frames later.
        const float settled = gain + (shared_->layer_volume(i) - gain) * 0.005f;
        if (!layer.packed && std::bit_cast<std::uint32_t>(settled) == std::bit_cast<std::uint32_t>(gain) &&
            layer.position + 2 * run <= length) {
            const float* values = layer.samples.data() + layer.position;
            for (std::size_t f = 0; f < run; ++f) {
                const float gl = values[2 * f] * gain;
                const float gr = values[2 * f + 1] * gain;
                sums[2 * f] += gl;
                sums[2 * f + 1] += gr;
                meter(meters_[i], gl, gr);
            }
            layer.position += 2 * run;
            continue;
        }
        for (std::size_t f = 0; f < run; ++f) {
            const auto [gl, gr] = next_frame(layer, gain, shared_->layer_volume(i));
            sums[2 * f] += gl;
            sums[2 * f + 1] += gr;
            meter(meters_[i], gl, gr);
        }
    }
    for (std::size_t f = 0; f < run; ++f) {
        master_gain_ = ramp.at(first + f);
        finish_frame(sums[2 * f], sums[2 * f + 1], master_gain_, out[2 * f], out[2 * f + 1]);
    }
    return run;
}

void MasterMix::publish_meters() {
    const float values = 2.0f * static_cast<float>(METER_FRAMES);
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        if (i < shared_->layer_count()) {
            shared_->publish_layer_levels(i, {meters_[i].first, std::sqrt(meters_[i].second / values)});
        }
        meters_[i] = {0.0f, 0.0f};
    }
    shared_->publish_master_levels({master_peak_, std::sqrt(master_sum_ / values)});
    master_peak_ = 0.0f;
    master_sum_ = 0.0f;
    meter_frames_ = 0;
}

std::optional<float> MasterMix::next() {
    if (pending_right_) {
        const float right = *pending_right_;
        pending_right_.reset();
        return right;
    }
    float left = 0.0f;
    float right = 0.0f;
    master_gain_ = shared_->master_volume();
    if (!mix_frame(left, right, master_gain_)) return std::nullopt;
    pending_right_ = right;
    return left;
}

std::size_t MasterMix::fill(float* out, std::size_t frames) {
    std::size_t written = 0;
    pending_right_.reset();  // block reads always start on a whole frame
    waiting_ = false;
    const MasterRamp ramp{
        .from = master_gain_, .target = shared_->master_volume(), .frames = std::max<std::size_t>(frames, 1)};
    while (written < frames) {
        if (const std::size_t run = mix_run(out + 2 * written, frames - written, ramp, written)) {
            written += run;
            continue;
        }
        master_gain_ = ramp.at(written);
        if (!mix_frame(out[2 * written], out[2 * written + 1], master_gain_)) break;
        ++written;
    }
    if (written < frames) master_gain_ = ramp.target;
    if (waiting_) not_ready_buffers.fetch_add(1, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    shared_->publish_clock({frame_, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()});
    return written;
}

void MasterMix::fade_in() {
    entry_fade_ = 0;
}

std::uint64_t buffers_not_ready() {
    return not_ready_buffers.load(std::memory_order_relaxed);
}

void MasterMix::try_seek(double seconds) {
    const std::uint64_t frame = saturating_count(std::floor(seconds * SAMPLE_RATE));
    for (MixerLayer& layer : layers_)
        layer.seek(static_cast<std::size_t>(frame));
    frame_ = frame;
    shared_->set_position_frames(frame);
    pending_right_.reset();
}

}  // namespace velorinth::music
