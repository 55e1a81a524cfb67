// Starting, watching and ending the game's process.
#include "game_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace velorinth::e2e {

// Forks and execs a program with its streams redirected, then follows the child through waitpid.
// running() polls without blocking and passes a finished child's status to reap(), which stores
// it; wait() and the destructor both build on running().
GameProcess::GameProcess(const std::filesystem::path& program, const std::vector<std::string>& environment,
                         const std::filesystem::path& error_file, const std::vector<std::string>& arguments) {
    // Both arrays borrow the strings' storage and end in a null pointer, as execve requires.
    std::vector<char*> variables;
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    const std::string path = program.string();
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string errors = error_file.string();
    pid_ = fork();
    if (pid_ == 0) {
        // Survives the execve, so the child dies even if the test crashes before the destructor
        // runs.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nowhere = open("/dev/null", O_RDWR);
        dup2(nowhere, 0);
        dup2(nowhere, 1);
        dup2(err, 2);
        execve(path.c_str(), argv.data(), variables.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
}

GameProcess::~GameProcess() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void GameProcess::reap(int status) {
    if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
        // Negative, so it cannot be mistaken for an exit code: SIGKILL gives -9.
        status_ = -signal_;
    }
}

bool GameProcess::running() {
    // A pid of -1 would make waitpid take any child, and a reaped pid may be reused.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reap(status);
        return false;
    }
    return true;
}

std::optional<int> GameProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asks again, so an exit right at the deadline still counts.
    if (running()) return std::nullopt;
    return status_;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look, so even a zero timeout checks the condition once.
    return condition();
}

}  // namespace velorinth::e2e
