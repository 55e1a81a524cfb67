// The instrument-side bodies: "# Sounds" (harmonic lines and '@' settings),
// "# Waves", "# Tunings", "# Reverb", "# Snapshots" and "# Subtitles".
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

// `index` is the first word not yet used. It may lie beyond the end, which counts as nothing left,
// so callers can pass a position after an optional word without checking that the word was there.
Result no_more(const Words& args, std::size_t index, std::string_view word) {
    if (index < args.size()) return fail(fmt::format("unexpected {} token '{}'", word, args[index]));
    return {};
}

// "seconds [curve]", as "@attack" and the filter envelope read it.
Result parse_ramp(Ramp& ramp, const Words& args, std::size_t index, std::string_view word) {
    // Reads args[index] without a bounds check: callers must first make sure that the word exists.
    auto seconds = parse_float(args[index], word);
    if (!seconds) return std::unexpected(seconds.error());
    // Without a written curve the ramp gets the ease curve, whatever curve was set before. The
    // result is built aside, so a bad number or curve leaves `ramp` untouched.
    Ramp result{*seconds, Curve::ease()};
    if (index + 1 < args.size()) {
        auto curve = parse_curve(args[index + 1]);
        if (!curve) return std::unexpected(curve.error());
        result.curve = *curve;
    }
    ramp = result;
    // If no curve was written, index + 2 is already past the end, and no_more accepts that.
    return no_more(args, index + 2, word);
}

// Translates only the two short names that stand for a wave alone. Those that also imply a ratio
// belong to harmonic lines; here they pass through unchanged, like any other name.
std::string modulation_wave(std::string_view word) {
    if (word == "square") return "soft_square";
    if (word == "tri") return "triangle";
    return std::string(word);
}

// The short names a harmonic line may begin with, for a built-in wave at a ratio.
void expand_short_name(Harmonic& harmonic) {
    // The ratio is changed only by the names that imply one: "sub" is a triangle at half the
    // frequency ratio, "fifth" a sine at 1.5 and "octave" a sine at 2. The others keep the ratio
    // set by the caller.
    if (harmonic.wave == "tri") {
        harmonic.wave = "triangle";
    } else if (harmonic.wave == "square") {
        harmonic.wave = "soft_square";
    } else if (harmonic.wave == "sub") {
        harmonic.wave = "triangle";
        harmonic.ratio = 0.5f;
    } else if (harmonic.wave == "fifth") {
        harmonic.wave = "sine";
        harmonic.ratio = 1.5f;
    } else if (harmonic.wave == "octave") {
        harmonic.wave = "sine";
        harmonic.ratio = 2.0f;
    }
}

Result parse_harmonic(Sound& sound, std::string_view line) {
    Words words = split_whitespace(line);
    if (words.empty()) return fail("empty harmonic line");
    Harmonic harmonic;
    std::size_t index = 1;
    std::string_view written = words[0];
    if (written == "wave") {
        if (words.size() < 3) return fail("wave needs <name> <weight>");
        written = words[1];
        index = 2;
    }
    std::string_view name = written;
    std::optional<float> ratio;
    // The '@' splits name and ratio only in the short form. After "wave" it stays part of the
    // name, and the ratio is 1.
    if (std::size_t at = written.find('@'); at != std::string_view::npos && words[0] != "wave") {
        name = written.substr(0, at);
        auto multiplier = parse_float(written.substr(at + 1), "multiplier");
        if (!multiplier) return std::unexpected(multiplier.error());
        ratio = *multiplier;
    }
    harmonic.wave = std::string(name);
    harmonic.ratio = 1.0f;
    // After "wave" the name is a "# Waves" section's, kept as written, even "tri" or "sub".
    if (words[0] != "wave") expand_short_name(harmonic);
    // Must come after the short names are expanded, as they set a ratio of their own. A written
    // one wins: "octave@3" ends as a sine at 3, not 2.
    if (ratio) harmonic.ratio = *ratio;
    if (index >= words.size()) return fail(fmt::format("missing weight for '{}'", name));
    auto weight = parse_float(words[index++], "wave weight");
    if (!weight) return std::unexpected(weight.error());
    harmonic.weight = *weight;
    if (index < words.size()) {
        if (words[index] != "duty" || index + 1 >= words.size()) {
            return fail(fmt::format("unexpected harmonic token '{}' (only 'duty <width>')", words[index]));
        }
        auto duty = parse_float(words[index + 1], "duty");
        if (!duty) return std::unexpected(duty.error());
        // Written as a negated range test so that a NaN, for which every comparison is false, is
        // refused as well.
        if (!(*duty >= 0.0f && *duty <= 1.0f)) return fail("duty must be within 0..1");
        harmonic.duty = *duty;
        index += 2;
        if (index < words.size()) {
            return fail(fmt::format("unexpected harmonic token '{}' (only 'duty <width>')", words[index]));
        }
    }
    sound.harmonics.push_back(std::move(harmonic));
    return {};
}

