// The audio output over SDL's audio device (see sound_system.hpp).
#include "music/system/sound_system.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <span>
#include <utility>

#include "music/song/sound.hpp"

namespace velorinth::music {

std::chrono::duration<double> output_latency(const StreamConfig& config) {
    if (!config.buffer_frames || config.sample_rate == 0) return std::chrono::duration<double>::zero();
    return std::chrono::duration<double>(static_cast<double>(*config.buffer_frames) /
                                         static_cast<double>(config.sample_rate));
}

std::string SoundSystemError::message() const {
    return fmt::format("audio device initialization failed: {}", reason);
}

namespace {

// The ALSA library writes its own error lines to standard error when it finds no sound
// card (SDL tries it whenever no sound server answers), but a machine without a device
// must run silently and print nothing. SDL loads the library at run time, so we do the
// same and give it a handler that drops those lines; where the library is absent there
// is nothing to quieten. The handle stays open so the handler stays in place.
void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void quieten_alsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!library) return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set_handler = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
            set_handler(&drop_alsa_message);
        }
    });
}

}  // namespace

// ---- Backend ----

std::expected<std::unique_ptr<Backend>, std::string> Backend::open() {
    quieten_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));

    // Ask for the device's own rate and channel count so the platform has nothing to
    // convert but the sample format. Drivers that cannot tell get the engine's own rate,
    // which spares our mixer a rate conversion.
    SDL_AudioSpec device{};
    int rate = static_cast<int>(SAMPLE_RATE);
    int channels = 2;
    if (SDL_GetDefaultAudioInfo(nullptr, &device, 0) == 0) {
        if (device.freq > 0) rate = device.freq;
        if (device.channels > 0) channels = device.channels;
    }

    std::unique_ptr<Backend> backend(new Backend());
    SDL_AudioSpec desired{};
    desired.freq = rate;
    desired.format = AUDIO_F32SYS;
    desired.channels = static_cast<Uint8>(channels);
    desired.samples = REQUESTED_BUFFER_FRAMES;
    desired.callback = &Backend::callback;
    desired.userdata = backend.get();
    SDL_AudioSpec obtained{};
    // The format is not allowed to change: the platform converts our floats to whatever
    // the device takes.
    const SDL_AudioDeviceID device_id = SDL_OpenAudioDevice(
        nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_id == 0) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::unexpected(std::move(reason));
    }

    backend->device_ = device_id;
    backend->config_ = StreamConfig{
        .channels = obtained.channels,
        .sample_rate = static_cast<std::uint32_t>(obtained.freq),
        .buffer_frames = obtained.samples > 0 ? std::optional<std::uint32_t>(obtained.samples) : std::nullopt,
        .format = obtained.format,
    };
    // The device starts paused, so the callback cannot run before the mixer exists.
    backend->mixer_ = std::make_unique<Mixer>(obtained.channels, static_cast<std::uint32_t>(obtained.freq));
    SDL_PauseAudioDevice(device_id, 0);
    return backend;
}

Backend::~Backend() {
    // Closing waits for the audio thread, so the mixer is no longer in use below.
    SDL_CloseAudioDevice(device_);
    mixer_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Backend::callback(void* self, std::uint8_t* stream, int length) {
    auto* backend = static_cast<Backend*>(self);
    backend->mixer_->fill(
        std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float)));
}

// ---- DeviceWatch ----

// Holds the audio subsystem open while it watches, so that devices are still
// reported while no device is open.
struct DeviceWatch {
    std::atomic<std::uint32_t> device{0};  // the open device, 0 when none
    std::atomic<bool> removed{false};
    std::atomic<bool> added{false};
    bool subsystem = false;

    DeviceWatch() {
        subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_AddEventWatch(&DeviceWatch::on_event, this);
    }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;
    ~DeviceWatch() {
        SDL_DelEventWatch(&DeviceWatch::on_event, this);
        if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Called by SDL on the thread that reports the event.
    static int on_event(void* self, SDL_Event* event) {
        auto* watch = static_cast<DeviceWatch*>(self);
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
            event->adevice.which == watch->device.load(std::memory_order_relaxed)) {
            watch->removed.store(true, std::memory_order_relaxed);
        } else if (event->type == SDL_AUDIODEVICEADDED && event->adevice.iscapture == 0) {
            watch->added.store(true, std::memory_order_relaxed);
        }
        return 1;
    }
};

// ---- SoundSystem ----

SoundSystem::SoundSystem() = default;
SoundSystem::SoundSystem(SoundSystem&&) noexcept = default;
SoundSystem& SoundSystem::operator=(SoundSystem&&) noexcept = default;
SoundSystem::~SoundSystem() = default;

DeviceChange SoundSystem::watch_device() {
    if (!watch_) return DeviceChange::None;
    if (backend_) {
        if (!watch_->removed.exchange(false, std::memory_order_relaxed)) return DeviceChange::None;
        watch_->device.store(0, std::memory_order_relaxed);
        backend_.reset();
        // Only a device added from now on brings the sound back.
        watch_->added.store(false, std::memory_order_relaxed);
        return DeviceChange::Lost;
    }
    if (!watch_->added.exchange(false, std::memory_order_relaxed)) return DeviceChange::None;
    auto backend = Backend::open();
    if (!backend) return DeviceChange::None;  // the next device added is tried again
    backend_ = std::move(*backend);
    watch_->device.store(backend_->device(), std::memory_order_relaxed);
    return DeviceChange::Returned;
}

SoundSystem SoundSystem::create() {
    auto system = try_new();
    return system ? std::move(*system) : SoundSystem();
}

std::expected<SoundSystem, SoundSystemError> SoundSystem::try_new() {
    auto backend = Backend::open();
    if (!backend) return std::unexpected(SoundSystemError{std::move(backend.error())});
    SoundSystem system;
    system.watch_ = std::make_unique<DeviceWatch>();
    system.backend_ = std::move(*backend);
    system.watch_->device.store(system.backend_->device(), std::memory_order_relaxed);
    return system;
}

void SoundSystem::play(std::unique_ptr<Source> source) {
    if (backend_) backend_->mixer().add(std::move(source));
}

std::optional<MusicPlayer> SoundSystem::create_sink() {
    if (!backend_) return std::nullopt;
    return backend_->mixer().add_player();
}

std::chrono::duration<double> SoundSystem::output_latency() const {
    return backend_ ? music::output_latency(backend_->config()) : std::chrono::duration<double>::zero();
}

void SoundSystem::release_finished() {
    if (backend_) backend_->mixer().release_finished();
}

std::optional<StreamConfig> SoundSystem::config() const {
    if (!backend_) return std::nullopt;
    return backend_->config();
}

}  // namespace velorinth::music
