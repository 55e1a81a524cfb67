// velorinth-music render as a process: the WAV it writes, its level report and
// byte-identical output for the same input.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each render test runs the tool through a shell and judges it by its exit status, its printed
// text and the WAV file it leaves. The fixture writes a song and the palette it imports before
// each test and deletes the folder afterwards, so whatever a test renders there must be read
// before it ends. The tests of built-in files call the tool directly and need no folder.
struct Result {
    int status = 0;
    std::string out;
};

Result run_tool(const std::string& arguments) {
    Result result;
    // Standard error joins standard output here, so the text holds both; the exact comparisons
    // below therefore also prove that nothing else was printed.
    const std::string command = std::string(VELORINTH_MUSIC_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    // The pipe is read to its end before pclose waits for the tool, since a tool still writing to
    // a full pipe could not finish.
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.out += buffer;
    result.status = WEXITSTATUS(pclose(pipe));
    return result;
}

Result run(const std::string& arguments) {
    return run_tool("render " + arguments);
}

std::string bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process reuse the path, which works because each one removes it.
        folder = fs::temp_directory_path() / ("velorinth-render-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the tool reads it.
        std::ofstream(folder / "song.track")
            << "@import palette.track\n# Songs\n## song\n@tempo 120\n@length 4\n"
               "@layer lead\n@layer bass\n# Layers\n## lead\n@effect echo 0.1 0.3 0.3\n"
               "pluck 0 0 1\npluck 1 3 1\npluck 2 7 2\n## bass\ntriangle 0 -24 4\n";
        std::ofstream(folder / "palette.track") << "# Sounds\n## pluck\nsine 0.7\nsaw 0.3\n@decay 0.3\n@detune 0.2\n";
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(RenderCommand, WritesTheSongAndReportsItsLevels) {
    const fs::path wav = folder / "out.wav";
    const Result result =
        run((folder / "song.track").string() + " " + (folder / "palette.track").string() + " --out " + wav.string());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("lead"), std::string::npos);
    EXPECT_NE(result.out.find("master"), std::string::npos);
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 44'100);
    EXPECT_EQ(info.channels, 2);
    // At 120 BPM a beat lasts 0.5 s, so 4 beats are 2 s, and 2 * 44,100 = 88,200 frames. The exact
    // count also shows that the echo adds no tail after the last beat.
    EXPECT_EQ(info.frames, 88'200);  // four beats at 120 BPM
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    // A silent file of the right length would pass every check above this one.
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
}

TEST_F(RenderCommand, SameInputSameBytes) {
    const std::string files = (folder / "song.track").string() + " " + (folder / "palette.track").string();
    // Both runs must succeed first: two files that were never written would both read as empty
    // text and compare equal.
    ASSERT_EQ(run(files + " --beats 2 --out " + (folder / "a.wav").string()).status, 0);
    ASSERT_EQ(run(files + " --beats 2 --out " + (folder / "b.wav").string()).status, 0);
    EXPECT_EQ(bytes(folder / "a.wav"), bytes(folder / "b.wav"));
}

TEST_F(RenderCommand, Errors) {
    const Result no_out = run((folder / "song.track").string());
    EXPECT_EQ(no_out.status, 1);
    EXPECT_EQ(no_out.out, "Error: 'render' needs --out OUT.wav\n");
    const Result bad_song =
        run((folder / "song.track").string() + " --song nothing --out " + (folder / "x.wav").string());
    EXPECT_EQ(bad_song.status, 1);
    EXPECT_EQ(bad_song.out, "Error: unknown song 'nothing'\n");
}

TEST(BuiltinCommands, EveryBuiltInFileBuildsAndSheetsPrintTheirCounts) {
    const Result check = run_tool("check --builtin");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("lumen1.track: lumen1\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("sfx.track: sfx\n"), std::string::npos) << check.out;
    const Result sheet = run_tool("sheet lumen 1");
    EXPECT_EQ(sheet.status, 0) << sheet.out;
    EXPECT_NE(sheet.out.find("counts: lead "), std::string::npos) << sheet.out;
    EXPECT_EQ(run_tool("sheet nobody 1").out, "Error: unknown warden 'nobody'\n");
    EXPECT_EQ(run_tool("sheet lumen 4").out, "Error: lumen has phases 1 to 3\n");
}

}  // namespace
