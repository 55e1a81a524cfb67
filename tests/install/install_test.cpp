// The install rules run for real: `cmake --install` of this build into a temporary DESTDIR under a
// prefix of its own, then the tree checked file by file, the desktop entry, the metadata and the
// MIME type checked by the freedesktop tools, every manual page rendered by man, and every
// installed program asked for its help from a working directory that is not the build's.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "opt/velorinth-test";
const std::string APP_ID = VELORINTH_APP_ID;

struct Process {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command, its standard error kept apart in a file beside `scratch`.
Process run(const std::string& command, const fs::path& scratch) {
    const fs::path err = scratch / "stderr.txt";
    Process result;
    FILE* pipe = popen(fmt::format("{} 2>{}", command, quote(err.native())).c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_file(err);
    return result;
}

class Installed : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / fmt::format("velorinth-install-{}", ::getpid());
        fs::remove_all(root_);
        fs::create_directories(root_ / "scratch");
        const Process install =
            run(fmt::format("DESTDIR={} {} --install {} --prefix /{}", quote((root_ / "tree").native()),
                            quote(VELORINTH_CMAKE), quote(VELORINTH_BUILD_DIR), PREFIX),
                root_ / "scratch");
        install_status_ = install.status;
        install_log_ = install.out + install.err;
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

    static fs::path tree() { return root_ / "tree"; }
    static fs::path prefix() { return root_ / "tree" / PREFIX; }
    static fs::path scratch() { return root_ / "scratch"; }
    static std::vector<std::string> programs() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(prefix() / "bin"))
            names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

  private:
    static inline fs::path root_;
    static inline int install_status_ = -1;
    static inline std::string install_log_;
};

// Every file under DESTDIR, relative to it: the prefix is honoured and nothing else is installed
// (no gallery, no build tools, no test programs).
TEST_F(Installed, PutsEveryFileWhereTheDesktopLooksAndNothingElse) {
    std::set<std::string> expected = {
        "bin/velorinth",
        "bin/velorinth-music",
        "bin/velorinth-replay",
        "share/man/man6/velorinth.6.gz",
        "share/man/man1/velorinth-music.1.gz",
        "share/man/man6/velorinth-replay.6.gz",
        "share/applications/" + APP_ID + ".Replay.desktop",
        "share/mime/packages/" + APP_ID + ".Replay.xml",
        "share/applications/" + APP_ID + ".desktop",
        "share/metainfo/" + APP_ID + ".metainfo.xml",
        "share/doc/velorinth/copyright",
        "share/doc/velorinth/changelog.gz",
    };
    for (const int size : {16, 32, 48, 64, 128, 256, 512})
        expected.insert(fmt::format("share/icons/hicolor/{0}x{0}/apps/{1}.png", size, APP_ID));
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(tree())) {
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), prefix()).generic_string());
    }
    EXPECT_EQ(found, expected);
    for (const std::string& program : programs()) {
        const auto permissions = fs::status(prefix() / "bin" / program).permissions();
        EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none) << program;
    }
}

struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Png png_size(const fs::path& path) {
    const std::string bytes = read_file(path);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {};
    auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

TEST_F(Installed, IconsAreDrawnAtTheSizeOfTheirFolder) {
    for (const std::uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const Png png = png_size(prefix() / fmt::format("share/icons/hicolor/{0}x{0}/apps/{1}.png", size, APP_ID));
        EXPECT_EQ(png.width, size);
        EXPECT_EQ(png.height, size);
    }
}

// The value of a key in a desktop entry's one group.
std::string desktop_key(const std::string& entry, std::string_view key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

// Every text between `open` and `close`, in order.
std::vector<std::string> between(const std::string& text, std::string_view open, std::string_view close) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const std::size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        found.push_back(text.substr(at, end - at));
    }
    return found;
}

// The long options a help text names ("--name"), in order.
std::vector<std::string> long_options(const std::string& help) {
    std::vector<std::string> names;
    auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at)) {
        at += 2;
        std::size_t end = at;
        while (end < help.size() && is_name(help[end]))
            ++end;
        if (end > at && help[at] >= 'a' && help[at] <= 'z') names.push_back(help.substr(at, end - at));
        at = end;
    }
    return names;
}

