// The save file: where it lives, how it reads and writes, how writes fail
// safely, and the progress questions over its ranks. File tests run in a
// temporary directory on the real file system.
#include "game/save.hpp"

#include <sys/resource.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velorinth {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t C = 0, B = 1, A = 2, S = 3;

Save with_ranks(std::initializer_list<std::pair<std::size_t, std::uint8_t>> ranks) {
    Save save;
    for (auto [room, rank] : ranks)
        save.ranks[room] = rank;
    return save;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

class TemporaryDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velorinth-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    std::vector<std::string> names_in(const fs::path& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    fs::path root;
};

TEST(SavePath, XdgDataHomeThenHomeThenNothing) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/data", "/home/p", fs::path("/data/velorinth/save")},
        {nullptr, "/home/p", fs::path("/home/p/.local/share/velorinth/save")},
        {"", "/home/p", fs::path("/home/p/.local/share/velorinth/save")},
        {nullptr, nullptr, std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Save::path_from(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST(SaveParse, EmptyOrUnknownTextGivesTheDefaults) {
    for (std::string_view text : {"", "\n\n", "volume 3\nmusic\nMusic 0.2\n  \t \nrank\n", "colour blue"}) {
        EXPECT_EQ(Save::parse(text), Save{}) << text;
    }
}

TEST(SaveParse, EachLineOnItsOwn) {
    struct Case {
        std::string_view line;
        Save expected;
    };
    auto edited = [](auto edit) {
        Save save;
        edit(save);
        return save;
    };
    const Case cases[] = {
        {"music 0.25", edited([](Save& s) { s.music = 0.25f; })},
        {"music 1.5", edited([](Save& s) { s.music = 1.0f; })},
        {"music -2", edited([](Save& s) { s.music = 0.0f; })},
        {"music loud", Save{}},
        {"music 0.5x", Save{}},
        {"music nan", Save{}},
        {"music inf", edited([](Save& s) { s.music = 1.0f; })},
        {"music 1e-3", edited([](Save& s) { s.music = 0.001f; })},
        {"music 1e300", edited([](Save& s) { s.music = 1.0f; })},
        {"music -1e300", edited([](Save& s) { s.music = 0.0f; })},
        {"music 1e-300", edited([](Save& s) { s.music = 0.0f; })},
        {"music +0.5", edited([](Save& s) { s.music = 0.5f; })},
        {"effects .5", edited([](Save& s) { s.effects = 0.5f; })},
        {"shake 0", edited([](Save& s) { s.shake = 0.0f; })},
        {"fullscreen true", edited([](Save& s) { s.fullscreen = true; })},
        {"fullscreen yes", Save{}},
        {"fullscreen TRUE", Save{}},
        {"difficulty hard", Save{}},
        {"difficulty fierce", edited([](Save& s) { s.difficulty = Difficulty::Fierce; })},
        {"difficulty gentle", edited([](Save& s) { s.difficulty = Difficulty::Gentle; })},
        {"difficulty Gentle", Save{}},
        {"rank 7 S", Save{}},
        {"rank 2 D", Save{}},
        {"rank 2", Save{}},
        {"rank 2 s", Save{}},
        {"rank 2 SS", Save{}},
        {"rank -2 A", Save{}},
        {"rank ++2 A", Save{}},
        {"rank 99999999999999999999999 A", Save{}},
        {"rank +2 A", with_ranks({{2, A}})},
        {"rank 06 S", with_ranks({{6, S}})},
        {"rank 0 C", with_ranks({{0, C}})},
        {"rank 5 B", with_ranks({{5, B}})},
        {"music 0.5 and more", edited([](Save& s) { s.music = 0.5f; })},
        {"rank 1 A extra fields", with_ranks({{1, A}})},
        {"  \tshake   0.5  ", edited([](Save& s) { s.shake = 0.5f; })},
        {"shake\u00a00.5", edited([](Save& s) { s.shake = 0.5f; })},  // any Unicode white space separates
        {"offset 200", edited([](Save& s) { s.offset = 200; })},
        {"offset -35", edited([](Save& s) { s.offset = -35; })},
        {"offset +40", edited([](Save& s) { s.offset = 40; })},
        {"offset 1000", edited([](Save& s) { s.offset = 1000; })},
        {"offset -1000", edited([](Save& s) { s.offset = -1000; })},
        {"offset 0007", edited([](Save& s) { s.offset = 7; })},
        {"offset 1001", Save{}},
        {"offset -1001", Save{}},
        {"offset 99999999999999999999", Save{}},
        {"offset 12.5", Save{}},
        {"offset 1e2", Save{}},
        {"offset ms", Save{}},
        {"offset -", Save{}},
        {"offset --5", Save{}},
        {"offset", Save{}},
        {"offset 120 ms", edited([](Save& s) { s.offset = 120; })},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Save::parse(c.line), c.expected) << '"' << c.line << '"';
}

TEST(SaveParse, LaterLinesWin) {
    EXPECT_EQ(Save::parse("rank 2 S\nrank 2 C\n"), with_ranks({{2, C}}));
    EXPECT_EQ(Save::parse("offset 100\noffset -20").offset, -20);
    EXPECT_EQ(Save::parse("offset 100\noffset 5000").offset, 100) << "a line that does not read is skipped";
    EXPECT_EQ(Save::parse("music 0.1\nmusic 0.2").music, 0.2f);
    EXPECT_EQ(Save::parse("difficulty fierce\ndifficulty hard").difficulty, Difficulty::Fierce);
    EXPECT_FALSE(Save::parse("fullscreen true\nfullscreen 1").fullscreen);
}

TEST(SaveParse, WindowsLineEndsReadTheSame) {
    const std::string unix_text =
        "music 0.3\neffects 0.9\nshake 0.5\nfullscreen true\ndifficulty gentle\nrank 0 S\nrank 4 B\n";
    std::string windows_text;
    for (char c : unix_text) {
        if (c == '\n') windows_text += '\r';
        windows_text += c;
    }
    Save save = Save::parse(windows_text);
    EXPECT_EQ(save, Save::parse(unix_text));
    EXPECT_TRUE(save.fullscreen);
    EXPECT_EQ(save.difficulty, Difficulty::Gentle);
}

TEST(SaveRender, WritesTheSettingsThenTheRanksInRoomOrder) {
    Save save;
    save.record(3, B);
    save.record(0, S);
    EXPECT_EQ(save.render(),
              "music 0.6\neffects 0.7\nshake 1\nfullscreen false\ndifficulty normal\nrank 0 S\nrank 3 B\n");
}

TEST(SaveRender, TheOffsetComesAfterTheRanksAndOnlyWhenItIsSet) {
    Save save;
    save.record(3, B);
    const std::string without = save.render();
    save.offset = -180;
    EXPECT_EQ(save.render(), without + "offset -180\n");
    save.offset = 0;
    EXPECT_EQ(save.render(), without) << "byte for byte as a save without one";
    Save settings_only;
    settings_only.offset = 45;
    EXPECT_EQ(settings_only.render(),
              "music 0.6\neffects 0.7\nshake 1\nfullscreen false\ndifficulty normal\noffset 45\n");
}

TEST(SaveRender, NumbersAreTheShortestTextThatReadsBackWithoutExponent) {
    struct Case {
        float value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.6f, "0.6"},
        {1.0f, "1"},
        {0.0f, "0"},
        {0.70000005f, "0.70000005"},
        {1e-7f, "0.0000001"},
        {0.1f + 0.2f, "0.3"},  // float sums land on shortest forms too
        {1.4e-45f, "0.000000000000000000000000000000000000000000001"},
    };
    for (const Case& c : cases) {
        Save save;
        save.music = c.value;
        std::string expected = fmt::format("music {}\n", c.text);
        EXPECT_TRUE(save.render().starts_with(expected)) << save.render();
        EXPECT_EQ(Save::parse(save.render()).music, c.value);
    }
}

// A small fixed-seed generator so the round trip covers many saves the same way every run.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 32);
    }
    float unit_float() {
        // Any float in 0..1, including the awkward ones with long shortest forms.
        std::uint32_t bits = next() % 0x3F800001u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

TEST(SaveRoundTrip, RenderingThenParsingGivesTheSameSave) {
    Lcg random{12345};
    for (int i = 0; i < 5000; ++i) {
        Save save;
        save.music = random.unit_float();
        save.effects = (random.next() % 11) / 10.0f;
        save.shake = random.unit_float();
        save.difficulty = static_cast<Difficulty>(random.next() % 3);
        save.fullscreen = random.next() % 2 == 1;
        for (auto& rank : save.ranks)
            rank = random.next() % 5 == 4 ? NO_RANK : static_cast<std::uint8_t>(random.next() % 4);
        save.offset = random.next() % 3 == 0 ? 0 : static_cast<std::int32_t>(random.next() % 2001) - 1000;
        std::string text = save.render();
        ASSERT_EQ(Save::parse(text), save) << text;
        std::string numbers = text.substr(0, text.find("fullscreen"));
        ASSERT_EQ(numbers.find_first_of("E+-", 0), std::string::npos) << text;  // no exponent
        ASSERT_EQ(std::ranges::count(numbers, 'e'), 3) << text;                 // the keys' own letters
    }
}

TEST(SaveProgress, RecordKeepsTheBetterRank) {
    Save save = with_ranks({{3, A}});
    save.record(3, B);
    EXPECT_EQ(save.ranks[3], A);
    save.record(3, S);
    EXPECT_EQ(save.ranks[3], S);
    save.record(1, B);
    EXPECT_EQ(save.ranks[1], B);
    save.record(7, S);
    save.record(100, S);
    EXPECT_EQ(save, with_ranks({{3, S}, {1, B}}));
}

TEST(SaveProgress, NextRoomAndTheLastRoom) {
    struct Case {
        Save save;
        std::size_t next;
        std::size_t beaten;
        bool composer_open;
    };
    const Case cases[] = {
        {Save{}, 0, 0, false},
        {with_ranks({{0, C}, {1, B}, {3, S}}), 2, 3, false},
        {with_ranks({{6, S}}), 0, 1, false},
        {with_ranks({{0, C}, {1, C}, {2, C}, {3, C}, {4, C}, {5, C}}), 6, 6, true},
        {with_ranks({{0, C}, {1, C}, {2, C}, {3, C}, {4, C}, {5, C}, {6, A}}), 0, 7, true},
        {with_ranks({{1, C}, {2, C}, {3, C}, {4, C}, {5, C}, {6, A}}), 0, 6, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.save.next_room(), c.next) << c.save.render();
        EXPECT_EQ(c.save.beaten_count(), c.beaten) << c.save.render();
        EXPECT_EQ(c.save.has_progress(), c.beaten > 0) << c.save.render();
        EXPECT_EQ(c.save.composer_open(), c.composer_open) << c.save.render();
        EXPECT_EQ(c.save.is_open(6), c.composer_open) << c.save.render();
        for (std::size_t room = 0; room < 6; ++room)
            EXPECT_TRUE(c.save.is_open(room));
        EXPECT_FALSE(c.save.is_open(7));
    }
}

TEST(SaveProgress, GiftsOfTheOtherBeatenWardensInRosterOrder) {
    Save all = with_ranks({{0, C}, {1, C}, {2, C}, {3, C}, {4, C}, {5, C}, {6, C}});
    using enum Gift;
    EXPECT_EQ(all.gifts_for(6), (std::vector<Gift>{Pulse, Shard, Shield, Reach, Shard, Tide}));
    EXPECT_EQ(all.gifts_for(0), (std::vector<Gift>{Shard, Shield, Reach, Shard, Tide}));
    EXPECT_EQ(all.gifts_for(4), (std::vector<Gift>{Pulse, Shard, Shield, Reach, Tide}));
    EXPECT_EQ(with_ranks({{2, S}, {6, S}}).gifts_for(0), (std::vector<Gift>{Shield}));
    EXPECT_EQ(Save{}.gifts_for(3), (std::vector<Gift>{}));
}

using SaveFiles = TemporaryDirectory;

TEST_F(SaveFiles, StoreCreatesTheDirectoriesAndLoadReadsItBack) {
    fs::path file = root / "deep" / "er" / "velorinth" / "save";
    Save save = with_ranks({{0, S}, {3, B}});
    save.music = 0.25f;
    save.fullscreen = true;
    ASSERT_TRUE(save.store_to(file).has_value());
    EXPECT_EQ(read_file(file), save.render());
    EXPECT_EQ(Save::load_from(file), save);

    Save lighter;
    ASSERT_TRUE(lighter.store_to(file).has_value());
    EXPECT_EQ(Save::load_from(file), lighter);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"save"});  // no temporary left behind
}

