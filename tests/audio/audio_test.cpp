// The game's audio front: themes, the generated fight program, cues and volumes,
// on small track sets of its own and on the real (dummy-driver) audio device.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "game/audio.hpp"
#include "music/mix/mixer.hpp"

namespace velorinth {
namespace {

using music::TrackSource;

// Checks which song a theme starts, when a render is made or reused, and what cues and volumes
// come out. Several tests drive an Audio built on Backend, whose Output keeps the mixes it is
// given and plays none; others use a silent front or a real SoundSystem. A song's render arrives
// from the render pool, so after a request update has to be called until the player is no longer
// starting. Backend::outputs, the render counter and the cues collected in Heard then tell what
// happened.
struct Output final : music::MusicOutput {
    std::vector<std::unique_ptr<music::MasterMix>> mixes;
    bool paused = false;
    void append(std::unique_ptr<music::MasterMix> mix) override { mixes.push_back(std::move(mix)); }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool is_paused() const override { return paused; }
    void stop() override {}
    void set_speed(float) override {}
    void seek(double) override {}
    std::size_t queued() const override { return mixes.size(); }
};

struct Backend final : music::MusicBackend {
    // Read by the tests as the number of song starts: it stays at 1 when play repeats the current
    // theme and becomes 2 on restart.
    int outputs = 0;
    std::unique_ptr<music::MusicOutput> create_output() override {
        ++outputs;
        return std::make_unique<Output>();
    }
    std::chrono::duration<double> output_latency() const override { return {}; }
};

// One small song per file, named as the game's files are.
std::string song(const std::string& name, const std::string& extra = "") {
    // Lines in extra land before the # Layers part and so belong to the song; the budget test puts
    // its @jump lines there. The phase of 1 is the value a restart has to bring back.
    return "# Songs\n## " + name + "\n@tempo 120\n@length 4\n@param phase 1\n@layer " + name + "_lead\n" + extra +
           "\n# Layers\n## " + name + "_lead\n@loop 4\ntriangle 0 0 1\n";
}

// Gives 27 tracks, among them none for the ending or the game-over screen: one test relies on a
// theme without a file, and another adds its own gameover.track.
std::vector<TrackSource> sources() {
    std::vector<TrackSource> set{{"title.track", song("title")}, {"victory.track", song("victory")}};
    for (const char* key : {"lumen", "tess", "drift", "quadra", "ferrum", "mara"}) {
        for (int phase = 1; phase <= 3; ++phase) {
            const std::string name = std::string(key) + std::to_string(phase);
            set.emplace_back(name + ".track", song(name));
        }
    }
    for (int phase = 1; phase <= 6; ++phase) {
        set.emplace_back("composer" + std::to_string(phase) + ".track", song("composer" + std::to_string(phase)));
    }
    set.emplace_back("sfx.track", R"(# Songs
## sfx
@tempo 120
# Sounds
## graze
square 0.4
@decay 0.016
## hit
saw 0.5
@noise 0.5
)");
    return set;
}

struct Heard {
    std::vector<std::pair<float, float>> cues;  // (frequency at start, gain)
};

// Updates until the theme's first song sounds (its render comes from the render pool).
void settle(Audio& audio) {
    // Gives up after 5000 sleeps of 1 ms, at least 5 s. Each update passes 0 seconds, so waiting
    // for a render uses up no game time.
    for (int i = 0; i < 5000 && audio.player().is_starting(); ++i) {
        audio.update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(audio.player().is_starting());
}

Audio listening_audio(Heard& heard, Backend*& backend_out) {
    auto backend = std::make_unique<Backend>();
    // Taken before the move, which leaves backend empty. The pointer owns nothing and is only good
    // while the Backend lives.
    backend_out = backend.get();
    Audio audio = Audio::with_backend(std::move(backend), sources());
    // The sink holds a reference to heard, so Heard has to outlive the returned Audio. The tests
    // declare it first, and locals are destroyed in reverse order.
    audio.voice_sink = [&heard](music::Voice voice, float gain) {
        heard.cues.emplace_back(voice.frequency_envelope.front().y, gain);
    };
    return audio;
}

TEST(Audio, FightTrackImportsEveryPhase) {
    EXPECT_EQ(fight_track(0), "@import lumen1.track\n@import lumen2.track\n@import lumen3.track\n");
    const std::string composer = fight_track(6);
    EXPECT_EQ(std::count(composer.begin(), composer.end(), '\n'), 6);
    EXPECT_NE(composer.find("@import composer6.track\n"), std::string::npos);
    EXPECT_EQ(*theme_file(Theme::fight(3)), "quadra1.track");
    EXPECT_FALSE(theme_file(Theme::silence()));
}

TEST(Audio, ThemesStartOnceAndRestartFromTheBeginning) {
    Heard heard;
    Backend* backend = nullptr;
    Audio audio = listening_audio(heard, backend);
    audio.play(Theme::fight(2));
    settle(audio);
    EXPECT_EQ(audio.player().playback()->song, "drift1");
    EXPECT_EQ(backend->outputs, 1);
    audio.play(Theme::fight(2));
    EXPECT_EQ(backend->outputs, 1);
    // Moves phase off its starting 1, so the check after the restart shows a real reset and not a
    // value that was merely left alone.
    audio.player().params["phase"] = 3.0f;
    // The song is kept from the first time: starting again costs no render and no wait.
    const std::size_t renders = audio.player().renders().renders_started();
    audio.restart(Theme::fight(2));
    EXPECT_FALSE(audio.player().is_starting());
    EXPECT_EQ(backend->outputs, 2);
    EXPECT_EQ(audio.player().renders().renders_started(), renders);
    EXPECT_EQ(audio.player().params.at("phase"), 1.0f);
    audio.play(Theme::fight(3));
    settle(audio);
    EXPECT_EQ(audio.player().playback()->song, "quadra1");
    audio.play(Theme::silence());
    EXPECT_FALSE(audio.player().playback().has_value());
    audio.play({Theme::Kind::Title, 0});
    settle(audio);
    EXPECT_EQ(audio.player().playback()->song, "title");
    // A theme whose file is missing records the theme and stays silent.
    audio.play({Theme::Kind::Ending, 0});
    EXPECT_FALSE(audio.player().playback().has_value());
}

TEST(Audio, APreparedFightStartsAtOnce) {
    Heard heard;
    Backend* backend = nullptr;
    Audio audio = listening_audio(heard, backend);
    audio.play({Theme::Kind::Title, 0});
    settle(audio);
    // The title's render is already counted here. Growth beyond this number is the sign that the
    // prepared song is rendered and stored, so the restart below can begin without settle.
    const std::size_t kept = audio.player().renders().bytes();
    audio.prepare(Theme::fight(4));
    for (int i = 0; i < 5000 && audio.player().renders().bytes() == kept; ++i) {
        audio.update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.restart(Theme::fight(4));
    EXPECT_FALSE(audio.player().is_starting());
    EXPECT_EQ(audio.player().playback()->song, "ferrum1");
}

TEST(Audio, AHeldThemeStartsOnlyOnceTheHoldIsLifted) {
    Heard heard;
    Backend* backend = nullptr;
    Audio audio = listening_audio(heard, backend);
    audio.hold(true);
    audio.play({Theme::Kind::Title, 0});
    audio.prepare(Theme::fight(4));
    audio.update(0.0f);
    // A play during a hold is not even recorded as the theme, so the test asks for the title again
    // after hold(false). The single output at the end shows that the two requests started the song
    // once.
    EXPECT_EQ(audio.theme(), Theme::silence());
    EXPECT_FALSE(audio.player().is_playing());
    EXPECT_EQ(audio.player().renders().renders_started(), 0u) << "nothing renders while held";
    audio.hold(false);
    audio.play({Theme::Kind::Title, 0});
    settle(audio);
    EXPECT_EQ(audio.player().playback()->song, "title");
    EXPECT_EQ(backend->outputs, 1);
}

TEST(Audio, GrazeStreakClimbsAndCoolsDown) {
    Heard heard;
    Backend* backend = nullptr;
    Audio audio = listening_audio(heard, backend);
    // Semitones above 440 Hz. The streak begins an octave up at 12, or 880 Hz, climbs by the steps
    // 0, 2, 4, 7, 9 of each octave and reaches 36, or 3520 Hz, on the eleventh graze; the twelfth
    // shows that it goes no higher.
    const float expected[] = {12, 14, 16, 19, 21, 24, 26, 28, 31, 33, 36, 36};
    for (float pitch : expected) {
        audio.sound(SoundCue::Graze);
        audio.sound(SoundCue::Graze);  // same frame: dropped by the cooldown
        audio.update(0.1f);
        ASSERT_FALSE(heard.cues.empty());
        // Pitch from the start frequency (the graze sound has a detune of 0 here).
        EXPECT_NEAR(12.0f * std::log2(heard.cues.back().first / 440.0f), pitch, 1e-3f);
    }
    EXPECT_EQ(heard.cues.size(), 12u);
    // With the 0.1 s of the last turn, 0.5 s have passed since the last graze, enough for the
    // streak to fall back to its first pitch.
    audio.update(0.4f);
    audio.sound(SoundCue::Graze);
    EXPECT_NEAR(12.0f * std::log2(heard.cues.back().first / 440.0f), 12.0f, 1e-3f);
}

TEST(Audio, CueGainFollowsTheEffectsVolume) {
    Heard heard;
    Backend* backend = nullptr;
    Audio audio = listening_audio(heard, backend);
    audio.sound(SoundCue::Hit);
    ASSERT_EQ(heard.cues.size(), 1u);
    EXPECT_FLOAT_EQ(heard.cues[0].second, 0.9f * 0.7f);
    // Set before set_volumes, which scales both values by it: 0.8 × 0.5 = 0.4 for music and 0.4 ×
    // 0.5 = 0.2 for effects. The player's master volume gets the scaled 0.4.
    audio.volume_factor = 0.5f;
    audio.set_volumes(0.8f, 0.4f);
    EXPECT_FLOAT_EQ(audio.music_volume, 0.4f);
    EXPECT_FLOAT_EQ(audio.sfx_volume, 0.2f);
    EXPECT_FLOAT_EQ(audio.player().master_volume(), 0.4f);
}

TEST(Audio, SilentAudioRecordsButNeverSounds) {
    Audio audio = Audio::silent();
    // A silent front still remembers its theme, though nothing plays. The cue and the update below
    // have no result to check; they only have to run without a device.
    audio.play(Theme::fight(0));
    EXPECT_EQ(audio.theme(), Theme::fight(0));
    EXPECT_FALSE(audio.player().playback().has_value());
    audio.sound(SoundCue::Hit);
    audio.set_volumes(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(audio.sfx_volume, 1.0f);
    audio.update(1.0f / 60.0f);
}

TEST(Audio, RealDeviceWithTheDummyDriver) {
    auto system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    ASSERT_TRUE(system->has_device());
    Audio audio = Audio::with(system, sources());
    audio.play(Theme::fight(0));
    for (int i = 0; i < 20; ++i) {
        audio.sound(i % 2 ? SoundCue::Hit : SoundCue::Graze);
        audio.update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.pause();
    EXPECT_TRUE(audio.player().is_paused());
    audio.resume();
    audio.play(Theme::silence());
    EXPECT_FALSE(audio.player().is_playing());
}

TEST(Audio, ARetriedOrRestartedFightRendersNothingWhateverTheBudget) {
    // Lumen's fight moves on to its second song at phase 2; the budget has room for
    // one song, and the game-over screen brings a song of its own.
    std::vector<TrackSource> set = sources();
    for (TrackSource& source : set) {
        if (source.first == "lumen1.track") source.second = song("lumen1", "@jump lumen2 if phase >= 2\n@jump lumen1");
    }
    set.emplace_back("gameover.track", song("gameover"));
    auto system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    ASSERT_TRUE(system->has_device());
    Audio audio = Audio::with(system, set);
    audio.play(Theme::fight(0));
    settle(audio);
    // Taken as the size of one song, since the songs here share tempo, length and layer. The
    // budget set from it is 1.5 songs, less than the fight's two.
    const std::size_t one_song = audio.player().renders().bytes();
    audio.player().set_render_budget(one_song + one_song / 2);
    // The first song prepares the second in the background.
    for (int i = 0; i < 5000 && audio.player().renders().renders_started() < 2; ++i) {
        audio.update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A render that has started is not stored yet, so this second loop waits for the bytes.
    // Reaching two songs' worth on a budget of 1.5 shows that a playing fight may exceed it.
    for (int i = 0; i < 5000 && audio.player().renders().bytes() < 2 * one_song; ++i) {
        audio.update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(audio.player().renders().renders_started(), 2u);
    audio.play({Theme::Kind::GameOver, 0});
    settle(audio);
    EXPECT_EQ(audio.player().playback()->song, "gameover");
    // lumen1, lumen2 and gameover make three renders. The number has to be the same after both
    // restarts, which proves that neither fight song was dropped while the game-over song played.
    const std::size_t renders = audio.player().renders().renders_started();
    EXPECT_EQ(renders, 3u);

    // TRY AGAIN, then RESTART FIGHT from the pause menu: each starts at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        audio.restart(Theme::fight(0));
        EXPECT_FALSE(audio.player().is_starting()) << attempt;
        EXPECT_EQ(audio.player().playback()->song, "lumen1");
        audio.set_phase(1);  // the battle's second phase: the song moves on to lumen2
        for (int i = 0; i < 20; ++i) {
            audio.update(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Builds the key for lumen2 from the present parameters and looks for its render, so the
        // check does not depend on the jump having happened yet.
        EXPECT_TRUE(audio.player().renders().has(music::render_key(*music::song_request(
            audio.player().playback()->program, "", "lumen2", std::nullopt, audio.player().params, false))));
    }
    EXPECT_EQ(audio.player().renders().renders_started(), renders);

    // Once another theme plays, the fight's songs go back under the budget.
    audio.play({Theme::Kind::Title, 0});
    settle(audio);
    EXPECT_LE(audio.player().renders().bytes(), audio.player().renders().budget());
}

TEST(Audio, StressOfCuesAndThemeChangesOnTheDevice) {
    auto system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    Audio audio = Audio::with(system, sources());
    int cues = 0;
    for (int change = 0; change < 50; ++change) {
        // Themes change without settle, so a request may meet a render still being made. Every
        // third change is the title and the others reach all seven fights. Getting to the end is
        // the test; the 1000 is just 50 changes of 20 frames.
        audio.play(change % 3 == 0 ? Theme{Theme::Kind::Title, 0} : Theme::fight(change % 7));
        for (int i = 0; i < 20; ++i, ++cues) {
            audio.sound(i % 2 ? SoundCue::Hit : SoundCue::Graze);  // the two cues this bank holds
            audio.update(1.0f / 60.0f);
        }
    }
    EXPECT_EQ(cues, 1000);
    audio.play(Theme::silence());
}

}  // namespace
}  // namespace velorinth
