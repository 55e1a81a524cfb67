// Writing and reading the replay file. Reading checks every count and length
// against the bytes that are actually there before it allocates or loops, so
// a hostile file costs at most one pass over itself.
#include "replay/replay.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace velorinth::replay {

namespace {

// Which parts of the input a change record carries. Throttle and pulse are
// flags whose change is their flip; the floats follow in bit order.
enum ChangedField : std::uint8_t {
    DIRECTION_X = 1 << 0,
    DIRECTION_Y = 1 << 1,
    THROTTLE = 1 << 2,
    PULSE = 1 << 3,
    STEP_LENGTH = 1 << 4,
};
// read_changes refuses a record with a bit outside this mask, so a new field has to be added here
// as well as in both the writer and the reader.
constexpr std::uint8_t KNOWN_FIELDS = DIRECTION_X | DIRECTION_Y | THROTTLE | PULSE | STEP_LENGTH;
// The longest record: a 5-byte step delta, the field byte and three floats.
constexpr std::size_t LONGEST_RECORD = 5 + 1 + 3 * 4;
// Four floats, two u32 and one u64 make 32 bytes. decode sizes the whole checkpoint section by
// this, so it must match what encode writes for each Checkpoint.
constexpr std::size_t CHECKPOINT_BYTES = 4 * 4 + 2 * 4 + 8;

// Unlike ==, this tells 0.0f from -0.0f, so a sign change of zero survives the file and a replay
// gets the same bits as the fight.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Inputs the game can produce: each direction component within −1..1, a step
// of more than nothing and at most a second. Anything else in a file is damage.
bool valid_direction(float v) {
    return std::isfinite(v) && v >= -1.0f && v <= 1.0f;
}
bool valid_step_length(float dt) {
    return std::isfinite(dt) && dt > 0.0f && dt <= 1.0f;
}

// Builds the file in memory. Integers are split by shifts rather than copied from memory, so the
// bytes come out little-endian on any host.
class Writer {
  public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            u8(static_cast<std::uint8_t>(v >> shift));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    // Seven bits a byte, low group first, with the top bit set on all but the last byte. 300
    // becomes 0xAC 0x02: the low seven bits are 44 (0x2C) plus the flag, and 300 >> 7 is 2. A u32
    // takes at most five bytes.
    void varint(std::uint32_t v) {
        while (v >= 0x80) {
            u8(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<std::uint8_t>(v));
    }
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // Patches a u32 written earlier at `at`.
    void put_u32(std::size_t at, std::uint32_t v) {
        // Low byte first, as u32 writes it. The four bytes must already exist, since this
        // overwrites and does not grow the vector.
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t> bytes;
};

// Reads fields from the front of the bytes; once a read runs past the end,
// every later read fails too and `truncated` stays set.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // at_ moves only in take, which has checked the length first, so it stays within the size and
    // this subtraction cannot wrap.
    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t position() const { return at_; }
    bool truncated() const { return truncated_; }

    std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
        // The wanted length is compared with what is left, not added to at_, so a huge length from
        // the file cannot overflow the test. A failed take leaves at_ where it was.
        if (truncated_ || n > left()) {
            truncated_ = true;
            return std::nullopt;
        }
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }
    // The bytes are joined low first into 64 bits, so n may be at most 8; a larger n would shift
    // past the width of the value.
    std::optional<std::uint64_t> little(std::size_t n) {
        const auto part = take(n);
        if (!part) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>((*part)[i]) << (8 * i);
        return v;
    }
    std::optional<std::uint8_t> u8() { return narrow<std::uint8_t>(little(1)); }
    std::optional<std::uint16_t> u16() { return narrow<std::uint16_t>(little(2)); }
    std::optional<std::uint32_t> u32() { return narrow<std::uint32_t>(little(4)); }
    std::optional<std::uint64_t> u64() { return little(8); }
    std::optional<float> f32() {
        const auto v = u32();
        return v ? std::optional(std::bit_cast<float>(*v)) : std::nullopt;
    }
    // Up to five 7-bit groups, low first; none for an overlong or oversized one.
    std::optional<std::uint32_t> varint(bool& malformed) {
        // Five groups carry 35 bits. The wider type keeps the extra bits, so a fifth group that
        // pushes the value past 32 bits is caught below instead of being cut off.
        std::uint64_t v = 0;
        for (int group = 0; group < 5; ++group) {
            const auto b = u8();
            // Running out of bytes leaves `malformed` alone, which lets the caller tell a cut-off
            // number from a badly formed one.
            if (!b) return std::nullopt;
            v |= static_cast<std::uint64_t>(*b & 0x7f) << (7 * group);
            if ((*b & 0x80) == 0) {
                // The shortest form only: a last group of zero (beyond the first) is padding.
                if ((group > 0 && *b == 0) || v > 0xffffffffull) {
                    // For example, 0x80 0x00 would be a second spelling of 0, which is written as
                    // a single 0x00.
                    malformed = true;
                    return std::nullopt;
                }
                return static_cast<std::uint32_t>(v);
            }
        }
        // The fifth byte still announced another one, and no u32 needs six.
        malformed = true;
        return std::nullopt;
    }