TEST_F(SaveFiles, TheGameKeepsAnOffsetStoredSinceItLoadedTheSave) {
    const fs::path file = root / "velorinth" / "save";
    Save game = with_ranks({{1, A}});
    game.offset = 30;
    ASSERT_TRUE(game.store_to(file).has_value());
    // velorinth-sync changes the offset while the game runs.
    auto changed = Save::change_at(file, [](Save& save) { save.offset = -250; });
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->offset, -250);
    EXPECT_EQ(changed->ranks, game.ranks) << "the rest as it was";
    // Then the game writes its settings: the newer offset stays.
    game.music = 0.2f;
    ASSERT_TRUE(game.store_keeping_offset_to(file).has_value());
    const Save stored = Save::load_from(file);
    EXPECT_EQ(stored.offset, -250);
    EXPECT_EQ(stored.music, 0.2f);
    EXPECT_EQ(game.offset, 30) << "the game goes on with the offset it started with";
    // A reset removes the line; the game's next write keeps it removed.
    ASSERT_TRUE(Save::change_at(file, [](Save& save) { save.offset = 0; }).has_value());
    ASSERT_TRUE(game.store_keeping_offset_to(file).has_value());
    EXPECT_EQ(read_file(file).find("offset"), std::string::npos);
}

TEST_F(SaveFiles, WithoutAFileTheGameWritesItsOwnOffset) {
    const fs::path file = root / "velorinth" / "save";
    Save game;
    game.offset = 75;
    ASSERT_TRUE(game.store_keeping_offset_to(file).has_value());
    EXPECT_EQ(Save::load_from(file).offset, 75);
}