// Works on the raw rest of the line because a quoted file name may contain spaces. For "kick.wav"
// in quotes followed by @36..48, the closing quote is at 9, the file is the 8 characters between
// the quotes, and the range is 36 to 48.
Result parse_sample(Sound& sound, std::string_view rest) {
    if (rest.empty() || rest.front() != '"' || rest.find('"', 1) == std::string_view::npos) {
        return fail("sample needs a quoted file: sample \"kick.wav\"");
    }
    std::size_t close = rest.find('"', 1);
    // The zone starts with the full range and is narrowed only if a range is written. Every sample
    // line adds a zone, so one sound can hold several.
    SampleZone zone = SampleZone::full_range(std::string(rest.substr(1, close - 1)));
    Words args = split_whitespace(rest.substr(close + 1));
    std::size_t index = 0;
    if (index < args.size() && args[index].front() == '@') {
        std::string_view range = args[index].substr(1);
        ++index;
        // "@" may stand apart from the range, as in "@ 36..48". The range itself must be one word,
        // since the two dots are searched for in that word alone.
        if (range.empty()) {
            if (index >= args.size()) return fail("sample range needs '<low>..<high>' after '@'");
            range = args[index++];
        }
        // The first pair of dots separates the bounds, so single decimal points are no problem:
        // "1.5..2" splits into 1.5 and 2.
        std::size_t dots = range.find("..");
        if (dots == std::string_view::npos) return fail("sample range must be '<low>..<high>'");
        auto low = parse_float(range.substr(0, dots), "sample range low");
        if (!low) return std::unexpected(low.error());
        auto high = parse_float(range.substr(dots + 2), "sample range high");
        if (!high) return std::unexpected(high.error());
        zone.low = *low;
        zone.high = *high;
    }
    if (index < args.size()) return fail(fmt::format("unexpected sample token '{}'", args[index]));
    sound.samples.push_back(std::move(zone));
    return {};
}

// Collects everything in locals and stores it at the end, so a second "@voice" replaces the first
// with all its overrides and does not merge with it. An ensemble left out becomes 0.
Result parse_voice(Sound& sound, const Words& args) {
    if (args.empty()) return fail("voice needs a preset name");
    std::string voice(args[0]);
    std::vector<VoiceOverride> overrides;
    std::uint32_t ensemble = 0;
    // The parameters are name and value pairs in any order. Each branch moves the index past both
    // words, as the loop has no step of its own. An override written twice is kept twice, in
    // order, while a second "ensemble" replaces the first count.
    for (std::size_t index = 1; index < args.size();) {
        std::string_view name = args[index++];
        if (name == "ensemble") {
            if (index >= args.size()) return fail("voice 'ensemble' needs a singer count");
            std::string_view token = args[index++];
            auto count = parse_whole(token, std::numeric_limits<std::uint32_t>::max());
            if (!count) return fail(fmt::format("invalid ensemble count '{}'", token));
            ensemble = static_cast<std::uint32_t>(*count);
            continue;
        }
        if (name != "formant-shift" && name != "tilt" && name != "breathiness" && name != "vibrato") {
            return fail(fmt::format("unknown voice parameter '{}'", name));
        }
        // A name at the end of the line passes an empty token to parse_float, which avoids reading
        // past the last word.
        auto value = parse_float(index < args.size() ? args[index] : std::string_view(), name);
        if (!value) return std::unexpected(value.error());
        ++index;
        overrides.push_back(VoiceOverride{std::string(name), *value});
    }
    sound.voice = std::move(voice);
    sound.voice_overrides = std::move(overrides);
    sound.ensemble = ensemble;
    return {};
}

