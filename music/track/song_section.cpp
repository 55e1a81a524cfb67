// The "# Songs" body: tempo, signature, length, parameters, layers, markers and
// the jump rules with their clauses.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "music/document/text.hpp"
#include "music/track/numbers.hpp"
#include "music/track/ordering.hpp"
#include "music/track/sections.hpp"

namespace velorinth::music {

namespace {

// Matches the whole token, so the operator must stand apart from its operands: "plays >= 3" is
// read, "plays >=3" is not.
std::expected<Comparison, std::string> parse_comparison(std::string_view token) {
    if (token == "<") return Comparison::Less;
    if (token == "<=") return Comparison::LessOrEqual;
    if (token == ">") return Comparison::Greater;
    if (token == ">=") return Comparison::GreaterOrEqual;
    if (token == "==") return Comparison::Equal;
    if (token == "!=") return Comparison::NotEqual;
    return fail(fmt::format("unknown comparison '{}'", token));
}

// `index` is the position of the source, just after "if". A condition is exactly three words, each
// checked for presence before it is read, so every missing part gets its own message.
std::expected<Condition, std::string> parse_condition(const Words& words, std::size_t index) {
    if (index >= words.size()) return fail("condition needs a source");
    Condition condition;
    condition.source = std::string(words[index]);
    if (index + 1 >= words.size()) return fail("condition needs a comparison");
    auto comparison = parse_comparison(words[index + 1]);
    if (!comparison) return std::unexpected(comparison.error());
    condition.comparison = *comparison;
    if (index + 2 >= words.size()) return fail("condition needs a value");
    std::string_view token = words[index + 2];
    // Only the source "plays" demands a whole number; "plays >= 2.5" is meant to fail here, while
    // another source takes any value parse_float accepts. Both end up as a float, so later
    // comparisons need one type only.
    if (condition.source == "plays") {
        auto count = parse_whole(token, std::numeric_limits<std::uint32_t>::max());
        if (!count) return fail(fmt::format("plays condition needs a whole number, got '{}'", token));
        condition.value = static_cast<float>(*count);
    } else {
        auto value = parse_float(token, "condition value");
        if (!value) return std::unexpected(value.error());
        condition.value = *value;
    }
    if (index + 3 < words.size()) return fail("extra tokens after condition");
    return condition;
}

// A bare token in the skip position is read as a skip when it looks like the start of a number.
bool looks_numeric(std::string_view token) {
    // Reads the first character, so the token must not be empty. Words split at whitespace meet
    // that.
    char c = token.front();
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || reads_as_number(token);
}

// Clauses after a jump's target, in their fixed order: skip, tempo, via, if.
Result parse_jump_clauses(Jump& jump, const Words& words, std::size_t index, std::string_view word) {
    // For "@jump chorus 2 tempo ×0.5 via sound bell if plays >= 3" the words start at index 1. The
    // skip 2 moves the index to 2, the carry factor 0.5 to 4 and the sound "bell" to 7, where "if"
    // hands index 8 to parse_condition. Each clause is optional, but one written out of order ends
    // up at the "if" test and is refused.
    std::string directive = fmt::format("@{}", word);
    if (index < words.size() && looks_numeric(words[index])) {
        auto skip = parse_float(words[index], fmt::format("{} skip", word));
        if (!skip) return std::unexpected(skip.error());
        jump.skip = *skip;
        ++index;
    }
    if (index < words.size() && words[index] == "tempo") {
        if (index + 1 >= words.size()) return fail(fmt::format("{} 'tempo' needs a value", directive));
        std::string_view value = words[index + 1];
        // The sign takes two bytes in UTF-8, so its size and not 1 is cut off before the factor is
        // parsed. Sign and factor must form one word: "×1.5" is a carry of 1.5, "90" an absolute
        // tempo.
        constexpr std::string_view TIMES = "\xC3\x97";  // the multiplication sign
        if (value.starts_with(TIMES)) {
            auto factor = parse_float(value.substr(TIMES.size()), "jump tempo carry factor");
            if (!factor) return std::unexpected(factor.error());
            jump.tempo = JumpTempo{JumpTempo::Kind::Carry, *factor};
        } else {
            auto tempo = parse_float(value, "jump tempo");
            if (!tempo) return std::unexpected(tempo.error());
            jump.tempo = JumpTempo{JumpTempo::Kind::Absolute, *tempo};
        }
        index += 2;
    }
    if (index < words.size() && words[index] == "via") {
        if (index + 1 >= words.size()) return fail(fmt::format("{} 'via' needs a motif name", directive));
        // "sound" directly after "via" is taken as the keyword before it could be a motif name, so
        // this form uses up three words and the motif form two.
        if (words[index + 1] == "sound") {
            if (index + 2 >= words.size()) return fail(fmt::format("{} 'via sound' needs a sound name", directive));
            jump.via = JumpVia{JumpVia::Kind::Sound, std::string(words[index + 2])};
            index += 3;
        } else {
            jump.via = JumpVia{JumpVia::Kind::Motif, std::string(words[index + 1])};
            index += 2;
        }
    }
    // Whatever is left must be a condition, and parse_condition refuses anything after it, so no
    // trailing word goes unnoticed.
    if (index < words.size()) {
        if (words[index] != "if") return fail(fmt::format("expected 'if', got '{}'", words[index]));
        auto condition = parse_condition(words, index + 1);
        if (!condition) return std::unexpected(condition.error());
        jump.condition = std::move(*condition);
    }
    return {};
}

// "@tempo bpm [end-bpm]" or "@tempo param name [scale]" (the shape "@volume" has in layers).
Result parse_tempo(Song& song, const Words& args) {
    // The two forms exclude each other by order: a later plain tempo clears the parameter, while a
    // later "param" form sets it and leaves the stored tempo and ramp as they are.
    if (args.empty()) return fail("@tempo needs a value or 'param <name>'");
    if (args[0] == "param") {
        auto param = parse_param_scale(args, "tempo");
        if (!param) return std::unexpected(param.error());
        song.tempo_param = std::move(*param);
        return {};
    }
    auto tempo = parse_float(args[0], "tempo");
    if (!tempo) return std::unexpected(tempo.error());
    song.tempo = *tempo;
    // The ramp is the end tempo divided by the start tempo, and 1 means no change. "@tempo 120 60"
    // stores 120 and 0.5. It is reset here so that an earlier directive's ramp does not survive a
    // new tempo.
    song.tempo_ramp = 1.0f;
    // The division needs a start tempo above 0.
    if (*tempo > 0.0f && args.size() > 1) {
        auto end = parse_float(args[1], "end tempo");
        if (!end) return std::unexpected(end.error());
        // A tiny start tempo can put the ratio beyond the float range.
        if (!std::isfinite(*end / *tempo)) return fail(fmt::format("invalid number for end tempo: '{}'", args[1]));
        song.tempo_ramp = *end / *tempo;
    }
    song.tempo_param.reset();
    return {};
}

Result parse_signature(Song& song, const Words& args) {
    if (args.empty()) return fail("@signature needs <beats_per_bar> [beat_unit]");
    if (args.size() > 2) return fail("@signature takes only <beats_per_bar> [beat_unit]");
    auto beats = parse_positive(args[0], "beats_per_bar");
    if (!beats) return std::unexpected(beats.error());
    // The beat unit is 4 unless written, so "@signature 3" means 3 beats with unit 4. The song is
    // changed only once both numbers have parsed.
    Signature signature{*beats, 4};
    if (args.size() > 1) {
        auto unit = parse_positive(args[1], "beat_unit");
        if (!unit) return std::unexpected(unit.error());
        signature.beat_unit = *unit;
    }
    song.signature = signature;
    return {};
}

Result parse_param(Song& song, const Words& args) {
    if (args.empty()) return fail("@param needs a name");
    if (args.size() > 2) return fail("@param takes only <name> [default]");
    float value = 0.0f;
    if (args.size() > 1) {
        auto parsed = parse_float(args[1], "param default");
        if (!parsed) return std::unexpected(parsed.error());
        value = *parsed;
    }
    // Assigning by key means that a repeated "@param" replaces the earlier default. Without a
    // written default the value is 0.
    song.params[std::string(args[0])] = value;
    return {};
}

Result parse_marker(Song& song, const Words& args) {
    if (args.empty()) return fail("@marker needs a beat");
    auto beat = parse_float(args[0], "marker beat");
    if (!beat) return std::unexpected(beat.error());
    if (args.size() < 2) return fail("@marker needs a name");
    std::string name(args[1]);
    if (reads_as_number(name)) {
        return fail(
            fmt::format("marker name '{}' is a number, which a jump target could not tell apart from a beat", name));
    }
    // Names must be unique within a song because beat_in returns the first match; a second marker
    // of the same name could never be reached.
    for (const Marker& marker : song.markers) {
        if (marker.name == name) return fail(fmt::format("marker '{}' is defined twice in this song", name));
    }
    song.markers.push_back(Marker{std::move(name), *beat});
    return {};
}

// "@jump target [clauses]" and "@jump-at beat-or-marker target [clauses]".
Result parse_jump(Song& song, const Words& args, std::string_view word) {
    // The two forms differ in where the clauses start: index 1 after a target, index 2 after a
    // position and a target. The jump joins the song only when all its clauses have parsed.
    if (word == "jump") {
        if (args.empty()) return fail("@jump needs a target");
        Jump jump{std::string(args[0]), {}, {}, {}, {}};
        if (auto clauses = parse_jump_clauses(jump, args, 1, word); !clauses) return clauses;
        song.jumps.push_back(std::move(jump));
        return {};
    }
    if (args.empty()) return fail("@jump-at needs a beat or marker name");
    if (args.size() < 2) return fail("@jump-at needs a target");
    // The position is kept as a beat or a marker name and not looked up yet, so a jump may stand
    // above the marker it uses.
    JumpAt jump{SongPosition::from_text(args[0]), Jump{std::string(args[1]), {}, {}, {}, {}}};
    if (auto clauses = parse_jump_clauses(jump.jump, args, 2, word); !clauses) return clauses;
    song.jump_ats.push_back(std::move(jump));
    return {};
}

Result parse_song_directive(Song& song, std::string_view word, std::string_view rest) {
    Words args = split_whitespace(rest);
    if (word == "tempo") return parse_tempo(song, args);
    if (word == "signature") return parse_signature(song, args);
    if (word == "length") {
        // With no argument, parse_float gets an empty token, which avoids reading args[0] of an
        // empty list.
        auto length = parse_float(args.empty() ? std::string_view() : args[0], "length");
        if (!length) return std::unexpected(length.error());
        song.length = *length;
        return {};
    }
    if (word == "param") return parse_param(song, args);
    if (word == "layer") {
        // Takes the whole rest of the line and not the first word, so a layer name may contain
        // spaces. Each "@layer" appends, and the order of the lines is the order of the song's
        // layers.
        if (rest.empty()) return fail("@layer needs a name");
        song.layers.emplace_back(rest);
        return {};
    }
    if (word == "marker") return parse_marker(song, args);
    if (word == "jump" || word == "jump-at") return parse_jump(song, args, word);
    if (word == "seed") {
        std::string_view token = args.empty() ? std::string_view() : args[0];
        // Allows the full 64-bit range. A second word is refused with the same message, which
        // quotes everything written after "@seed".
        auto seed = parse_whole(token, std::numeric_limits<std::uint64_t>::max());
        if (!seed || args.size() > 1) return fail(fmt::format("invalid seed '{}'", rest));
        song.seed = *seed;
        return {};
    }
    if (word == "import") return fail("'@import' belongs in the document header, not inside a song");
    return fail(fmt::format("unknown global directive '{}'", word));
}

}  // namespace

// Applies the directives from top to bottom and stops at the first error, dropping the partly
// filled song. Blank lines are skipped but still counted, so error numbers match the body,
// starting at 1.
std::expected<Song, SectionError> parse_song(const Lines& lines) {
    Song song;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trim(lines[i]);
        if (line.empty()) continue;
        if (line.front() != '@') {
            return std::unexpected(SectionError{i + 1, fmt::format(" expected an '@' directive, got '{}'", line)});
        }
        std::string_view rest;
        std::string_view word = first_word(line.substr(1), rest);
        if (auto parsed = parse_song_directive(song, word, trim_end(rest)); !parsed) {
            return std::unexpected(SectionError{i + 1, parsed.error()});
        }
    }
    // Sorting waits until all lines are read, so markers may be written in any order.
    stable_sort_by_beat(song.markers, [](const Marker& marker) { return marker.beat; });
    return song;
}

// Whatever parses as a number becomes a beat; all other text becomes a marker name. This is why
// parse_marker refuses names that read as numbers.
SongPosition SongPosition::from_text(std::string_view text) {
    if (auto beat = parse_float(text, "beat")) return SongPosition{*beat};
    return SongPosition{std::string(text)};
}

// A stored beat is returned without consulting the markers. A name gives the beat of its marker,
// or nothing if no marker has it, which the caller must handle.
std::optional<float> beat_in(const SongPosition& position, const std::vector<Marker>& markers) {
    if (const float* beat = std::get_if<float>(&position.value)) return *beat;
    // std::get throws if the variant holds another alternative, so this relies on a position being
    // either a float or a string.
    const std::string& name = std::get<std::string>(position.value);
    for (const Marker& marker : markers) {
        if (marker.name == name) return marker.beat;
    }
    return std::nullopt;
}

}  // namespace velorinth::music