TEST_F(SaveFiles, ChangingAFileThatDoesNotReadLeavesItAlone) {
    const fs::path file = root / "save";
    write_file(file, "music 0.2\nrank 1 S\n# caf\xe9\n");
    auto changed = Save::change_at(file, [](Save& save) { save.offset = 10; });
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message(), "Cannot read the save file: not UTF-8 text");
    EXPECT_EQ(read_file(file), "music 0.2\nrank 1 S\n# caf\xe9\n");
    auto missing = Save::change_at(root / "new" / "save", [](Save& save) { save.offset = 10; });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(read_file(root / "new" / "save"), missing->render());
}

TEST_F(SaveFiles, UnreadableFilesLoadAsTheDefaults) {
    EXPECT_EQ(Save::load_from(root / "missing"), Save{});
    EXPECT_EQ(Save::load_from(root), Save{});  // a directory
    write_file(root / "latin1", "music 0.2\nrank 1 S\n# caf\xe9\n");
    EXPECT_EQ(Save::load_from(root / "latin1"), Save{});
    write_file(root / "surrogate", "music 0.2\n\xed\xa0\x80\n");
    EXPECT_EQ(Save::load_from(root / "surrogate"), Save{});
    write_file(root / "utf8", "# caf\xc3\xa9 \xe2\x99\xab\nmusic 0.2\n");
    EXPECT_EQ(Save::load_from(root / "utf8").music, 0.2f);
}

