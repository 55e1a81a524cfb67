// The audio output on a real device (SDL's dummy driver, set by the test runner) and
// without one.
#include "music/system/sound_system.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "test_sources.hpp"

namespace velorinth::music {
namespace {

using namespace std::chrono_literals;
using testing::constant;
using testing::make_source;
using testing::Probe;

// Polls `done` until it holds or five seconds have passed.
bool eventually(const std::function<bool()>& done) {
    // Uses the steady clock, so a change of the system time can't shorten or stretch the wait. The
    // condition is tested before the deadline, so one that comes true during the last sleep still
    // counts.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Waits until the device's mixer has made `passes` more passes.
bool passes_go_by(const SoundSystem& system, std::uint64_t passes) {
    // Needs a system with a device, as `mixer()` is null without one. A pass already under way at
    // the call may be the first one counted, so callers ask for two to be sure of a whole pass
    // that began afterwards.
    const std::uint64_t target = system.mixer()->passes() + passes;
    return eventually([&] { return system.mixer()->passes() >= target; });
}

TEST(SoundSystem, OpensTheDummyDevice) {
    auto system = SoundSystem::try_new();
    ASSERT_TRUE(system.has_value()) << system.error().message();
    ASSERT_TRUE(system->has_device());
    const StreamConfig config = *system->config();
    EXPECT_GE(config.channels, 1);
    EXPECT_GT(config.sample_rate, 0u);
    ASSERT_TRUE(config.buffer_frames.has_value());
    EXPECT_EQ(*config.buffer_frames, REQUESTED_BUFFER_FRAMES);
    // The latency is the length of one device buffer in seconds: its frames divided by the sample
    // rate.
    EXPECT_DOUBLE_EQ(system->output_latency().count(),
                     static_cast<double>(REQUESTED_BUFFER_FRAMES) / config.sample_rate);
    // Sources are converted to the mixer's format, so it has to equal the device's; a different
    // rate would shift the pitch and a different channel count would mix up the sides.
    EXPECT_EQ(system->mixer()->channels(), config.channels);
    EXPECT_EQ(system->mixer()->sample_rate(), config.sample_rate);
}

TEST(SoundSystem, PullsOneShotsOnTheDeviceThreadAndDropsThemWhenTheyEnd) {
    SoundSystem system = SoundSystem::create();
    ASSERT_TRUE(system.has_device());
    auto first = std::make_shared<Probe>();
    auto second = std::make_shared<Probe>();
    system.play(make_source(constant(0.25f), 1, 44'100, 3'000, first));
    system.play(make_source(testing::sine(440.0, 44'100), 2, 44'100, 2'000, second));

    ASSERT_TRUE(eventually([&] { return first->ended.load() && second->ended.load(); }));
    EXPECT_TRUE(first->pulled_elsewhere.load());
    // The exact counts show that each source was played to its end with no frame lost or pulled
    // twice.
    EXPECT_EQ(first->frames_pulled.load(), 3'000u);
    EXPECT_EQ(second->frames_pulled.load(), 2'000u);

    // `ended` is set inside the source's own `fill`, while the mixer is still in its pass. Waiting
    // for the input count to reach 0 makes sure the mixer has let go of both before they are freed
    // here.
    ASSERT_TRUE(eventually([&] { return system.mixer()->active_inputs() == 0; }));
    system.release_finished();
    EXPECT_TRUE(first->destroyed.load());
    EXPECT_FALSE(first->destroyed_elsewhere.load());
}

TEST(SoundSystem, PlayerPausesResumesAndStopsOnTheDevice) {
    SoundSystem system = SoundSystem::create();
    ASSERT_TRUE(system.has_device());
    std::optional<MusicPlayer> player = system.create_sink();
    ASSERT_TRUE(player.has_value());
    auto probe = std::make_shared<Probe>();
    player->append(make_source(constant(0.5f), 2, 44'100, std::nullopt, probe));
    ASSERT_TRUE(eventually([&] { return probe->frames_pulled.load() > 0; }));

    player->pause();
    // A paused player goes on pulling until its fade is over, so the count may be read only after
    // that. Two passes have to last longer than the fade, which matters if the fade or the buffer
    // size is changed.
    ASSERT_TRUE(passes_go_by(system, 2));
    const std::size_t held = probe->frames_pulled.load();
    ASSERT_TRUE(passes_go_by(system, 2));
    EXPECT_EQ(probe->frames_pulled.load(), held);

    player->resume();
    EXPECT_TRUE(eventually([&] { return probe->frames_pulled.load() > held; }));

    player->stop();
    ASSERT_TRUE(eventually([&] { return system.mixer()->active_inputs() == 0; }));
    EXPECT_TRUE(player->empty());
    system.release_finished();
    EXPECT_TRUE(probe->destroyed.load());
}

// Latency is frames over rate, so 1,024 frames at 48 kHz give about 21.3 ms and 512 at 44.1 kHz
// about 11.6 ms. An unknown buffer size and a rate of 0 both give 0, the latter instead of a
// division by zero.
struct LatencyCase {
    StreamConfig config;
    double seconds;
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(Latency, ComesFromTheFixedBufferSize) {
    EXPECT_DOUBLE_EQ(output_latency(GetParam().config).count(), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    SoundSystem, Latency,
    ::testing::Values(LatencyCase{{.channels = 2, .sample_rate = 48'000, .buffer_frames = std::nullopt}, 0.0},
                      LatencyCase{{.channels = 2, .sample_rate = 48'000, .buffer_frames = 1024}, 1024.0 / 48'000.0},
                      LatencyCase{{.channels = 1, .sample_rate = 44'100, .buffer_frames = 512}, 512.0 / 44'100.0},
                      LatencyCase{{.channels = 2, .sample_rate = 0, .buffer_frames = 1024}, 0.0}));

// Points SDL at another audio driver (its own choice for null) for as long as it lives.
class AudioDriver {
  public:
    explicit AudioDriver(const char* name) {
        // Copied into a string, because the pointer from `getenv` may no longer be valid once the
        // variable is changed below.
        if (const char* value = std::getenv("SDL_AUDIODRIVER")) previous_ = value;
        if (name) {
            setenv("SDL_AUDIODRIVER", name, 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }
    ~AudioDriver() {
        // A variable that was not set before is removed again rather than set to an empty string.
        // The environment belongs to the whole process, so a value left behind would reach the
        // tests that follow.
        if (previous_) {
            setenv("SDL_AUDIODRIVER", previous_->c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }

  private:
    std::optional<std::string> previous_;
};

TEST(SoundSystem, WithoutADeviceIsSilentAndSaysNothing) {
    // Has to exist before the system is created, since the driver is chosen when SDL audio starts.
    // Being declared first, it is also destroyed last.
    AudioDriver missing("velorinth-no-such-driver");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    SoundSystem system = SoundSystem::create();
    auto probe = std::make_shared<Probe>();
    system.play(make_source(constant(0.5f), 1, 44'100, 100, probe));
    const std::optional<MusicPlayer> player = system.create_sink();
    system.release_finished();
    // Ends both captures before the checks, so the message of a failing check reaches the
    // terminal. The calls on the silent system come earlier and are held to printing nothing as
    // well.
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(printed, "");
    EXPECT_FALSE(system.has_device());
    EXPECT_FALSE(system.config().has_value());
    EXPECT_EQ(system.mixer(), nullptr);
    EXPECT_FALSE(player.has_value());
    EXPECT_EQ(system.output_latency().count(), 0.0);
    EXPECT_TRUE(probe->destroyed.load());
    EXPECT_EQ(probe->frames_pulled.load(), 0u);

    EXPECT_FALSE(SoundSystem().has_device());
}

// SDL's own choice of driver, as in the game. On a machine without a sound card (like
// the CI machine) it ends at ALSA, whose library would print its own complaints; nothing
// may reach the terminal. Where there is a device it simply opens.
TEST(SoundSystem, DefaultDriverPrintsNothing) {
    // Null removes the dummy driver set by the test runner, so SDL makes its own choice.
    AudioDriver automatic(nullptr);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    { SoundSystem system = SoundSystem::create(); }
    // The system's inner scope has already closed, so anything printed while shutting down is
    // captured too.
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
}

TEST(SoundSystem, TryNewReportsWhyThereIsNoDevice) {
    AudioDriver missing("velorinth-no-such-driver");
    const auto system = SoundSystem::try_new();
    ASSERT_FALSE(system.has_value());
    EXPECT_FALSE(system.error().reason.empty());
    EXPECT_EQ(system.error().message(), "audio device initialization failed: " + system.error().reason);
}

// What the platform says when an output device goes (the open one, as SDL
// numbers it) or comes, through SDL's event queue as its audio thread says it.
void device_event(Uint32 type, Uint32 which, Uint8 capture = 0) {
    SDL_Event event{};
    event.type = type;
    // For a removal SDL gives the id of the open device here, for an addition the index of the new
    // one. `iscapture` tells microphones from outputs.
    event.adevice.which = which;
    event.adevice.iscapture = capture;
    SDL_PushEvent(&event);
}

struct DeviceEvents : ::testing::Test {
    // The tests push events themselves, so the event queue has to be running whatever the sound
    // system starts. If this fails, the fatal assertion keeps the test body from running.
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override {
        // Clears device events a test did not consume, so they can't be taken for news by the next
        // one. This comes before the subsystem is released.
        SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
};

TEST_F(DeviceEvents, TheOpenDeviceRemovedIsClosedAndADeviceAddedOpensAgain) {
    SoundSystem system = SoundSystem::create();
    ASSERT_TRUE(system.has_device());
    const Uint32 device = *system.device();
    EXPECT_EQ(system.watch_device(), DeviceChange::None);

    // Another device, or a microphone with the same number, going away changes nothing.
    device_event(SDL_AUDIODEVICEREMOVED, device + 1);
    device_event(SDL_AUDIODEVICEREMOVED, device, 1);
    EXPECT_EQ(system.watch_device(), DeviceChange::None);
    ASSERT_TRUE(system.has_device());

    auto probe = std::make_shared<Probe>();
    // Sixty seconds of sound can't end by themselves during the test, so the source's destruction
    // below comes from the loss of the device.
    system.play(make_source(constant(0.25f), 2, 44'100, 44'100 * 60, probe));
    ASSERT_TRUE(passes_go_by(system, 2));
    device_event(SDL_AUDIODEVICEREMOVED, device);
    // The events wait in the queue until `watch_device` reads them. Losing the device takes the
    // mixer and its sources with it, without a call to `release_finished`, so a mixer pointer must
    // not be kept across this call.
    EXPECT_EQ(system.watch_device(), DeviceChange::Lost);
    EXPECT_FALSE(system.has_device());
    EXPECT_EQ(system.mixer(), nullptr);
    EXPECT_TRUE(probe->destroyed.load()) << "what played on the device went with it";
    // Silent meanwhile: what is played is dropped, nothing waits for a device.
    auto dropped = std::make_shared<Probe>();
    system.play(make_source(constant(0.25f), 2, 44'100, 1'000, dropped));
    EXPECT_TRUE(dropped->destroyed.load());
    EXPECT_FALSE(system.create_sink().has_value());
    // A loss is reported once; while the device is gone, further calls return None until an output
    // is added.
    EXPECT_EQ(system.watch_device(), DeviceChange::None);
    device_event(SDL_AUDIODEVICEADDED, 0, 1);  // a microphone is no output
    EXPECT_EQ(system.watch_device(), DeviceChange::None);

    device_event(SDL_AUDIODEVICEADDED, 0);
    EXPECT_EQ(system.watch_device(), DeviceChange::Returned);
    ASSERT_TRUE(system.has_device());
    EXPECT_EQ(system.watch_device(), DeviceChange::None);
    auto again = std::make_shared<Probe>();
    system.play(make_source(constant(0.25f), 2, 44'100, 44'100, again));
    EXPECT_TRUE(eventually([&] { return again->frames_pulled.load() > 0; }));

    // And the new device is followed in its turn.
    device_event(SDL_AUDIODEVICEREMOVED, *system.device());
    EXPECT_EQ(system.watch_device(), DeviceChange::Lost);
}

// An added device is opened only in place of one that was lost. This system never had one, so the
// same event that brought the device back in the test above leaves it silent.
TEST_F(DeviceEvents, ASystemWithoutADeviceFollowsNone) {
    SoundSystem system;
    device_event(SDL_AUDIODEVICEADDED, 0);
    EXPECT_EQ(system.watch_device(), DeviceChange::None);
    EXPECT_FALSE(system.has_device());
}

}  // namespace
}  // namespace velorinth::music
