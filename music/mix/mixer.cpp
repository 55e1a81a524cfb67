// Building the mixer from rendered layers, and the per-frame mix.
#include "music/mix/mixer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "music/synth/effects.hpp"

namespace velorinth::music {

namespace {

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

}  // namespace

MixerLayer MixerLayer::create(std::vector<float> buffer, bool looping, std::size_t loop_start_frame,
                              std::size_t start_frame) {
    MixerLayer layer;
    layer.looping = looping;
    const std::size_t length = buffer.size();
    layer.loop_start = looping ? std::min(length, loop_start_frame > SIZE_MAX / 2 ? length : 2 * loop_start_frame) : 0;
    layer.samples = std::move(buffer);
    layer.position = position_for(length, looping, layer.loop_start, start_frame);
    return layer;
}

void MixerLayer::seek(std::size_t frame) {
    position = position_for(samples.size(), looping, loop_start, frame);
}

bool MixerLayer::exhausted() const {
    if (looping) return loop_start + 1 >= samples.size();
    return position + 1 >= samples.size();
}

MixerBuild build_mixer_from(std::span<const Layer* const> song_layers, std::vector<std::optional<LayerBuffer>> buffers,
                            const Tempo& tempo, std::size_t start_frame, const Parameters& parameters) {
    MixerBuild build;
    for (std::size_t i = 0; i < song_layers.size(); ++i) {
        if (i >= buffers.size() || !buffers[i] || buffers[i]->empty()) {
            build.index_map.push_back(std::nullopt);
            continue;
        }
        std::optional<LayerBuffer>& buffer = buffers[i];
        const Layer& layer = *song_layers[i];
        const std::size_t loop_start_frame =
            layer.loop ? beat_frame(tempo, std::max(layer.loop_skip.value_or(0.0f), 0.0f)) : 0;
        build.index_map.push_back(build.layers.size());
        build.layers.push_back(
            MixerLayer::create(std::move(*buffer), layer.loop.has_value(), loop_start_frame, start_frame));
        build.target_volumes.push_back(
            layer.volume_param
                ? std::max(parameter_value(parameters, layer.volume_param->name) * layer.volume_param->scale, 0.0f)
                : layer.volume);
    }
    return build;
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

Levels SharedMix::unpack(std::uint64_t word) {
    return {std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32)),
            std::bit_cast<float>(static_cast<std::uint32_t>(word))};
}

MasterMix::MasterMix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
                     std::optional<SongLoop> song_loop, Follower follower, StingerReceiver stingers,
                     FollowerReceiver followers)
    : song_loop_(song_loop),
      follower_(follower),
      stinger_receiver_(std::move(stingers)),
      follower_receiver_(std::move(followers)),
      layers_(std::move(layers)),
      shared_(std::move(shared)),
      frame_(start_frame) {
    gains_.resize(layers_.size());
    for (std::size_t i = 0; i < layers_.size(); ++i)
        gains_[i] = shared_->layer_volume(i);
    meters_.assign(layers_.size(), {0.0f, 0.0f});
    stingers_.reserve(8);
    shared_->set_position_frames(start_frame);
}

bool MasterMix::ended() const {
    if (shared_->expects_follower()) return false;
    if (follower_.expected && frame_ < follower_.switch_frame) return false;
    return std::all_of(layers_.begin(), layers_.end(), [](const MixerLayer& l) { return l.exhausted(); });
}

bool MasterMix::mix_frame(float& left, float& right) {
    if (song_loop_ && frame_ >= song_loop_->end_frame) {
        for (MixerLayer& layer : layers_)
            layer.seek(song_loop_->start_frame);
        frame_ = song_loop_->start_frame;
    } else if (follower_.expected && frame_ >= follower_.switch_frame) {
        if (std::optional<std::unique_ptr<MasterMix>> next = follower_receiver_.try_receive(); next && *next) {
            *this = std::move(**next);
            return mix_frame(left, right);
        }
    }
    if (ended()) return false;

    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        MixerLayer& layer = layers_[i];
        const float target = shared_->layer_volume(i);
        float& gain = gains_[i];
        gain = gain + (target - gain) * 0.005f;
        float l = 0.0f;
        float r = 0.0f;
        const std::size_t length = layer.samples.size();
        if (layer.position + 1 < length) {
            l = layer.samples[layer.position];
            r = layer.samples[layer.position + 1];
            layer.position += 2;
        } else if (layer.looping && layer.loop_start + 1 < length) {
            layer.position = layer.loop_start;
            l = layer.samples[layer.position];
            r = layer.samples[layer.position + 1];
            layer.position += 2;
        }
        const float gl = l * gain;
        const float gr = r * gain;
        sum_left += gl;
        sum_right += gr;
        auto& [peak, squares] = meters_[i];
        peak = std::max({peak, std::fabs(gl), std::fabs(gr)});
        squares += gl * gl + gr * gr;
    }

    while (std::optional<PendingStinger> pending = stinger_receiver_.try_receive()) {
        const std::uint64_t delay = pending->start_frame > frame_ ? pending->start_frame - frame_ : 0;
        stingers_.push_back({std::move(pending->samples), delay, 0});
    }
    for (std::size_t s = 0; s < stingers_.size();) {
        ActiveStinger& stinger = stingers_[s];
        if (stinger.delay > 0) {
            --stinger.delay;
        } else if (stinger.position + 1 < stinger.samples.size()) {
            sum_left += stinger.samples[stinger.position];
            sum_right += stinger.samples[stinger.position + 1];
            stinger.position += 2;
        } else {
            stingers_.erase(stingers_.begin() + static_cast<std::ptrdiff_t>(s));
            continue;
        }
        ++s;
    }

    const float master = shared_->master_volume();
    left = soft_clip(sum_left * master);
    right = soft_clip(sum_right * master);
    master_peak_ = std::max({master_peak_, std::fabs(left), std::fabs(right)});
    master_sum_ += left * left + right * right;

    ++frame_;
    shared_->set_position_frames(frame_);
    if (++meter_frames_ >= METER_FRAMES) {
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
    return true;
}

std::optional<float> MasterMix::next() {
    if (pending_right_) {
        const float right = *pending_right_;
        pending_right_.reset();
        return right;
    }
    float left = 0.0f;
    float right = 0.0f;
    if (!mix_frame(left, right)) return std::nullopt;
    pending_right_ = right;
    return left;
}

std::size_t MasterMix::fill(float* out, std::size_t frames) {
    std::size_t written = 0;
    pending_right_.reset();  // block reads always start on a whole frame
    for (; written < frames; ++written) {
        if (!mix_frame(out[2 * written], out[2 * written + 1])) break;
    }
    return written;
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
