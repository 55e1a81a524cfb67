// What the song player needs from the audio output: a music output per song
// that plays queued mixes with pause, stop, speed and seek, and the output
// latency. The device-backed form wraps `SoundSystem`; tests use their own
// backend and pull the mix themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

namespace velorinth::music {

class MasterMix;
class SoundSystem;

class MusicOutput {
  public:
    virtual ~MusicOutput() = default;
    virtual void append(std::unique_ptr<MasterMix> mix) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool is_paused() const = 0;
    virtual void stop() = 0;
    virtual void set_speed(float factor) = 0;
    virtual void seek(double seconds) = 0;
    virtual std::size_t queued() const = 0;
};

class MusicBackend {
  public:
    virtual ~MusicBackend() = default;
    // A new music output, or null when there is no device.
    virtual std::unique_ptr<MusicOutput> create_output() = 0;
    virtual std::chrono::duration<double> output_latency() const = 0;
};

// The audio device as a music backend; a system without a device creates no outputs.
std::unique_ptr<MusicBackend> device_backend(SoundSystem& system);

}  // namespace velorinth::music
