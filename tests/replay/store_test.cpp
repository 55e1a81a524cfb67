// The folder of kept replays, on the real file system in a temporary folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fights.hpp"
#include "replay/store.hpp"

namespace velorinth::replay {
namespace {

namespace fs = std::filesystem;

Replay small(std::uint8_t warden, std::int64_t at, Ending ending, std::uint32_t hits = 0, std::uint32_t grazes = 0,
             Difficulty difficulty = Difficulty::Normal) {
    Replay r;
    r.game_version = "test";
    r.warden = warden;
    r.difficulty = difficulty;
    r.step_length = testing::DT;
    r.recorded_at = at;
    r.ending = ending;
    r.hits = hits;
    r.grazes = grazes;
    return r;
}

class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velorinth-replays-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path dir_;
};

TEST(FileName, WardenUtcTimeAndEnding) {
    struct Case {
        Replay replay;
        std::string name;
    };
    const Case cases[] = {
        {small(0, 0, Ending::Won), "lumen-19700101-000000-won.vrp"},
        {small(6, 1'700'000'000, Ending::Lost), "composer-20231114-221320-lost.vrp"},
        {small(3, 951'782'400, Ending::Left), "quadra-20000229-000000-left.vrp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_name(c.replay), c.name);
}

TEST_F(Folder, KeepWritesAWholeFileUnderANameOfItsOwn) {
    const Replay r = small(1, 1'700'000'000, Ending::Won, 1, 20);
    const auto first = keep(dir_ / "replays", r);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->filename(), "tess-20231114-221320-won.vrp");
    const auto read = read_file(first->string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, r);
    // The same second again: a second file beside the first, no temporary left behind.
    const auto second = keep(dir_ / "replays", r);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->filename(), "tess-20231114-221320-won-2.vrp");
    dir_ /= "replays";
    EXPECT_EQ(names(), (std::set<std::string>{"tess-20231114-221320-won.vrp", "tess-20231114-221320-won-2.vrp"}));
}

TEST_F(Folder, AFolderThatCannotBeMadeIsAnError) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "replays") << "a file where the folder should be";
    const auto kept = keep(dir_ / "replays", small(0, 0, Ending::Lost));
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error().find('\n'), std::string::npos);
}

TEST(Surplus, KeepsTheNewestAndTheBestWinOfEachWardenAndDifficulty) {
    std::vector<Kept> kept;
    const auto add = [&](std::string name, std::int64_t at, std::uint8_t warden, Ending ending, std::uint32_t hits,
                         std::uint32_t grazes, Difficulty difficulty = Difficulty::Normal) {
        kept.push_back(Kept{name, at, warden, difficulty, ending, hits, grazes});
    };
    // 100 newer lost fights push everything older out, but the best wins stay.
    for (int i = 0; i < 100; ++i)
        add(fmt::format("new-{:03}", i), 1000 + i, 5, Ending::Lost, 3, 0);
    add("old-lumen-2-hits", 10, 0, Ending::Won, 2, 90);
    add("old-lumen-1-hit-few", 11, 0, Ending::Won, 1, 10);
    add("old-lumen-1-hit-many", 12, 0, Ending::Won, 1, 50);                 // best of Lumen at normal
    add("old-lumen-fierce", 13, 0, Ending::Won, 5, 0, Difficulty::Fierce);  // best of Lumen at fierce
    add("old-lumen-lost", 14, 0, Ending::Lost, 0, 200);
    add("old-tess-left", 15, 1, Ending::Left, 0, 0);
    add("old-tess-same-a", 16, 1, Ending::Won, 0, 5);
    add("old-tess-same-b", 17, 1, Ending::Won, 0, 5);  // the newer of two equals
    const std::vector<fs::path> doomed = surplus(kept);
    std::set<std::string> gone;
    for (const fs::path& p : doomed)
        gone.insert(p.string());
    EXPECT_EQ(gone, (std::set<std::string>{"old-lumen-2-hits", "old-lumen-1-hit-few", "old-lumen-lost", "old-tess-left",
                                           "old-tess-same-a"}));

    // Below the limit nothing goes.
    kept.resize(100);
    EXPECT_TRUE(surplus(kept).empty());
}

TEST_F(Folder, PruningLeavesFilesThatAreNotReplaysAlone) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "notes.txt") << "mine";
    std::ofstream(dir_ / "lumen-broken.vrp") << "not a replay";
    for (int i = 0; i < 103; ++i) {
        const Replay r = small(2, 1000 + i, Ending::Lost);
        ASSERT_TRUE(write_atomically(dir_ / fmt::format("drift-{:03}.vrp", i), encode(r)).has_value());
    }
    prune(dir_);
    const std::set<std::string> left = names();
    EXPECT_EQ(left.size(), 102u);
    EXPECT_TRUE(left.contains("notes.txt"));
    EXPECT_TRUE(left.contains("lumen-broken.vrp"));
    EXPECT_FALSE(left.contains("drift-000.vrp"));
    EXPECT_FALSE(left.contains("drift-002.vrp"));
    EXPECT_TRUE(left.contains("drift-003.vrp"));
}

}  // namespace
}  // namespace velorinth::replay
