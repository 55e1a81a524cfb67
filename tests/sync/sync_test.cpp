// velorinth-sync without its window: the command line and its messages over a
// save in a temporary directory, the arithmetic of a round, and the steps of a
// session fed with taps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "command.hpp"
#include "game/save.hpp"
#include "measure.hpp"
#include "session.hpp"

namespace velorinth::sync {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory and a save path in it. The file and its velorinth directory
// don't exist at first, so a command that stores has to create both.
class SyncCommand : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velorinth-sync-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which is why the pattern is a
        // string of its own and root is taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        file = root / "velorinth" / "save";
    }
    void TearDown() override { fs::remove_all(root); }

    struct Ran {
        int status;
        std::string out;
        std::string err;
        bool session_ran;
    };
    Ran run_with(std::initializer_list<std::string_view> arguments, std::optional<fs::path> save,
                 Measured measured = {}) {
        std::ostringstream out;
        std::ostringstream err;
        bool session_ran = false;
        const std::vector<std::string_view> args(arguments);
        const int status =
            run(args, save, out, err, [&](const StoreOffset& store) -> std::expected<Measured, std::string> {
                session_ran = true;
                if (measured.offset) measured.store_error = store(*measured.offset);
                return measured;
            });
        return {status, out.str(), err.str(), session_ran};
    }
    Ran run_with(std::initializer_list<std::string_view> arguments) { return run_with(arguments, file); }
    // Reads the raw text, so the tests can see lines that loading and comparing fields would hide.
    std::string text() const {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path root;
    fs::path file;
};

// The cases run in order on one file: the second --show reports what the --set before it stored,
// and --reset has an offset to remove. Both ends of the range, -1000 and 1000, are allowed, and a
// value may follow a space or an equals sign.
TEST_F(SyncCommand, SetShowAndResetGoThroughTheSave) {
    Save progress;
    progress.record(2, 3);
    ASSERT_TRUE(progress.store_to(file).has_value());
    struct Case {
        std::initializer_list<std::string_view> arguments;
        std::string out;
        std::int32_t stored;
    };
    const Case cases[] = {
        {{"--show"}, "Audio offset: 0 ms\n", 0},
        {{"--set", "180"}, "Audio offset set to +180 ms. The game applies a changed offset at its next start.\n", 180},
        {{"--show"}, "Audio offset: +180 ms\n", 180},
        {{"--set=-1000"},
         "Audio offset set to -1000 ms. The game applies a changed offset at its next start.\n",
         -1000},
        {{"--set", "1000"},
         "Audio offset set to +1000 ms. The game applies a changed offset at its next start.\n",
         1000},
        {{"--reset"}, "Audio offset reset to 0 ms. The game applies a changed offset at its next start.\n", 0},
    };
    for (const Case& c : cases) {
        const Ran ran = run_with(c.arguments);
        EXPECT_EQ(ran.status, 0) << c.out;
        EXPECT_EQ(ran.out, c.out);
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(Save::load_from(file).offset, c.stored) << c.out;
        // Setting the offset reads the save and writes it back, so the rank recorded at the start
        // must survive every step.
        EXPECT_EQ(Save::load_from(file).ranks, progress.ranks) << "the rest of the save stays";
    }
    // An offset of 0 isn't written as a line, so the file equals the rendering of the progress
    // that never had one.
    EXPECT_EQ(text(), progress.render()) << "reset: byte for byte a save without an offset";
}

