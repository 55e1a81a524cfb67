// velorinth-replay as a process: info and verify over the golden replays and
// damaged copies of them, the bot command, and command-line mistakes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "replay/replay.hpp"

namespace {

namespace fs = std::filesystem;
using velorinth::replay::crc32;

struct Result {
    int status = 0;
    std::string out;  // standard output and error together
};

Result run(const std::string& arguments) {
    Result result;
    const std::string command = std::string(VELORINTH_REPLAY_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.out += buffer;
    result.status = WEXITSTATUS(pclose(pipe));
    return result;
}

const fs::path GOLDEN = fs::path(VELORINTH_SOURCE_DIR) / "tests" / "replay" / "golden";

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReplayTool : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velorinth-replay-tool-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A copy of a golden file with one byte changed, the checksum made right again when asked.
    fs::path edited(const std::string& name, std::size_t at, std::uint8_t value, bool reseal) {
        return edited(name, at, std::vector<std::uint8_t>{value}, reseal);
    }
    fs::path edited(const std::string& name, std::size_t at, const std::vector<std::uint8_t>& values, bool reseal) {
        std::vector<std::uint8_t> bytes = bytes_of(GOLDEN / name);
        std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        if (reseal) {
            const std::uint32_t crc = crc32(std::span(bytes).first(bytes.size() - 4));
            for (std::size_t i = 0; i < 4; ++i)
                bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        const fs::path file = folder_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path folder_;
};

TEST_F(ReplayTool, InfoTellsWhatAReplayHolds) {
    const Result result = run("info " + (GOLDEN / "lumen.vrp").string());
    ASSERT_EQ(result.status, 0) << result.out;
    for (const char* line :
         {"  warden      LUMEN the Lantern (lumen)\n", "  difficulty  normal\n", "  gifts       none\n",
          "  length      ", " seconds\n", "  outcome     won, ", "  recorded    20", " UTC\n", "  version     ",
          "  charts      the same as this build's\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
}

TEST_F(ReplayTool, VerifyRerunsEachFile) {
    const Result good = run("verify " + (GOLDEN / "tess.vrp").string() + " " + (GOLDEN / "drift.vrp").string());
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("tess.vrp: ok ("), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("drift.vrp: ok ("), std::string::npos) << good.out;

    // The charts digest follows the magic, the format and the version text.
    const std::size_t charts_at = 7 + bytes_of(GOLDEN / "mara.vrp")[6];
    const Result charts = run("verify " + edited("mara.vrp", charts_at, 0x42, true).string());
    EXPECT_EQ(charts.status, 1);
    EXPECT_NE(charts.out.find("mara.vrp: recorded with different charts\n"), std::string::npos) << charts.out;

    const std::vector<std::uint8_t> quadra = bytes_of(GOLDEN / "quadra.vrp");
    const Result damaged =
        run("verify " + edited("quadra.vrp", 60, static_cast<std::uint8_t>(quadra[60] ^ 1), false).string());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("quadra.vrp: corrupted (checksum mismatch)\n"), std::string::npos) << damaged.out;

    const Result missing = run("verify " + (folder_ / "nothing.vrp").string() + " " + (GOLDEN / "lumen.vrp").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("nothing.vrp: cannot be read\n"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("lumen.vrp: ok ("), std::string::npos) << missing.out;
}

TEST_F(ReplayTool, AChangedInputIsADesyncAtANamedStep) {
    // The first input record's direction: a float of the first record, resealed.
    const std::vector<std::uint8_t> original = bytes_of(GOLDEN / "ferrum.vrp");
    const std::size_t inputs = 4 + 2 + 1 + original[6] + 8 + 8 + 2 + 5 + 4 + 4 + 4;
    // Walk to the first record that carries a float and nudge its lowest byte.
    std::size_t at = inputs;
    while (original[at] & 0x80)
        ++at;
    ++at;  // past the step count
    ASSERT_NE(original[at] & 0x03, 0) << "the first record moves the soul";
    // Half of it: still within -1..1, unlike the records around it, and read as less turn.
    const std::size_t low = at + 1;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(original[low + i]) << (8 * i);
    ASSERT_NE(bits & 0x7fffffffu, 0u);
    bits = std::bit_cast<std::uint32_t>(0.5f * std::bit_cast<float>(bits));
    const fs::path file = edited("ferrum.vrp", low,
                                 {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)},
                                 true);
    const Result result = run("verify " + file.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("ferrum.vrp: desync at step "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" differ"), std::string::npos) << result.out;
}

TEST_F(ReplayTool, BotRecordsAFightThatVerifies) {
    const fs::path out = folder_ / "bot.vrp";
    const Result made = run("bot lumen --style safe --difficulty gentle --out " + out.string());
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(made.out.rfind(out.string() + ": ", 0), 0u) << made.out;
    const Result checked = run("verify " + out.string());
    EXPECT_EQ(checked.status, 0) << checked.out;
    const Result info = run("info " + out.string());
    EXPECT_NE(info.out.find("  difficulty  gentle\n"), std::string::npos) << info.out;
}

TEST_F(ReplayTool, MistakesPrintTheErrorAndTheUsage) {
    struct Case {
        std::string arguments;
        std::string error;
    };
    const Case cases[] = {
        {"", "Error: missing command (try 'info FILE...')"},
        {"watch x.vrp", "Error: unknown command 'watch'"},
        {"info", "Error: 'info' needs at least one FILE"},
        {"verify --fast x.vrp", "Error: command line: unknown option --fast"},
        {"play", "Error: 'play' needs exactly one FILE"},
        {"play a.vrp b.vrp", "Error: 'play' needs exactly one FILE"},
        {"play a.vrp --speed 3", "Error: command line: "},
        {"bot --out x.vrp", "Error: 'bot' needs exactly one WARDEN"},
        {"bot nobody --out x.vrp",
         "Error: unknown warden 'nobody', expected one of: lumen, tess, drift, quadra, ferrum, mara, composer"},
        {"bot lumen", "Error: 'bot' needs --out FILE"},
        {"bot lumen --style rash --out x.vrp", "Error: command line: "},
        {"bot lumen --difficulty hard --out x.vrp", "Error: command line: "},
    };
    for (const Case& c : cases) {
        const Result result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.out.rfind(c.error, 0), 0u) << c.arguments << "\n" << result.out;
        EXPECT_NE(result.out.find("\n\nUsage: velorinth-replay COMMAND"), std::string::npos) << c.arguments;
    }
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  bot WARDEN [--style"), std::string::npos);
    const Result command_help = run("bot --help");
    EXPECT_EQ(command_help.status, 0);
    EXPECT_NE(command_help.out.find("--difficulty"), std::string::npos) << command_help.out;
}

TEST_F(ReplayTool, PlayOfAFileThatIsNoReplayIsAnError) {
    std::ofstream(folder_ / "text.vrp") << "hello";
    const Result result = run("play " + (folder_ / "text.vrp").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("text.vrp: not a replay file\n"), std::string::npos) << result.out;
}

}  // namespace