Result parse_arpeggio(Sound& sound, const Words& args) {
    std::vector<float> offsets;
    std::size_t index = 0;
    // The list of offsets has no fixed length, so "rate" is what ends it. "0 4 7 rate 12" gives
    // the offsets 0, 4 and 7, stops at index 3 and reads the rate 12 from index 4.
    while (index < args.size() && args[index] != "rate") {
        auto offset = parse_float(args[index++], "arpeggio offset");
        if (!offset) return std::unexpected(offset.error());
        offsets.push_back(*offset);
    }
    if (offsets.empty()) return fail("arpeggio needs offsets");
    if (index >= args.size()) return fail("arpeggio needs 'rate <steps per second>'");
    if (index + 1 >= args.size()) return fail("arpeggio rate needs a value");
    auto rate = parse_float(args[index + 1], "arpeggio rate");
    if (!rate) return std::unexpected(rate.error());
    sound.arpeggio = std::move(offsets);
    sound.arpeggio_rate = *rate;
    return no_more(args, index + 2, "arpeggio");
}

// Maps a directive to the field it sets, so that seven settings share one piece of parsing. Null
// means that the word is none of them and the caller goes on to the other directives. The pointer
// leads into `sound` and is valid only as long as that is.
float* single_value_field(Sound& sound, std::string_view word) {
    if (word == "sustain") return &sound.sustain;
    if (word == "volume") return &sound.volume;
    if (word == "noise") return &sound.noise;
    if (word == "distortion") return &sound.distortion;
    if (word == "detune") return &sound.detune;
    if (word == "vol-jitter") return &sound.vol_jitter;
    if (word == "duty_sweep") return &sound.duty_sweep;
    return nullptr;
}

// Some branches store a value before checking for surplus words. This does no harm to the result,
// since parse_sound returns only the error when a line fails.
Result parse_sound_directive(Sound& sound, std::string_view word, std::string_view rest) {
    Words args = split_whitespace(rest);
    if (word == "attack" || word == "decay" || word == "release") {
        if (args.empty()) return fail(fmt::format("{} needs a duration", word));
        Ramp& ramp = word == "attack" ? sound.attack : word == "decay" ? sound.decay : sound.release;
        return parse_ramp(ramp, args, 0, word);
    }
    if (float* field = single_value_field(sound, word)) {
        if (args.empty()) return fail(fmt::format("{} needs a value", word));
        auto value = parse_float(args[0], word);
        if (!value) return std::unexpected(value.error());
        *field = *value;
        return no_more(args, 1, word);
    }
    if (word == "slide") {
        if (args.empty()) return fail("slide amount needs a value");
        auto amount = parse_float(args[0], "slide amount");
        if (!amount) return std::unexpected(amount.error());
        if (args.size() < 2) return fail("slide time needs a value");
        // A temporary ramp reuses the reading of "seconds [curve]", but only its seconds are
        // stored in the sound.
        Ramp time;
        if (auto ramp = parse_ramp(time, args, 1, "slide time"); !ramp) return ramp;
        sound.slide_amount = *amount;
        sound.slide_time = time.seconds;
        return {};
    }
    if (word == "vibrato" || word == "tremolo") {
        if (args.size() < 2) return fail(fmt::format("{} needs <rate> <depth>", word));
        auto rate = parse_float(args[0], fmt::format("{} rate", word));
        if (!rate) return std::unexpected(rate.error());
        auto depth = parse_float(args[1], fmt::format("{} depth", word));
        if (!depth) return std::unexpected(depth.error());
        // Without a third word the wave stays empty, which dangling_references treats as "sine".
        // The whole modulation is replaced, so a wave from an earlier directive does not carry
        // over.
        Modulation modulation{args.size() > 2 ? modulation_wave(args[2]) : std::string(), *rate, *depth};
        (word == "vibrato" ? sound.vibrato : sound.tremolo) = std::move(modulation);
        return no_more(args, 3, word);
    }
    if (word == "filter") {
        if (args.empty()) return fail("filter cutoff needs a value");
        auto cutoff = parse_float(args[0], "filter cutoff");
        if (!cutoff) return std::unexpected(cutoff.error());
        float amount = 0.0f;
        // Starts from the current envelope, so a filter line without a ramp keeps it, whereas an
        // omitted amount goes back to 0. "@filter 800 2 0.3" sets cutoff 800, amount 2 and a ramp
        // of 0.3 seconds. The fields are stored together once all parts have parsed.
        Ramp envelope = sound.filter_env;
        if (args.size() > 1) {
            auto env = parse_float(args[1], "filter env");
            if (!env) return std::unexpected(env.error());
            amount = *env;
        }
        if (args.size() > 2) {
            if (auto ramp = parse_ramp(envelope, args, 2, "filter"); !ramp) return ramp;
        }
        sound.filter_cutoff = *cutoff;
        sound.filter_env_amount = amount;
        sound.filter_env = envelope;
        return {};
    }
    if (word == "steps") {
        if (args.empty()) return fail("steps needs a value");
        auto steps = parse_whole(args[0], std::numeric_limits<std::uint32_t>::max());
        if (!steps) return fail(fmt::format("invalid steps count '{}'", args[0]));
        sound.steps = static_cast<std::uint32_t>(*steps);
        return no_more(args, 1, word);
    }
    if (word == "arpeggio") return parse_arpeggio(sound, args);
    // Gets the unsplit rest, because splitting at whitespace would break a quoted file name that
    // contains spaces.
    if (word == "sample") return parse_sample(sound, rest);
    if (word == "voice") return parse_voice(sound, args);
    return fail(fmt::format("unknown sound directive '{}'", word));
}

