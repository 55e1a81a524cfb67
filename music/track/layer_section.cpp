// The "# Layers" and "# Motifs" bodies: layer directives, effects, note lines with
// their options, motif and subtrack placements, and the indented curve and
// override lines that attach to the clip line above them.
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

// Reads a line word by word, with double-quoted texts that may hold blanks.
struct Cursor {
    // The unread remainder, viewed and not copied, so the line's text must outlive the cursor.
    // done() tests just for emptiness, so a cursor has to start on trimmed text, or trailing
    // blanks would count as one more word.
    std::string_view rest;

    bool done() const { return rest.empty(); }
    // Looks at the next word without consuming it, so an optional word such as a curve name can
    // stay in place for the caller's next step when it turns out to be something else.
    std::string_view peek() const {
        std::string_view ignored;
        return first_word(rest, ignored);
    }
    std::string_view next() {
        std::string_view after;
        std::string_view word = first_word(rest, after);
        rest = after;
        return word;
    }
    bool at_quote() const { return !rest.empty() && rest.front() == '"'; }
    // Requires at_quote() to hold: the search starts at index 1 to step over the opening quote.
    // For `"la la" repeat 2` the closing quote is at 6, the text is the 5 characters from 1, and
    // `repeat 2` remains. There is no escape, so a text cannot contain a double quote, while `""`
    // gives an empty text. When the closing quote is missing, `rest` is left as it was.
    std::expected<std::string, std::string> quoted(std::string_view missing_message) {
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return fail(std::string(missing_message));
        std::string text(rest.substr(1, close - 1));
        rest = trim_start(rest.substr(close + 1));
        return text;
    }
};

constexpr std::string_view UNTERMINATED_TEXT = "unterminated note text (missing '\"')";

// Consumes one word whether or not it parses; `label` names the value in the error. Callers that
// want their own "needs ..." message check done() first.
std::expected<float, std::string> read_number(Cursor& cursor, std::string_view label) {
    return parse_float(cursor.next(), label);
}