// A value with a leading dash is still read as the value of --set: -5000 is refused for its range,
// not as an unknown option. Nothing is rounded or clamped, so 12.5 and 1001 are errors too.
TEST_F(SyncCommand, ABadCommandLineIsOneLineAndStatusOne) {
    struct Case {
        std::initializer_list<std::string_view> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--set", "1001"},
         "Error: command line: bad value \"1001\" for --set, expected an integer from -1000 to 1000\n"},
        {{"--set", "-5000"},
         "Error: command line: bad value \"-5000\" for --set, expected an integer from -1000 to 1000\n"},
        {{"--set", "fast"},
         "Error: command line: bad value \"fast\" for --set, expected an integer from -1000 to 1000\n"},
        {{"--set", "12.5"},
         "Error: command line: bad value \"12.5\" for --set, expected an integer from -1000 to 1000\n"},
        {{"--set"}, "Error: command line: --set needs a value\n"},
        {{"--bogus"}, "Error: command line: unknown option --bogus\n"},
        {{"--show", "--reset"}, "Error: command line: give only one of --show, --set and --reset\n"},
        {{"--set", "5", "--reset"}, "Error: command line: give only one of --show, --set and --reset\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = run_with(c.arguments);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(ran.out, "");
        EXPECT_FALSE(ran.session_ran);
    }
    // Checked after the loop, so it covers all the cases, among them --set 5 with --reset: the
    // line is refused as a whole before the 5 is stored.
    EXPECT_FALSE(fs::exists(file)) << "nothing written";
}

TEST_F(SyncCommand, WithoutAPlaceForTheSaveItSaysSo) {
    const Ran ran = run_with({"--set", "20"}, std::nullopt);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Error: no place for the save: neither XDG_DATA_HOME nor HOME is set\n");
}

// Looks for the names alone, so the wording of the help can change freely.
TEST_F(SyncCommand, HelpListsTheOptions) {
    const Ran ran = run_with({"--help"});
    EXPECT_EQ(ran.status, 0);
    for (const char* name : {"--show", "--set", "MS", "--reset", "--help"})
        EXPECT_NE(ran.out.find(name), std::string::npos) << name;
}

TEST_F(SyncCommand, AMeasuredOffsetIsStoredAndSaidSo) {
    // The empty store_error is a placeholder; run_with replaces it with what the store function
    // returns.
    const Ran ran = run_with({}, file, Measured{.offset = 212, .store_error = std::nullopt});
    EXPECT_TRUE(ran.session_ran);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out,
              "Audio offset measured and set to +212 ms. The game applies a changed offset at its next start.\n");
    EXPECT_EQ(Save::load_from(file).offset, 212);

    // Leaving without a result isn't an error: the status is 0 and the 212 of the first run stays
    // in the file.
    const Ran left = run_with({}, file, Measured{});
    EXPECT_EQ(left.status, 0);
    EXPECT_EQ(left.out, "No offset was measured; the save is unchanged.\n");
    EXPECT_EQ(Save::load_from(file).offset, 212);
}

// The byte 0xFF can't occur in UTF-8. Storing an offset has to read the existing save first to
// keep its other lines, so --set reports a read error here.
TEST_F(SyncCommand, AnOffsetThatCannotBeStoredIsAnError) {
    fs::create_directories(root / "velorinth");
    std::ofstream(root / "velorinth" / "save") << "music 0.5\n\xff\n";
    const Ran ran = run_with({"--set", "40"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Error: Cannot read the save file: not UTF-8 text\n");
}

// Beats are half a second apart, and a positive error is a late tap. 10.3 is nearest to 10.5,
// which gives -0.2; -0.47 is nearest to -0.5, which gives 0.03, so times before zero follow the
// same rule.
TEST(BeatError, IsTheDistanceFromTheNearestBeat) {
    struct Case {
        double seconds, error;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{0.51, 0.01}, Case{0.49, -0.01}, Case{10.2, 0.2}, Case{10.3, -0.2},
                          Case{-0.03, -0.03}, Case{-0.47, 0.03}}) {
        EXPECT_NEAR(beat_error(c.seconds), c.error, 1e-9) << c.seconds;
    }
}

// The sixteen kept taps lie 5 or 15 ms to either side of 180 ms, eight at each distance. The two
// middle ones are 175 and 185, so the median is 180. The absolute distances centre on 10 ms; a
// standard deviation would give about 11.2 and fail the check.
TEST(RoundResult, DropsTheFirstTapsAndTakesTheMedianAndItsDeviation) {
    // Four taps finding the beat, then sixteen around 180 ms late.
    std::vector<double> errors{-0.2, 0.24, 0.1, -0.05};
    for (int i = 0; i < 16; ++i)
        errors.push_back(0.18 + (i % 4 - 1.5) * 0.01);
    const std::optional<RoundResult> result = round_result(errors);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->median, 0.18, 1e-9);
    EXPECT_NEAR(result->deviation, 0.01, 1e-9);
    EXPECT_TRUE(result->accepted);

    // The four dropped taps leave eight on each side of zero, so the median looks perfect at 0
    // while the deviation is 60 ms. Such a round still has a result, just not an accepted one.
    std::vector<double> scattered(20);
    for (std::size_t i = 0; i < scattered.size(); ++i)
        scattered[i] = i % 2 == 0 ? -0.06 : 0.06;
    EXPECT_FALSE(round_result(scattered)->accepted) << "60 ms either way";
    // All four taps fall to the warm-up and nothing is left to measure: no result at all, as
    // opposed to a refused one.
    EXPECT_FALSE(round_result(std::vector<double>(4, 0.0)).has_value());
}

