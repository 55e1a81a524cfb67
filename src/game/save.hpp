// The player's persistent record: settings, difficulty and the best rank per
// room, kept in a small line-oriented text file, and the progress questions
// the menus ask of it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fight/warden.hpp"

namespace velorinth {

inline constexpr std::size_t ROOM_COUNT = 7;
// The Composer's room, open once rooms 0..5 all have a rank.
inline constexpr std::size_t LAST_ROOM = 6;
// Ranks are 0 C, 1 B, 2 A, 3 S; this marks a room never beaten.
inline constexpr std::uint8_t NO_RANK = 255;
// The audio offset's range in milliseconds, either way.
inline constexpr std::int32_t OFFSET_LIMIT = 1000;

// Why a save could not be stored; `message` is the line printed for it.
struct SaveError {
    enum class Kind : std::uint8_t { CreateDirectory, WriteFile, ReadFile };
    Kind kind = Kind::WriteFile;
    std::string system_error;

    std::string message() const;
};

struct Save {
    float music = 0.6f;    // 0..1
    float effects = 0.7f;  // 0..1
    float shake = 1.0f;    // 0..1
    Difficulty difficulty = Difficulty::Normal;
    bool fullscreen = false;
    std::array<std::uint8_t, ROOM_COUNT> ranks = {NO_RANK, NO_RANK, NO_RANK, NO_RANK, NO_RANK, NO_RANK, NO_RANK};
    // Milliseconds, -OFFSET_LIMIT..OFFSET_LIMIT: how much later than its audio
    // clock says the player hears the music, less how late the screen shows a
    // frame. velorinth-sync measures and sets it; the game only reads it.
    std::int32_t offset = 0;

    friend bool operator==(const Save&, const Save&) = default;

    // "velorinth/save" under XDG_DATA_HOME, else under HOME/.local/share;
    // none when neither is set (then nothing is ever read or written).
    static std::optional<std::filesystem::path> path();
    // The same rule over given variable values (null or empty = unset).
    static std::optional<std::filesystem::path> path_from(const char* xdg_data_home, const char* home);

    // The save at path(), or the defaults when there is none or it cannot be
    // read as UTF-8 text. Never reports anything.
    static Save load();
    static Save load_from(const std::filesystem::path& file);
    // Never fails: whatever the text does not validly set keeps its default.
    static Save parse(std::string_view text);
    std::string render() const;

    // Writes render() to path(); on failure prints the error's message to
    // standard error and returns it. With no path, does nothing.
    std::expected<void, SaveError> store() const;
    // Replaces the file whole or not at all: a failed or interrupted write
    // leaves the previous file as it was.
    std::expected<void, SaveError> store_to(const std::filesystem::path& file) const;

    // The game's way to write: as `store`, but with the offset the file holds
    // at that moment rather than this save's own, which is the one the game
    // started with (velorinth-sync may have set another since). Holds the
    // save's lock while it reads and writes, so an offset stored at the same
    // moment is not lost either. The offset in memory stays as it was.
    std::expected<void, SaveError> store_keeping_offset() const;
    std::expected<void, SaveError> store_keeping_offset_to(const std::filesystem::path& file) const;
    // velorinth-sync's way: under the save's lock, loads the file, lets
    // `change` edit it and stores it; returns the save as stored. Nothing is
    // written when the file exists but cannot be read.
    static std::expected<Save, SaveError> change_at(const std::filesystem::path& file,
                                                    const std::function<void(Save&)>& change);

    // Keeps the better rank of a room; rooms above 6 are ignored.
    void record(std::size_t room, std::uint8_t rank);

    // The first unbeaten room of 0..5, then 6 until it is beaten, then 0.
    std::size_t next_room() const;
    std::size_t beaten_count() const;
    bool has_progress() const;
    bool composer_open() const;
    bool is_open(std::size_t room) const;
    // The gifts of every other beaten warden, in roster order.
    std::vector<Gift> gifts_for(std::size_t warden) const;
};

}  // namespace velorinth
