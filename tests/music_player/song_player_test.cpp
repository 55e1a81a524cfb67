// The song player against a backend whose mixes the test pulls itself, so every
// frame of a hand-over can be checked without an audio device.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <latch>
#include <thread>

#include "music/player/song_player.hpp"

namespace velorinth::music {
namespace {

struct TestOutput final : MusicOutput {
    std::vector<std::unique_ptr<MasterMix>> mixes;
    bool paused = false;
    bool stopped = false;
    float speed = 1.0f;
    void append(std::unique_ptr<MasterMix> mix) override { mixes.push_back(std::move(mix)); }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool is_paused() const override { return paused; }
    void stop() override { stopped = true; }
    void set_speed(float factor) override { speed = factor; }
    void seek(double seconds) override {
        if (!mixes.empty()) mixes.front()->try_seek(seconds);
    }
    std::size_t queued() const override { return stopped ? 0 : mixes.size(); }
};

struct TestBackend final : MusicBackend {
    TestOutput* current = nullptr;
    double latency = 0.0;
    std::unique_ptr<MusicOutput> create_output() override {
        auto output = std::make_unique<TestOutput>();
        current = output.get();
        return output;
    }
    std::chrono::duration<double> output_latency() const override { return std::chrono::duration<double>(latency); }

    // Pulls `frames` stereo frames from the playing mix; returns the last left value.
    float pull(std::size_t frames) {
        float left = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            auto l = current->mixes.front()->next();
            auto r = current->mixes.front()->next();
            if (!l || !r) break;
            left = *l;
        }
        return left;
    }
};

std::shared_ptr<const SongProgram> program(const std::string& text) {
    auto built = SongProgram::from_sources({{"test.track", text}}, "test.track");
    EXPECT_TRUE(built) << (built ? "" : built.error().message());
    return std::make_shared<const SongProgram>(std::move(*built));
}

// Updates until no song waits for its render any more.
void settle(SongPlayer& player, MusicBackend& backend) {
    for (int i = 0; i < 5000 && player.is_starting(); ++i) {
        ASSERT_TRUE(player.update(&backend));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(player.is_starting());
}

// Plays the program's entry song and waits until it sounds.
void start(SongPlayer& player, TestBackend& backend, std::shared_ptr<const SongProgram> songs) {
    ASSERT_TRUE(player.play(&backend, std::move(songs)));
    settle(player, backend);
}

// Two-beat songs at 120 BPM: one second, 44,100 frames each.
const char* const PHASES = R"(# Songs
## one
@tempo 120
@length 2
@param phase 1
@layer one_tone
@jump two if phase >= 2
@jump one

## two
@tempo 120
@length 2
@layer two_tone

# Layers
## one_tone
@loop 2
sine 0 0 2
## two_tone
@loop 2
sine 0 12 2
)";

// Runs updates while pulling one 60th of a second per frame, as the game does. Like
// a device that keeps real time, it never pulls past a song's end before the next
// song's render, long under way, has arrived and been handed over.
void run_frames(SongPlayer& player, TestBackend& backend, int frames) {
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(player.update(&backend));
        for (int wait = 0; wait < 5000 && player.deadline() && player.shared()->expects_follower() &&
                           !player.next_song_handed_over() &&
                           player.shared()->position_frames() + 735 >= *player.deadline() * SAMPLE_RATE;
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(player.update(&backend));
        }
        backend.pull(735);
    }
}