// 0.230 - 0.040 is 190 ms. A difference of 0.4 ms rounds to 0, and 1.9 s is held at 1000, so a
// measured offset stays within the range that --set accepts.
TEST(OffsetFrom, IsHowMuchLaterTheEarTapsThanTheEyeInWholeMilliseconds) {
    struct Case {
        double heard, seen;
        std::int32_t offset;
    };
    for (const Case& c : {Case{0.230, 0.040, 190}, Case{0.040, 0.090, -50}, Case{0.0504, 0.05, 0}, Case{1.9, 0.0, 1000},
                          Case{-1.5, 0.0, -1000}}) {
        EXPECT_EQ(offset_from({.median = c.heard}, {.median = c.seen}), c.offset) << c.heard << " " << c.seen;
    }
}

// begin opens a round for taps and settle closes it with the tap errors. An accepted first round
// moves on to Watch but waits for another begin; the second yields 0.21 - 0.03 = 180 ms.
TEST(SessionState, ListensThenWatchesThenHasTheOffset) {
    SessionState state;
    EXPECT_FALSE(state.taking_taps()) << "the instructions first";
    state.begin();
    ASSERT_TRUE(state.taking_taps());
    state.settle(std::vector<double>(20, 0.21));
    EXPECT_EQ(state.stage, SessionState::Stage::Watch);
    EXPECT_FALSE(state.taking_taps());
    state.begin();
    state.settle(std::vector<double>(20, 0.03));
    EXPECT_EQ(state.stage, SessionState::Stage::Result);
    EXPECT_EQ(state.offset, 180);
}

// Taps alternating between 0 and 0.2 have a median of 0.1 and stray 0.1 from it, past the limit.
TEST(SessionState, AnUnevenRoundIsRefusedAndTriedAgain) {
    std::vector<double> uneven(20);
    for (std::size_t i = 0; i < uneven.size(); ++i)
        uneven[i] = i % 2 == 0 ? 0.0 : 0.2;
    SessionState state;
    state.begin();
    state.settle(std::vector<double>(20, 0.1));
    state.begin();
    state.settle(uneven);
    EXPECT_EQ(state.stage, SessionState::Stage::Refused);
    ASSERT_TRUE(state.refused);
    EXPECT_GT(state.refused->deviation, MAX_DEVIATION);
    EXPECT_FALSE(state.offset);
    // Starting again returns to Watch, not to Listen. The 0.1 heard in the first round is kept,
    // and with the new 0.05 it makes the offset of 50.
    state.begin();
    EXPECT_EQ(state.stage, SessionState::Stage::Watch) << "the round that failed, again";
    EXPECT_TRUE(state.taking_taps());
    state.settle(std::vector<double>(20, 0.05));
    EXPECT_EQ(state.offset, 50);
}