// Judges by what follows the last dot, ignoring ASCII case, so "kick.old.WAV" counts and "kick"
// does not. clip() uses it to tell an audio file name from a sound name.
bool is_audio_file(std::string_view word) {
    std::size_t dot = word.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(word.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == "wav" || extension == "mp3" || extension == "ogg" || extension == "flac";
}

// Options after a note's duration, in any order.
Result parse_note_options(Note& note, Cursor& cursor) {
    // Each pass handles one option together with its values, and a later option of the same kind
    // replaces the earlier one. The quote test has to come first, because next() would cut a text
    // such as "la la" at its blank.
    while (!cursor.done()) {
        if (cursor.at_quote()) {
            auto text = cursor.quoted(UNTERMINATED_TEXT);
            if (!text) return std::unexpected(text.error());
            note.text = std::move(*text);
            continue;
        }
        std::string_view word = cursor.next();
        if (word == "glide") {
            if (cursor.done()) return fail("glide needs an offset");
            auto offset = read_number(cursor, "glide");
            if (!offset) return std::unexpected(offset.error());
            note.glide = *offset;
            note.glide_curve = Curve::ease();
            // The curve name is optional, so the word is peeked at and taken only if it is one;
            // otherwise it is left to be read as the next option. Dereferencing without a check
            // relies on is_curve_name accepting just the names that parse_curve can read.
            if (!cursor.done() && is_curve_name(cursor.peek())) note.glide_curve = *parse_curve(cursor.next());
        } else if (word == "volume") {
            auto volume = read_number(cursor, "volume");
            if (!volume) return std::unexpected(volume.error());
            note.volume = *volume;
        } else if (word == "vol-ramp") {
            if (cursor.done()) return fail("vol-ramp needs a target factor");
            auto factor = read_number(cursor, "vol-ramp");
            if (!factor) return std::unexpected(factor.error());
            Curve curve = Curve::ease();
            if (!cursor.done() && is_curve_name(cursor.peek())) curve = *parse_curve(cursor.next());
            // Cleared first so that a later "vol-ramp 1" cancels an earlier ramp. A factor of 1
            // would be a flat line and is stored as no curve at all; "vol-ramp 0.5" becomes the
            // points (0, 1) and (1, 0.5), with the chosen curve on the first point because a
            // point's curve shapes the stretch that follows it.
            note.volume_curve.clear();
            if (*factor != 1.0f) {
                note.volume_curve = {WavePoint{0.0f, 1.0f, curve}, WavePoint{1.0f, *factor, Curve::linear()}};
            }
        } else if (word == "arpeggio") {
            NoteArpeggio arpeggio;
            // Every word up to "rate" must be an offset, so another option placed before "rate"
            // fails as a bad number. "arpeggio 0 4 7 rate 12" gives the offsets 0, 4, 7 and the
            // rate 12.
            while (!cursor.done() && cursor.peek() != "rate") {
                auto offset = read_number(cursor, "arpeggio offset");
                if (!offset) return std::unexpected(offset.error());
                arpeggio.offsets.push_back(*offset);
            }
            if (arpeggio.offsets.empty()) return fail("arpeggio needs an offset");
            // The loop stops either at "rate" or at the end of the line, so an exhausted cursor
            // here means "rate" never came. Past this check the next word is known to be "rate"
            // and can be skipped unread.
            if (cursor.done()) return fail("arpeggio needs 'rate <steps per second>'");
            cursor.next();
            if (cursor.done()) return fail("arpeggio rate needs a value");
            auto rate = read_number(cursor, "arpeggio rate");
            if (!rate) return std::unexpected(rate.error());
            arpeggio.rate = *rate;
            note.arpeggio = std::move(arpeggio);
        } else if (word == "repeat") {
            if (cursor.done()) return fail("repeat needs a count");
            std::string_view token = cursor.next();
            // The upper bound makes the narrowing cast below lossless. Zero is refused, so a
            // stored repeat is at least 1 and an absent one stays nullopt.
            auto count = parse_whole(token, std::numeric_limits<std::uint32_t>::max());
            if (!count || *count == 0) return fail(fmt::format("invalid repeat count '{}'", token));
            note.repeat = static_cast<std::uint32_t>(*count);
        } else {
            return fail(fmt::format("unexpected note token '{}'", word));
        }
    }
    return {};
}

// "start pitch duration [options]" with the caller's prefix for the missing-part messages.
Result parse_note_body(Note& note, Cursor& cursor, std::string_view prefix) {
    // Leaves note.sound alone: clip() has already filled it from the line's first word, and a
    // motif note keeps it empty. On failure the note may be partly filled by its options, so
    // callers add it to their list only after success.
    if (cursor.done()) return fail(fmt::format("{} needs start", prefix));
    auto start = read_number(cursor, "start");
    if (!start) return std::unexpected(start.error());
    if (cursor.done()) return fail(fmt::format("{} needs pitch", prefix));
    auto pitch = read_number(cursor, "pitch");
    if (!pitch) return std::unexpected(pitch.error());
    if (cursor.done()) return fail(fmt::format("{} needs duration", prefix));
    auto duration = read_number(cursor, "duration");
    if (!duration) return std::unexpected(duration.error());
    note.start = *start;
    note.pitch = *pitch;
    note.duration = *duration;
    return parse_note_options(note, cursor);
}

// "transpose n" and "tuning name" after a placement's required parts.
Result parse_placement_options(float& transpose, std::optional<std::string>& tuning, Cursor& cursor,
                               std::string_view kind) {
    // Writes straight into the instance being built, which the caller throws away on an error. A
    // tuning name is a single word here because more options may follow it.
    while (!cursor.done()) {
        std::string_view word = cursor.next();
        if (word == "transpose") {
            if (cursor.done()) return fail("transpose needs a value");
            auto value = read_number(cursor, "transpose");
            if (!value) return std::unexpected(value.error());
            transpose = *value;
        } else if (word == "tuning") {
            if (cursor.done()) return fail("tuning needs a name");
            tuning = std::string(cursor.next());
        } else {
            return fail(fmt::format("unexpected {} token '{}'", kind, word));
        }
    }
    return {};
}

std::expected<Effect, std::string> parse_effect(std::string_view rest) {
    Words args = split_whitespace(rest);
    if (args.empty()) return fail("effect needs a type");
    std::string type(args[0]);
    // `index` is the next unread argument throughout. Each branch below may advance it, and
    // whatever is left at the end is reported as unexpected.
    std::size_t index = 1;
    Effect effect;
    if ((type == "lowpass" || type == "highpass") && index < args.size() && args[index] == "param") {
        // The suffix turns the two-word form into a type of its own for the branches and messages
        // below. It cannot clash with a written type, since a single argument never holds a blank.
        // "lowpass param wet 200 8000" ends with the name "wet" and the values 200 and 8000.
        type += " param";
        ++index;
        if (index >= args.size()) return fail(fmt::format("effect '{}' needs a parameter name", type));
        effect.kind = type == "lowpass param" ? Effect::Kind::LowpassParam : Effect::Kind::HighpassParam;
        effect.name = std::string(args[index++]);
    }
    // The labels do two jobs: their number says how many values the effect requires, and their
    // order fixes both the order of effect.values and the name used in an error.
    std::vector<std::string_view> labels;
    if (type == "lowpass" || type == "highpass") {
        effect.kind = type == "lowpass" ? Effect::Kind::Lowpass : Effect::Kind::Highpass;
        labels = {"cutoff"};
    } else if (type == "lowpass param" || type == "highpass param") {
        labels = {"min cutoff", "max cutoff"};
    } else if (type == "echo") {
        effect.kind = Effect::Kind::Echo;
        labels = {"delay", "feedback", "mix"};
    } else if (type == "delay_sync") {
        effect.kind = Effect::Kind::DelaySync;
        labels = {"beats", "feedback", "mix"};
    } else if (type == "tremolo") {
        effect.kind = Effect::Kind::Tremolo;
        labels = {"rate", "depth"};
    } else if (type == "bitcrusher") {
        effect.kind = Effect::Kind::Bitcrusher;
        labels = {"bits"};
    } else if (type == "compressor") {
        effect.kind = Effect::Kind::Compressor;
        labels = {"threshold", "ratio", "compressor attack", "compressor release"};
    } else if (type == "eq") {
        effect.kind = Effect::Kind::Eq;
        labels = {"low_db", "high_db", "eq low_freq", "eq high_freq"};
    } else if (type == "reverb") {
        // The first argument decides the form: a word that is not a number names a preset, which
        // takes no values. A bare "reverb" falls to the numeric form, so it is reported as missing
        // its room_size.
        if (index < args.size() && !reads_as_number(args[index])) {
            effect.kind = Effect::Kind::ReverbPreset;
            effect.name = std::string(args[index++]);
        } else {
            effect.kind = Effect::Kind::Reverb;
            labels = {"room_size", "decay", "mix", "reverb predelay"};
        }
    } else {
        return fail(fmt::format("unknown effect '{}'", type));
    }
    for (std::string_view label : labels) {
        if (index >= args.size()) return fail(fmt::format("effect '{}' missing {}", type, label));
        auto value = parse_float(args[index++], label);
        if (!value) return std::unexpected(value.error());
        effect.values.push_back(*value);
    }
    if (index < args.size()) return fail(fmt::format("unexpected effect token '{}'", args[index]));
    return effect;
}

// Expects the word without its '@'. A field is written only after its value has parsed, so a
// failing directive leaves the layer as it was.
Result parse_layer_directive(Layer& layer, std::string_view word, std::string_view rest) {
    Words args = split_whitespace(rest);
    std::string_view first = args.empty() ? std::string_view() : args[0];
    if (word == "volume") {
        if (args.empty()) return fail("@volume needs a value or 'param <name>'");
        if (first == "param") {
            auto param = parse_param_scale(args, word);
            if (!param) return std::unexpected(param.error());
            layer.volume_param = std::move(*param);
            return {};
        }
        auto volume = parse_float(first, "volume");
        if (!volume) return std::unexpected(volume.error());
        layer.volume = *volume;
        // A fixed volume cancels a parameter set by an earlier line, so the last "@volume" decides
        // whether a parameter is in play. The reverse case sets volume_param and leaves
        // layer.volume as it stands.
        layer.volume_param.reset();
        return {};
    }
    if (word == "pan") {
        auto pan = parse_float(first, "pan");
        if (!pan) return std::unexpected(pan.error());
        layer.pan = *pan;
        return {};
    }
    if (word == "mute" || word == "solo") {
        auto flag = parse_bool(first, word);
        if (!flag) return std::unexpected(flag.error());
        (word == "mute" ? layer.mute : layer.solo) = *flag;
        return {};
    }
    if (word == "loop") {
        if (args.empty()) return fail("loop needs a length");
        auto length = parse_float(first, "loop");
        if (!length) return std::unexpected(length.error());
        // Held locally until the whole line has been checked. "@loop 16 skip 4" stores 16 and 4,
        // and a later "@loop 8" also clears the 4, because an absent skip is assigned as nullopt.
        std::optional<float> skip;
        if (args.size() > 1) {
            if (args[1] != "skip") return fail(fmt::format("unexpected loop token '{}'", args[1]));
            if (args.size() < 3) return fail("loop skip needs a value");
            auto value = parse_float(args[2], "skip");
            if (!value) return std::unexpected(value.error());
            if (args.size() > 3) return fail("extra tokens after loop skip");
            skip = *value;
        }
        layer.loop = *length;
        layer.loop_skip = skip;
        return {};
    }
    if (word == "root") {
        auto root = parse_float(first, "root");
        if (!root) return std::unexpected(root.error());
        layer.root = *root;
        return {};
    }
    if (word == "tuning") {
        if (rest.empty()) return fail("@tuning needs a name");
        // Takes the whole rest of the line, so unlike the "tuning" option of a placement this name
        // may contain blanks.
        layer.tuning = std::string(rest);
        return {};
    }
    if (word == "effect") {
        auto effect = parse_effect(rest);
        if (!effect) return std::unexpected(effect.error());
        // Appended, not replaced: repeated "@effect" lines build up a list in written order.
        layer.effects.push_back(std::move(*effect));
        return {};
    }
    return fail(fmt::format("unknown layer directive '{}'", word));
}

// Reads "trim <from> <count>" or "note <index> <field> [value]". "note 2 pitch 5" becomes index 2,
// field Pitch, value 5. Just the member belonging to the field is filled, and the others keep
// their defaults, so two overrides with the same meaning compare equal.
std::expected<PlacementOverride, std::string> parse_override(std::string_view line) {
    Cursor cursor{trim(line)};
    if (cursor.done()) return fail("empty placement override");
    std::string_view word = cursor.next();
    if (word == "trim") {
        Words args = split_whitespace(cursor.rest);
        if (args.size() < 2) return fail("trim needs <from> <count>");
        if (args.size() > 2) return fail("trim takes only <from> <count>");
        auto from = parse_index(args[0], "trim from");
        if (!from) return std::unexpected(from.error());
        auto count = parse_index(args[1], "trim count");
        if (!count) return std::unexpected(count.error());
        return Trim{*from, *count};
    }
    if (word != "note") return fail(fmt::format("placement override must be 'note' or 'trim', got '{}'", word));
    if (cursor.done()) return fail("note override needs an index");
    auto index = parse_index(cursor.next(), "note index");
    if (!index) return std::unexpected(index.error());
    NoteOverride result;
    result.index = *index;
    std::string_view field = cursor.next();
    using Field = NoteOverride::Field;
    if (field == "skip") {
        result.field = Field::Skip;
        if (!cursor.done()) return fail(fmt::format("unexpected override token '{}'", cursor.peek()));
        return result;
    }
    if (field == "text") {
        result.field = Field::Text;
        if (cursor.done()) return fail("override 'text' needs a value");
        // quoted() skips the first character without looking at it, so the opening quote has to be
        // confirmed before the call.
        if (!cursor.at_quote()) return fail("override text must be quoted");
        auto text = cursor.quoted("override text must be quoted");
        if (!text) return std::unexpected(text.error());
        result.text = std::move(*text);
    } else if (field == "pitch-curve") {
        result.field = Field::PitchCurve;
        if (cursor.done()) return fail("override 'pitch-curve' needs a value");
        // The points take up the whole rest of the line, commas included. They are read from
        // `rest` without moving the cursor, which is why this branch returns before the check for
        // leftover words below.
        auto points = parse_points(cursor.rest);
        if (!points) return std::unexpected(points.error());
        result.points = std::move(*points);
        return result;
    } else {
        if (field == "pitch") {
            result.field = Field::Pitch;
        } else if (field == "start") {
            result.field = Field::Start;
        } else if (field == "duration") {
            result.field = Field::Duration;
        } else if (field == "glide") {
            result.field = Field::Glide;
        } else if (field == "volume") {
            result.field = Field::Volume;
        } else {
            return fail(fmt::format("unknown override field '{}'", field));
        }
        if (cursor.done()) return fail(fmt::format("override '{}' needs a value", field));
        auto value = read_number(cursor, field);
        if (!value) return std::unexpected(value.error());
        result.value = *value;
    }
    if (!cursor.done()) return fail(fmt::format("unexpected override token '{}'", cursor.peek()));
    return result;
}

// What the last clip line was, for the indented lines that attach to it.
enum class LastClip { None, Note, Motif, Subtrack };

// The two curves are stored differently. Volume points are kept as written, while pitch points are
// turned into segments, which also rewrites the note's glide and duration.
Result apply_note_curve(Note& note, std::string_view word, std::string_view rest) {
    if (word != "pitch" && word != "volume") return fail(fmt::format("unknown note curve '{}'", word));
    if (trim(rest).empty()) return fail("note curve needs points");
    auto points = parse_points(rest);
    if (!points) return std::unexpected(points.error());
    if (word == "pitch") {
        apply_pitch_points(note, *points);
    } else {
        note.volume_curve = std::move(*points);
    }
    return {};
}

// Shared by layers and motifs; a motif line has no sound, directive or placement.
class BodyParser {
  public:
    // The flag fixes for the parser's whole life which grammar line() follows and which of `layer`
    // and `result` gets filled.
    explicit BodyParser(bool motif) : motif_(motif) {}

    // Needs the line with its leading blanks, since indentation decides whether it starts a clip
    // or attaches to one. A directive is recognised just by '@' in the first column; an indented
    // '@' is handled as an attached line. Blank lines must be skipped by the caller, because
    // clip() rejects them as empty.
    Result line(std::string_view raw) {
        if (motif_) return motif_line(raw);
        if (!raw.empty() && raw.front() == '@') {
            std::string_view rest;
            std::string_view word = first_word(trim(raw).substr(1), rest);
            return parse_layer_directive(layer, word, trim_end(rest));
        }
        if (starts_with_whitespace(raw)) return indented(trim(raw));
        return clip(trim(raw));
    }

    Layer layer;
    Motif result;

  private:
    // Motifs hold nothing but notes, so an indented curve belongs to the last note and an empty
    // list is the one case to refuse; last_ is not needed here.
    Result motif_line(std::string_view raw) {
        if (starts_with_whitespace(raw)) {
            std::string_view rest;
            std::string_view word = first_word(trim(raw), rest);
            if (word != "pitch" && word != "volume")
                return fail("indented motif line must be a 'pitch'/'volume' curve");
            if (result.notes.empty()) return fail("indented curve without a preceding motif note");
            return apply_note_curve(result.notes.back(), word, rest);
        }
        Note note;
        Cursor cursor{trim(raw)};
        if (auto parsed = parse_note_body(note, cursor, "motif note"); !parsed) return parsed;
        result.notes.push_back(std::move(note));
        return {};
    }

    Result indented(std::string_view line) {
        std::string_view rest;
        std::string_view word = first_word(line, rest);
        if (word == "pitch" || word == "volume") {
            // last_ also guards back(): it becomes Note only after a note has been added, so the
            // list cannot be empty here. Directives do not touch last_, so a curve still finds its
            // note across an "@" line in between.
            if (last_ != LastClip::Note) return fail("indented pitch/volume curve without a preceding note");
            return apply_note_curve(layer.notes.back(), word, rest);
        }
        std::vector<PlacementOverride>* overrides = nullptr;
        if (last_ == LastClip::Motif) overrides = &layer.motif_instances.back().overrides;
        if (last_ == LastClip::Subtrack) overrides = &layer.subtrack_instances.back().overrides;
        // The pointer is still null when no clip has come yet or the last one was a note, which
        // takes curves but no overrides. It points into the instance lists, so it must not be kept
        // once another placement is added.
        if (!overrides) return fail("indented override without a preceding motif or subtrack instance");
        auto parsed = parse_override(line);
        if (!parsed) return std::unexpected(parsed.error());
        overrides->push_back(std::move(*parsed));
        return {};
    }

    // The first word picks the kind of clip. "motif" and "subtrack" are tested before anything
    // else, so a sound with either name cannot start a note line. In each branch the finished clip
    // is added before last_ changes, which indented() relies on when it calls back().
    Result clip(std::string_view line) {
        Cursor cursor{line};
        if (cursor.done()) return fail("empty track line");
        std::string_view word = cursor.next();
        if (word == "motif") {
            MotifInstance instance;
            if (cursor.done()) return fail("motif needs a name");
            instance.motif = std::string(cursor.next());
            if (cursor.done()) return fail("motif needs start");
            auto start = read_number(cursor, "start");
            if (!start) return std::unexpected(start.error());
            instance.start = *start;
            if (cursor.done()) return fail("motif needs a sound");
            instance.sound = std::string(cursor.next());
            if (auto options = parse_placement_options(instance.transpose, instance.tuning, cursor, "motif");
                !options) {
                return options;
            }
            layer.motif_instances.push_back(std::move(instance));
            last_ = LastClip::Motif;
            return {};
        }
        if (word == "subtrack") {
            SubtrackInstance instance;
            if (cursor.done()) return fail("subtrack needs a name");
            instance.layer = std::string(cursor.next());
            if (cursor.done()) return fail("subtrack needs start");
            auto start = read_number(cursor, "start");
            if (!start) return std::unexpected(start.error());
            instance.start = *start;
            if (auto options = parse_placement_options(instance.transpose, instance.tuning, cursor, "subtrack");
                !options) {
                return options;
            }
            layer.subtrack_instances.push_back(std::move(instance));
            last_ = LastClip::Subtrack;
            return {};
        }
        // Has to come before the note branch, which would accept the file name as a sound name and
        // lose this more helpful message.
        if (is_audio_file(word)) {
            return fail(fmt::format(
                "audio clips were replaced by sampler sounds: define '<name>: sample \"{}\"' under '# Sounds' "
                "and place it as a note",
                word));
        }
        Note note;
        note.sound = std::string(word);
        if (auto parsed = parse_note_body(note, cursor, "note"); !parsed) return parsed;
        layer.notes.push_back(std::move(note));
        last_ = LastClip::Note;
        return {};
    }

    bool motif_;
    LastClip last_ = LastClip::None;
};

}  // namespace

