// The audio device as the song player's music backend: every song mix plays
// through a music player of the device's mixer.
#include <memory>
#include <span>

#include "music/mix/mixer.hpp"
#include "music/player/output.hpp"
#include "music/system/sound_system.hpp"

namespace velorinth::music {

namespace {

// A master mix as a block source of the device mixer.
class MixSource final : public Source {
  public:
    // Takes the mix over whole; it is freed together with this source, wherever the player lets
    // the source go.
    explicit MixSource(std::unique_ptr<MasterMix> mix) : mix_(std::move(mix)) {}
    std::uint16_t channels() const override { return MasterMix::CHANNELS; }
    std::uint32_t sample_rate() const override { return SAMPLE_RATE; }
    // The mixer counts single floats and the mix counts stereo frames, hence the half: a span of
    // 1,024 floats asks the mix for 512 frames.
    std::size_t fill(std::span<float> out) override { return mix_->fill(out.data(), out.size() / 2); }
    bool try_seek(double seconds) override {
        mix_->try_seek(seconds);
        return true;
    }

  private:
    std::unique_ptr<MasterMix> mix_;
};

// One player per output, owned by value. Each call goes straight to that player, so pause, speed
// and queue length live there and nothing is mirrored here.
class DeviceOutput final : public MusicOutput {
  public:
    explicit DeviceOutput(MusicPlayer player) : player_(std::move(player)) {}
    void append(std::unique_ptr<MasterMix> mix) override {
        // The player takes sources, not mixes, so the mix is wrapped first and its ownership
        // passes on with the wrapper.
        player_.append(std::make_unique<MixSource>(std::move(mix)));
    }
    void pause() override { player_.pause(); }
    void resume() override { player_.resume(); }
    bool is_paused() const override { return player_.is_paused(); }
    void stop() override { player_.stop(); }
    void set_speed(float factor) override { player_.set_speed(factor); }
    void seek(double seconds) override { player_.seek(seconds); }
    std::size_t queued() const override { return player_.queued(); }

  private:
    MusicPlayer player_;
};

class DeviceBackend final : public MusicBackend {
  public:
    explicit DeviceBackend(SoundSystem& system) : system_(system) {}
    std::unique_ptr<MusicOutput> create_output() override {
        std::optional<MusicPlayer> player = system_.create_sink();
        // No player means no device to play on; the null is the answer `MusicBackend` promises for
        // that case.
        if (!player) return nullptr;
        return std::make_unique<DeviceOutput>(std::move(*player));
    }
    std::chrono::duration<double> output_latency() const override { return system_.output_latency(); }

  private:
    // Borrowed, so the sound system must outlive this backend.
    SoundSystem& system_;
};

}  // namespace

std::unique_ptr<MusicBackend> device_backend(SoundSystem& system) {
    return std::make_unique<DeviceBackend>(system);
}

}  // namespace velorinth::music