  private:
    // The cast loses nothing, because each caller reads just as many bytes as T holds; an empty
    // value stays empty.
    template <class T>
    static std::optional<T> narrow(std::optional<std::uint64_t> v) {
        return v ? std::optional(static_cast<T>(*v)) : std::nullopt;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool truncated_ = false;
};

std::unexpected<ReadError> fail(std::string message) {
    return std::unexpected(ReadError{std::move(message)});
}

std::unexpected<ReadError> corrupted(std::string_view what) {
    return fail(fmt::format("corrupted ({})", what));
}

// Each record holds the difference from the one written before it, starting from a default
// BattleInput and the header's step length. read_changes starts from the same state, so the two
// must change together. The steps must ascend, as the deltas are unsigned.
void write_changes(Writer& out, const Replay& replay) {
    BattleInput input{};
    float dt = replay.step_length;
    std::uint32_t step = 0;
    bool first = true;
    for (const Change& change : replay.changes) {
        std::uint8_t fields = 0;
        if (!same_bits(change.input.direction.x, input.direction.x)) fields |= DIRECTION_X;
        if (!same_bits(change.input.direction.y, input.direction.y)) fields |= DIRECTION_Y;
        if (change.input.throttle != input.throttle) fields |= THROTTLE;
        if (change.input.pulse != input.pulse) fields |= PULSE;
        if (!same_bits(change.dt, dt)) fields |= STEP_LENGTH;
        // The skipped change does not move `step` either, so the next delta still counts from the
        // last record written.
        if (fields == 0) continue;  // nothing changed: no record
        // The first record holds its step outright, since it may be 0; the later ones hold the
        // distance. Changes at steps 0, 5 and 12 are written as 0, 5 and 7.
        out.varint(first ? change.step : change.step - step);
        out.u8(fields);
        // Throttle and pulse add no bytes here, because their bit alone says that they flipped.
        // The order of the floats is fixed: read_changes takes them in the same one.
        if (fields & DIRECTION_X) out.f32(change.input.direction.x);
        if (fields & DIRECTION_Y) out.f32(change.input.direction.y);
        if (fields & STEP_LENGTH) out.f32(change.dt);
        input = change.input;
        dt = change.dt;
        step = change.step;
        first = false;
    }
}

// Rebuilds full inputs from the differences by carrying one running Change from record to record.
// `steps` and `step_length` come from the header, and decode has checked their ranges before this
// runs. The first bad record ends the reading with an error, and no partial list is returned.
std::expected<std::vector<Change>, ReadError> read_changes(std::span<const std::uint8_t> bytes, std::uint32_t steps,
                                                           float step_length) {
    Reader in(bytes);
    std::vector<Change> changes;
    // Every record takes at least two bytes.
    changes.reserve(bytes.size() / 2);
    Change now{0, BattleInput{}, step_length};
    bool first = true;
    while (in.left() > 0) {
        bool malformed = false;
        const auto delta = in.varint(malformed);
        // Tested before the missing delta, because a malformed number comes back empty too and
        // would otherwise be reported as a section that ends early.
        if (malformed) return corrupted("bad step count in the inputs");
        const auto fields = in.u8();
        if (!delta || !fields) return corrupted("an input record runs past its section");
        if (!first && *delta == 0) return corrupted("two input records for one step");
        // Added in 64 bits, so a large delta cannot wrap around to a small step and pass the next
        // check.
        const std::uint64_t step = first ? *delta : static_cast<std::uint64_t>(now.step) + *delta;
        // Steps count from zero, so a fight of 10 steps takes records for 0 to 9, and a fight of
        // no steps takes none.
        if (step >= steps) return corrupted("an input record after the last step");
        if (*fields == 0 || (*fields & ~KNOWN_FIELDS) != 0) return corrupted("bad input record");
        now.step = static_cast<std::uint32_t>(step);
        // A copy of the input before this record's fields are applied, for the comparison below.
        const Change before = now;
        if (*fields & DIRECTION_X) {
            const auto v = in.f32();
            if (!v) return corrupted("an input record runs past its section");
            now.input.direction.x = *v;
        }
        if (*fields & DIRECTION_Y) {
            const auto v = in.f32();
            if (!v) return corrupted("an input record runs past its section");
            now.input.direction.y = *v;
        }
        // A flip changes the flag by its nature, so the test for records that change nothing need
        // only look at the floats.
        if (*fields & THROTTLE) now.input.throttle = !now.input.throttle;
        if (*fields & PULSE) now.input.pulse = !now.input.pulse;
        if (*fields & STEP_LENGTH) {
            const auto v = in.f32();
            if (!v) return corrupted("an input record runs past its section");
            now.dt = *v;
        }
        // A float named as changed must change: the writer names only those, so each
        // replay has exactly one encoding.
        if (((*fields & DIRECTION_X) && same_bits(now.input.direction.x, before.input.direction.x)) ||
            ((*fields & DIRECTION_Y) && same_bits(now.input.direction.y, before.input.direction.y)) ||
            ((*fields & STEP_LENGTH) && same_bits(now.dt, before.dt))) {
            return corrupted("an input record that changes nothing");
        }
        if (!valid_direction(now.input.direction.x) || !valid_direction(now.input.direction.y)) {
            return corrupted("a direction outside -1..1");
        }
        if (!valid_step_length(now.dt)) return corrupted("a bad step length");
        // The whole input is stored, including the fields this record did not name, so each Change
        // can be used without looking back.
        changes.push_back(now);
        first = false;
    }
    return changes;
}

}  // namespace

std::string_view ending_word(Ending ending) {
    switch (ending) {
        case Ending::Won:
            return "won";
        case Ending::Lost:
            return "lost";
        case Ending::Left:
            break;
    }
    // Also the answer for a value outside the enumerators, so the function returns a word in every
    // case.
    return "left";
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Built once, on the first call; the language makes the initialization of a local static
    // thread-safe. Entry i is the effect of the byte i after its eight single-bit steps, so the
    // loop below can take a byte at a time.
    static const std::array<std::uint32_t, 256> TABLE = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    // The register starts with all bits set and is inverted at the end, as usual for this CRC.
    // Starting from zero would leave zero bytes at the front without effect. Empty input gives 0.
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t b : bytes)
        crc = TABLE[(crc ^ b) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// The order of the writes is the file layout, and decode reads the same fields in the same order.
// Values are written as they are, without the range checks of decode, so a Replay built by hand
// may encode to bytes that decode refuses.
std::vector<std::uint8_t> encode(const Replay& replay) {
    Writer out;
    out.text(MAGIC);
    out.u16(FORMAT_VERSION);
    // The length has a single byte in the file, and the cut keeps it within that and within what
    // decode accepts.
    const std::string_view version = std::string_view(replay.game_version).substr(0, MAX_VERSION_LENGTH);
    out.u8(static_cast<std::uint8_t>(version.size()));
    out.text(version);
    out.u64(replay.charts);
    out.u64(static_cast<std::uint64_t>(replay.recorded_at));
    out.u8(replay.warden);
    out.u8(static_cast<std::uint8_t>(replay.difficulty));
    for (std::uint8_t count : replay.gifts.counts)
        out.u8(count);
    out.f32(replay.step_length);
    out.u32(replay.steps);

    // The size of the input section is known only once it is written, so a zero holds its place
    // and is patched afterwards.
    const std::size_t length_at = out.bytes.size();
    out.u32(0);
    write_changes(out, replay);
    // The 4 leaves out the length field itself: with the field at offset 60 and the section ending
    // at 84, the length is 84 - 60 - 4 = 20.
    out.put_u32(length_at, static_cast<std::uint32_t>(out.bytes.size() - length_at - 4));

    out.u32(static_cast<std::uint32_t>(replay.checkpoints.size()));
    for (const Checkpoint& c : replay.checkpoints) {
        out.f32(c.soul.x);
        out.f32(c.soul.y);
        out.f32(c.clock);
        out.f32(c.resonance);
        out.u32(c.hp);
        out.u32(c.grazes);
        out.u64(c.bullets);
    }
    out.u8(static_cast<std::uint8_t>(replay.ending));
    out.u32(replay.hits);
    out.u32(replay.grazes);
    out.u64(replay.final_state);
    // The checksum is computed before its own bytes are appended, so it covers everything ahead of
    // it, the magic included.
    out.u32(crc32(out.bytes));
    // A member of a local is not moved implicitly on return; without the move the whole buffer
    // would be copied.
    return std::move(out.bytes);
}

std::expected<Replay, ReadError> decode(std::span<const std::uint8_t> bytes) {
    // The size is tested first, so memcmp does not read past a shorter input.
    if (bytes.size() < MAGIC.size() || std::memcmp(bytes.data(), MAGIC.data(), MAGIC.size()) != 0) {
        return fail("not a replay file");
    }
    if (bytes.size() > MAX_FILE_BYTES) return fail("too large for a replay");
    Reader in(bytes.subspan(MAGIC.size()));
    const auto version = in.u16();
    if (!version) return fail("truncated");
    // Decided before any other field is read, since a newer format may lay out the rest
    // differently.
    if (*version > FORMAT_VERSION) {
        return fail(
            fmt::format("written in a newer replay format ({}; this build reads up to {})", *version, FORMAT_VERSION));
    }
    if (*version == 0) return corrupted("format version 0");

    // The layout first, every length checked against what is there; then the
    // checksum over all of it; then the values.
    Replay replay;
    // The reads from here on go on without checking each result: after one failure the Reader
    // returns nothing for the rest, and the single truncated() test below catches it. Until then
    // the optionals may be empty, so they are used only through a check or value_or.
    const auto version_length = in.u8();
    if (version_length && *version_length > MAX_VERSION_LENGTH) return corrupted("game version too long");
    const auto version_text = in.take(version_length.value_or(0));
    const auto charts = in.u64();
    const auto recorded_at = in.u64();
    const auto warden = in.u8();
    const auto difficulty = in.u8();
    const auto gifts = in.take(GIFT_COUNT);
    const auto step_length = in.f32();
    const auto steps = in.u32();
    const auto input_length = in.u32();
    const auto inputs = in.take(input_length.value_or(0));
    const auto checkpoint_count = in.u32();
    // A count beyond the bytes left is damage or truncation; either way it is never allocated.
    if (checkpoint_count && *checkpoint_count > in.left() / CHECKPOINT_BYTES) return fail("truncated");
    // The check above bounds the count by the bytes left, so this product cannot overflow.
    const auto checkpoints = in.take(checkpoint_count.value_or(0) * CHECKPOINT_BYTES);
    const auto ending = in.u8();
    const auto hits = in.u32();
    const auto grazes = in.u32();
    const auto final_state = in.u64();
    // Taken before the checksum is read, so the checksum does not cover itself. The Reader began
    // after the magic, whose size is therefore added back.
    const std::size_t covered = MAGIC.size() + in.position();
    const auto crc = in.u32();
    if (in.truncated()) return fail("truncated");
    if (in.left() > 0) return corrupted("bytes after the end");
    // No read failed, so all the optionals above hold values from here on.
    if (*crc != crc32(bytes.first(covered))) return corrupted("checksum mismatch");

    if (*warden >= WARDEN_COUNT) return corrupted("no such warden");
    // The numbers are checked before they are cast to enums further down, so the Replay never
    // holds a value beyond the last one accepted here.
    if (*difficulty > static_cast<std::uint8_t>(Difficulty::Fierce)) return corrupted("no such difficulty");
    if (*ending > static_cast<std::uint8_t>(Ending::Lost)) return corrupted("no such ending");
    if (!valid_step_length(*step_length)) return corrupted("a bad step length");
    if (*steps > MAX_STEPS) return corrupted("too many steps");
    // Whole intervals only: 750 steps must come with 2 checkpoints, and 299 with none.
    if (*checkpoint_count != *steps / CHECKPOINT_INTERVAL) return corrupted("wrong number of checkpoints");
    // A step has at most one record of at most 18 bytes, so 10 steps allow 180 bytes. This also
    // limits what read_changes reserves.
    if (*input_length > static_cast<std::size_t>(*steps) * LONGEST_RECORD) return corrupted("inputs too long");

    replay.game_version.assign(version_text->begin(), version_text->end());
    for (char c : replay.game_version) {
        // Works whether char is signed or not: a byte from 0x80 up is either negative, and so
        // below 0x20, or above 0x7e.
        if (c < 0x20 || c > 0x7e) return corrupted("game version not printable");
    }
    replay.charts = *charts;
    replay.recorded_at = static_cast<std::int64_t>(*recorded_at);
    replay.warden = *warden;
    replay.difficulty = static_cast<Difficulty>(*difficulty);
    for (std::size_t i = 0; i < GIFT_COUNT; ++i)
        replay.gifts.counts[i] = (*gifts)[i];
    replay.step_length = *step_length;
    replay.steps = *steps;
    auto changes = read_changes(*inputs, *steps, *step_length);
    if (!changes) return std::unexpected(changes.error());
    replay.changes = std::move(*changes);

    // The section was taken as exactly count times CHECKPOINT_BYTES, so the reads in the loop
    // cannot run out and are dereferenced directly.
    Reader points(*checkpoints);
    replay.checkpoints.reserve(*checkpoint_count);
    for (std::uint32_t i = 0; i < *checkpoint_count; ++i) {
        Checkpoint c;
        c.soul.x = *points.f32();
        c.soul.y = *points.f32();
        c.clock = *points.f32();
        c.resonance = *points.f32();
        c.hp = *points.u32();
        c.grazes = *points.u32();
        c.bullets = *points.u64();
        replay.checkpoints.push_back(c);
    }
    replay.ending = static_cast<Ending>(*ending);
    replay.hits = *hits;
    replay.grazes = *grazes;
    replay.final_state = *final_state;
    return replay;
}

std::expected<Replay, ReadError> read_file(const std::string& path) {
    // stdio: a directory or an I/O fault comes back as a value, never an exception.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail("cannot be read");
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 16384> chunk{};
    std::size_t got = 0;
    bool too_large = false;
    // fread returns 0 at the end of the file and on an error alike, so ferror has to be asked
    // after the loop.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        // Tested before appending, so the buffer stays within the limit even if the file grows
        // while it is read. A file of exactly MAX_FILE_BYTES passes.
        if (bytes.size() + got > MAX_FILE_BYTES) {
            too_large = true;
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Must come before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return fail("cannot be read");
    if (too_large) return fail("too large for a replay");
    return decode(bytes);
}

// Adds up the stretches between changes, each at the step length in force. With 10 steps, a header
// dt of 0.5 and a change to 0.25 at step 4, it gives 4 * 0.5 + 6 * 0.25 = 3.5. The subtractions
// are unsigned, so changes must ascend and none may lie past `steps`.
double seconds(const Replay& replay) {
    double total = 0.0;
    std::uint32_t step = 0;
    double dt = replay.step_length;
    for (const Change& change : replay.changes) {
        total += dt * (change.step - step);
        step = change.step;
        dt = change.dt;
    }
    return total + dt * (replay.steps - step);
}

}  // namespace velorinth::replay