TEST(SongPlayer, ConditionalJumpWaitsForTheParameterAndLandsOnTheEndFrame) {
    TestBackend backend;
    SongPlayer player;
    player.params["phase"] = 1.0f;
    start(player, backend, program(PHASES));
    EXPECT_EQ(player.playback()->song, "one");
    EXPECT_EQ(*player.deadline(), 1.0);
    // Half a second before the end the next song is chosen and rendered.
    backend.pull(22'050);
    ASSERT_TRUE(player.update(&backend));
    for (int i = 0; i < 200 && player.playback()->plays.at("one") == 1; ++i) {
        ASSERT_TRUE(player.update(&backend));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (player.shared()->position_frames() < 44'099) backend.pull(1);
    }
    EXPECT_EQ(player.playback()->plays.at("one"), 1u);
    // Without phase 2 "one" plays again: the audio thread swaps at frame 44,100 exactly.
    backend.pull(44'100 - player.shared()->position_frames());
    EXPECT_EQ(player.shared()->position_frames(), 44'100u);
    ASSERT_TRUE(player.update(&backend));
    EXPECT_EQ(player.playback()->song, "one");
    player.params["phase"] = 2.0f;
    run_frames(player, backend, 70);
    EXPECT_EQ(player.playback()->song, "two");
    EXPECT_EQ(player.playback()->plays.at("one"), 2u);
}

TEST(SongPlayer, PureSelfLoopNeverReachesTheDecision) {
    TestBackend backend;
    SongPlayer player;
    start(player, backend, program(R"(# Songs
## loop
@tempo 120
@length 2
@layer tone
@jump loop
# Layers
## tone
@loop 2
sine 0 0 2
)"));
    EXPECT_FALSE(player.deadline().has_value());
    run_frames(player, backend, 150);
    EXPECT_TRUE(player.playback()->plays.empty());
    EXPECT_LT(player.shared()->position_frames(), 44'100u);  // wrapped inside the mix
}

TEST(SongPlayer, PlaysCountsAndJumpAtsFireOnce) {
    TestBackend backend;
    SongPlayer player;
    start(player, backend, program(R"(# Songs
## a
@tempo 120
@length 2
@marker 1 half
@layer tone
@jump-at 1.5 b
@jump-at nowhere b
## b
@tempo 120
@length 4
@layer tone
@jump-at 1 c if plays == 0
## c
@tempo 60
@length 4
@layer tone
# Layers
## tone
@loop 1
sine 0 0 1
)"));
    run_frames(player, backend, 40);  // 0.67 s: beat 1.33
    EXPECT_EQ(player.playback()->song, "a");
    run_frames(player, backend, 10);
    settle(player, backend);
    EXPECT_EQ(player.playback()->song, "b");
    // b has no jump, so its first update already counted one play: the jump-at fails its condition once and is spent.
    run_frames(player, backend, 60);
    EXPECT_EQ(player.playback()->song, "b");
    EXPECT_TRUE(player.playback()->fired[0]);
}

TEST(SongPlayer, TempoFactorAndTriggerJump) {
    TestBackend backend;
    SongPlayer player;
    start(player, backend, program(R"(# Songs
## slow
@tempo 120
@length 2
@layer tone
@jump fast tempo ×1.5
## fast
@tempo 90
@length 2
@layer tone
# Layers
## tone
sine 0 0 1
)"));
    ASSERT_TRUE(player.trigger_jump(&backend, 0));
    settle(player, backend);
    EXPECT_EQ(player.playback()->song, "fast");
    EXPECT_FLOAT_EQ(player.tempo().start_bpm, 180.0f);
    auto missing = player.trigger_jump(&backend, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no jump at index 0");
}

TEST(SongPlayer, StingerQuantisedToTheBar) {
    TestBackend backend;
    SongPlayer player;
    const char* text = R"(# Songs
## s
@tempo 120
@length 16
@layer tone
# Layers
## tone
@loop 16
sine 0 0 1
# Motifs
## hit
0 0 0.25
)";
    auto prog = program(text);
    start(player, backend, prog);
    backend.pull(static_cast<std::size_t>(5.2 * 22'050));
    struct Bank final : SoundBank {
        const SongProgram& p;
        explicit Bank(const SongProgram& program) : p(program) {}
        const Sound* sound(std::string_view n) const override { return p.resolve_sound(n); }
        const Layer* layer(std::string_view n) const override { return p.resolve_layer(n); }
        const Motif* motif(std::string_view n) const override { return p.resolve_motif(n); }
        const Wave* wave(std::string_view n) const override { return p.resolve_wave(n); }
        const Tuning* tuning(std::string_view n) const override { return p.resolve_tuning(n); }
        const ReverbPreset* reverb_preset(std::string_view n) const override { return p.resolve_reverb_preset(n); }
        std::string directory() const override { return {}; }
    } bank(*prog);
    ASSERT_TRUE(player.play_stinger(bank, "hit", "triangle", Quantise::Bar));
    // Silence the song so only the stinger sounds, then find its first frame.
    player.set_layer_volume(0, 0.0f);
    backend.pull(44'100);  // let the gain glide to zero
    MasterMix& mix = *backend.current->mixes.front();
    const std::uint64_t bar_frame = 8 * 22'050;  // beat 8: 22,050 frames per beat at 120 BPM
    std::uint64_t first = 0;
    while (mix.frame() < bar_frame + 10) {
        const std::uint64_t frame = mix.frame();
        const float left = *mix.next();
        mix.next();
        if (first == 0 && left != 0.0f) first = frame;
    }
    EXPECT_EQ(first, bar_frame + 1);  // the soft attack starts at zero on the bar frame itself
}

TEST(SongPlayer, LatencyDelaysTheHeardBeatAndSnapshots) {
    TestBackend backend;
    backend.latency = 0.1;
    SongPlayer player;
    auto prog = program(R"(# Songs
## s
@tempo 120
@length 8
@param mood 0
@layer tone
# Layers
## tone
@volume param mood
sine 0 0 8
# Snapshots
## calm
mood 0.5
)");
    start(player, backend, prog);
    backend.pull(2'000);
    EXPECT_EQ(*player.current_song_beat(), 0.0f);
    backend.pull(4'000);
    EXPECT_GT(*player.current_song_beat(), 0.0f);
    EXPECT_FALSE(player.apply_snapshot("storm"));
    EXPECT_TRUE(player.apply_snapshot("calm"));
    EXPECT_EQ(player.params.at("mood"), 0.5f);
    ASSERT_TRUE(player.update(&backend));
    EXPECT_FLOAT_EQ(player.shared()->layer_volume(0), 0.5f);
}

TEST(SongPlayer, ErrorsAndStop) {
    TestBackend backend;
    SongPlayer player;
    auto bad = player.play(&backend, program(R"(# Songs
## s
@tempo 120
@layer nothing
)"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "unknown layer 'nothing'");
    player.stop();
    EXPECT_FALSE(player.current_song_beat().has_value());
    EXPECT_FALSE(player.is_playing());
    EXPECT_TRUE(player.update(&backend));
}

TEST(SongPlayer, ConditionTests) {
    Playback playback;
    Parameters player{{"phase", 2.0f}};
    Parameters song{{"phase", 1.0f}, {"mood", 0.25f}};
    EXPECT_TRUE(playback.test_condition({"phase", Comparison::GreaterOrEqual, 2.0f}, 0, player, song));
    EXPECT_TRUE(playback.test_condition({"mood", Comparison::Equal, 0.25f}, 0, player, song));
    EXPECT_TRUE(playback.test_condition({"unset", Comparison::Equal, 0.0f}, 0, player, song));
    EXPECT_TRUE(playback.test_condition({"plays", Comparison::Equal, 2.0f}, 2, player, song));
    // xorshift32 from its seed: 0x2545F491 -> first value.
    std::uint32_t s = RANDOM_SEED;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    Playback fresh;
    EXPECT_FLOAT_EQ(fresh.next_random(), static_cast<float>(s / 4294967296.0));
}

TEST(SongPlayer, RendersEachSongOnceAndKeepsItForTheNextTime) {
    TestBackend backend;
    SongPlayer player;
    player.params["phase"] = 1.0f;
    auto songs = program(PHASES);
    start(player, backend, songs);
    // "one" and, ahead of need, "two", which "one" can jump to.
    for (int i = 0; i < 200 && player.renders().renders_started() < 2; ++i)
        run_frames(player, backend, 1);
    EXPECT_EQ(player.renders().renders_started(), 2u);
    run_frames(player, backend, 200);  // three plays of "one", each through the follower hand-over
    EXPECT_EQ(player.playback()->plays.at("one"), 3u);
    player.stop();
    start(player, backend, songs);
    player.params["phase"] = 2.0f;
    run_frames(player, backend, 70);
    EXPECT_EQ(player.playback()->song, "two");
    EXPECT_EQ(player.renders().renders_started(), 2u);
}

TEST(SongPlayer, ASongThatWaitsForItsRenderBeginsAtItsStartWhenItComesPausedOrNot) {
    TestBackend backend;
    SongPlayer player;
    ASSERT_TRUE(player.play(&backend, program(PHASES)));
    ASSERT_TRUE(player.is_starting());
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(player.position(), 0.0);
    // A pause while the song waits holds it when it comes.
    player.pause();
    EXPECT_TRUE(player.is_paused());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    settle(player, backend);
    EXPECT_EQ(player.shared()->position_frames(), 0u);
    EXPECT_TRUE(backend.current->paused);
    player.stop();
    EXPECT_FALSE(player.is_paused());
}

// Holds every worker of the process's render pool until it goes out of scope, so
// that no render can run anywhere but on the thread that asks for it.
class HeldPool {
  public:
    HeldPool() : holding_(static_cast<std::ptrdiff_t>(RenderPool::shared().threads())) {
        const auto done = release_.get_future().share();
        for (std::size_t i = 0; i < RenderPool::shared().threads(); ++i) {
            EXPECT_TRUE(RenderPool::shared().submit([this, done] {
                holding_.count_down();
                done.wait();
            }));
        }
        holding_.wait();
    }
    ~HeldPool() { release(); }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }

  private:
    std::latch holding_;
    std::promise<void> release_;
    bool released_ = false;
};

TEST(SongPlayer, NeverRendersOnTheGameThreadNorWaitsForARender) {
    TestBackend backend;
    SongPlayer player;
    HeldPool held;
    ASSERT_TRUE(player.play(&backend, program(PHASES)));
    // Were `play` or `update` to render or wait, they would render here or never return.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(player.update(&backend));
        ASSERT_TRUE(player.is_starting());
    }
    EXPECT_EQ(player.position(), 0.0);
    EXPECT_EQ(player.renders().renders_started(), 1u);
    held.release();
    settle(player, backend);
    EXPECT_EQ(player.playback()->song, "one");
    EXPECT_EQ(player.shared()->position_frames(), 0u);
    EXPECT_EQ(player.renders().renders_started(), 1u + 1u);  // and "two", prepared ahead
}

// Songs whose own layers are silent, so that only a transition is heard.
const char* const TRANSITIONS = R"(# Songs
## a
@tempo 120
@length 2
@layer quiet
@jump b via sound ping
## b
@tempo 120
@length 2
@layer quiet
@jump a via ring
## c
@tempo 120
@length 2
@layer quiet
@jump-at 1 b via sound ping

# Layers
## quiet
@loop 2
@volume 0
sine 0 0 2

# Motifs
## ring
0 12 0.5

# Sounds
## ping
saw 1
@decay 0.2
)";

float peak_of(MasterMix& mix, std::size_t frames) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < 2 * frames; ++i)
        peak = std::max(peak, std::fabs(mix.next().value_or(0.0f)));
    return peak;
}

TEST(SongPlayer, AnEndOfSongJumpPlaysItsTransitionFromTheTargetsFirstFrame) {
    TestBackend backend;
    SongPlayer player;
    start(player, backend, program(TRANSITIONS));
    MasterMix& mix = *backend.current->mixes.front();
    // Up to half a second before the end: silence, and no transition chosen yet.
    EXPECT_EQ(peak_of(mix, 22'050), 0.0f);
    // Now "b" is chosen and, with its transition (both rendered ahead of need), handed
    // over to follow.
    for (int i = 0; i < 5000 && !player.next_song_handed_over(); ++i) {
        ASSERT_TRUE(player.update(&backend));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(player.next_song_handed_over());
    // The old song stays silent to its last frame.
    EXPECT_EQ(peak_of(mix, 22'049), 0.0f);
    EXPECT_EQ(peak_of(mix, 1), 0.0f);
    EXPECT_GT(std::fabs(*mix.next()), 0.1f);  // frame 44,100: the first of "b", with the transition
    ASSERT_TRUE(player.update(&backend));
    EXPECT_EQ(player.playback()->song, "b");
}

TEST(SongPlayer, AJumpAtAndATriggeredJumpPlayTheirTransitionsOverTheTarget) {
    TestBackend backend;
    SongPlayer player;
    auto songs = std::make_shared<SongProgram>(*program(TRANSITIONS));
    songs->entry = "c";
    start(player, backend, songs);
    backend.pull(22'060);  // past beat 1
    ASSERT_TRUE(player.update(&backend));
    settle(player, backend);
    ASSERT_EQ(player.playback()->song, "b");
    EXPECT_GT(peak_of(*backend.current->mixes.front(), 100), 0.1f);

    ASSERT_TRUE(player.trigger_jump(&backend, 0));  // b to a through the motif "ring"
    settle(player, backend);
    ASSERT_EQ(player.playback()->song, "a");
    EXPECT_GT(peak_of(*backend.current->mixes.front(), 4410), 0.1f);
}

}  // namespace
}  // namespace velorinth::music
