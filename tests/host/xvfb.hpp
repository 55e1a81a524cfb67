// A private X server for the tests that open real windows: Xvfb picks a free
// display number itself (-displayfd), so suites running side by side never
// collide, and the tests need no display from the environment.
//
// The environment also keeps SDL's video and its GL library loaded for the
// whole program: loading Mesa's driver costs most of a second, and every
// window would pay it again once the last GL window closed.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velorinth::host::testing_support {

// An Xvfb process on a display number of its own choosing. The server dies
// with the test program even when that aborts.
class XvfbProcess {
  public:
    // Starts the server and waits until it accepts clients; sets DISPLAY.
    // Fails the calling test when it cannot.
    void start() {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const int read_end = fds[0];
        // Far from descriptor 3, so that the child's dup2 really copies it
        // (and clears close-on-exec).
        const int write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[1]);

        pid_ = fork();
        if (pid_ == 0) {
            // The server must not outlive a test program that aborts.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // It reports on descriptor 3; its chatter goes nowhere.
            dup2(write_end, 3);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 1);
            dup2(nowhere, 2);
            const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                  "1280x1024x24", "-nolisten",  "tcp", nullptr};
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(write_end);
        if (pid_ < 0) {
            close(read_end);
            FAIL() << "cannot start Xvfb";
        }

        // Xvfb writes the display number once it accepts clients.
        std::string number;
        pollfd waiting{read_end, POLLIN, 0};
        char c = 0;
        while (poll(&waiting, 1, 10'000) == 1 && read(read_end, &c, 1) == 1 && c != '\n')
            number += c;
        close(read_end);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The server for a whole test program, with SDL's video started on it.
class XvfbServer : public ::testing::Environment {
  public:
    void SetUp() override {
        server_.start();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
        sdl_started_ = true;
    }

    void TearDown() override {
        if (sdl_started_) {
            SDL_GL_UnloadLibrary();
            // The whole of SDL, so that its session-bus connection is closed
            // too; a program that only quits the subsystems leaves it open.
            SDL_Quit();
            sdl_started_ = false;
        }
        server_.stop();
    }

  private:
    XvfbProcess server_;
    bool sdl_started_ = false;
};

}  // namespace velorinth::host::testing_support