TEST_F(Installed, DesktopEntryIsValidAndNamesWhatIsInstalled) {
    const fs::path path = prefix() / "share/applications" / (APP_ID + ".desktop");
    const Process validate = run("desktop-file-validate " + quote(path.native()), scratch());
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "");

    const std::string entry = read_file(path);
    EXPECT_EQ(desktop_key(entry, "Categories"), "Game;ArcadeGame;");
    EXPECT_TRUE(fs::exists(prefix() / "bin" / desktop_key(entry, "Exec"))) << desktop_key(entry, "Exec");
    EXPECT_EQ(desktop_key(entry, "Icon"), APP_ID);
    // The window's class is the entry's name, so the window groups under the entry and its icon.
    EXPECT_EQ(desktop_key(entry, "StartupWMClass"), APP_ID);
}

TEST_F(Installed, MetadataIsValidAndProvidesEveryInstalledProgram) {
    const fs::path path = prefix() / "share/metainfo" / (APP_ID + ".metainfo.xml");
    const Process validate = run("appstreamcli validate --no-net --no-color " + quote(path.native()), scratch());
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;

    const std::string metadata = read_file(path);
    std::vector<std::string> binaries = between(metadata, "<binary>", "</binary>");
    std::ranges::sort(binaries);
    EXPECT_EQ(binaries, programs());
    EXPECT_NE(metadata.find("<launchable type=\"desktop-id\">" + APP_ID + ".desktop</launchable>"), std::string::npos);
    EXPECT_NE(metadata.find(fmt::format("<release version=\"{}\"", VELORINTH_VERSION)), std::string::npos);
    EXPECT_NE(metadata.find("<content_rating type=\"oars-1.1\">"), std::string::npos);
}

fs::path manual_page_of(const std::string& program) {
    for (const std::string_view section : {"1", "6"}) {
        const fs::path page = Installed::prefix() / fmt::format("share/man/man{0}/{1}.{0}.gz", section, program);
        if (fs::exists(page)) return page;
    }
    return {};
}

// man formats each page as lintian does, with groff's warnings on: there must be none.
TEST_F(Installed, EveryProgramHasAManualPageThatRendersWithoutWarnings) {
    for (const std::string& program : programs()) {
        const fs::path page = manual_page_of(program);
        ASSERT_FALSE(page.empty()) << program << " has no manual page";
        const Process man = run("MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + quote(page.native()), scratch());
        EXPECT_EQ(man.status, 0) << program << ": " << man.err;
        EXPECT_EQ(man.err, "") << program;
        EXPECT_FALSE(man.out.empty()) << program;
    }
}

// The page is written from the declarations the program parses with, so every option its help
// names is on its page.
TEST_F(Installed, EveryProgramRunsFromAnyFolderAndItsPageNamesEveryOptionOfItsHelp) {
    for (const std::string& program : programs()) {
        const fs::path binary = prefix() / "bin" / program;
        const Process help = run(fmt::format("cd / && {} --help", quote(binary.native())), scratch());
        EXPECT_EQ(help.status, 0) << program << ": " << help.err;
        EXPECT_NE(help.out.find("Usage: " + program), std::string::npos) << help.out;

        const Process page = run("zcat " + quote(manual_page_of(program).native()), scratch());
        for (const std::string& name : long_options(help.out)) {
            const std::string roff = "\\-\\-" + name;  // dashes inside a word stay hyphens
            EXPECT_NE(page.out.find(roff), std::string::npos) << program << ": --" << name << " is not on the page";
        }
    }
}

// The MIME type of replay files and the desktop entry that opens them, as installed beside
// velorinth-replay.
TEST_F(Installed, ReplayTypeAndItsHandlerAreValid) {
    const fs::path mime = scratch() / "mime";
    fs::create_directories(mime / "packages");
    fs::copy_file(prefix() / "share/mime/packages" / (APP_ID + ".Replay.xml"),
                  mime / "packages" / (APP_ID + ".Replay.xml"), fs::copy_options::overwrite_existing);
    const fs::path entry = prefix() / "share/applications" / (APP_ID + ".Replay.desktop");

    const Process validate = run("desktop-file-validate " + quote(entry.native()), scratch());
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "");
    const std::string handler = read_file(entry);
    EXPECT_EQ(desktop_key(handler, "Exec"), "velorinth-replay play %f");
    EXPECT_EQ(desktop_key(handler, "MimeType"), "application/x-velorinth-replay;");

    const Process database = run("update-mime-database -V " + quote(mime.native()), scratch());
    EXPECT_EQ(database.status, 0) << database.out << database.err;
    EXPECT_EQ(database.err.find("arning"), std::string::npos) << database.err;
    EXPECT_NE(read_file(mime / "globs2").find("application/x-velorinth-replay:*.vrp"), std::string::npos)
        << read_file(mime / "globs2");
}

}  // namespace
