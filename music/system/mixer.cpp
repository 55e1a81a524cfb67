// Output mixer and music players (see mixer.hpp).
#include "music/system/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "music/system/converter.hpp"

namespace velorinth::music {

// A source in a player's queue, or on its way there or back.
struct SourceNode {
    std::unique_ptr<Source> source;
    SourceNode* next = nullptr;
};

// What a `MusicPlayer` handle shares with its input in the mixer. Shared ownership is
// fine here because the audio thread never copies or drops the shared pointer: the input
// holding it is always destroyed on the game thread.
struct PlayerControl {
    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<float> speed{1.0f};
    // NaN when no seek is pending; the audio thread takes it with an exchange.
    std::atomic<double> seek_request{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<std::size_t> queued{0};
    IntrusiveStack<SourceNode> incoming;

    ~PlayerControl() { delete_list(incoming.take_all()); }
};

// One input of the mixer: a one-shot source (no control) or a music player.
struct MixerInput {
    MixerInput* next = nullptr;
    std::shared_ptr<PlayerControl> control;
    IntrusiveQueue<SourceNode> queue;  // audio thread only once handed over
    SourceConverter converter;
    GainRamp fade;  // a player's fade on pause, resume and stop; audio thread only

    explicit MixerInput(std::uint16_t max_channels) : converter(max_channels) {}
    ~MixerInput() { delete_list(queue.head); }
};

bool is_playable(const Source& source) {
    return source.channels() >= 1 && source.channels() <= MAX_SOURCE_CHANNELS && source.sample_rate() > 0;
}

// ---- MusicPlayer ----

MusicPlayer::MusicPlayer(std::shared_ptr<PlayerControl> control) : control_(std::move(control)) {}

MusicPlayer& MusicPlayer::operator=(MusicPlayer&& other) noexcept {
    if (this != &other) {
        stop();
        control_ = std::move(other.control_);
    }
    return *this;
}

MusicPlayer::~MusicPlayer() {
    stop();
}

void MusicPlayer::append(std::unique_ptr<Source> source) {
    if (!control_ || !source || is_stopped() || !is_playable(*source)) return;
    control_->queued.fetch_add(1, std::memory_order_relaxed);
    control_->incoming.push(new SourceNode{std::move(source)});
}

void MusicPlayer::pause() {
    if (control_) control_->paused.store(true, std::memory_order_relaxed);
}

void MusicPlayer::resume() {
    if (control_) control_->paused.store(false, std::memory_order_relaxed);
}

bool MusicPlayer::is_paused() const {
    return control_ && control_->paused.load(std::memory_order_relaxed);
}

void MusicPlayer::stop() {
    if (control_) control_->stopped.store(true, std::memory_order_relaxed);
}

bool MusicPlayer::is_stopped() const {
    return !control_ || control_->stopped.load(std::memory_order_relaxed);
}

void MusicPlayer::set_speed(float factor) {
    // NaN and negative speeds hold the player silent; an unbounded one could keep the
    // audio thread pulling forever.
    const float speed = factor > 0.0f ? std::min(factor, MAX_PLAYBACK_SPEED) : 0.0f;
    if (control_) control_->speed.store(speed, std::memory_order_relaxed);
}

float MusicPlayer::speed() const {
    return control_ ? control_->speed.load(std::memory_order_relaxed) : 0.0f;
}

void MusicPlayer::seek(double seconds) {
    if (!control_ || std::isnan(seconds)) return;
    control_->seek_request.store(std::max(seconds, 0.0), std::memory_order_relaxed);
}

std::size_t MusicPlayer::queued() const {
    return control_ ? control_->queued.load(std::memory_order_relaxed) : 0;
}

// ---- Mixer ----

Mixer::Mixer(std::uint16_t channels, std::uint32_t sample_rate)
    : channels_(std::max<std::uint16_t>(channels, 1)), sample_rate_(std::max<std::uint32_t>(sample_rate, 1)) {}

Mixer::~Mixer() {
    delete_list(active_.head);
    delete_list(incoming_.take_all());
    release_finished();
}

void Mixer::add(std::unique_ptr<Source> source) {
    if (!source || !is_playable(*source)) return;
    release_finished();
    auto* input = new MixerInput(source->channels());
    input->queue.append(new SourceNode{std::move(source)});
    incoming_.push(input);
}

MusicPlayer Mixer::add_player() {
    release_finished();
    auto control = std::make_shared<PlayerControl>();
    auto* input = new MixerInput(MAX_SOURCE_CHANNELS);
    input->control = control;
    incoming_.push(input);
    return MusicPlayer(std::move(control));
}

void Mixer::release_finished() {
    delete_list(finished_sources_.take_all());
    delete_list(finished_inputs_.take_all());
}

void Mixer::fill(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t frames = out.size() / channels_;

    active_.append(incoming_.take_all());

    std::size_t count = 0;
    MixerInput* previous = nullptr;
    for (MixerInput* input = active_.head; input != nullptr;) {
        MixerInput* rest = input->next;
        const bool done =
            input->control ? run_player(*input, out.data(), frames) : run_one_shot(*input, out.data(), frames);
        if (done) {
            active_.unlink(previous, input);
            finished_inputs_.push(input);
        } else {
            previous = input;
            ++count;
        }
        input = rest;
    }

    active_count_.store(count, std::memory_order_relaxed);
    passes_.fetch_add(1, std::memory_order_relaxed);
}

bool Mixer::run_one_shot(MixerInput& input, float* out, std::size_t frames) {
    if (!input.queue.head) return true;
    if (!input.converter.started()) input.converter.start(*input.queue.head->source, sample_rate_);
    input.converter.mix_into(out, frames, channels_, 1.0);
    return input.converter.finished();
}

bool Mixer::run_player(MixerInput& input, float* out, std::size_t frames) {
    PlayerControl& control = *input.control;
    input.queue.append(control.incoming.take_all());

    const float speed = control.speed.load(std::memory_order_relaxed);
    const bool stopped = control.stopped.load(std::memory_order_relaxed);
    const bool held = control.paused.load(std::memory_order_relaxed);
    // Without a positive speed nothing can be pulled, so there is nothing to fade either.
    if (!(speed > 0.0f)) input.fade.gain = 0.0f;
    input.fade.target = stopped || held ? 0.0f : 1.0f;
    input.fade.step = static_cast<float>(1.0 / (PLAYER_FADE_SECONDS * sample_rate_));

    // A stopped player leaves once it has faded out, or has nothing left to fade. The
    // queued sources leave with the input and are freed with it on the game thread.
    const auto leaves = [&] {
        if (!stopped || !(input.fade.silent() || !input.queue.head)) return false;
        control.queued.store(0, std::memory_order_relaxed);
        return true;
    };
    if (leaves()) return true;

    const double seek =
        control.seek_request.exchange(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    if (!std::isnan(seek) && input.queue.head && input.queue.head->source->try_seek(seek)) {
        input.converter.restart();
    }

    if (input.fade.silent() || !(speed > 0.0f)) return false;

    std::size_t done = 0;
    while (done < frames && input.queue.head) {
        if (!input.converter.started()) input.converter.start(*input.queue.head->source, sample_rate_);
        done += input.converter.mix_into(out + done * channels_, frames - done, channels_, speed, input.fade);
        if (!input.converter.finished()) break;
        // Gapless: the next queued source continues in the same block.
        finished_sources_.push(input.queue.pop_front());
        control.queued.fetch_sub(1, std::memory_order_relaxed);
        input.converter.detach();
    }
    return leaves();
}

}  // namespace velorinth::music
