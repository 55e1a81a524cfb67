// The start-up sequence with stand-in modes: which mode runs, what it is given, and how its
// result becomes output and an exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "game/launch.hpp"

namespace velorinth {
namespace {

// Runs launch() with recording modes in place of the real ones, so the chosen mode shows as a
// counter and its result as captured text and a status. Each recording mode writes into a Calls
// owned by the test, and start() collects both streams into an Outcome. The last two tests look at
// the option declaration itself: one passes launch() a broken builder, the other builds the game's
// own.
struct Calls {
    int calibrate = 0;
    int screenshots = 0;
    int interactive = 0;
    std::filesystem::path directory;
};

// The modes keep a reference to calls, so it must outlive them; rendered is copied and may be a
// temporary. It holds either the number of pictures or an error text.
LaunchModes stand_ins(Calls& calls, std::expected<std::size_t, std::string> rendered = 24) {
    LaunchModes modes;
    modes.calibrate = [&calls](std::ostream& out, std::ostream&) {
        ++calls.calibrate;
        out << "report\n";
        return 0;
    };
    modes.render_screenshots = [&calls, rendered](const std::filesystem::path& directory) {
        ++calls.screenshots;
        calls.directory = directory;
        return rendered;
    };
    modes.interactive = [&calls](std::ostream&) {
        ++calls.interactive;
        return 0;
    };
    return modes;
}

struct Outcome {
    std::string out, err;
    int status;
};

Outcome start(std::vector<std::string_view> arguments, const LaunchModes& modes) {
    std::ostringstream out, err;
    const int status = launch(arguments, out, err, modes);
    return {out.str(), err.str(), status};
}

TEST(Modes, PrecedenceIsHelpThenCalibrationThenScreenshotsThenInteractive) {
    struct Case {
        std::vector<std::string_view> arguments;
        int calibrate, screenshots, interactive;
    };
    // "--calibrate=no" is a valid option with the value false, so the interactive mode runs.
    // "--bogus" is a parse error, which stops every mode, even the valid one after it.
    const std::vector<Case> cases = {
        {{"--help", "--calibrate", "--screenshots=d"}, 0, 0, 0},
        {{"--screenshots=d", "--calibrate"}, 1, 0, 0},
        {{"--screenshots", "d"}, 0, 1, 0},
        {{}, 0, 0, 1},
        {{"--calibrate=no"}, 0, 0, 1},
        {{"--bogus", "--calibrate"}, 0, 0, 0},
    };
    for (const auto& test : cases) {
        Calls calls;
        start(test.arguments, stand_ins(calls));
        EXPECT_EQ(calls.calibrate, test.calibrate);
        EXPECT_EQ(calls.screenshots, test.screenshots);
        EXPECT_EQ(calls.interactive, test.interactive);
    }
}

TEST(Modes, CalibrationWritesItsReportToStandardOutput) {
    Calls calls;
    const auto outcome = start({"--calibrate"}, stand_ins(calls));
    EXPECT_EQ(outcome.out, "report\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST(Modes, ScreenshotsReportTheDirectoryExactlyAsGiven) {
    Calls calls;
    const auto outcome = start({"--screenshots=./shots//here/"}, stand_ins(calls));
    // Path comparison goes element by element and does not see the doubled slash; the output text
    // below is what pins the exact spelling.
    EXPECT_EQ(calls.directory, std::filesystem::path("./shots//here/"));
    EXPECT_EQ(outcome.out, "Wrote 24 screenshots to ./shots//here/\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST(Modes, AFailedScreenshotRunIsAnError) {
    Calls calls;
    const auto outcome = start({"--screenshots", "out"}, stand_ins(calls, std::unexpected("disk full")));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: cannot render screenshots: disk full\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST(Modes, TheInteractiveStatusIsPassedOn) {
    // Only this mode is filled in, because an empty argument list selects no other.
    LaunchModes modes;
    modes.interactive = [](std::ostream& err) {
        err << "Failed to create event loop: no display\n";
        return 1;
    };
    const auto outcome = start({}, modes);
    EXPECT_EQ(outcome.err, "Failed to create event loop: no display\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST(Modes, ARejectedDeclarationStopsBeforeParsing) {
    options::Builder broken = game_options();
    // game_options() already declares "calibrate". The clash surfaces when launch() builds the
    // declaration, and status 1 despite "--help" shows that this happens before any argument is
    // read.
    broken.option(options::OptionSpec::make("calibrate", options::Kind::flag()));
    Calls calls;
    std::ostringstream out, err;
    const std::vector<std::string_view> arguments = {"--help"};
    EXPECT_EQ(launch(broken, arguments, out, err, stand_ins(calls)), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Error: option \"calibrate\" is declared twice\n");
}

TEST(Modes, TheGameDeclarationBuilds) {
    const auto built = game_options().build();
    ASSERT_TRUE(built) << built.error().message();
    // Help is accepted on the command line but is not one of the specs.
    ASSERT_EQ(built->specs.size(), 2u);
    EXPECT_EQ(built->specs[0].name, "calibrate");
    EXPECT_EQ(built->specs[1].name, "screenshots");
}

}  // namespace
}  // namespace velorinth