// Runs `parse_line` over every non-blank trimmed line, numbering errors by body line.
template <typename T, typename F>
std::expected<T, SectionError> parse_lines(const Lines& lines, T value, F parse_line) {
    // The value is filled line by line and returned only if every line succeeds; the first error
    // ends the loop and drops it. The callback never sees an empty line, so it may call
    // line.front(). A body without content returns the starting value unchanged.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trim(lines[i]);
        if (line.empty()) continue;
        if (Result parsed = parse_line(value, line); !parsed) {
            return std::unexpected(SectionError{i + 1, parsed.error()});
        }
    }
    return value;
}

}  // namespace

std::expected<Sound, SectionError> parse_sound(const Lines& lines) {
    return parse_lines(lines, Sound{}, [](Sound& sound, std::string_view line) -> Result {
        // The first character decides: '@' begins a setting, anything else is a harmonic line.
        if (line.front() != '@') return parse_harmonic(sound, line);
        std::string_view rest;
        std::string_view word = first_word(line.substr(1), rest);
        return parse_sound_directive(sound, word, rest);
    });
}

std::expected<Wave, SectionError> parse_wave(const Lines& lines) {
    return parse_lines(lines, Wave{}, [](Wave& wave, std::string_view line) -> Result {
        Words words = split_whitespace(line);
        if (words.size() < 2 || words.size() > 3) return fail("wave vertex needs '<x> <y>' plus an optional curve");
        auto parsed = parse_point(words, "wave");
        if (!parsed) return std::unexpected(parsed.error());
        const WavePoint& point = *parsed;
        // The negated test also refuses a NaN, which would otherwise slip through the order check
        // below.
        if (!(point.x >= 0.0f && point.x <= 1.0f)) return fail("wave x must be within 0..=1");
        if (!wave.points.empty() && point.x < wave.points.back().x) {
            return fail("wave vertices must run in non-decreasing x");
        }
        wave.points.push_back(point);
        return {};
    });
}

// Entries are appended in written order, and a parameter named twice is kept twice. An entry is
// exactly two words, so a parameter name cannot contain spaces.
std::expected<Snapshot, SectionError> parse_snapshot(const Lines& lines) {
    return parse_lines(lines, Snapshot{}, [](Snapshot& snapshot, std::string_view line) -> Result {
        Words words = split_whitespace(line);
        if (words.size() != 2) return fail("snapshot entry needs '<param> <value>'");
        auto value = parse_float(words[1], "snapshot value");
        if (!value) return fail(fmt::format("invalid snapshot value '{}'", words[1]));
        snapshot.entries.push_back(SnapshotEntry{std::string(words[0]), *value});
        return {};
    });
}

std::expected<SubtitleTrack, SectionError> parse_subtitles(const Lines& lines) {
    auto track = parse_lines(lines, SubtitleTrack{}, [](SubtitleTrack& track, std::string_view line) -> Result {
        std::string_view text;
        // Only the first word is split off as the beat; the rest stays one text with its inner
        // spaces.
        std::string_view beat_word = first_word(line, text);
        auto beat = parse_float(beat_word, "subtitle beat");
        if (!beat) return std::unexpected(beat.error());
        track.lines.push_back(SubtitleLine{*beat, std::string(text)});
        return {};
    });
    // There is something to sort only if every line parsed. Sorting at the end lets subtitles be
    // written in any order of beats.
    if (track) {
        stable_sort_by_beat(track->lines, [](const SubtitleLine& line) { return line.beat; });
    }
    return track;
}

