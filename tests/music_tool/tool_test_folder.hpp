// A test fixture that runs velorinth-music as a child process on track files in a
// temporary folder of its own; VELORINTH_MUSIC_TOOL names the tool's executable.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velorinth::testing {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ =
            std::filesystem::temp_directory_path() / ("velorinth-music-test-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Writes `text` to `name` inside the folder (creating its directories); returns the path.
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = directory_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    std::string read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // The tool with `arguments`, its output and errors apart; `environment` is put
    // before the command, as "NAME=value ".
    ToolRun run(const std::string& arguments, const std::string& environment = "") {
        const std::filesystem::path out = directory_ / "stdout.txt";
        const std::filesystem::path err = directory_ / "stderr.txt";
        const std::string command = environment + "'" + VELORINTH_MUSIC_TOOL + "' " + arguments + " >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
    }

    std::filesystem::path directory_;
};

}  // namespace velorinth::testing
