// Reading, writing and querying the save file.
#include "game/save.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace velorinth {

namespace {

constexpr std::array<char, 4> RANK_LETTERS = {'C', 'B', 'A', 'S'};

// Length of the white space starting at `at` (Unicode White_Space, as UTF-8), or 0.
std::size_t space_length(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned c = byte(at);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
    if (c == 0xE2 && byte(at + 1) == 0x80) {
        unsigned d = byte(at + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
    if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
    return 0;
}

// The first three white-space separated fields of a line; later ones are never read.
struct Fields {
    std::array<std::string_view, 3> field;
    std::size_t count = 0;
};

Fields split(std::string_view line) {
    Fields fields;
    std::size_t i = 0;
    while (i < line.size() && fields.count < fields.field.size()) {
        if (std::size_t space = space_length(line, i)) {
            i += space;
            continue;
        }
        std::size_t start = i;
        while (i < line.size() && space_length(line, i) == 0)
            ++i;
        fields.field[fields.count++] = line.substr(start, i - start);
    }
    return fields;
}

// A 32-bit float written the usual ways ("0.6", "+1", "1e-3", "inf"); none
// for anything else, and for NaN, which no volume can be.
std::optional<float> read_float(std::string_view text) {
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0.0f;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond float range: read wider and let the conversion saturate to infinity or zero.
        double wide = 0.0;
        auto [wide_end, wide_error] = std::from_chars(text.data(), text.data() + text.size(), wide);
        if (wide_error != std::errc{} || wide_end != text.data() + text.size()) return std::nullopt;
        value = std::abs(wide) > std::numeric_limits<float>::max()
                    ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(wide > 0 ? 1 : -1))
                    : static_cast<float>(wide);
        end = wide_end;
        error = std::errc{};
    }
    if (error != std::errc{} || end != text.data() + text.size() || std::isnan(value)) return std::nullopt;
    return value;
}

// Decimal digits with an optional leading "+"; none when it does not read or is not a room.
std::optional<std::size_t> read_room(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t room = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        room = std::min<std::size_t>(room * 10 + static_cast<std::size_t>(c - '0'), ROOM_COUNT);
    }
    return room < ROOM_COUNT ? std::optional(room) : std::nullopt;
}

// A whole number of milliseconds with an optional sign, within the offset's
// range; none for anything else.
std::optional<std::int32_t> read_offset(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = std::min<std::int32_t>(magnitude * 10 + (c - '0'), OFFSET_LIMIT + 1);
    }
    if (magnitude > OFFSET_LIMIT) return std::nullopt;
    return negative ? -magnitude : magnitude;
}

std::optional<std::uint8_t> read_rank(std::string_view text) {
    for (std::size_t rank = 0; rank < RANK_LETTERS.size(); ++rank) {
        if (text.size() == 1 && text[0] == RANK_LETTERS[rank]) return static_cast<std::uint8_t>(rank);
    }
    return std::nullopt;
}

// Shortest text that reads back as the same float, never in exponent form.
std::string float_text(float value) {
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    assert(error == std::errc{});
    return std::string(buffer.data(), end);
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        auto second = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
        if (c == 0xE0 && second < 0xA0) return false;  // overlong
        if (c == 0xED && second > 0x9F) return false;  // surrogates
        if (c == 0xF0 && second < 0x90) return false;  // overlong
        if (c == 0xF4 && second > 0x8F) return false;  // beyond U+10FFFF
        i += length;
    }
    return true;
}

