// The audio output: the default output device, opened once at start-up, with one mixer
// pulled on the device's own thread. Without a device everything here quietly does
// nothing, so the game runs silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "music/system/mixer.hpp"
#include "music/system/source.hpp"

namespace velorinth::music {

// Frames per device buffer we ask for. 1,024 frames is about 21-23 ms at 48 or 44.1 kHz:
// short enough that a cue lands in the frame it was triggered plus one, long enough that a
// busy two-core machine synthesizing several cue voices per callback does not underrun.
// Half that would halve the latency at twice the callbacks and a real risk of crackles.
inline constexpr std::uint16_t REQUESTED_BUFFER_FRAMES = 1024;

// What the device gave us. The mixer works at this channel count and rate.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 44'100;
    // Frames per device buffer when the device uses a fixed size; none when it is the
    // platform's own, unknown one.
    std::optional<std::uint32_t> buffer_frames;
    // The sample format the mixer hands over (SDL's value; the platform converts it onward).
    std::uint16_t format = 0;
};

// Buffer frames ÷ sample rate; zero when the buffer size is not fixed.
std::chrono::duration<double> output_latency(const StreamConfig& config);

struct SoundSystemError {
    std::string reason;  // the platform's own text

    // "audio device initialization failed: ..."
    std::string message() const;
};

// An open device running its mixer. Closing it (destruction) silences everything.
class Backend {
  public:
    static std::expected<std::unique_ptr<Backend>, std::string> open();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    ~Backend();

    const StreamConfig& config() const { return config_; }
    Mixer& mixer() { return *mixer_; }
    std::uint32_t device() const { return device_; }

  private:
    Backend() = default;
    static void callback(void* self, std::uint8_t* stream, int length);

    std::uint32_t device_ = 0;
    StreamConfig config_;
    std::unique_ptr<Mixer> mixer_;
};

// What became of the output device (see SoundSystem::watch_device).
enum class DeviceChange : std::uint8_t { None, Lost, Returned };

// The platform's word on output devices, taken on whatever thread reports it.
struct DeviceWatch;

class SoundSystem {
  public:
    // A system without a device: silent.
    SoundSystem();
    // Opens the default output device; without one, a silent system and no message.
    static SoundSystem create();
    // Opens the default output device or says why it could not.
    static std::expected<SoundSystem, SoundSystemError> try_new();

    SoundSystem(SoundSystem&&) noexcept;
    SoundSystem& operator=(SoundSystem&&) noexcept;
    ~SoundSystem();

    bool has_device() const { return backend_ != nullptr; }

    // Game thread, once a frame. A system that opened a device follows what the
    // platform reports of it: when the open device is removed (headphones pulled,
    // a wireless link lost) it is closed, with every source and player on it, and
    // the system is silent (Lost); once silent, when an output device is added,
    // the default device is opened again with a new, empty mixer (Returned).
    // Nothing here waits for a device.
    DeviceChange watch_device();

    // Mixes a one-shot source over everything else until it ends. Without a device, or
    // for a source with no channels, too many channels or no rate, the source is dropped.
    void play(std::unique_ptr<Source> source);

    // A new, empty music player on the mixer; none without a device.
    std::optional<MusicPlayer> create_sink();

    // How far what is heard lags behind what was mixed; zero without a device or when the
    // buffer size is unknown.
    std::chrono::duration<double> output_latency() const;

    // Frees the sources and players the audio thread has finished with. `play` and
    // `create_sink` do this too; call it once a frame when neither may be called for long.
    void release_finished();

    // The device's configuration; none without a device.
    std::optional<StreamConfig> config() const;
    // SDL's number for the open device (for diagnostics and tests); none without one.
    std::optional<std::uint32_t> device() const {
        return backend_ ? std::optional<std::uint32_t>(backend_->device()) : std::nullopt;
    }
    // The running mixer (for diagnostics and tests); null without a device.
    const Mixer* mixer() const { return backend_ ? &backend_->mixer() : nullptr; }

  private:
    // Before the backend, so that the device is closed first.
    std::unique_ptr<DeviceWatch> watch_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace velorinth::music