// Each key writes one field, and a key left out keeps the preset's default. Values out of range
// are limited, not refused: "mix 1.4" is stored as 1, and "predelay -5" as 0.
std::expected<ReverbPreset, SectionError> parse_reverb_preset(const Lines& lines) {
    return parse_lines(lines, ReverbPreset{}, [](ReverbPreset& preset, std::string_view line) -> Result {
        std::string_view rest;
        std::string_view key = first_word(line, rest);
        float* field = key == "room_size"  ? &preset.room_size
                       : key == "decay"    ? &preset.decay
                       : key == "mix"      ? &preset.mix
                       : key == "predelay" ? &preset.predelay
                                           : nullptr;
        if (!field) return fail(fmt::format("unknown reverb key '{}'", key));
        std::string_view token = trim_end(rest);
        auto value = parse_float(token, key);
        if (!value) return fail(fmt::format("invalid reverb value '{}'", token));
        // The delay has a lower limit only, since it is not a 0 to 1 proportion like the other
        // three fields.
        if (key == "predelay") {
            *field = *value < 0.0f ? 0.0f : *value;
        } else {
            *field = std::clamp(*value, 0.0f, 1.0f);
        }
        return {};
    });
}

void normalize_tuning(Tuning& tuning) {
    if (tuning.ratios.empty()) {
        tuning.ratios = {1.0f};
        return;
    }
    // The divisor is copied before the loop because the first step overwrites the first ratio with
    // 1; dividing by the list's own front would leave the others unscaled. The ratios 2, 3, 4
    // become 1, 1.5, 2.
    float first = tuning.ratios.front() == 0.0f ? 1.0f : tuning.ratios.front();
    for (float& ratio : tuning.ratios)
        ratio /= first;
}

std::expected<Tuning, SectionError> parse_tuning(const Lines& lines) {
    // "equal n" replaces every step read so far; its steps are laid out over the final
    // period, so "period 3" may stand before or after it.
    struct Reading {
        std::optional<std::uint32_t> equal;
        std::vector<float> extra;
        float period = 2.0f;
    };
    // Only gathers what the lines say. The equal steps are computed after the loop, when the final
    // period is known.
    auto reading = parse_lines(lines, Reading{}, [](Reading& reading, std::string_view line) -> Result {
        std::string_view rest;
        std::string_view word = first_word(line, rest);
        rest = trim_end(rest);
        if (word == "equal") {
            if (rest.empty()) return fail("equal needs a step count");
            auto steps = parse_whole(rest, std::numeric_limits<std::uint32_t>::max());
            // Zero steps would leave nothing to lay out, and the upper limit bounds how many
            // ratios one short line can create.
            if (!steps || *steps == 0 || *steps > 65536) return fail(fmt::format("invalid step count '{}'", rest));
            reading.equal = static_cast<std::uint32_t>(*steps);
            // Drops only the steps written above this line. Steps written below it are gathered
            // again and follow the equal ones in the final list.
            reading.extra.clear();
            return {};
        }
        if (word == "period") {
            if (rest.empty()) return fail("period needs a ratio");
            auto period = parse_ratio(rest);
            if (!period) return std::unexpected(period.error());
            // Pitches are powers of the period and interpolate geometrically between
            // steps: a period or step of 0 or below makes frequencies that are no number.
            if (!(*period > 0.0f)) return fail(fmt::format("tuning period must be above 0, got '{}'", rest));
            reading.period = *period;
            return {};
        }
        if (line.empty()) return fail("empty tuning line");
        auto ratio = parse_ratio(line);
        if (!ratio) return std::unexpected(ratio.error());
        // The negated comparison refuses NaN together with 0 and negative steps. It also means
        // that normalize_tuning never meets a first ratio of 0 from here.
        if (!(*ratio > 0.0f)) return fail(fmt::format("tuning step must be above 0, got '{}'", line));
        reading.extra.push_back(*ratio);
        return {};
    });
    if (!reading) return std::unexpected(reading.error());
    Tuning tuning;
    tuning.period = reading->period;
    if (reading->equal) {
        // Step i is the period raised to i / n. With period 2 and "equal 4" the steps are 1, about
        // 1.189, 1.414 and 1.682; the period itself is not among them. Converting i to double
        // first keeps the division from being a whole-number one, which would make every step 1.
        for (std::uint32_t i = 0; i < *reading->equal; ++i) {
            tuning.ratios.push_back(static_cast<float>(
                std::pow(static_cast<double>(tuning.period), static_cast<double>(i) / *reading->equal)));
        }
    }
    tuning.ratios.insert(tuning.ratios.end(), reading->extra.begin(), reading->extra.end());
    // Makes the first step 1, also for hand-written steps: 1.5 and 3 become 1 and 2. The period is
    // not divided. A body without any steps ends as the single ratio 1.
    normalize_tuning(tuning);
    return tuning;
}

}  // namespace velorinth::music
