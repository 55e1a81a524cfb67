// The game as a child process of the test: started with its own environment
// (display, audio driver, data folder), its standard error kept in a file,
// and its exit awaited with a deadline. A game still running when the test
// ends is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorinth::e2e {

class GameProcess {
  public:
    // Starts `program` with `arguments` and exactly the variables in `environment`.
    GameProcess(const std::filesystem::path& program, const std::vector<std::string>& environment,
                const std::filesystem::path& error_file, const std::vector<std::string>& arguments = {});
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // The exit status once the process ended within the timeout; none when it
    // is still running or was ended by a signal (-signal then, see `signal`).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int signal() const { return signal_; }

  private:
    void reap(int status);
    pid_t pid_ = -1;
    std::optional<int> status_;
    int signal_ = 0;
};

// A file's whole text (empty when it cannot be read): the game's standard
// error, its save.
std::string read_file(const std::filesystem::path& path);

// Waits until the condition holds, looking every few milliseconds; whether it
// held by the timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout);

}  // namespace velorinth::e2e
