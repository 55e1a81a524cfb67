// Runs the built game executable as a child process and checks what it writes to each stream
// and the status it exits with, for each way of starting it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Starts the real executable once per table row and compares both output streams and the exit
// status with exact expectations. run_game() does the process work: it connects the streams to
// pipes, spawns the child, drains the pipes until both close and then reaps it. The test first
// prepares an environment variable and a scratch working directory, which the child inherits and
// which make the interactive and screenshot modes fail quickly.
extern char** environ;

namespace {

struct Finished {
    std::string out;
    std::string err;
    // Stays -1 when the game could not be started, a value no exit status can have.
    int status = -1;
};

// Starts the game with `arguments`, collects both streams until they close, and waits for it.
Finished run_game(const std::vector<std::string>& arguments) {
    Finished run;
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe descriptors themselves out of the game. The copies made by dup2
    // below do not carry that flag, so streams 1 and 2 stay open in it.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input gives end of file at once, so the game cannot wait on the terminal of the
    // test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<char*> argv;
    std::string program = VELORINTH_EXECUTABLE;
    argv.push_back(program.data());
    // argv needs pointers to writable characters, which the const arguments cannot give. The
    // copies must live until the spawn and must not be resized once their pointers are taken.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write ends. While they are open the pipes never report end of
    // file, and the loop below would run into its timeout.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }

    // The same index pairs a pipe with the string that receives its text. Watching both at once
    // keeps the game from blocking on one full pipe while the test waits on the other.
    std::array<pollfd, 2> streams = {pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&run.out, &run.err};
    int open_streams = 2;
    while (open_streams > 0) {
        // The 20 seconds limit one silence, not the whole run, since each round starts a new wait.
        // Killing the child lets waitpid() below return.
        if (poll(streams.data(), streams.size(), 20000) <= 0) {
            ADD_FAILURE() << "the game neither wrote nor exited";
            kill(child, SIGKILL);
            break;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // A closed pipe may report only a hang-up and no readable data, so any event leads to
            // a read, which then returns 0.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(streams[i].fd);
                // poll() ignores negative descriptors, and the clean-up after the loop relies on
                // the same mark to avoid closing twice.
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    for (auto& stream : streams) {
        if (stream.fd >= 0) close(stream.fd);
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported the way shells do it: SIGKILL, signal 9, gives 137.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

// Ends with one newline; the expectations add a second, because the game writes a blank line after
// the help.
const std::string HELP =
    "A story bullet hell where every warden rewrites how you move\n"
    "\n"
    "Usage: velorinth [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --calibrate           Print the graze goals the dodging bot suggests, then exit (command line only)\n"
    "      --screenshots <DIR>   Render every screen headless into this directory, then exit (command line only)\n"
    "  -h, --help                Show this help\n";

std::string parse_failure(const std::string& message) {
    return "Error: command line: " + message + "\n\n" + HELP + "\n";
}

struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

TEST(Process, EachWayOfStartingWritesTheRightStreamsAndStatus) {
    // The interactive mode starts; with a window system that cannot start it
    // says so and ends with 1, without waiting for a window.
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    const std::string interactive = "Failed to create event loop: no-such-video-driver not available\n";
    // The screenshot mode is started for real, into a directory it cannot create (its parent
    // "-out" is a regular file), so it fails at once and draws nothing.
    const std::string screenshots = "Error: cannot render screenshots: Not a directory\n";
    // The process id keeps test runs that overlap from sharing a directory.
    const auto scratch = std::filesystem::temp_directory_path() / ("velorinth-launch-" + std::to_string(getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // any child starts.
    std::ofstream(scratch / "-out") << "a file, not a directory";
    const auto started_in = std::filesystem::current_path();
    // The children resolve "-out" against this directory. A relative VELORINTH_EXECUTABLE would be
    // looked up here too, so it has to be absolute.
    std::filesystem::current_path(scratch);
    // A separate value may start with one dash but not with two: "--screenshots -out" takes "-out"
    // as the directory, while "--screenshots --calibrate" reports a missing value.
    const std::vector<Case> cases = {
        {"long help", {"--help"}, HELP + "\n", "", 0},
        {"short help", {"-h"}, HELP + "\n", "", 0},
        {"help beats calibration", {"--help", "--calibrate"}, HELP + "\n", "", 0},
        {"help anywhere", {"--calibrate", "--screenshots", "out", "-h"}, HELP + "\n", "", 0},
        {"parse error beats help", {"--help", "--bogus"}, "", parse_failure("unknown option --bogus"), 1},
        {"unknown with value", {"--bogus=1"}, "", parse_failure("unknown option --bogus"), 1},
        {"unknown short", {"-x"}, "", parse_failure("unknown option -x"), 1},
        {"plain word", {"foo"}, "", parse_failure("unexpected argument \"foo\""), 1},
        {"empty argument", {""}, "", parse_failure("unexpected argument \"\""), 1},
        {"screenshots last", {"--screenshots"}, "", parse_failure("--screenshots needs a value"), 1},
        {"screenshots before a long option",
         {"--screenshots", "--calibrate"},
         "",
         parse_failure("--screenshots needs a value"),
         1},
        {"empty directory",
         {"--screenshots="},
         "",
         parse_failure("bad value \"\" for --screenshots, expected a path"),
         1},
        {"calibrate twice", {"--calibrate", "--calibrate"}, "", parse_failure("--calibrate given more than once"), 1},
        {"calibrate with a bad value",
         {"--calibrate=perhaps"},
         "",
         parse_failure("bad value \"perhaps\" for --calibrate, expected true or false (also 1/0, yes/no, on/off)"),
         1},
        {"broken bytes",
         {"--screenshots=\xFF"},
         "",
         parse_failure("argument \"--screenshots=\\xFF\" is not valid UTF-8"),
         1},
        {"no arguments", {}, "", interactive, 1},
        {"calibrate switched off", {"--calibrate=off"}, "", interactive, 1},
        {"screenshots joined", {"--screenshots=-out/shots"}, "", screenshots, 1},
        {"screenshots apart", {"--screenshots", "-out/shots"}, "", screenshots, 1},
        {"single dash directory", {"--screenshots", "-out"}, "", screenshots, 1},
    };
    for (const auto& test : cases) {
        const Finished run = run_game(test.arguments);
        EXPECT_EQ(run.out, test.out) << test.label;
        EXPECT_EQ(run.err, test.err) << test.label;
        EXPECT_EQ(run.status, test.status) << test.label;
    }
    // Go back before the scratch directory is removed, or the test process would be left in a
    // directory that no longer exists.
    std::filesystem::current_path(started_in);
    // A failed screenshot run leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "-out"));
    std::filesystem::remove_all(scratch);
}

// The calibration itself runs for minutes, and a whole screenshot run takes seconds; their
// precedence is checked with stand-in modes, and the screenshot run in its own suite.

}  // namespace
