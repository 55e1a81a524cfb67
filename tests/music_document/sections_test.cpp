// The section kinds: grammar, defaults, stored values and every message a composer can see.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>
#include <limits>

#include "music/track/numbers.hpp"
#include "music/track/ordering.hpp"
#include "music/track/track_sections.hpp"

namespace velorinth::music {
namespace {

// Parses `body` as the first item of a "# {kind}" block: body line 1 is document line 3.
std::string message(std::string_view kind, std::string_view body) {
    auto document = parse_track(fmt::format("# {}\n## item\n{}\n", kind, body));
    return document ? std::string("(parsed)") : document.error().message();
}

// Returns just the sections and drops the rest of the document. A failed parse is reported and
// yields empty sections, in which find() has nothing to give to the tests that dereference it.
// Callers keep the result in a local variable, because the references they take point into it.
TrackSections parsed(std::string_view text) {
    auto document = parse_track(text);
    EXPECT_TRUE(document) << document.error().message();
    return document ? std::move(document->sections) : TrackSections{};
}

// One body and the exact text expected for it. Both are views, so they must refer to text that
// outlives the call; the tables below use string literals.
struct Case {
    std::string_view body;
    // Compared in full, prefix and line numbers included. A body that should be accepted expects
    // the marker "(parsed)".
    std::string_view message;
};

// Uses EXPECT, so one wrong message does not hide the cases after it, and prints the kind and body
// with each failure, because the cases share a single source line.
void expect_messages(std::string_view kind, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(message(kind, c.body), c.message) << kind << ": " << c.body;
}

TEST(NumberReaders, FloatsBoolsPositivesAndRatios) {
    // The second argument is a label that appears in error messages alone; it does not affect the
    // value that is read.
    EXPECT_EQ(parse_float("1.5", "x"), 1.5f);
    EXPECT_EQ(parse_float("-2e3", "x"), -2000.0f);
    EXPECT_EQ(parse_float("+.5", "x"), 0.5f);
    EXPECT_EQ(parse_float("3.4e38", "x"), 3.4e38f);
    // Too small and too large are treated differently: a number below the float range rounds to 0
    // and is accepted, while 1e39 in the list below is refused.
    EXPECT_EQ(parse_float("1e-60", "x"), 0.0f);
    // Nothing that is not a finite float is a number: not NaN, not infinity, not a
    // literal beyond the float range that would read as infinity.
    for (std::string_view bad : {"", "0x10", "1,5", " 1", "1.", "e5", "--1", "nan(1)", "nan", "NaN", "-nan", "inf",
                                 "-Infinity", "INF", "1e39", "-1e39", "9e999999"}) {
        if (bad == "1.") continue;  // a trailing point is a plain decimal literal
        EXPECT_EQ(parse_float(bad, "tempo").error(), fmt::format("invalid number for tempo: '{}'", bad));
    }
    EXPECT_EQ(parse_float("1.", "x"), 1.0f);
    EXPECT_EQ(parse_positive("7", "n"), 7u);
    // Zero is refused along with malformed text, so a bar length or beat unit read this way can
    // serve as a divisor.
    EXPECT_EQ(parse_positive("0", "beats_per_bar").error(), "invalid positive integer for beats_per_bar: '0'");
    // The value is made of digits only but exceeds what a 32-bit unsigned number can hold
    // (4,294,967,295), and the reader reports this instead of wrapping around.
    EXPECT_EQ(parse_positive("99999999999", "n").error(), "invalid positive integer for n: '99999999999'");
    for (std::string_view yes : {"1", "on", "yes", "true"})
        EXPECT_EQ(parse_bool(yes, "mute"), true);
    // An empty text counts as false and is not an error, unlike in the float reader, which refuses
    // it.
    for (std::string_view no : {"", "0", "no", "off", "false"})
        EXPECT_EQ(parse_bool(no, "mute"), false);
    EXPECT_EQ(parse_bool("maybe", "mute").error(), "invalid bool for mute: 'maybe'");
    EXPECT_EQ(parse_ratio("3/2"), 1.5f);
    EXPECT_EQ(parse_ratio("1.25"), 1.25f);
    EXPECT_EQ(parse_ratio("3/0").error(), "ratio has zero denominator");
    // Both parts are finite floats, but their quotient of 1e60 is not, so the result needs its own
    // check after the division. The message then quotes the whole ratio, whereas a bad part is
    // quoted alone with its side named.
    EXPECT_EQ(parse_ratio("1e30/1e-30").error(), "invalid number for ratio: '1e30/1e-30'");
    EXPECT_EQ(parse_ratio("inf/2").error(), "invalid number for ratio numerator: 'inf'");
    EXPECT_EQ(parse_ratio("a/2").error(), "invalid number for ratio numerator: 'a'");
    EXPECT_EQ(parse_ratio("3/b").error(), "invalid number for ratio denominator: 'b'");
    EXPECT_EQ(parse_ratio("c").error(), "invalid number for ratio: 'c'");
    EXPECT_EQ(parse_curve("ease-out"), Curve::ease_out_only());
    EXPECT_EQ(parse_curve("smooth").error(), "unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)");
}

TEST(Songs, DefaultsAndEveryDirective) {
    // The bytes C3 97 are the UTF-8 form of the multiplication sign. The literal is split after
    // them because a hex escape takes in as many hex digits as follow, and the '1' of 1.5 would
    // otherwise become part of it.
    TrackSections sections = parsed(
        "# Songs\n## empty\n## full\n@tempo 120 90\n@signature 3\n@length 64\n@param energy 0.5\n@param calm\n"
        "@layer  lead synth  \n@marker 16 drop\n@marker 8 build\n@seed 7\n"
        "@jump next 4 tempo \xC3\x97"
        "1.5 via sound whoosh if plays >= 2\n@jump-at drop next tempo 90 via riff if energy > 0.5\n");
    const Song& empty = *sections.songs.find("empty");
    // A heading without directives gives exactly a default-constructed Song, so defaults have to
    // live in the struct and not in the parser.
    EXPECT_EQ(empty, Song{});
    EXPECT_EQ(empty.tempo, 120.0f);
    EXPECT_EQ(empty.signature, (Signature{4, 4}));
    const Song& song = *sections.songs.find("full");
    EXPECT_EQ(song.tempo, 120.0f);
    // The ramp is stored as a factor of the starting tempo and not as the end tempo itself: 90 /
    // 120 = 0.75.
    EXPECT_EQ(song.tempo_ramp, 0.75f);
    EXPECT_EQ(song.signature, (Signature{3, 4}));
    EXPECT_EQ(song.length, 64.0f);
    // A parameter written without a default starts at 0.
    EXPECT_EQ(song.params, (std::map<std::string, float>{{"calm", 0.0f}, {"energy", 0.5f}}));
    // The layer name is the rest of the line with its outer spaces trimmed, so a name may contain
    // spaces.
    EXPECT_EQ(song.layers, std::vector<std::string>{"lead synth"});
    // Markers are kept in order of beat, whatever order they were written in: drop at 16 is
    // written first here and stored last.
    EXPECT_EQ(song.markers, (std::vector<Marker>{{"build", 8.0f}, {"drop", 16.0f}}));
    EXPECT_EQ(song.seed, 7u);
    ASSERT_EQ(song.jumps.size(), 1u);
    // The multiplication sign makes the number a factor on the tempo carried over; a bare number,
    // as in the jump below, is an absolute tempo. The optional parts come in the order skip,
    // tempo, via, if.
    EXPECT_EQ(song.jumps[0],
              (Jump{"next", 4.0f, JumpTempo{JumpTempo::Kind::Carry, 1.5f}, JumpVia{JumpVia::Kind::Sound, "whoosh"},
                    Condition{"plays", Comparison::GreaterOrEqual, 2.0f}}));
    ASSERT_EQ(song.jump_ats.size(), 1u);
    EXPECT_EQ(song.jump_ats[0].at, SongPosition{std::string("drop")});
    // Without a number after the target the skip stays unset, which is different from a skip of 0.
    // 'via' followed by one name means a motif, and 'via sound' means a sound.
    EXPECT_EQ(song.jump_ats[0].jump,
              (Jump{"next", std::nullopt, JumpTempo{JumpTempo::Kind::Absolute, 90.0f},
                    JumpVia{JumpVia::Kind::Motif, "riff"}, Condition{"energy", Comparison::Greater, 0.5f}}));
}

TEST(Songs, TempoEdgeCases) {
    TrackSections sections = parsed(
        "# Songs\n## zero\n@tempo 0 90\n## param\n@tempo param speed\n## scaled\n@tempo param speed 2\n"
        "## cleared\n@tempo param speed\n@tempo 100\n");
    EXPECT_EQ(sections.songs.find("zero")->tempo, 0.0f);
    // A start tempo of 0 has no usable ratio, as 90 / 0 is not finite, so the factor falls back to
    // 1, which means no ramp.
    EXPECT_EQ(sections.songs.find("zero")->tempo_ramp, 1.0f);
    EXPECT_EQ(sections.songs.find("param")->tempo_param, (ParamScale{"speed", 1.0f}));
    EXPECT_EQ(sections.songs.find("scaled")->tempo_param, (ParamScale{"speed", 2.0f}));
    // The last '@tempo' line wins as a whole: a plain number removes the parameter that an earlier
    // line had set.
    EXPECT_FALSE(sections.songs.find("cleared")->tempo_param);
}

TEST(Songs, Messages) {
    // Line numbers count inside the song body. After a jump's target, a word that begins like a
    // number is taken as the skip ('1x', '-y'), and any other word as the start of a clause, so
    // 'when' is answered with "expected 'if'". Clauses have a fixed order, which is why 'tempo'
    // after 'via m' is refused too. A numeric marker name is refused because SongPosition would
    // read it as a beat, and 'plays' takes whole numbers only.
    expect_messages("Songs",
                    {
                        {"tempo 120", "line 1:  expected an '@' directive, got 'tempo 120'"},
                        {"@tempo", "line 1: @tempo needs a value or 'param <name>'"},
                        {"@tempo param", "line 1: @tempo param needs a parameter name"},
                        {"@tempo fast", "line 1: invalid number for tempo: 'fast'"},
                        {"@tempo 120 slow", "line 1: invalid number for end tempo: 'slow'"},
                        {"@tempo param speed x", "line 1: invalid number for tempo scale: 'x'"},
                        {"@signature", "line 1: @signature needs <beats_per_bar> [beat_unit]"},
                        {"@signature 4 4 4", "line 1: @signature takes only <beats_per_bar> [beat_unit]"},
                        {"@signature 0", "line 1: invalid positive integer for beats_per_bar: '0'"},
                        {"@signature 4 x", "line 1: invalid positive integer for beat_unit: 'x'"},
                        {"@length long", "line 1: invalid number for length: 'long'"},
                        {"@param", "line 1: @param needs a name"},
                        {"@param a 1 2", "line 1: @param takes only <name> [default]"},
                        {"@param a b", "line 1: invalid number for param default: 'b'"},
                        {"@marker", "line 1: @marker needs a beat"},
                        {"@marker x", "line 1: invalid number for marker beat: 'x'"},
                        {"@marker 4", "line 1: @marker needs a name"},
                        {"@marker 4 8",
                         "line 1: marker name '8' is a number, which a jump target could not tell apart from a beat"},
                        {"@marker 4 a\n@marker 8 a", "line 2: marker 'a' is defined twice in this song"},
                        {"@jump", "line 1: @jump needs a target"},
                        {"@jump-at", "line 1: @jump-at needs a beat or marker name"},
                        {"@jump-at 4", "line 1: @jump-at needs a target"},
                        {"@jump b 1x", "line 1: invalid number for jump skip: '1x'"},
                        {"@jump-at 4 b -y", "line 1: invalid number for jump-at skip: '-y'"},
                        {"@jump b tempo", "line 1: @jump 'tempo' needs a value"},
                        {"@jump-at 2 b tempo", "line 1: @jump-at 'tempo' needs a value"},
                        {"@jump b tempo fast", "line 1: invalid number for jump tempo: 'fast'"},
                        {"@jump b tempo \xC3\x97x", "line 1: invalid number for jump tempo carry factor: 'x'"},
                        {"@jump b via", "line 1: @jump 'via' needs a motif name"},
                        {"@jump b via sound", "line 1: @jump 'via sound' needs a sound name"},
                        {"@jump b when", "line 1: expected 'if', got 'when'"},
                        {"@jump b via m tempo 3", "line 1: expected 'if', got 'tempo'"},
                        {"@jump b if", "line 1: condition needs a source"},
                        {"@jump b if energy", "line 1: condition needs a comparison"},
                        {"@jump b if energy >", "line 1: condition needs a value"},
                        {"@jump b if energy => 1", "line 1: unknown comparison '=>'"},
                        {"@jump b if plays == 1.5", "line 1: plays condition needs a whole number, got '1.5'"},
                        {"@jump b if energy == x", "line 1: invalid number for condition value: 'x'"},
                        {"@jump b if energy == 1 and", "line 1: extra tokens after condition"},
                        {"@seed -1", "line 1: invalid seed '-1'"},
                        {"@import x.track", "line 1: '@import' belongs in the document header, not inside a song"},
                        {"@loop 4", "line 1: unknown global directive 'loop'"},
                    });
}

TEST(Layers, DefaultsAndDirectives) {
    TrackSections sections = parsed(
        "# Layers\n## empty\n## full\n@volume 0.5\n@volume param energy 2\n@pan -0.5\n@mute yes\n@solo on\n"
        "@loop 16 skip 4\n@root 220\n@tuning just\n@effect echo 0.25 0.4 0.3\n@effect lowpass param energy 200 4000\n"
        "@effect reverb hall\n@effect reverb 0.5 0.6 0.3 0.02\n");
    const Layer& empty = *sections.layers.find("empty");
    EXPECT_EQ(empty, Layer{});
    // Pitches are written as offsets from this root, which is 440 unless '@root' changes it.
    EXPECT_EQ(empty.root, 440.0f);
    const Layer& layer = *sections.layers.find("full");
    EXPECT_EQ(layer.volume, 0.5f);
    // The fixed volume and the parameter sit in separate fields, and a parameter line written
    // after a number leaves that number in place. Both values must survive here, 0.5 and the scale
    // of 2.
    EXPECT_EQ(layer.volume_param, (ParamScale{"energy", 2.0f}));
    EXPECT_EQ(layer.pan, -0.5f);
    EXPECT_TRUE(layer.mute);
    EXPECT_TRUE(layer.solo);
    EXPECT_EQ(layer.loop, 16.0f);
    // The skip is optional and follows the word 'skip'; a loose number after the loop length would
    // be refused.
    EXPECT_EQ(layer.loop_skip, 4.0f);
    EXPECT_EQ(layer.root, 220.0f);
    EXPECT_EQ(layer.tuning, "just");
    ASSERT_EQ(layer.effects.size(), 4u);
    EXPECT_EQ(layer.effects[0], (Effect{Effect::Kind::Echo, {0.25f, 0.4f, 0.3f}, ""}));
    // A parameter-driven effect is a kind of its own: the two values are the lower and upper
    // cutoff, and the parameter name goes into the text field.
    EXPECT_EQ(layer.effects[1], (Effect{Effect::Kind::LowpassParam, {200.0f, 4000.0f}, "energy"}));
    // '@effect reverb' has two forms. A single name selects a preset and leaves the values empty,
    // while numbers are read as four settings, as in the next line.
    EXPECT_EQ(layer.effects[2], (Effect{Effect::Kind::ReverbPreset, {}, "hall"}));
    EXPECT_EQ(layer.effects[3], (Effect{Effect::Kind::Reverb, {0.5f, 0.6f, 0.3f, 0.02f}, ""}));
}

TEST(Layers, EveryEffectKind) {
    TrackSections sections = parsed(
        "# Layers\n## l\n@effect lowpass 800\n@effect highpass 90\n@effect highpass param p 1 2\n"
        "@effect tremolo 4 0.5\n@effect bitcrusher 8\n@effect compressor -12 4 0.01 0.2\n@effect eq 3 -3 200 5000\n"
        "@effect delay_sync 0.75 0.3 0.2\n");
    const auto& effects = sections.layers.find("l")->effects;
    std::vector<Effect::Kind> kinds;
    for (const Effect& effect : effects)
        kinds.push_back(effect.kind);
    // Effects stay in written order, so a change that sorted or grouped them would fail here.
    EXPECT_EQ(kinds,
              (std::vector<Effect::Kind>{Effect::Kind::Lowpass, Effect::Kind::Highpass, Effect::Kind::HighpassParam,
                                         Effect::Kind::Tremolo, Effect::Kind::Bitcrusher, Effect::Kind::Compressor,
                                         Effect::Kind::Eq, Effect::Kind::DelaySync}));
    // Values are stored without names, in the order they are written, so whoever reads them
    // depends on the position: 0.01 is the attack and 0.2 the release.
    EXPECT_EQ(effects[5].values, (std::vector<float>{-12.0f, 4.0f, 0.01f, 0.2f}));
}

TEST(Layers, NotesWithOptionsAreSortedStably) {
    TrackSections sections = parsed(
        "# Layers\n## l\nb 4 0 1\nlead 0 7 2 \"la  la\" glide -2 linear volume 0.5 arpeggio 0 4 7 rate 12 repeat 3\n"
        "a 4 1 1 glide 1 volume 2\nc 1 0 1 vol-ramp 0.25 ease-in\nd 2 0 1 vol-ramp 1\n");
    const auto& notes = sections.layers.find("l")->notes;
    // The written starts are 4, 0, 4, 1, 2. After sorting they run 0, 1, 2, 4, 4, which gives
    // lead, c, d, b, a.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].sound, "lead");
    // Quoted text is taken as it stands, including the double space, so the line cannot simply be
    // split into words and joined again.
    EXPECT_EQ(notes[0].text, "la  la");
    EXPECT_EQ(notes[0].glide, -2.0f);
    // The curve name after the glide offset is optional. Here it is given as linear; note 'a'
    // below leaves it out and gets ease.
    EXPECT_EQ(notes[0].glide_curve, Curve::linear());
    EXPECT_EQ(notes[0].volume, 0.5f);
    // Arpeggio offsets run up to the word 'rate', so that word is what ends the list and has to be
    // present.
    EXPECT_EQ(notes[0].arpeggio, (NoteArpeggio{{0.0f, 4.0f, 7.0f}, 12.0f}));
    EXPECT_EQ(notes[0].repeat, 3u);
    EXPECT_EQ(notes[1].sound, "c");
    // A volume ramp is stored as an ordinary two-point curve from 1 at the start of the note to
    // the target at its end. The named curve belongs to the first point, because a point's curve
    // shapes the stretch that leaves it.
    EXPECT_EQ(notes[1].volume_curve,
              (std::vector<WavePoint>{{0.0f, 1.0f, Curve::ease_in_only()}, {1.0f, 0.25f, Curve::linear()}}));
    EXPECT_TRUE(notes[2].volume_curve.empty());  // a ramp to exactly 1 is no ramp
    EXPECT_EQ(notes[3].sound, "b");              // equal starts keep their written order
    EXPECT_EQ(notes[4].sound, "a");
    EXPECT_EQ(notes[4].glide_curve, Curve::ease());  // "volume" after the offset is an option, not a curve
    EXPECT_EQ(notes[4].volume, 2.0f);
}

TEST(Layers, IndentedCurvesAttachToTheNoteAbove) {
    // The first note takes both a volume and a pitch line, one indented with spaces and the other
    // with a tab, so either counts as indentation.
    TrackSections sections = parsed(
        "# Layers\n## l\nlead 0 0 2\n  volume 0 0, 0.35 1, 1 0.85\n\tpitch 0 0, 0.5 2 linear, 1 2\n"
        "lead 4 0 1\n  pitch 0 0\nlead 8 0 1\n  pitch 0.5 3\n");
    const auto& notes = sections.layers.find("l")->notes;
    // Positions in a curve run from 0 to 1 over the note and are not beats: 0.35 lies 35 percent
    // into the note whatever its length. Points without a named curve get ease.
    EXPECT_EQ(notes[0].volume_curve,
              (std::vector<WavePoint>{
                  {0.0f, 0.0f, Curve::ease()}, {0.35f, 1.0f, Curve::ease()}, {1.0f, 0.85f, Curve::ease()}}));
    // Points (0,0) (0.5,2 linear) (1,2) over 2 beats: a rise of 2 over 1 beat, then a flat beat as the glide.
    EXPECT_EQ(notes[0].pitch_curve, (std::vector<PitchSegment>{{2.0f, 1.0f, Curve::ease()}}));
    EXPECT_EQ(notes[0].glide, 0.0f);
    EXPECT_EQ(notes[0].glide_curve, Curve::linear());
    // The curve shapes the note's written length; it does not add to it.
    EXPECT_EQ(notes[0].duration, 1.0f);
    // One point at the very start with offset 0 describes no movement, so nothing is stored.
    EXPECT_TRUE(notes[1].pitch_curve.empty());
    EXPECT_EQ(notes[1].glide, 0.0f);
    // A single point (0.5, 3): a jump of 3, half a beat held, and the held rest taken as a glide of 0.
    EXPECT_EQ(notes[2].pitch_curve,
              (std::vector<PitchSegment>{{3.0f, 0.0f, Curve::linear()}, {0.0f, 0.5f, Curve::ease()}}));
    EXPECT_EQ(notes[2].glide, 0.0f);
    // The written beat is split in two: half a beat is spent in the segments above and the other
    // half remains as the duration. Adding the two gives back the written length of 1.
    EXPECT_EQ(notes[2].duration, 0.5f);
}

TEST(Layers, PlacementsAndOverrides) {
    TrackSections sections = parsed(
        "# Layers\n## l\nmotif hook 4 lead transpose -5 tuning just\n  note 2 pitch 7\n  note 0 skip\n"
        "  note 1 text \"oh\"\n  note 3 pitch-curve 0 0, 1 2 linear\n  trim 1 2\nsubtrack other 16 transpose 12\n"
        "  note 0 volume 0.5\n");
    const Layer& layer = *sections.layers.find("l");
    ASSERT_EQ(layer.motif_instances.size(), 1u);
    const MotifInstance& motif = layer.motif_instances[0];
    EXPECT_EQ(motif.motif, "hook");
    EXPECT_EQ(motif.start, 4.0f);
    EXPECT_EQ(motif.sound, "lead");
    EXPECT_EQ(motif.transpose, -5.0f);
    EXPECT_EQ(motif.tuning, "just");
    // Overrides stay in written order and are not sorted by note index; the indexes here run 2, 0,
    // 1, 3 before the trim. The order has to survive, since a trim shares this list with the note
    // changes.
    ASSERT_EQ(motif.overrides.size(), 5u);
    // Every entry holds one of two types, a note change or a trim. std::get throws if the entry
    // has the other type, which also fails the test.
    EXPECT_EQ(std::get<NoteOverride>(motif.overrides[0]).field, NoteOverride::Field::Pitch);
    EXPECT_EQ(std::get<NoteOverride>(motif.overrides[0]).value, 7.0f);
    EXPECT_EQ(std::get<NoteOverride>(motif.overrides[1]).field, NoteOverride::Field::Skip);
    EXPECT_EQ(std::get<NoteOverride>(motif.overrides[2]).text, "oh");
    // An overriding curve keeps its points as written. It is not turned into beat segments here,
    // unlike the pitch line under an ordinary note.
    EXPECT_EQ(std::get<NoteOverride>(motif.overrides[3]).points.size(), 2u);
    EXPECT_EQ(std::get<Trim>(motif.overrides[4]), (Trim{1, 2}));
    ASSERT_EQ(layer.subtrack_instances.size(), 1u);
    EXPECT_EQ(layer.subtrack_instances[0].layer, "other");
    EXPECT_EQ(layer.subtrack_instances[0].transpose, 12.0f);
    // An override attaches to the nearest placement above it, so the last line of the text goes to
    // the subtrack and leaves the motif with its five.
    EXPECT_EQ(layer.subtrack_instances[0].overrides.size(), 1u);
}

// An indented line depends on what stands directly above it: curves need a note, while 'note' and
// 'trim' need a motif or subtrack placement, and the wrong pairing is refused in both directions.
// When a required word is missing, the message names the first one absent: 'kick' lacks a start,
// 'kick 0' a pitch and 'kick 0 0' a duration. 'arpeggio rate 4' lacks an offset, because 'rate'
// already ends the list.
TEST(Layers, Messages) {
    // Layer errors name the absolute line and then the line within the layer's body.
    expect_messages(
        "Layers",
        {
            {"@volume", "line 3: line 1: @volume needs a value or 'param <name>'"},
            {"@volume param", "line 3: line 1: @volume param needs a parameter name"},
            {"@volume loud", "line 3: line 1: invalid number for volume: 'loud'"},
            {"@volume param e x", "line 3: line 1: invalid number for volume scale: 'x'"},
            {"@pan left", "line 3: line 1: invalid number for pan: 'left'"},
            {"@mute maybe", "line 3: line 1: invalid bool for mute: 'maybe'"},
            {"@solo 2", "line 3: line 1: invalid bool for solo: '2'"},
            {"@loop", "line 3: line 1: loop needs a length"},
            {"@loop x", "line 3: line 1: invalid number for loop: 'x'"},
            {"@loop 8 skip", "line 3: line 1: loop skip needs a value"},
            {"@loop 8 skip x", "line 3: line 1: invalid number for skip: 'x'"},
            {"@loop 8 jump 2", "line 3: line 1: unexpected loop token 'jump'"},
            {"@loop 8 skip 2 3", "line 3: line 1: extra tokens after loop skip"},
            {"@root A", "line 3: line 1: invalid number for root: 'A'"},
            {"@fade 2", "line 3: line 1: unknown layer directive 'fade'"},
            {"@effect", "line 3: line 1: effect needs a type"},
            {"@effect chorus 1", "line 3: line 1: unknown effect 'chorus'"},
            {"@effect lowpass", "line 3: line 1: effect 'lowpass' missing cutoff"},
            {"@effect highpass", "line 3: line 1: effect 'highpass' missing cutoff"},
            {"@effect lowpass param", "line 3: line 1: effect 'lowpass param' needs a parameter name"},
            {"@effect highpass param", "line 3: line 1: effect 'highpass param' needs a parameter name"},
            {"@effect lowpass param p 100", "line 3: line 1: effect 'lowpass param' missing max cutoff"},
            {"@effect echo 0.25 0.4", "line 3: line 1: effect 'echo' missing mix"},
            {"@effect echo 0.25 x 1", "line 3: line 1: invalid number for feedback: 'x'"},
            {"@effect delay_sync", "line 3: line 1: effect 'delay_sync' missing beats"},
            {"@effect tremolo 4", "line 3: line 1: effect 'tremolo' missing depth"},
            {"@effect bitcrusher", "line 3: line 1: effect 'bitcrusher' missing bits"},
            {"@effect compressor -10 4 0.1", "line 3: line 1: effect 'compressor' missing compressor release"},
            {"@effect eq 1 2 3", "line 3: line 1: effect 'eq' missing eq high_freq"},
            {"@effect reverb", "line 3: line 1: effect 'reverb' missing room_size"},
            {"@effect reverb 0.5 0.5 0.5", "line 3: line 1: effect 'reverb' missing reverb predelay"},
            {"kick", "line 3: line 1: note needs start"},
            {"kick 0", "line 3: line 1: note needs pitch"},
            {"kick 0 0", "line 3: line 1: note needs duration"},
            {"kick x 0 1", "line 3: line 1: invalid number for start: 'x'"},
            {"kick 0 C4 1", "line 3: line 1: invalid number for pitch: 'C4'"},
            {"kick 0 0 long", "line 3: line 1: invalid number for duration: 'long'"},
            {"loop.WAV 0 0 1",
             "line 3: line 1: audio clips were replaced by sampler sounds: define '<name>: sample \"loop.WAV\"' "
             "under '# Sounds' and place it as a note"},
            {"kick 0 0 1 \"open", "line 3: line 1: unterminated note text (missing '\"')"},
            {"kick 0 0 1 glide", "line 3: line 1: glide needs an offset"},
            {"kick 0 0 1 glide up", "line 3: line 1: invalid number for glide: 'up'"},
            {"kick 0 0 1 volume x", "line 3: line 1: invalid number for volume: 'x'"},
            {"kick 0 0 1 vol-ramp", "line 3: line 1: vol-ramp needs a target factor"},
            {"kick 0 0 1 arpeggio", "line 3: line 1: arpeggio needs an offset"},
            {"kick 0 0 1 arpeggio rate 4", "line 3: line 1: arpeggio needs an offset"},
            {"kick 0 0 1 arpeggio 0 4", "line 3: line 1: arpeggio needs 'rate <steps per second>'"},
            {"kick 0 0 1 arpeggio 0 4 rate", "line 3: line 1: arpeggio rate needs a value"},
            {"kick 0 0 1 arpeggio 0 x rate 2", "line 3: line 1: invalid number for arpeggio offset: 'x'"},
            {"kick 0 0 1 arpeggio 0 rate y", "line 3: line 1: invalid number for arpeggio rate: 'y'"},
            {"kick 0 0 1 repeat", "line 3: line 1: repeat needs a count"},
            {"kick 0 0 1 repeat 1.5", "line 3: line 1: invalid repeat count '1.5'"},
            {"kick 0 0 1 loud", "line 3: line 1: unexpected note token 'loud'"},
            {"motif", "line 3: line 1: motif needs a name"},
            {"motif hook", "line 3: line 1: motif needs start"},
            {"motif hook 0", "line 3: line 1: motif needs a sound"},
            {"motif hook 0 lead transpose", "line 3: line 1: transpose needs a value"},
            {"motif hook 0 lead tuning", "line 3: line 1: tuning needs a name"},
            {"motif hook 0 lead twice", "line 3: line 1: unexpected motif token 'twice'"},
            {"subtrack", "line 3: line 1: subtrack needs a name"},
            {"subtrack bass", "line 3: line 1: subtrack needs start"},
            {"subtrack bass 0 lead", "line 3: line 1: unexpected subtrack token 'lead'"},
            {"  volume 0 1", "line 3: line 1: indented pitch/volume curve without a preceding note"},
            {"motif hook 0 lead\n  volume 0 0, 0.35 1, 1 0.85",
             "line 4: line 2: indented pitch/volume curve without a preceding note"},
            {"  note 0 skip", "line 3: line 1: indented override without a preceding motif or subtrack instance"},
            {"kick 0 0 1\n  note 0 skip",
             "line 4: line 2: indented override without a preceding motif or subtrack instance"},
            {"kick 0 0 1\n  pitch", "line 4: line 2: note curve needs points"},
            {"kick 0 0 1\n  volume 0 1 wobbly",
             "line 4: line 2: unknown curve 'wobbly' (expected linear, ease-in, ease-out or ease)"},
            {"kick 0 0 1\n  volume 0 x", "line 4: line 2: invalid number for curve y: 'x'"},
            {"subtrack b 0\n  note", "line 4: line 2: note override needs an index"},
            {"subtrack b 0\n  note first pitch 1", "line 4: line 2: invalid index for note index: 'first'"},
            {"subtrack b 0\n  note 1 colour 2", "line 4: line 2: unknown override field 'colour'"},
            {"subtrack b 0\n  note 1 pitch", "line 4: line 2: override 'pitch' needs a value"},
            {"subtrack b 0\n  note 1 volume", "line 4: line 2: override 'volume' needs a value"},
            {"subtrack b 0\n  note 1 text hello", "line 4: line 2: override text must be quoted"},
            {"subtrack b 0\n  trim 1", "line 4: line 2: trim needs <from> <count>"},
            {"subtrack b 0\n  trim 1 2 3", "line 4: line 2: trim takes only <from> <count>"},
            {"subtrack b 0\n  trim x 2", "line 4: line 2: invalid index for trim from: 'x'"},
            {"subtrack b 0\n  trim 1 y", "line 4: line 2: invalid index for trim count: 'y'"},
            {"subtrack b 0\n  swap 1 2", "line 4: line 2: placement override must be 'note' or 'trim', got 'swap'"},
        });
}

TEST(Motifs, NotesAndCurves) {
    // Motif notes carry no sound name, so the first word is the start beat; the sound comes from
    // the layer line that places the motif.
    TrackSections sections = parsed("# Motifs\n## m\n0 0 0.5\n0.5 3 0.5 glide 2\n  volume 0 1, 1 0\n");
    const Motif& motif = *sections.motifs.find("m");
    ASSERT_EQ(motif.notes.size(), 2u);
    EXPECT_EQ(motif.notes[1].pitch, 3.0f);
    EXPECT_EQ(motif.notes[1].glide, 2.0f);
    // An indented curve belongs to the note above it, here the second one, exactly as in a layer.
    EXPECT_EQ(motif.notes[1].volume_curve.size(), 2u);
    // These messages give the document line alone, without the second line number that layer
    // errors add. An empty body is accepted, so a motif may have no notes at all. Note overrides
    // are refused here because they belong to placements.
    expect_messages("Motifs",
                    {
                        {"", "(parsed)"},
                        {"x", "line 3: invalid number for start: 'x'"},
                        {"0", "line 3: motif note needs pitch"},
                        {"0 0", "line 3: motif note needs duration"},
                        {"  pitch 0 0", "line 3: indented curve without a preceding motif note"},
                        {"0 0 1\n  note 1 skip", "line 4: indented motif line must be a 'pitch'/'volume' curve"},
                    });
}

TEST(Sounds, HarmonicLinesAndAliases) {
    TrackSections sections = parsed(
        "# Sounds\n## s\nsine 1\nsine@2 0.25\ntri 0.5\nsquare 0.5\nsub 0.3\nfifth 0.2\noctave 0.1\n"
        "hard_square 0.4 duty 0.25\nwave blob 0.3\nfancy@3 0.1\nwave tri 0.2\nwave sub 0.2\nwave octave@2 0.1\n");
    const auto& harmonics = sections.sounds.find("s")->harmonics;
    // The fields are wave, multiplier, weight and duty. Short names are resolved while parsing:
    // 'sub' becomes a triangle at multiplier 0.5 and 'fifth' a sine at 1.5. An unknown name such
    // as 'fancy' is kept as a wave name, with its '@3' split off. After the word 'wave' nothing is
    // split or replaced, so 'octave@2' stays whole and has multiplier 1.
    EXPECT_EQ(harmonics, (std::vector<Harmonic>{{"sine", 1.0f, 1.0f, 0.0f},
                                                {"sine", 2.0f, 0.25f, 0.0f},
                                                {"triangle", 1.0f, 0.5f, 0.0f},
                                                {"soft_square", 1.0f, 0.5f, 0.0f},
                                                {"triangle", 0.5f, 0.3f, 0.0f},
                                                {"sine", 1.5f, 0.2f, 0.0f},
                                                {"sine", 2.0f, 0.1f, 0.0f},
                                                {"hard_square", 1.0f, 0.4f, 0.25f},
                                                {"blob", 1.0f, 0.3f, 0.0f},
                                                {"fancy", 3.0f, 0.1f, 0.0f},
                                                // After "wave" a short name is a "# Waves" name like any other.
                                                {"tri", 1.0f, 0.2f, 0.0f},
                                                {"sub", 1.0f, 0.2f, 0.0f},
                                                {"octave@2", 1.0f, 0.1f, 0.0f}}));
}

TEST(Sounds, DefaultsAndDirectives) {
    TrackSections sections = parsed(
        "# Sounds\n## plain\n## full\nsaw 1\n@attack 0.01 linear\n@decay 1.1 ease-out\n@release 0.5\n@sustain 0.7\n"
        "@volume 0.8\n@noise 0.1\n@distortion 0.3\n@detune 0.05\n@vol-jitter 0.1\n@duty_sweep 0.2\n@slide -12 0.1\n"
        "@vibrato 5 0.2 square\n@tremolo 3 0.5\n@filter 1200 800 0.3 ease-in\n@steps 16\n@arpeggio 0 4 7 rate 20\n"
        "@sample \"kick.wav\"\n@sample \"hi.wav\" @ 12..24\n@sample \"lo.wav\" @-24..0\n"
        "@voice alto tilt 0.5 breathiness 0.2 ensemble 3\n");
    // As with songs and layers, a bare heading equals a default-constructed value, so a sound may
    // have no harmonics and still parse.
    EXPECT_EQ(*sections.sounds.find("plain"), Sound{});
    const Sound& sound = *sections.sounds.find("full");
    // The curve after the time is optional: attack and decay name theirs here, while release
    // leaves it out and gets ease.
    EXPECT_EQ(sound.attack, (Ramp{0.01f, Curve::linear()}));
    EXPECT_EQ(sound.decay, (Ramp{1.1f, Curve::ease_out_only()}));
    EXPECT_EQ(sound.release, (Ramp{0.5f, Curve::ease()}));
    EXPECT_EQ(sound.sustain, 0.7f);
    EXPECT_EQ(sound.volume, 0.8f);
    EXPECT_EQ(sound.noise, 0.1f);
    EXPECT_EQ(sound.distortion, 0.3f);
    EXPECT_EQ(sound.detune, 0.05f);
    EXPECT_EQ(sound.vol_jitter, 0.1f);
    EXPECT_EQ(sound.duty_sweep, 0.2f);
    EXPECT_EQ(sound.slide_amount, -12.0f);
    EXPECT_EQ(sound.slide_time, 0.1f);
    // The wave word goes through the same short names as harmonic lines, so 'square' is stored as
    // 'soft_square'. Left out, as for the tremolo below, it stays empty and no default name is
    // filled in.
    EXPECT_EQ(sound.vibrato, (Modulation{"soft_square", 5.0f, 0.2f}));
    EXPECT_EQ(sound.tremolo, (Modulation{"", 3.0f, 0.5f}));
    // One '@filter' line feeds three fields: the cutoff, the envelope amount, and a ramp made of
    // the time and its curve. The cutoff is the only part that must be present.
    EXPECT_EQ(sound.filter_cutoff, 1200.0f);
    EXPECT_EQ(sound.filter_env_amount, 800.0f);
    EXPECT_EQ(sound.filter_env, (Ramp{0.3f, Curve::ease_in_only()}));
    EXPECT_EQ(sound.steps, 16u);
    // The offsets and the rate come from one line but land in two fields; the word 'rate'
    // separates them.
    EXPECT_EQ(sound.arpeggio, (std::vector<float>{0.0f, 4.0f, 7.0f}));
    EXPECT_EQ(sound.arpeggio_rate, 20.0f);
    ASSERT_EQ(sound.samples.size(), 3u);
    // A sample without a range covers every pitch, so the first zone here overlaps the two that
    // follow it, and the parser accepts that.
    EXPECT_TRUE(sound.samples[0].covers_all());
    EXPECT_EQ(sound.samples[1], (SampleZone{"hi.wav", 12.0f, 24.0f}));
    // The space after '@' is optional and the bounds may be negative, so the range has to be split
    // at '..' and not at a minus sign.
    EXPECT_EQ(sound.samples[2], (SampleZone{"lo.wav", -24.0f, 0.0f}));
    EXPECT_EQ(sound.voice, "alto");
    // 'ensemble' is written among the voice parameters but does not join the overrides. It is a
    // whole number of singers and has its own field, checked in the next line.
    EXPECT_EQ(sound.voice_overrides, (std::vector<VoiceOverride>{{"tilt", 0.5f}, {"breathiness", 0.2f}}));
    EXPECT_EQ(sound.ensemble, 3u);
}

// These messages give the document line, like the motif ones. The wave named in a missing-weight
// message has lost its multiplier, so 'sine@2' is reported as 'sine'. A 'duty' without a width
// gets the same answer as an unknown word, while a width outside 0..1 has its own. '@effect' is
// refused because effects belong to layers.
TEST(Sounds, Messages) {
    expect_messages(
        "Sounds",
        {
            {"sine", "line 3: missing weight for 'sine'"},
            {"sine@2", "line 3: missing weight for 'sine'"},
            {"sine@x 1", "line 3: invalid number for multiplier: 'x'"},
            {"sine loud", "line 3: invalid number for wave weight: 'loud'"},
            {"saw 1 duty 1.5", "line 3: duty must be within 0..1"},
            {"saw 1 phase 0.5", "line 3: unexpected harmonic token 'phase' (only 'duty <width>')"},
            {"saw 1 duty", "line 3: unexpected harmonic token 'duty' (only 'duty <width>')"},
            {"wave blob", "line 3: wave needs <name> <weight>"},
            {"@attack", "line 3: attack needs a duration"},
            {"@decay", "line 3: decay needs a duration"},
            {"@release", "line 3: release needs a duration"},
            {"@attack 0.1 smooth", "line 3: unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
            {"@attack soon", "line 3: invalid number for attack: 'soon'"},
            {"@sustain", "line 3: sustain needs a value"},
            {"@volume", "line 3: volume needs a value"},
            {"@noise", "line 3: noise needs a value"},
            {"@distortion", "line 3: distortion needs a value"},
            {"@detune", "line 3: detune needs a value"},
            {"@vol-jitter", "line 3: vol-jitter needs a value"},
            {"@duty_sweep", "line 3: duty_sweep needs a value"},
            {"@noise lots", "line 3: invalid number for noise: 'lots'"},
            {"@slide", "line 3: slide amount needs a value"},
            {"@slide 12", "line 3: slide time needs a value"},
            {"@slide 12 0.1 wobbly", "line 3: unknown curve 'wobbly' (expected linear, ease-in, ease-out or ease)"},
            {"@vibrato 5", "line 3: vibrato needs <rate> <depth>"},
            {"@tremolo", "line 3: tremolo needs <rate> <depth>"},
            {"@filter", "line 3: filter cutoff needs a value"},
            {"@filter x", "line 3: invalid number for filter cutoff: 'x'"},
            {"@filter 100 y", "line 3: invalid number for filter env: 'y'"},
            {"@filter 100 200 0.1 bendy", "line 3: unknown curve 'bendy' (expected linear, ease-in, ease-out or ease)"},
            {"@steps", "line 3: steps needs a value"},
            {"@steps 4.5", "line 3: invalid steps count '4.5'"},
            {"@arpeggio", "line 3: arpeggio needs offsets"},
            {"@arpeggio 0 4", "line 3: arpeggio needs 'rate <steps per second>'"},
            {"@sample kick.wav", "line 3: sample needs a quoted file: sample \"kick.wav\""},
            {"@sample \"kick.wav\" @", "line 3: sample range needs '<low>..<high>' after '@'"},
            {"@sample \"kick.wav\" @ 12", "line 3: sample range must be '<low>..<high>'"},
            {"@sample \"kick.wav\" @ a..2", "line 3: invalid number for sample range low: 'a'"},
            {"@sample \"kick.wav\" @ 1..b", "line 3: invalid number for sample range high: 'b'"},
            {"@sample \"kick.wav\" loud", "line 3: unexpected sample token 'loud'"},
            {"@voice", "line 3: voice needs a preset name"},
            {"@voice alto growl 1", "line 3: unknown voice parameter 'growl'"},
            {"@voice alto ensemble", "line 3: voice 'ensemble' needs a singer count"},
            {"@voice alto ensemble many", "line 3: invalid ensemble count 'many'"},
            {"@effect echo 1 1 1", "line 3: unknown sound directive 'effect'"},
            {"@wobble 1", "line 3: unknown sound directive 'wobble'"},
        });
}

TEST(Waves, VerticesAndMessages) {
    TrackSections sections = parsed("# Waves\n## w\n0 0\n0.5 1 ease-out\n0.5 -1 linear\n1 0\n");
    // Two vertices may share an x, which makes a vertical step: at 0.5 the wave jumps from 1 to
    // -1. The ends 0 and 1 are themselves allowed positions.
    EXPECT_EQ(sections.waves.find("w")->points, (std::vector<WavePoint>{{0.0f, 0.0f, Curve::ease()},
                                                                        {0.5f, 1.0f, Curve::ease_out_only()},
                                                                        {0.5f, -1.0f, Curve::linear()},
                                                                        {1.0f, 0.0f, Curve::ease()}}));
    expect_messages("Waves",
                    {
                        {"0", "line 3: wave vertex needs '<x> <y>' plus an optional curve"},
                        {"0 0 ease 1", "line 3: wave vertex needs '<x> <y>' plus an optional curve"},
                        {"x 0", "line 3: invalid number for wave x: 'x'"},
                        {"0 y", "line 3: invalid number for wave y: 'y'"},
                        {"1.5 0", "line 3: wave x must be within 0..=1"},
                        {"nan 0", "line 3: invalid number for wave x: 'nan'"},
                        {"0.5 0\n0.2 0", "line 4: wave vertices must run in non-decreasing x"},
                        {"0 0 curly", "line 3: unknown curve 'curly' (expected linear, ease-in, ease-out or ease)"},
                    });
}

TEST(Snapshots, EntriesAndMessages) {
    TrackSections sections = parsed("# Snapshots\n## calm\nenergy 0.2\nphase 1\n");
    // Entries keep their written order and are stored as a list, not as a map.
    EXPECT_EQ(sections.snapshots.find("calm")->entries,
              (std::vector<SnapshotEntry>{{"energy", 0.2f}, {"phase", 1.0f}}));
    // The word count is tested before the number is read, so a missing value and a surplus one get
    // the same message.
    expect_messages("Snapshots", {
                                     {"energy", "line 3: snapshot entry needs '<param> <value>'"},
                                     {"energy 1 2", "line 3: snapshot entry needs '<param> <value>'"},
                                     {"energy high", "line 3: invalid snapshot value 'high'"},
                                 });
}

TEST(Subtitles, SortedByBeatWithTheirText) {
    TrackSections sections = parsed("# Subtitles\n## words\n8 third  line\n0 first\n4\n0 second\n");
    // Lines are sorted by beat, and the two at beat 0 keep their written order. A beat without
    // text is a valid line with an empty text, and double spaces inside a text are kept.
    EXPECT_EQ(sections.subtitles.find("words")->lines,
              (std::vector<SubtitleLine>{{0.0f, "first"}, {0.0f, "second"}, {4.0f, ""}, {8.0f, "third  line"}}));
    EXPECT_EQ(message("Subtitles", "soon hello"), "line 3: invalid number for subtitle beat: 'soon'");
}

TEST(Reverb, DefaultsClampsAndMessages) {
    TrackSections sections = parsed("# Reverb\n## plain\n## hall\nroom_size 0.9\nmix 1.5\ndecay -1\npredelay -0.2\n");
    EXPECT_EQ(*sections.reverbs.find("plain"), (ReverbPreset{0.5f, 0.7f, 0.4f, 0.01f}));
    // Values outside the range are pulled to the nearest limit and not refused: mix 1.5 becomes 1,
    // decay -1 and predelay -0.2 become 0. The struct lists room size, decay, mix and predelay, so
    // its order differs from that of the lines above.
    EXPECT_EQ(*sections.reverbs.find("hall"), (ReverbPreset{0.9f, 0.0f, 1.0f, 0.0f}));
    // Reverb errors count lines inside the block. A key without a value is treated as having an
    // empty one, which is why the quotes in the third message are empty.
    expect_messages("Reverb", {
                                  {"@mix 0.5", "line 1: unknown reverb key '@mix'"},
                                  {"size 0.5", "line 1: unknown reverb key 'size'"},
                                  {"mix", "line 1: invalid reverb value ''"},
                                  {"mix wet", "line 1: invalid reverb value 'wet'"},
                              });
}

TEST(Tunings, RatiosPeriodsAndEqualSteps) {
    TrackSections sections = parsed(
        "# Tunings\n## just\n2\n9/4\n5/2\nperiod 2/1\n## edo\nequal 4\n## bp\nequal 2\nperiod 3\n## empty\n"
        "## mixed\n1\nequal 2\n3/2\n");
    // Ratios are divided by the first one so that the scale starts at 1: 2, 9/4 and 5/2 become 1,
    // 1.125 and 1.25. The period is not divided and stays at 2.
    EXPECT_EQ(sections.tunings.find("just")->ratios, (std::vector<float>{1.0f, 1.125f, 1.25f}));
    EXPECT_EQ(sections.tunings.find("just")->period, 2.0f);
    const Tuning& edo = *sections.tunings.find("edo");
    ASSERT_EQ(edo.ratios.size(), 4u);
    // Equal steps divide the period evenly on a logarithmic scale: step i of n is the period
    // raised to i/n, so step 2 of 4 with a period of 2 is the square root of 2.
    EXPECT_FLOAT_EQ(edo.ratios[2], std::sqrt(2.0f));
    const Tuning& bp = *sections.tunings.find("bp");
    EXPECT_EQ(bp.period, 3.0f);
    // 'equal 2' is written before 'period 3', yet the steps use 3. They must be worked out after
    // the whole block has been read; doing it line by line would use the default period.
    EXPECT_FLOAT_EQ(bp.ratios[1], std::sqrt(3.0f));
    // A tuning without lines still gets the ratio 1, so code that picks a step from the list finds
    // at least one entry.
    EXPECT_EQ(sections.tunings.find("empty")->ratios, std::vector<float>{1.0f});
    EXPECT_EQ(sections.tunings.find("mixed")->ratios.size(), 3u);  // "equal" replaced the 1 before it
    // Zero and negative values are refused after the number has been read, and the message quotes
    // the text as written, so '-3/2' appears unreduced. The step rule also protects the division
    // by the first ratio, and a period that is not positive could not yield real equal steps.
    expect_messages("Tunings", {
                                   {"equal", "line 3: equal needs a step count"},
                                   {"equal 0", "line 3: invalid step count '0'"},
                                   {"equal twelve", "line 3: invalid step count 'twelve'"},
                                   {"period", "line 3: period needs a ratio"},
                                   {"period 2/0", "line 3: ratio has zero denominator"},
                                   {"3/x", "line 3: invalid number for ratio denominator: 'x'"},
                                   {"fifth", "line 3: invalid number for ratio: 'fifth'"},
                                   {"period 0", "line 3: tuning period must be above 0, got '0'"},
                                   {"period -2", "line 3: tuning period must be above 0, got '-2'"},
                                   {"0", "line 3: tuning step must be above 0, got '0'"},
                                   {"-3/2", "line 3: tuning step must be above 0, got '-3/2'"},
                                   {"nan", "line 3: invalid number for ratio: 'nan'"},
                               });
    // The parser refuses a step of 0, so this tuning is built by hand. Dividing by its first ratio
    // would give NaN and infinity; the function leaves such a list unchanged instead.
    Tuning zero_first{{0.0f, 2.0f}, 2.0f};
    normalize_tuning(zero_first);
    EXPECT_EQ(zero_first.ratios, (std::vector<float>{0.0f, 2.0f}));
}

TEST(Hostile, HugeNonFiniteAndBinaryInputsYieldValuesOrMessages) {
    // 1 << 20 is 1,048,576 digits. The number is far beyond the float range, so it has to come
    // back as an error that quotes it in full.
    std::string huge_number(1 << 20, '9');
    auto huge = parse_track("# Songs\n## s\n@tempo " + huge_number + " -inf\n");
    ASSERT_FALSE(huge);
    // Compares to a plain bool, because EXPECT_EQ would print both texts on failure and each is
    // over a megabyte long. The '-inf' after the huge number is not mentioned, since the first bad
    // value ends the parse.
    EXPECT_TRUE(huge.error().message() == "line 1: invalid number for tempo: '" + huge_number + "'");

    std::string long_line = "# Layers\n## l\nkick 0 0 1 " + std::string(1 << 20, 'x') + "\n";
    auto document = parse_track(long_line);
    ASSERT_FALSE(document);
    // Checks the length alone: the fixed wording plus the whole megabyte token, which shows that
    // the message does not shorten it.
    EXPECT_EQ(document.error().message().size(),
              std::string("line 3: line 1: unexpected note token ''").size() + (1 << 20));

    using namespace std::string_literals;
    // The s suffix builds a std::string of the full length; a plain literal would end at its first
    // zero byte. The first heading holds a zero byte inside its name and so is not the 'Songs'
    // section, which is why the bad '@tempo' beneath it goes unreported and the error comes from
    // the second section.
    auto binary = parse_track("# So\0ngs\n## \xff\xfe\n@tempo \0\n# Songs\n## s\n@tempo \xc3\n"s);
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().message(), "line 1: invalid number for tempo: '\xc3'");

    std::string deep = "# Notes\n";
    // Adds 1,499 headings, each one level deeper than the last, with a single line below each. The
    // '#' signs alone make up more than a megabyte, and the parser has to return a tree nested
    // that deep.
    for (std::size_t level = 2; level <= 1500; ++level)
        deep += std::string(level, '#') + " n\nline\n";
    auto nested = parse_track(deep);
    ASSERT_TRUE(nested);
    // The unknown section '# Notes' is kept among the others. The first step down reaches the
    // level 2 heading and the second the level 3 one, which holds just its own line and not those
    // of the levels below.
    EXPECT_EQ(nested->others[0].instances[0].instances[0].lines, std::vector<std::string>{"line"});
}

// Every number a track reads is finite; every number that a hostile document could
// still pass through a directive is refused with the label's message.
TEST(Hostile, NonFiniteNumbersAreRefusedWhereverTheyAreRead) {
    // In '@tempo 1e-38 1e38' both numbers are finite, but their ratio of 1e76 is not, so the end
    // tempo is refused when the ramp factor is formed. After a jump target 'nan' does not look
    // like a number and is taken for a clause word, while '1e39' does and fails as a skip.
    expect_messages("Songs", {
                                 {"@tempo nan", "line 1: invalid number for tempo: 'nan'"},
                                 {"@tempo 120 inf", "line 1: invalid number for end tempo: 'inf'"},
                                 {"@tempo 1e-38 1e38", "line 1: invalid number for end tempo: '1e38'"},
                                 {"@length inf", "line 1: invalid number for length: 'inf'"},
                                 {"@length 1e39", "line 1: invalid number for length: '1e39'"},
                                 {"@jump b nan", "line 1: expected 'if', got 'nan'"},
                                 {"@jump b 1e39", "line 1: invalid number for jump skip: '1e39'"},
                                 {"@jump b tempo inf", "line 1: invalid number for jump tempo: 'inf'"},
                                 {"@param p nan", "line 1: invalid number for param default: 'nan'"},
                             });
    // Covers a number from each kind of layer line: directives, effects, notes, placements and
    // indented curves. The label tells them apart, so a bad compressor value is reported as
    // 'ratio'.
    expect_messages("Layers",
                    {
                        {"@loop inf", "line 3: line 1: invalid number for loop: 'inf'"},
                        {"@volume NaN", "line 3: line 1: invalid number for volume: 'NaN'"},
                        {"@pan -inf", "line 3: line 1: invalid number for pan: '-inf'"},
                        {"@root infinity", "line 3: line 1: invalid number for root: 'infinity'"},
                        {"@effect compressor 0.5 nan 0 0", "line 3: line 1: invalid number for ratio: 'nan'"},
                        {"@effect bitcrusher nan", "line 3: line 1: invalid number for bits: 'nan'"},
                        {"bell nan 0 1", "line 3: line 1: invalid number for start: 'nan'"},
                        {"bell 0 inf 1", "line 3: line 1: invalid number for pitch: 'inf'"},
                        {"bell 0 0 1 volume nan", "line 3: line 1: invalid number for volume: 'nan'"},
                        {"motif m 0 bell transpose inf", "line 3: line 1: invalid number for transpose: 'inf'"},
                        {"bell 0 0 1\n  pitch 0 nan", "line 4: line 2: invalid number for curve y: 'nan'"},
                    });
    // A sign in front of NaN changes nothing, and the multiplier after '@' is checked just like
    // the weight behind it.
    expect_messages("Sounds", {
                                  {"sine nan", "line 3: invalid number for wave weight: 'nan'"},
                                  {"sine@inf 1", "line 3: invalid number for multiplier: 'inf'"},
                                  {"@release 1e39", "line 3: invalid number for release: '1e39'"},
                                  {"@volume -nan", "line 3: invalid number for volume: '-nan'"},
                              });
    // Reverb and snapshot values have their own message wording, so these two cases show that the
    // same rule on finite numbers holds there too.
    expect_messages("Reverb", {{"decay nan", "line 1: invalid reverb value 'nan'"}});
    expect_messages("Snapshots", {{"energy inf", "line 3: invalid snapshot value 'inf'"}});
}

// A text that is no finite number is a marker name, never a beat.
TEST(Hostile, NonFiniteWordsAreNamesNotPositions) {
    EXPECT_EQ(SongPosition::from_text("nan"), SongPosition{std::string("nan")});
    // Digits alone do not make a beat: 1e39 is written like a number but does not fit a float, so
    // it becomes a name.
    EXPECT_EQ(SongPosition::from_text("1e39"), SongPosition{std::string("1e39")});
    TrackSections sections = parsed("# Songs\n## s\n@marker 4 inf\n@jump-at inf s\n");
    // '@marker 4 8' is refused because 8 is a beat, but 'inf' is not one, so it is a legal marker
    // name, and '@jump-at inf' can refer to it without ambiguity.
    EXPECT_EQ(sections.songs.find("s")->markers, (std::vector<Marker>{{"inf", 4.0f}}));
}

// Notes built by a program rather than read from text may still carry NaN beats.
TEST(Hostile, NanBeatsSortLastWithoutBreakingTheOrder) {
    std::vector<Note> notes;
    // The two NaN notes are mixed in with the others, so leaving them in place would give a
    // visibly wrong order.
    for (auto [sound, start] : {std::pair{"a", NAN}, {"b", 2.0f}, {"c", NAN}, {"d", 1.0f}}) {
        notes.emplace_back();
        notes.back().sound = sound;
        notes.back().start = start;
    }
    // A plain '<' on the beats would not do here: NaN compares false with everything, so it would
    // seem equal to both 1 and 2 although those differ. That breaks the ordering rules
    // std::stable_sort relies on, and its behaviour would then be undefined.
    stable_sort_by_beat(notes, [](const Note& note) { return note.start; });
    std::string order;
    for (const Note& note : notes)
        order += note.sound;
    // d at beat 1 and b at beat 2 come first. The two NaN notes follow and count as equal to each
    // other, so a stays ahead of c as written.
    EXPECT_EQ(order, "dbac");
}

}  // namespace
}  // namespace velorinth::music