std::string system_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::unexpected<SaveError> write_failure(int error) {
    return std::unexpected(SaveError{.kind = SaveError::Kind::WriteFile, .system_error = system_message(error)});
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The whole file as bytes; the error number when it cannot be read (ENOENT
// when there is none). stdio rather than streams: a read error (a directory,
// an I/O fault) must come back as a value, never as an exception.
std::expected<std::string, int> read_bytes(const std::filesystem::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return std::unexpected(errno);
    std::string text;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        text.append(chunk.data(), got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) return std::unexpected(EIO);
    return text;
}

std::expected<void, SaveError> create_directory_of(const std::filesystem::path& file) {
    const std::filesystem::path directory = file.parent_path();
    std::error_code created;
    if (!directory.empty()) std::filesystem::create_directories(directory, created);
    if (created) {
        return std::unexpected(SaveError{.kind = SaveError::Kind::CreateDirectory, .system_error = created.message()});
    }
    return {};
}

// An exclusive advisory lock on the save's directory for as long as it lives.
// Whoever reads the save in order to write it back (the game keeping the
// offset, velorinth-sync changing it) takes it, so the two take turns instead
// of one writing over what the other just wrote. Where the directory cannot
// be opened or locked the write goes ahead unguarded, as it always did; the
// rename keeps the file whole either way.
class DirectoryLock {
  public:
    explicit DirectoryLock(const std::filesystem::path& file) {
        const std::filesystem::path directory = file.parent_path();
        fd_ = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_ = -1;
};

}  // namespace

std::string SaveError::message() const {
    switch (kind) {
        case Kind::CreateDirectory:
            return fmt::format("Cannot create the save directory: {}", system_error);
        case Kind::WriteFile:
            break;
        case Kind::ReadFile:
            return fmt::format("Cannot read the save file: {}", system_error);
    }
    return fmt::format("Cannot write the save file: {}", system_error);
}

std::optional<std::filesystem::path> Save::path_from(const char* xdg_data_home, const char* home) {
    // An empty variable counts as unset: it would otherwise put the save in
    // whatever directory the game happened to start from.
    std::filesystem::path base;
    if (xdg_data_home != nullptr && *xdg_data_home != '\0') {
        base = xdg_data_home;
    } else if (home != nullptr && *home != '\0') {
        base = std::filesystem::path(home) / ".local/share";
    } else {
        return std::nullopt;
    }
    return base / "velorinth" / "save";
}

std::optional<std::filesystem::path> Save::path() {
    return path_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

Save Save::load() {
    std::optional<std::filesystem::path> file = path();
    return file ? load_from(*file) : Save{};
}

Save Save::load_from(const std::filesystem::path& file) {
    const std::expected<std::string, int> text = read_bytes(file);
    if (!text || !valid_utf8(*text)) return {};
    return parse(*text);
}

Save Save::parse(std::string_view text) {
    Save save;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        Fields f = split(line);
        if (f.count < 2) continue;
        std::string_view key = f.field[0];
        std::string_view value = f.field[1];
        if (key == "music" || key == "effects" || key == "shake") {
            std::optional<float> number = read_float(value);
            if (!number) continue;
            float& setting = key == "music" ? save.music : key == "effects" ? save.effects : save.shake;
            setting = std::clamp(*number, 0.0f, 1.0f);
        } else if (key == "fullscreen") {
            save.fullscreen = value == "true";
        } else if (key == "difficulty") {
            if (std::optional<Difficulty> difficulty = difficulty_from_key(value)) save.difficulty = *difficulty;
        } else if (key == "offset") {
            if (std::optional<std::int32_t> offset = read_offset(value)) save.offset = *offset;
        } else if (key == "rank" && f.count == 3) {
            std::optional<std::size_t> room = read_room(value);
            std::optional<std::uint8_t> rank = read_rank(f.field[2]);
            if (room && rank) save.ranks[*room] = *rank;
        }
    }
    return save;
}

std::string Save::render() const {
    std::string text =
        fmt::format("music {}\neffects {}\nshake {}\nfullscreen {}\ndifficulty {}\n", float_text(music),
                    float_text(effects), float_text(shake), fullscreen ? "true" : "false", difficulty_key(difficulty));
    for (std::size_t room = 0; room < ROOM_COUNT; ++room) {
        if (ranks[room] < RANK_LETTERS.size()) text += fmt::format("rank {} {}\n", room, RANK_LETTERS[ranks[room]]);
    }
    // Only when set, so that a save without one reads exactly as before.
    if (offset != 0) text += fmt::format("offset {}\n", offset);
    return text;
}

std::expected<void, SaveError> Save::store() const {
    std::optional<std::filesystem::path> file = path();
    if (!file) return {};
    auto stored = store_to(*file);
    if (!stored) fmt::print(stderr, "{}\n", stored.error().message());
    return stored;
}

std::expected<void, SaveError> Save::store_to(const std::filesystem::path& file) const {
    if (auto created = create_directory_of(file); !created) return created;
    const std::filesystem::path directory = file.parent_path();

    // Write a sibling file, make it durable, then rename it over the old one:
    // rename is atomic, so a reader (or the next start after a crash) sees
    // either the old save or the new one, never a torn mix.
    std::string temporary = (directory / ".save-XXXXXX").string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return write_failure(errno);
    std::string text = render();
    if (!write_all(fd, text) || ::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return write_failure(error);
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return write_failure(error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return write_failure(error);
    }
    // Make the rename itself durable; the new save is in place either way.
    int directory_fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
    return {};
}

std::expected<void, SaveError> Save::store_keeping_offset() const {
    std::optional<std::filesystem::path> file = path();
    if (!file) return {};
    auto stored = store_keeping_offset_to(*file);
    if (!stored) fmt::print(stderr, "{}\n", stored.error().message());
    return stored;
}

std::expected<void, SaveError> Save::store_keeping_offset_to(const std::filesystem::path& file) const {
    if (auto created = create_directory_of(file); !created) return created;
    const DirectoryLock lock(file);
    Save written = *this;
    // A file that is gone or does not read has no newer offset to keep.
    const std::expected<std::string, int> text = read_bytes(file);
    if (text && valid_utf8(*text)) written.offset = parse(*text).offset;
    return written.store_to(file);
}

std::expected<Save, SaveError> Save::change_at(const std::filesystem::path& file,
                                               const std::function<void(Save&)>& change) {
    if (auto created = create_directory_of(file); !created) return std::unexpected(created.error());
    const DirectoryLock lock(file);
    Save save;
    const std::expected<std::string, int> text = read_bytes(file);
    if (!text && text.error() != ENOENT) {
        return std::unexpected(
            SaveError{.kind = SaveError::Kind::ReadFile, .system_error = system_message(text.error())});
    }
    if (text && !valid_utf8(*text)) {
        return std::unexpected(SaveError{.kind = SaveError::Kind::ReadFile, .system_error = "not UTF-8 text"});
    }
    if (text) save = parse(*text);
    change(save);
    if (auto stored = save.store_to(file); !stored) return std::unexpected(stored.error());
    return save;
}

void Save::record(std::size_t room, std::uint8_t rank) {
    assert(rank < RANK_LETTERS.size() && "a recorded rank is 0..3");
    if (room > LAST_ROOM) return;
    if (ranks[room] == NO_RANK || rank > ranks[room]) ranks[room] = rank;
}

std::size_t Save::next_room() const {
    for (std::size_t room = 0; room < LAST_ROOM; ++room) {
        if (ranks[room] == NO_RANK) return room;
    }
    return ranks[LAST_ROOM] == NO_RANK ? LAST_ROOM : 0;
}

std::size_t Save::beaten_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(ranks, [](std::uint8_t rank) { return rank != NO_RANK; }));
}

bool Save::has_progress() const {
    return beaten_count() > 0;
}

bool Save::composer_open() const {
    return std::all_of(ranks.begin(), ranks.begin() + LAST_ROOM, [](std::uint8_t rank) { return rank != NO_RANK; });
}

bool Save::is_open(std::size_t room) const {
    if (room < LAST_ROOM) return true;
    return room == LAST_ROOM && composer_open();
}

std::vector<Gift> Save::gifts_for(std::size_t warden) const {
    std::vector<Gift> gifts;
    for (std::size_t other = 0; other < ROOM_COUNT; ++other) {
        const std::optional<Gift> gift = warden_info(static_cast<int>(other)).gift;
        if (other != warden && ranks[other] != NO_RANK && gift) gifts.push_back(*gift);
    }
    return gifts;
}

}  // namespace velorinth