TEST_F(SaveFiles, ADirectoryThatCannotBeCreatedIsReported) {
    write_file(root / "blocker", "not a directory");
    auto stored = Save{}.store_to(root / "blocker" / "velorinth" / "save");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind, SaveError::Kind::CreateDirectory);
    EXPECT_EQ(stored.error().message(), "Cannot create the save directory: Not a directory");
}

TEST_F(SaveFiles, AFileThatCannotBeReplacedIsReportedAndNothingIsLeftBehind) {
    fs::create_directories(root / "save" / "occupied");
    auto stored = Save{}.store_to(root / "save");
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().message(), "Cannot write the save file: Is a directory");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"save"});
}

TEST_F(SaveFiles, AWriteFailingHalfwayKeepsThePreviousFileWhole) {
    fs::path file = root / "save";
    Save before = with_ranks({{0, S}, {1, A}, {2, B}});
    ASSERT_TRUE(before.store_to(file).has_value());
    std::string previous = read_file(file);

    // Let the file system refuse everything past the first few bytes, as a
    // full disk would: the write stops partway through.
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved_limit;
    tight.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto stored = Save{}.store_to(file);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().message(), "Cannot write the save file: File too large");
    EXPECT_EQ(read_file(file), previous);
    EXPECT_EQ(Save::load_from(file), before);
    EXPECT_EQ(names_in(root), std::vector<std::string>{"save"});
}

class SaveEnvironment : public TemporaryDirectory {
  protected:
    void SetUp() override {
        TemporaryDirectory::SetUp();
        remember("XDG_DATA_HOME", xdg);
        remember("HOME", home);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", xdg);
        restore("HOME", home);
        TemporaryDirectory::TearDown();
    }
    static void remember(const char* name, std::optional<std::string>& value) {
        if (const char* set = std::getenv(name)) value = set;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> xdg;
    std::optional<std::string> home;
};

TEST_F(SaveEnvironment, StoreAndLoadFollowXdgDataHome) {
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    Save save = with_ranks({{5, S}});
    save.difficulty = Difficulty::Fierce;
    ASSERT_TRUE(save.store().has_value());
    EXPECT_TRUE(fs::exists(root / "data" / "velorinth" / "save"));
    EXPECT_EQ(Save::load(), save);

    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Save::load(), Save{});
    ASSERT_TRUE(save.store().has_value());
    EXPECT_TRUE(fs::exists(root / "home" / ".local" / "share" / "velorinth" / "save"));
    EXPECT_EQ(Save::load(), save);
}

TEST_F(SaveEnvironment, WithoutAPathNothingIsReadOrWritten) {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(Save::path(), std::nullopt);
    EXPECT_EQ(Save::load(), Save{});
    EXPECT_TRUE(with_ranks({{0, S}}).store().has_value());
    EXPECT_TRUE(names_in(root).empty());
}

TEST_F(SaveEnvironment, StoreFailuresArePrintedOnStandardError) {
    write_file(root / "data", "a file where the directory should be");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::testing::internal::CaptureStderr();
    auto stored = Save{}.store();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stored.has_value());
    EXPECT_EQ(printed, "Cannot create the save directory: Not a directory\n");
}

}  // namespace
}  // namespace velorinth
