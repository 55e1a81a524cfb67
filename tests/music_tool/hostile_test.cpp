// Hostile track files through velorinth-music as a process: each ends in exactly
// one "Error: ..." line and exit status 1, never a crash, an abort, a hang or a
// runaway allocation; numbers that are not numbers never reach the WAV file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "tests/music_tool/tool_test_folder.hpp"

namespace {

using velorinth::testing::ToolRun;

// The tool's runs, with the WAV file render writes.
class Hostile : public velorinth::testing::ToolTest {
  protected:
    std::string wav() const { return (directory_ / "out.wav").string(); }
};

// A song "s" of one layer "l" holding `body` (beat 0 at 120 beats a minute).
std::string song_of(const std::string& body, const std::string& song_lines = "") {
    return "# Songs\n## s\n@layer l\n" + song_lines + "# Layers\n## l\n" + body;
}

TEST_F(Hostile, RenderRefusesWhatTheBudgetCannotHoldWithOneErrorLine) {
    std::string curve = "  volume 0 1";
    for (int i = 1; i < 20'000; ++i)
        curve += ", " + std::to_string(i / 20'000.0) + " 1";
    std::string doubling = "# Songs\n## s\n@layer l0\n# Layers\n";
    for (int i = 0; i < 30; ++i)
        doubling += "## l" + std::to_string(i) + "\nsine 0 0 1\nsubtrack l" + std::to_string(i + 1) + " 0\nsubtrack l" +
                    std::to_string(i + 1) + " 1\n";
    doubling += "## l30\nsine 0 0 1\n";
    const std::string too_long = "Error: layer 'l' lasts longer than the 10 minutes a layer may render\n";
    const std::string too_many_points =
        "Error: layer 'l' has a note with more than 1024 pitch or volume points, repeats included, the most a note "
        "may have\n";
    const std::string song_too_long = "Error: song 's' lasts longer than the 10 minutes a render may write\n";
    struct Case {
        std::string what;
        std::string track;
        std::string options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a note at beat 1e15", song_of("sine 1e15 0 1\n"), "--beats 4", too_long},
        {"a note at beat 3e14", song_of("sine 3e14 0 1\n"), "--beats 4", too_long},
        {"a loop of infinity", song_of("@loop inf\nsine 0 0 1\n"), "",
         "Error: line 6: line 1: invalid number for loop: 'inf'\n"},
        {"a loop of 1e9 beats", song_of("@loop 1e9\nsine 0 0 1\n"), "", too_long},
        {"a song of 1e9 beats", song_of("sine 0 0 1\n", "@length 1e9\n"), "", song_too_long},
        {"a song of infinite beats", song_of("sine 0 0 1\n", "@length inf\n"), "",
         "Error: line 2: invalid number for length: 'inf'\n"},
        {"--beats 1e7", song_of("sine 0 0 1\n"), "--beats 1e7", song_too_long},
        {"a note of 1e5 beats", song_of("sine 0 0 1e5\n"), "--beats 4", too_long},
        {"a song as long as a note of 1e5 beats", song_of("sine 0 0 1e5\n"), "", song_too_long},
        {"a release of 1e9 seconds", song_of("pad 0 0 1\n# Sounds\n## pad\nsine 1\n@release 1e9\n"), "", too_long},
        {"a glide repeated 4e9 times", song_of("sine 0 0 1 glide 2 repeat 4000000000\n"), "", too_many_points},
        {"a glide repeated 1e8 times", song_of("sine 0 0 1 glide 2 repeat 100000000\n"), "", too_many_points},
        {"a 20,000-point curve repeated 10,000 times", song_of("sine 0 0 1 repeat 10000\n" + curve + "\n"), "",
         too_many_points},
        {"30 levels of a layer placing the next twice", doubling, "",
         "Error: layer 'l0' places more than 100000 notes and subtracks, the most a layer may render\n"},
        {"a tempo that is no number", song_of("sine 0 0 1\n", "@tempo nan\n"), "",
         "Error: line 2: invalid number for tempo: 'nan'\n"},
        {"a bit depth that is no number", song_of("@effect bitcrusher nan\nsine 0 0 1\n"), "",
         "Error: line 6: line 1: invalid number for bits: 'nan'\n"},
    };
    for (const Case& c : cases) {
        const ToolRun result = run("render '" + write("hostile.track", c.track) + "' " + c.options + " --out " + wav());
        EXPECT_EQ(result.status, 1) << c.what << "\n" << result.err;
        EXPECT_EQ(result.err, c.error) << c.what;
    }
}

TEST_F(Hostile, ASamplerNoteFarBelowItsSampleIsRefusedNotStretchedForHours) {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::string click = (directory_ / "click.wav").string();
    SNDFILE* file = sf_open(click.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(441, 0.5f);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    const std::string sounds = "# Sounds\n## clicker\n@sample \"" + click + "\"\n";
    const ToolRun refused =
        run("render '" + write("low.track", song_of("clicker 0 -300 1\n" + sounds)) + "' --out " + wav());
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.err, "Error: layer 'l' lasts longer than the 10 minutes a layer may render\n");
    // In a looping layer the stretched sample is cut at the loop's end instead.
    const ToolRun looped =
        run("render '" + write("loop.track", song_of("@loop 4\nclicker 0 -300 1\n" + sounds)) + "' --out " + wav());
    EXPECT_EQ(looped.status, 0) << looped.err;
}

// A compressor ratio of 0 once divided by zero: its NaN reached the WAV file as
// -32768, a full-scale click on every sample. Below 1 it compresses nothing.
TEST_F(Hostile, ACompressorRatioBelowOneWritesTheUncompressedSong) {
    auto render = [&](const std::string& ratio) {
        const ToolRun result =
            run("render '" + write("c.track", song_of("@effect compressor 0.01 " + ratio + " 0.001 0.1\nsaw 0 0 2\n")) +
                "' --out " + wav());
        EXPECT_EQ(result.status, 0) << result.err;
        return read(wav());
    };
    const std::string plain = render("1");
    EXPECT_EQ(render("0"), plain);
    EXPECT_EQ(render("-4"), plain);
    EXPECT_GT(plain.size(), 1000u);
}

// 20,000 layers each placing the next: check measures the chain and warns about its
// depth; render refuses it at the first layer too deep. (The song-length walk's own
// test goes to 60,000 levels.)
TEST_F(Hostile, ChainsOfSubtracksTooDeepToRenderAreCheckedAndRefused) {
    std::string track = "# Songs\n## s\n@layer l0\n# Layers\n";
    for (int i = 0; i < 20'000; ++i)
        track += "## l" + std::to_string(i) + "\nsubtrack l" + std::to_string(i + 1) + " 0\n";
    track += "## l20000\nsine 0 0 1\n";
    const std::string path = write("deep.track", track);
    const ToolRun checked = run("check '" + path + "'");
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("length  1 beats (from its layers)"), std::string::npos) << checked.out.substr(0, 300);
    EXPECT_NE(checked.out.find("warning: layer 'l0' nests subtracks 20000 levels deep, more than the 64 rendering "
                               "allows"),
              std::string::npos);
    const ToolRun rendered = run("render '" + path + "' --out " + wav());
    EXPECT_EQ(rendered.status, 1);
    EXPECT_EQ(rendered.err, "Error: subtrack nesting deeper than 64 levels at layer 'l65'\n");
}

// A tempo falling from 120 to 60 reaches 0 at beat 2 of a one-beat song; a jump to
// beat 5 of it once took the logarithm of a negative number into a frame count.
TEST_F(Hostile, PlayJumpsBeyondWhereASlowingTempoStops) {
    const std::string track =
        "# Songs\n## a\n@layer l\n@length 1\n@jump b 5\n## b\n@tempo 120 60\n@length 1\n"
        "@layer l\n# Layers\n## l\nsine 0 0 0.5\n";
    const ToolRun played = run("play '" + write("slow.track", track) + "' --seconds 0.6", "SDL_AUDIODRIVER=dummy ");
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
}

}  // namespace