// Splits at commas, then at blanks: "0 0, 0.5 2" gives two points. Each piece needs two or three
// words, so empty text, a doubled comma or a trailing one is an error, and a successful result
// holds at least one point.
std::expected<std::vector<WavePoint>, std::string> parse_points(std::string_view text) {
    std::vector<WavePoint> points;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        Words words = split_whitespace(part);
        if (words.size() < 2 || words.size() > 3) {
            return fail(fmt::format("curve point needs '<x> <y>' plus an optional curve, got '{}'", trim(part)));
        }
        auto point = parse_point(words, "curve");
        if (!point) return std::unexpected(point.error());
        points.push_back(*point);
        if (comma == std::string_view::npos) break;
        // After a trailing comma this equals text.size(), which substr still accepts; the piece is
        // then empty and fails the word count.
        start = comma + 1;
    }
    return points;
}

// Sums just the stored segments. The last stretch of a note lies outside the list, in
// note.duration, so the full length is this sum plus the duration.
float segments_length(const Note& note) {
    float total = 0.0f;
    for (const PitchSegment& segment : note.pitch_curve)
        total += segment.length;
    return total;
}

// Points give x as a fraction of `length` and y as an offset from the note's pitch; segments give
// changes and beats. With a length of 4, the points (0, 0), (0.5, 2), (1, 0) become +2 over 2
// beats and -2 over 2 beats. The first stays in pitch_curve and the last is stored as glide -2 and
// duration 2.
void convert_pitch_points(Note& note, std::span<const WavePoint> points, float length) {
    std::vector<PitchSegment> segments;
    if (!points.empty()) {
        const WavePoint& first = points.front();
        // A curve that does not start at 0 begins with a jump of zero length, and one that starts
        // late holds its pitch until the first point. The single point (0.5, 3) over 4 beats gives
        // a jump of +3, a hold of 2 beats, and then the closing hold of 2 beats.
        if (first.y != 0.0f) segments.push_back({first.y, 0.0f, Curve::linear()});
        if (first.x * length > 0.0f) segments.push_back({0.0f, first.x * length, Curve::ease()});
        for (std::size_t k = 1; k < points.size(); ++k) {
            segments.push_back(
                {points[k].y - points[k - 1].y, (points[k].x - points[k - 1].x) * length, points[k - 1].curve});
        }
        const float last_x = points.back().x * length;
        // Fills the time after the last point, so that a curve ending early does not shorten the
        // note.
        if (last_x < length) segments.push_back({0.0f, length - last_x, Curve::ease()});
    }
    // Without points there is nothing to split off, and back() below would be undefined on an
    // empty list. The note becomes flat over the full length.
    if (segments.empty()) {
        note.pitch_curve.clear();
        note.glide = 0.0f;
        note.glide_curve = Curve::ease();
        note.duration = length;
        return;
    }
    // The last segment lives in the note's own glide and duration, so it is copied out before
    // being removed from the list. This replaces a glide given on the note line, and from here on
    // note.duration is just the final stretch.
    note.glide = segments.back().change;
    note.glide_curve = segments.back().curve;
    note.duration = segments.back().length;
    segments.pop_back();
    note.pitch_curve = std::move(segments);
}

