// What the player hears when music pauses, resumes, stops, changes and gets
// louder or softer: the game's audio front on SDL's disk audio driver, which
// writes the device mixer's real output to a file. A song that leaves or
// enters the mix mid-waveform, or a volume that jumps, shows as a step from
// one sample to the next far larger than any inside the song itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "game/audio.hpp"

namespace velorinth {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two songs of one steady sine each, at a level the soft clipper leaves alone.
std::string tone(const std::string& name, int pitch) {
    return "# Songs\n## " + name + "\n@tempo 120\n@length 8\n@layer " + name + "_tone\n@jump " + name +
           "\n# Layers\n## " + name + "_tone\n@loop 8\n@volume 0.3\ntone 0 " + std::to_string(pitch) +
           " 8\n# Sounds\n## tone\nsine 1\n@attack 0.001\n@release 0.001\n";
}

std::vector<music::TrackSource> tones() {
    return {{"title.track", tone("title", 0)}, {"victory.track", tone("victory", 7)}};
}

// The device's output as the disk driver wrote it, and the mixer passes that
// mark where in it things were asked for.
class Capture {
  public:
    Capture() {
        file_ = fs::temp_directory_path() / fmt::format("velorinth-clicks-{}.raw", ::getpid());
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        const std::string before = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        system_ = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
        setenv("SDL_AUDIODRIVER", before.c_str(), 1);
    }
    ~Capture() { fs::remove(file_); }

    std::shared_ptr<music::SoundSystem> system() const { return system_; }
    bool open() const { return system_->has_device(); }
    std::size_t channels() const { return system_->config()->channels; }
    // The frame of the output the next pass will write.
    std::size_t mark() const { return system_->mixer()->passes() * *system_->config()->buffer_frames; }

    // Lets go of the audio front and closes the device, so that every buffer
    // written is in the file, and reads it.
    std::vector<float> close(Audio& audio) {
        audio = Audio::silent();
        system_.reset();
        std::vector<float> values(fs::file_size(file_) / sizeof(float));
        std::ifstream in(file_, std::ios::binary);
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
        return values;
    }

  private:
    fs::path file_;
    std::shared_ptr<music::SoundSystem> system_;
};

// The largest change from one sample to the next of any channel in frames [from, to).
float largest_step(const std::vector<float>& values, std::size_t channels, std::size_t from, std::size_t to) {
    float largest = 0.0f;
    to = std::min(to, values.size() / channels);
    for (std::size_t frame = std::max<std::size_t>(from, 1); frame < to; ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            largest = std::max(
                largest, std::fabs(values[frame * channels + channel] - values[(frame - 1) * channels + channel]));
        }
    }
    return largest;
}

float peak(const std::vector<float>& values, std::size_t channels, std::size_t from, std::size_t to) {
    float largest = 0.0f;
    to = std::min(to, values.size() / channels);
    for (std::size_t index = from * channels; index < to * channels; ++index)
        largest = std::max(largest, std::fabs(values[index]));
    return largest;
}

// Runs the audio front's frames for this long, as the game does.
void play_for(Audio& audio, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        audio.update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

// Around a mark: from the pass before it to well past a fade.
constexpr std::size_t BEFORE = 1024;
constexpr std::size_t AFTER = 4 * 1024;

TEST(Clicks, PauseResumeSongChangeAndStopAreNoLouderStepsThanTheSongsOwn) {
    Capture capture;
    ASSERT_TRUE(capture.open()) << "SDL's disk audio driver";
    Audio audio = Audio::with(capture.system(), tones());
    audio.set_volumes(1.0f, 1.0f);
    audio.play({Theme::Kind::Title, 0});
    play_for(audio, 0.6);
    const std::size_t steady_from = capture.mark();
    play_for(audio, 0.3);
    const std::size_t steady_to = capture.mark();
    audio.pause();
    const std::size_t paused = capture.mark();
    play_for(audio, 0.3);
    audio.resume();
    const std::size_t resumed = capture.mark();
    play_for(audio, 0.5);
    audio.play({Theme::Kind::Victory, 0});
    const std::size_t changed = capture.mark();
    play_for(audio, 0.6);
    const std::size_t victory_steady = capture.mark();
    play_for(audio, 0.3);
    const std::size_t victory_to = capture.mark();
    audio.play(Theme::silence());
    const std::size_t stopped = capture.mark();
    play_for(audio, 0.3);
    const std::size_t channels = capture.channels();
    const std::vector<float> out = capture.close(audio);

    const float title = largest_step(out, channels, steady_from, steady_to);
    const float victory = largest_step(out, channels, victory_steady, victory_to);
    ASSERT_GT(title, 0.001f) << "the title song was heard";
    ASSERT_GT(victory, title) << "the victory song, a fifth higher, was heard";
    struct Event {
        const char* name;
        std::size_t at;
        float own;  // the largest step of the songs sounding there
    };
    for (const Event& event : {Event{"pause", paused, title}, Event{"resume", resumed, title},
                               Event{"song change", changed, victory}, Event{"stop", stopped, victory}}) {
        const float step = largest_step(out, channels, event.at - BEFORE, event.at + AFTER);
        EXPECT_LE(step, event.own * 1.02f) << event.name << ": " << step << " against the song's own " << event.own;
    }
    EXPECT_LT(peak(out, channels, stopped + AFTER, stopped + 2 * AFTER), 1e-6f) << "silent after the stop";
}

TEST(Clicks, ASongStartsAtTheMusicVolumeAndAVolumeChangeGlides) {
    Capture capture;
    ASSERT_TRUE(capture.open()) << "SDL's disk audio driver";
    Audio audio = Audio::with(capture.system(), tones());
    audio.set_volumes(1.0f, 1.0f);
    audio.play({Theme::Kind::Title, 0});
    play_for(audio, 0.6);
    const std::size_t full_from = capture.mark();
    play_for(audio, 0.3);
    const std::size_t full_to = capture.mark();
    // The victory song's render is kept, so it starts within `play`: its
    // first buffer must already be at a quarter of the volume.
    audio.prepare({Theme::Kind::Victory, 0});
    audio.play(Theme::silence());
    play_for(audio, 0.5);
    audio.set_volumes(0.25f, 1.0f);
    audio.play({Theme::Kind::Victory, 0});
    const std::size_t started = capture.mark();
    play_for(audio, 0.6);
    const std::size_t quiet_from = capture.mark();
    play_for(audio, 0.3);
    const std::size_t quiet_to = capture.mark();
    // Dragged up in one go: a glide, no step.
    audio.set_volumes(1.0f, 1.0f);
    const std::size_t louder = capture.mark();
    play_for(audio, 0.5);
    const std::size_t loud_from = capture.mark();
    play_for(audio, 0.3);
    const std::size_t loud_to = capture.mark();
    const std::size_t channels = capture.channels();
    const std::vector<float> out = capture.close(audio);

    const float full = peak(out, channels, full_from, full_to);
    const float quiet = peak(out, channels, quiet_from, quiet_to);
    ASSERT_GT(full, 0.1f);
    EXPECT_NEAR(quiet / full, 0.25f, 0.02f);
    EXPECT_LE(peak(out, channels, started, started + AFTER), quiet * 1.02f)
        << "the song's first buffers at the music volume";
    const float own = largest_step(out, channels, loud_from, loud_to);
    EXPECT_LE(largest_step(out, channels, louder - BEFORE, louder + AFTER), own * 1.02f);
}

}  // namespace
}  // namespace velorinth
