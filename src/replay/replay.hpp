// A recorded fight: what started it (warden, difficulty, gifts, the charts it
// was fired from), every input its battle received as changes only, digests
// of the battle state along the way and at the end, and the binary file it is
// kept in (".vrp", little-endian, laid out in the README). Reading takes any
// bytes: a file that is not a whole, intact replay of a format this build
// knows is an error value with a one-line message, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fight/battle.hpp"

namespace velorinth::replay {

inline constexpr std::string_view MAGIC = "VLRP";
inline constexpr std::uint16_t FORMAT_VERSION = 1;
// A checkpoint digest is taken after every this many steps.
inline constexpr std::uint32_t CHECKPOINT_INTERVAL = 300;
// No replay is longer (a little over 19 hours at 60 steps a second); a fight
// that runs longer is not recorded. Bounds the work a hostile file can ask for.
inline constexpr std::uint32_t MAX_STEPS = 1u << 22;
inline constexpr std::size_t MAX_VERSION_LENGTH = 32;
// Larger files are refused unread.
inline constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

// How the recording ended: the fight's outcome, or the player left it
// (restart, back to selection, quit) while it was still running.
enum class Ending : std::uint8_t { Left = 0, Won = 1, Lost = 2 };
std::string_view ending_word(Ending ending);  // "left", "won", "lost"

// The input in force from `step` on, until the next change: exactly what
// Battle::update receives.
struct Change {
    std::uint32_t step = 0;
    BattleInput input;
    float dt = 0.0f;
    friend bool operator==(const Change& a, const Change& b) {
        return a.step == b.step && a.input.direction == b.input.direction && a.input.throttle == b.input.throttle &&
               a.input.pulse == b.input.pulse && a.dt == b.dt;
    }
};

// The state named in a desync report, after a multiple of CHECKPOINT_INTERVAL
// steps: exact values, and a digest of the live bullets.
struct Checkpoint {
    Vec2 soul;
    float clock = 0.0f;
    float resonance = 0.0f;
    std::uint32_t hp = 0;
    std::uint32_t grazes = 0;
    std::uint64_t bullets = 0;
    friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

struct Replay {
    std::string game_version;
    std::uint64_t charts = 0;      // chart_digest of the fight's sheets
    std::int64_t recorded_at = 0;  // seconds since 1970-01-01 UTC, when the fight ended
    std::uint8_t warden = 0;       // 0..6
    Difficulty difficulty = Difficulty::Normal;
    Gifts gifts;
    float step_length = 0.0f;             // the dt in force before the first change
    std::uint32_t steps = 0;              // battle updates recorded
    std::vector<Change> changes;          // steps ascending, each one differing from the input before it
    std::vector<Checkpoint> checkpoints;  // after steps 300, 600, ... (steps / 300 of them)
    Ending ending = Ending::Left;
    std::uint32_t hits = 0;
    std::uint32_t grazes = 0;
    std::uint64_t final_state = 0;  // state_digest after the last step

    friend bool operator==(const Replay&, const Replay&) = default;
};

// Why bytes are not a replay; `message` is the text after "FILE: ".
struct ReadError {
    std::string message;
};

std::vector<std::uint8_t> encode(const Replay& replay);
std::expected<Replay, ReadError> decode(std::span<const std::uint8_t> bytes);

// The whole file, read and decoded; an unreadable file is an error as well.
std::expected<Replay, ReadError> read_file(const std::string& path);

// Seconds a replay lasts, by its steps and inputs.
double seconds(const Replay& replay);

// CRC-32 (the common reflected 0xEDB88320 polynomial), as the file's last field holds.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace velorinth::replay