// Every screen of the session drawn headless: each one shows its heading and
// text. With VELORINTH_SYNC_PICTURES=DIR they are kept there as PNG files.
TEST(SessionScreens, EachStageDrawsItsHeadingAndText) {
    namespace headless = canvas::headless;
    auto device = headless::Headless::blocking();
    ASSERT_TRUE(device.has_value()) << device.error().message();
    // One target serves all the screens. Its format has four bytes per pixel, red first, which the
    // pixel index below depends on.
    const headless::Target target = device->target({960, 720}, headless::TextureFormat::Rgba8Unorm);
    auto canvas = build_canvas(960, 720);
    ASSERT_TRUE(canvas.has_value());
    // Sets the fields directly instead of playing rounds through begin and settle. The refused
    // result and the offset are filled in at every stage, so a screen that needs one finds it.
    const auto state_at = [](SessionState::Stage stage, bool running) {
        SessionState state;
        state.stage = stage;
        state.running = running;
        state.watching = stage == SessionState::Stage::Watch;
        state.refused = RoundResult{.median = 0.1, .deviation = 0.055, .accepted = false};
        state.offset = 183;
        return state;
    };
    struct Screen {
        const char* name;
        SessionState state;
        SessionView view;
    };
    using Stage = SessionState::Stage;
    const Screen screens[] = {
        {"1-listen", state_at(Stage::Listen, false), SessionView{}},
        {"2-listening", state_at(Stage::Listen, true), SessionView{true, 7, false, std::nullopt}},
        {"3-watch", state_at(Stage::Watch, false), SessionView{}},
        {"4-watching-lit", state_at(Stage::Watch, true), SessionView{true, 12, true, std::nullopt}},
        {"5-refused", state_at(Stage::Refused, false), SessionView{}},
        {"6-result", state_at(Stage::Result, false), SessionView{}},
        {"7-result-not-stored", state_at(Stage::Result, false),
         SessionView{true, 0, false, "Cannot write the save file: Permission denied"}},
        {"8-no-sound", state_at(Stage::Listen, false), SessionView{false, 0, false, std::nullopt}},
    };
    const char* keep = std::getenv("VELORINTH_SYNC_PICTURES");
    for (const Screen& screen : screens) {
        configure_canvas(*canvas, 960, 720);
        // The pen's origin is the centre of the 960 by 720 picture, at scale 1. Another picture
        // size needs new values here and new row ranges below.
        Pen pen{*canvas, 480.0f, 360.0f, 1.0f};
        draw_session(pen, screen.state, screen.view);
        // The drawing has to be flushed into the texture before the image is read back from it.
        canvas->flush(canvas::FlushTarget::to_texture(target.texture()));
        const auto image = headless::read_image(*device, target);
        ASSERT_TRUE(image.has_value());
        // Bright text on the dark ground, in the upper and the middle third.
        const auto bright_rows = [&](std::uint32_t from, std::uint32_t to) {
            int rows = 0;
            for (std::uint32_t y = from; y < to; ++y) {
                for (std::uint32_t x = 0; x < 960; ++x) {
                    if (image->pixels[(y * 960 + x) * 4] > 180) {
                        ++rows;
                        break;
                    }
                }
            }
            return rows;
        };
        // More than ten rows are asked for, so a thin bright line alone doesn't pass for text.
        EXPECT_GT(bright_rows(100, 240), 10) << screen.name << ": no heading";
        EXPECT_GT(bright_rows(240, 680), 10) << screen.name << ": no text";
        // The checks above don't end the test, so the picture of a failing screen is kept too. A
        // failed write is ignored: the pictures are an extra, not part of the result.
        if (keep) (void)headless::write_png(fs::path(keep) / fmt::format("{}.png", screen.name), *image);
    }
}

}  // namespace
}  // namespace velorinth::sync