void apply_pitch_points(Note& note, std::span<const WavePoint> points) {
    // Summed from the duration on, as this reader always has: a second curve on a note
    // converts over the same beats to the last bit.
    float length = note.duration;
    // An earlier curve has left just its last stretch in note.duration, so the stored segments are
    // added back: 2 beats of duration plus a 2-beat segment gives 4 again. segments_length()
    // starts from zero, and adding floats in another order could round differently.
    for (const PitchSegment& segment : note.pitch_curve)
        length += segment.length;
    convert_pitch_points(note, points, length);
}

// Stops at the first bad line and returns no partial layer. Line numbers count from 1 within the
// body, and skipped blank lines are counted too.
std::expected<Layer, SectionError> parse_layer(const Lines& lines) {
    BodyParser parser(false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i])) continue;
        if (auto parsed = parser.line(lines[i]); !parsed) {
            // Layers name the body line inside the message as well, so the composer sees both numbers.
            return std::unexpected(SectionError{i + 1, fmt::format("line {}: {}", i + 1, parsed.error())});
        }
    }
    // Must wait until every line is read, because indented curves attach to the last note added.
    // Being stable, the sort keeps notes with the same start in written order. Motif and subtrack
    // placements are not sorted.
    stable_sort_by_beat(parser.layer.notes, [](const Note& note) { return note.start; });
    // The explicit move is needed because a member of a local object is not moved from implicitly;
    // without it the whole layer would be copied.
    return std::move(parser.layer);
}

// Unlike a layer's notes, a motif's notes stay in written order, and the line number is given in
// the error's own field without being repeated in the message.
std::expected<Motif, SectionError> parse_motif(const Lines& lines) {
    BodyParser parser(true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i])) continue;
        if (auto parsed = parser.line(lines[i]); !parsed) return std::unexpected(SectionError{i + 1, parsed.error()});
    }
    return std::move(parser.result);
}

}  // namespace velorinth::music
