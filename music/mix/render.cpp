// Layer rendering: note gathering, envelopes, voices and samples into a stereo
// buffer, the effect chain, and the spread of layers and spans over the render pool.
#include "music/mix/render.hpp"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <numbers>
#include <thread>
#include <unordered_set>
#include <variant>

#include "music/mix/budget.hpp"
#include "music/mix/heap.hpp"
#include "music/mix/render_pool.hpp"
#include "music/song/sample_count.hpp"
#include "music/song/tuning.hpp"
#include "music/synth/effects.hpp"
#include "music/synth/envelope.hpp"
#include "music/synth/lanes.hpp"
#include "music/synth/voice.hpp"
#include "music/track/program.hpp"
#include "music/track/sections.hpp"

namespace velorinth::music {

namespace {

using Kind = PlayerError::Kind;

const Tuning& tuning_of(const Voicing& voicing) {
    static const Tuning twelve = Tuning::equal(12);
    return voicing.tuning ? *voicing.tuning : twelve;
}

std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 0x811C9DC5u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

float value_at(const Effect& effect, std::size_t index, float fallback = 0.0f) {
    return index < effect.values.size() ? effect.values[index] : fallback;
}

// The written bit depth as a count, saturating at 0 and 255 (NaN counts as 0).
std::uint8_t bit_depth(float bits) {
    constexpr float LARGEST_DEPTH = 255.0f;
    return static_cast<std::uint8_t>(std::fmin(std::fmax(bits, 0.0f), LARGEST_DEPTH));
}

float parameter(const Parameters& parameters, std::string_view name) {
    auto found = parameters.find(name);
    return found == parameters.end() ? 0.0f : found->second;
}

std::string sndfile_error(SNDFILE* file) {
    return sf_strerror(file);
}

}  // namespace

std::expected<Sound, PlayerError> resolve_sound(const SoundBank& bank, std::string_view name) {
    if (const Sound* sound = bank.sound(name)) return *sound;
    if (auto fallback = default_instrument(name)) return *fallback;
    return std::unexpected(player_error(Kind::UnknownSound, std::string(name)));
}

std::expected<std::vector<const Layer*>, PlayerError> resolve_layers(const SoundBank& bank, const Song& song) {
    std::vector<const Layer*> layers;
    for (const std::string& name : song.layers) {
        const Layer* layer = bank.layer(name);
        if (!layer) return std::unexpected(player_error(Kind::UnknownLayer, name));
        layers.push_back(layer);
    }
    return layers;
}

Note apply_override(const Note& note, const NoteOverride& override) {
    using Field = NoteOverride::Field;
    Note result = note;
    switch (override.field) {
        case Field::PitchCurve:
            convert_pitch_points(result, override.points, note.duration + segments_length(note));
            break;
        case Field::Glide: {
            const float length = note.duration + segments_length(note);
            if (override.value == 0.0f) {
                convert_pitch_points(result, {}, length);
            } else {
                const WavePoint points[2] = {{0.0f, 0.0f, Curve::ease()}, {1.0f, override.value, Curve::linear()}};
                convert_pitch_points(result, points, length);
            }
            break;
        }
        case Field::Duration: {
            // The note's own pitch shape, stretched over the new length.
            std::vector<WavePoint> shape = pitch_trajectory(note);
            if (shape.empty()) {
                result.duration = override.value;
            } else {
                convert_pitch_points(result, shape, override.value);
            }
            break;
        }
        case Field::Pitch:
            result.pitch = override.value;
            break;
        case Field::Start:
            result.start = override.value;
            break;
        case Field::Volume:
            result.volume = override.value;
            break;
        case Field::Text:
            result.text = override.text;
            break;
        case Field::Skip:
            break;
    }
    return result;
}

std::expected<void, PlayerError> push_placed_notes(std::span<const Note> notes, float start_offset, float pitch_offset,
                                                   const std::optional<std::string>& sound_override,
                                                   const Voicing& voicing, const Placement& placement,
                                                   std::vector<FlatNote>& out) {
    // The first trim and the first override of each index apply; finding them once keeps
    // a placement with many override lines over a long motif linear.
    const Trim* trim = nullptr;
    std::map<std::uint32_t, const NoteOverride*> overrides;
    for (const PlacementOverride& entry : placement.overrides) {
        if (const auto* candidate = std::get_if<NoteOverride>(&entry)) {
            overrides.emplace(candidate->index, candidate);
        } else if (!trim) {
            trim = std::get_if<Trim>(&entry);
        }
    }
    const std::size_t first = trim ? std::min<std::size_t>(trim->from, notes.size()) : 0;
    const std::size_t end =
        trim ? std::min(notes.size(), static_cast<std::size_t>(trim->from) + trim->count) : notes.size();
    for (std::size_t i = first; i < end; ++i) {
        const auto found = overrides.find(static_cast<std::uint32_t>(i));
        const NoteOverride* override = found == overrides.end() ? nullptr : found->second;
        if (override && override->field == NoteOverride::Field::Skip) continue;
        if (out.size() >= MAX_LAYER_NOTES) return std::unexpected(too_many_notes());
        Note note = override ? apply_override(notes[i], *override) : notes[i];
        if (sound_override) note.sound = *sound_override;
        note.start += start_offset;
        note.pitch += pitch_offset;
        out.push_back({std::move(note), voicing});
    }
    return {};
}

namespace {

// One gathering of a layer's notes: the subtrack layers being expanded on the current
// path (names owned by the document or the caller) and the placements expanded so far.
struct Gathering {
    const SoundBank& bank;
    std::unordered_set<std::string_view> path;
    std::size_t expansions = 0;
    std::vector<FlatNote>& out;
};

std::expected<void, PlayerError> gather(Gathering& gathering, const Layer& layer, float start_offset,
                                        float pitch_offset, const std::optional<std::string>& sound_override,
                                        const Voicing& voicing, const Placement& placement) {
    const SoundBank& bank = gathering.bank;
    if (auto pushed = push_placed_notes(layer.notes, start_offset, pitch_offset, sound_override, voicing, placement,
                                        gathering.out);
        !pushed) {
        return pushed;
    }
    for (const MotifInstance& instance : layer.motif_instances) {
        const Motif* motif = bank.motif(instance.motif);
        if (!motif) return std::unexpected(player_error(Kind::UnknownMotif, instance.motif));
        Voicing inner = voicing;
        if (instance.tuning) {
            if (const Tuning* tuning = bank.tuning(*instance.tuning)) inner = {tuning, layer.root};
        }
        if (auto pushed =
                push_placed_notes(motif->notes, instance.start + start_offset, instance.transpose + pitch_offset,
                                  instance.sound, inner, Placement{instance.overrides}, gathering.out);
            !pushed) {
            return pushed;
        }
    }
    for (const SubtrackInstance& instance : layer.subtrack_instances) {
        if (gathering.path.contains(instance.layer)) {
            return std::unexpected(player_error(Kind::CyclicSubtrack, instance.layer));
        }
        const Layer* sub = bank.layer(instance.layer);
        if (!sub) return std::unexpected(player_error(Kind::UnknownLayer, instance.layer));
        if (gathering.path.size() >= MAX_SUBTRACK_DEPTH) {
            return std::unexpected(player_error(Kind::SubtrackDepth, instance.layer));
        }
        // Placements that hold no notes count too: a tree of them is as wide as one that does.
        if (++gathering.expansions + gathering.out.size() > MAX_LAYER_NOTES) {
            return std::unexpected(too_many_notes());
        }
        Voicing inner = voicing;
        if (instance.tuning) {
            if (const Tuning* tuning = bank.tuning(*instance.tuning)) inner = {tuning, sub->root};
        }
        gathering.path.insert(instance.layer);
        auto gathered = gather(gathering, *sub, start_offset + instance.start, pitch_offset + instance.transpose,
                               sound_override, inner, Placement{instance.overrides});
        gathering.path.erase(instance.layer);
        if (!gathered) return gathered;
    }
    return {};
}

}  // namespace

std::expected<void, PlayerError> flatten_into(const SoundBank& bank, const Layer& layer, float start_offset,
                                              float pitch_offset, const std::optional<std::string>& sound_override,
                                              const Voicing& voicing, const Placement& placement,
                                              std::vector<std::string>& visiting, std::vector<FlatNote>& out) {
    Gathering gathering{bank, {visiting.begin(), visiting.end()}, 0, out};
    return gather(gathering, layer, start_offset, pitch_offset, sound_override, voicing, placement);
}

std::vector<WavePoint> pitch_trajectory(const Note& note) {
    std::vector<WavePoint> points;
    if (note.pitch_curve.empty() && note.glide == 0.0f) return points;
    const float total = note.duration + segments_length(note);
    float elapsed = 0.0f;
    float change = 0.0f;
    auto x_of = [&](float e) { return total <= 0.0f ? 0.0f : e / total; };
    auto walk = [&](const PitchSegment& segment) {
        points.push_back({x_of(elapsed), change, segment.curve});
        change += segment.change;
        elapsed += segment.length;
    };
    for (const PitchSegment& segment : note.pitch_curve)
        walk(segment);
    walk(PitchSegment{note.glide, note.duration, note.glide_curve});
    points.push_back({x_of(elapsed), change, Curve::linear()});
    if (points.size() >= 2 && points[1].x == 0.0f) points.erase(points.begin());
    return points;
}

std::vector<WavePoint> repeat_envelope(std::vector<WavePoint> points, std::optional<std::uint32_t> repeat) {
    const std::uint32_t count = repeat.value_or(1);
    if (count <= 1 || points.empty()) return points;
    std::vector<WavePoint> repeated;
    repeated.reserve(points.size() * count);
    const float n = static_cast<float>(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        for (WavePoint p : points) {
            p.x = p.x / n + static_cast<float>(j) / n;
            repeated.push_back(p);
        }
    }
    return repeated;
}

std::vector<WavePoint> frequency_envelope(const Note& note, const Tuning& tuning, float root, float detune) {
    std::vector<WavePoint> points = repeat_envelope(pitch_trajectory(note), note.repeat);
    if (points.empty()) return {{0.0f, root * Tuning::ratio(tuning, note.pitch + detune), Curve::linear()}};
    for (WavePoint& p : points)
        p.y = root * Tuning::ratio(tuning, note.pitch + detune + p.y);
    return points;
}

std::vector<WavePoint> volume_envelope(const Note& note, float factor) {
    std::vector<WavePoint> points = repeat_envelope(note.volume_curve, note.repeat);
    if (points.empty()) return {{0.0f, note.volume * factor, Curve::linear()}};
    for (WavePoint& p : points)
        p.y = p.y * note.volume * factor;
    return points;
}

std::string resolve_path(const std::string& directory, const std::string& file) {
    if (file.starts_with('/') || directory.empty()) return file;
    return directory.ends_with('/') ? directory + file : directory + "/" + file;
}

const SampleZone* choose_zone(const Sound& sound, float pitch) {
    for (const SampleZone& zone : sound.samples) {
        if (zone.low <= pitch && pitch <= zone.high) return &zone;
    }
    const SampleZone* nearest = nullptr;
    float best = 0.0f;
    for (const SampleZone& zone : sound.samples) {
        const float distance = std::min(std::fabs(zone.low - pitch), std::fabs(zone.high - pitch));
        if (!nearest || distance < best) {
            nearest = &zone;
            best = distance;
        }
    }
    return nearest;
}

std::expected<std::shared_ptr<const std::vector<float>>, PlayerError> load_sample(const std::string& path,
                                                                                  SampleCache& cache) {
    if (auto cached = cache.find(path); cached != cache.end()) return cached->second;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        const std::string why = sndfile_error(nullptr);
        // libsndfile reports a missing or unreadable file and an unknown format alike;
        // only a file that exists and is readable is a decoding failure.
        FILE* probe = std::fopen(path.c_str(), "rb");
        if (!probe) return std::unexpected(player_error(Kind::OpenSample, path, std::strerror(errno)));
        std::fclose(probe);
        return std::unexpected(player_error(Kind::DecodeSample, path, why));
    }
    const int channels = std::max(info.channels, 1);
    std::vector<float> interleaved;
    std::vector<float> block(4096 * static_cast<std::size_t>(channels));
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, block.data(), 4096);
        if (frames <= 0) break;
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + frames * channels);
    }
    const int status = sf_error(file);
    const std::string read_error = status ? sndfile_error(file) : std::string();
    sf_close(file);
    if (status) return std::unexpected(player_error(Kind::Read, {}, read_error));
    // Down-mix to mono, then resample linearly to the engine rate.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * static_cast<std::size_t>(channels) + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    auto result = std::make_shared<std::vector<float>>();
    if (info.samplerate == static_cast<int>(SAMPLE_RATE) || frames == 0 || info.samplerate <= 0) {
        *result = std::move(mono);
    } else {
        const double step = static_cast<double>(info.samplerate) / SAMPLE_RATE;
        const auto out_frames = static_cast<std::size_t>(static_cast<double>(frames) / step);
        result->resize(out_frames);
        for (std::size_t i = 0; i < out_frames; ++i) {
            const double p = static_cast<double>(i) * step;
            const auto a = std::min(static_cast<std::size_t>(p), frames - 1);
            const float next = a + 1 < frames ? mono[a + 1] : mono[a];
            (*result)[i] = mono[a] + (next - mono[a]) * static_cast<float>(p - static_cast<double>(a));
        }
    }
    cache.emplace(path, result);
    return std::shared_ptr<const std::vector<float>>(result);
}

namespace {

// A voice as it starts, and how many of its samples the layer takes at most.
struct PlannedVoice {
    Voice voice;
    std::size_t frames = 0;
    std::string sound;
    bool own_arpeggio = false;  // the note changed its sound's arpeggio
};

// One note of a layer ready to sound: the layer frame it starts on and its parts.
struct PlannedNote {
    std::size_t start_frame = 0;
    // The sample part: `sample_frames` frames of the zone's file played at `rate`.
    std::shared_ptr<const std::vector<float>> sample;
    float rate = 0.0f;
    std::size_t sample_frames = 0;
    std::vector<WavePoint> sample_volume;
    float sample_gain = 0.0f;
    // The synthesized part: one of the layer's distinct voices, and how many samples it yields.
    std::optional<std::size_t> voice;
    std::size_t voice_frames = 0;
};

// Everything a layer's samples follow from, worked out before a sample is made, so
// the buffer is allocated once at its final size and the voices can be made in
// parallel. Notes that would play exactly the same voice (same sound, envelopes and
// length, as a repeated motif does) share one.
struct LayerPlan {
    std::vector<PlannedNote> notes;
    std::vector<PlannedVoice> voices;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    std::size_t frames = 0;  // the buffer's length
};

// Per-render lookups by sound name: wave tables and modulation tables, resolved once.
struct SoundTables {
    SharedWaveTables waves;
    LfoTables lfo;
};

// Everything a one-shot voice's samples follow from besides its sound's name: two
// voices with equal keys of the same sound make the same samples.
struct VoiceKey {
    std::string sound;
    std::vector<std::uint32_t> words;
    auto operator<=>(const VoiceKey&) const = default;
};

// Shared curves stop here (30 s, longer than any note of the game's songs): beyond it
// voices compute their own values, which keeps one very long note from costing memory
// for every voice of its sound.
constexpr std::size_t MAX_CURVE_SAMPLES = 30 * SAMPLE_RATE;
// Voices of a layer are made in tasks of at least this many samples (short ones share).
constexpr std::size_t TASK_SAMPLES = 1 << 15;

std::size_t saturating_sum(std::size_t a, std::size_t b) {
    return b > LARGEST_COUNT - a ? LARGEST_COUNT : a + b;
}

// How many of a part's frames land in the buffer: a looping layer cuts what rings past its end.
std::size_t frames_in_buffer(const LayerPlan& plan, std::size_t start, std::size_t frames) {
    return start < plan.frames ? std::min(frames, plan.frames - start) : 0;
}

// A count and a point list as words of a key, bit for bit.
void add_count(std::vector<std::uint32_t>& words, std::size_t count) {
    words.push_back(static_cast<std::uint32_t>(count >> 32));
    words.push_back(static_cast<std::uint32_t>(count));
}

void add_points(std::vector<std::uint32_t>& words, std::span<const WavePoint> points) {
    add_count(words, points.size());
    for (const WavePoint& point : points) {
        words.push_back(std::bit_cast<std::uint32_t>(point.x));
        words.push_back(std::bit_cast<std::uint32_t>(point.y));
        words.push_back(static_cast<std::uint32_t>(point.curve.ease_in) << 1 | point.curve.ease_out);
    }
}

VoiceKey voice_key(const std::string& sound_name, const Sound& sound, const Voice& voice) {
    VoiceKey key{sound_name, {}};
    add_count(key.words, voice.duration);
    add_points(key.words, voice.frequency_envelope);
    add_points(key.words, voice.volume_envelope);
    // A note's own arpeggio changes the sound it plays.
    key.words.push_back(std::bit_cast<std::uint32_t>(sound.arpeggio_rate));
    for (float offset : sound.arpeggio)
        key.words.push_back(std::bit_cast<std::uint32_t>(offset));
    return key;
}

// The files a layer's sample notes play, and the frames those notes take so far: a
// sample note's length is known only once its file is read, so it is measured against
// the render budget here rather than with the synthesized notes.
struct SampleParts {
    std::optional<std::size_t> loop_frames;
    SampleCache cache;
    std::size_t frames = 0;
};

std::expected<void, PlayerError> plan_sample_part(const SoundBank& bank, const Sound& sound, const Note& note,
                                                  const Tuning& tuning, float detune, float loudness,
                                                  SampleParts& samples, PlannedNote& planned) {
    const SampleZone* zone = choose_zone(sound, note.pitch);
    auto sample = load_sample(resolve_path(bank.directory(), zone->file), samples.cache);
    if (!sample) return std::unexpected(sample.error());
    const float rate = Tuning::ratio(tuning, note.pitch + detune) / Tuning::ratio(tuning, 0.0f);
    if (!(rate > 0.0f) || (*sample)->empty()) return {};
    const std::size_t length = (*sample)->size();
    const std::size_t frames =
        std::max<std::size_t>(saturating_count(std::floor(static_cast<float>(length) / rate)), 1);
    if (auto within = check_note_frames(planned.start_frame, frames, samples.loop_frames, samples.frames); !within) {
        return std::unexpected(within.error());
    }
    planned.sample = std::move(*sample);
    planned.rate = rate;
    planned.sample_frames = frames;
    planned.sample_volume = volume_envelope(note, loudness);
    planned.sample_gain = sound.volume;
    return {};
}

// The layer's notes that share voices, and what they share: every voice of a sound
// has the same tables, and the same curves (made once for the longest of them).
struct VoicePlanner {
    const SoundBank& bank;
    const Tempo& tempo;
    std::map<std::string, SoundTables, std::less<>> tables;
    std::map<VoiceKey, std::size_t> voices;

    std::expected<std::size_t, PlayerError> plan(LayerPlan& layer, const Sound& sound, const FlatNote& flat,
                                                 float detune, float loudness, float end_beat);
};

std::expected<std::size_t, PlayerError> VoicePlanner::plan(LayerPlan& layer, const Sound& sound, const FlatNote& flat,
                                                           float detune, float loudness, float end_beat) {
    const Note& note = flat.note;
    auto found = tables.find(note.sound);
    if (found == tables.end()) {
        auto waves = resolve_waves(bank, sound);
        if (!waves) return std::unexpected(player_error(Kind::UnknownWave, waves.error().name));
        auto lfo = lfo_tables(bank, sound);
        if (!lfo) return std::unexpected(player_error(Kind::UnknownWave, lfo.error().name));
        found = tables
                    .emplace(note.sound, SoundTables{std::make_shared<const std::vector<WaveTable>>(std::move(*waves)),
                                                     std::move(*lfo)})
                    .first;
    }
    const float seconds = tempo.seconds_at(end_beat) - tempo.seconds_at(note.start);
    Voice voice = Voice::create(sound, 0.0f, seconds);
    voice.frequency_envelope = frequency_envelope(note, tuning_of(flat.voicing), flat.voicing.root, detune);
    voice.volume_envelope = volume_envelope(note, loudness);
    auto [entry, added] = voices.try_emplace(voice_key(note.sound, sound, voice), layer.voices.size());
    if (added) {
        const SoundTables& shared = found->second;
        layer.voices.push_back(
            {with_lfo_tables(with_tables(std::move(voice), shared.waves), shared.lfo.vibrato, shared.lfo.tremolo), 0,
             note.sound, note.arpeggio && !note.arpeggio->offsets.empty()});
    }
    return entry->second;
}

// A curve to make for some of a layer's voices: from which voice, over how many samples.
template <class Curve>
struct SharedCurve {
    std::size_t voice = 0;
    std::size_t length = 0;
    std::shared_ptr<const Curve> curve;
};

std::vector<std::uint32_t> volume_shape(const Voice& voice) {
    std::vector<std::uint32_t> words;
    add_count(words, voice.duration);
    add_points(words, voice.volume_envelope);
    return words;
}

// The curves a layer's voices share: every voice of a sound whose arpeggio is the
// document's own shares its sound's curves, and voices with the same volume envelope
// (of more than one point) and length share its values. Each is made once, for the
// longest of its voices, as a task on the render pool: they do not depend on each other.
// The text of a failed task.
std::optional<std::string> share_curves(LayerPlan& plan) {
    std::map<std::string_view, SharedCurve<SoundCurves>> by_sound;
    std::map<std::vector<std::uint32_t>, SharedCurve<std::vector<float>>> by_shape;
    for (std::size_t i = 0; i < plan.voices.size(); ++i) {
        const PlannedVoice& planned = plan.voices[i];
        const std::size_t length = std::min(planned.frames, MAX_CURVE_SAMPLES);
        if (!planned.own_arpeggio) {
            auto [entry, added] = by_sound.try_emplace(planned.sound, SharedCurve<SoundCurves>{i, 0, nullptr});
            entry->second.length = std::max(entry->second.length, length);
        }
        if (planned.voice.volume_envelope.size() >= 2) {
            auto [entry, added] =
                by_shape.try_emplace(volume_shape(planned.voice), SharedCurve<std::vector<float>>{i, 0, nullptr});
            entry->second.length = std::max(entry->second.length, length);
        }
    }
    {
        TaskGroup group(RenderPool::shared());
        for (auto& [sound, shared] : by_sound) {
            group.run(
                [&plan, &shared] { shared.curve = sound_curves(plan.voices[shared.voice].voice, shared.length); });
        }
        for (auto& [shape, shared] : by_shape) {
            group.run(
                [&plan, &shared] { shared.curve = volume_curve(plan.voices[shared.voice].voice, shared.length); });
        }
        if (auto failure = group.wait()) return failure;
    }
    for (PlannedVoice& planned : plan.voices) {
        if (!planned.own_arpeggio) planned.voice.curves = by_sound.at(planned.sound).curve;
        if (planned.voice.volume_envelope.size() >= 2) {
            planned.voice.volume_curve = by_shape.at(volume_shape(planned.voice)).curve;
        }
    }
    return std::nullopt;
}

// One note's sound, variation and start, and its sample and voice parts; none for a
// note that cannot sound.
std::expected<std::optional<PlannedNote>, PlayerError> plan_note(const SoundBank& bank, const Tempo& tempo,
                                                                 const FlatNote& flat, VoicePlanner& voices,
                                                                 SampleParts& samples, LayerPlan& plan) {
    const Note& note = flat.note;
    auto resolved = resolve_sound(bank, note.sound);
    if (!resolved) return std::unexpected(resolved.error());
    Sound sound = std::move(*resolved);
    if (note.arpeggio && !note.arpeggio->offsets.empty()) {
        sound.arpeggio = note.arpeggio->offsets;
        sound.arpeggio_rate = note.arpeggio->rate;
    }
    const std::uint32_t seed = std::rotl(std::bit_cast<std::uint32_t>(note.pitch), 16) ^
                               std::bit_cast<std::uint32_t>(note.start) ^ fnv1a(note.sound);
    const NoteVariation variation = note_variation(seed);
    const float detune = variation.r1 * sound.detune;
    const float loudness = 1.0f + variation.r2 * sound.vol_jitter;
    const float end_beat = note.start + note.duration + segments_length(note);
    if (end_beat < note.start) return std::nullopt;  // a note that ends before it starts cannot sound

    PlannedNote planned;
    planned.start_frame = beat_frame(tempo, note.start);
    if (!sound.samples.empty()) {
        auto part = plan_sample_part(bank, sound, note, tuning_of(flat.voicing), detune, loudness, samples, planned);
        if (!part) return std::unexpected(part.error());
    }
    if (!sound.harmonics.empty() || sound.noise != 0.0f) {
        auto voice = voices.plan(plan, sound, flat, detune, loudness, end_beat);
        if (!voice) return std::unexpected(voice.error());
        planned.voice = *voice;
        const Voice& planned_voice = plan.voices[*voice].voice;
        planned.voice_frames = saturating_sum(planned_voice.duration, planned_voice.release_samples);
    }
    if (!planned.sample && !planned.voice) return std::nullopt;
    return planned;
}

// Everything of a layer's render up to its first sample: its notes gathered and
// checked against the render budget, their sounds, parts and voices, the buffer's length.
std::expected<LayerPlan, PlayerError> plan_layer(const SoundBank& bank, const Layer& layer, const Tempo& tempo) {
    Voicing voicing{nullptr, layer.root};
    if (layer.tuning) voicing.tuning = bank.tuning(*layer.tuning);
    std::optional<std::size_t> loop_frames;
    if (layer.loop) loop_frames = beat_frame(tempo, *layer.loop);

    std::vector<FlatNote> notes;
    std::vector<std::string> visiting;
    if (auto flattened = flatten_into(bank, layer, 0.0f, 0.0f, std::nullopt, voicing, Placement{}, visiting, notes);
        !flattened) {
        return std::unexpected(flattened.error());
    }
    if (auto within = check_layer_budget(bank, notes, tempo, loop_frames); !within) {
        return std::unexpected(within.error());
    }

    LayerPlan plan;
    const float theta = (std::clamp(layer.pan, -1.0f, 1.0f) + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    plan.left_gain = std::cos(theta);
    plan.right_gain = std::sin(theta);

    VoicePlanner voices{bank, tempo, {}, {}};
    SampleParts samples{loop_frames, {}, 0};
    std::optional<std::string> voice_sound;
    std::size_t used_frames = 0;
    for (const FlatNote& flat : notes) {
        const Sound* named = bank.sound(flat.note.sound);
        if (named && !named->voice.empty()) {
            if (!voice_sound) voice_sound = flat.note.sound;
            continue;
        }
        auto planned = plan_note(bank, tempo, flat, voices, samples, plan);
        if (!planned) return std::unexpected(planned.error());
        if (!*planned) continue;
        for (std::size_t frames : {(*planned)->sample_frames, (*planned)->voice_frames}) {
            if (frames > 0) used_frames = std::max(used_frames, saturating_sum((*planned)->start_frame, frames));
        }
        plan.notes.push_back(std::move(**planned));
    }
    if (voice_sound) return std::unexpected(player_error(Kind::VoiceSound, *voice_sound));
    // A looping layer is exactly its loop long: notes that ring past it are cut, not
    // wrapped. Within the budget no note reaches the frame limit; should a voice's
    // rounding carry it a frame further, the cut keeps the buffer inside the limit.
    plan.frames = loop_frames ? *loop_frames : std::min(used_frames, MAX_RENDER_FRAMES);
    for (const PlannedNote& note : plan.notes) {
        if (!note.voice) continue;
        std::size_t& frames = plan.voices[*note.voice].frames;
        frames = std::max(frames, frames_in_buffer(plan, note.start_frame, note.voice_frames));
    }
    if (auto failure = share_curves(plan)) return std::unexpected(player_error(Kind::RenderFailed, {}, *failure));
    return plan;
}

// Adds the note's sample part for note frames [from, to) to the piece, where note frame
// i is piece frame offset + i.
void add_sample_part(float* piece, const LayerPlan& plan, const PlannedNote& note, std::ptrdiff_t offset,
                     std::size_t from, std::size_t to) {
    const std::vector<float>& source = *note.sample;
    const std::size_t length = source.size();
    const float n = static_cast<float>(note.sample_frames);
    // The envelope search may start anywhere at or before the segment it finds.
    std::size_t cursor = 0;
    for (std::size_t i = from; i < to; ++i) {
        const float p = static_cast<float>(i) * note.rate;
        const std::size_t a = std::min(saturating_count(std::floor(p)), length - 1);
        const float next = a + 1 < length ? source[a + 1] : source[a];
        const float v = (source[a] + (next - source[a]) * (p - static_cast<float>(a))) *
                        envelope_at(note.sample_volume, static_cast<float>(i) / n, cursor) * note.sample_gain;
        float* out = piece + 2 * (offset + static_cast<std::ptrdiff_t>(i));
        out[0] += plan.left_gain * v;
        out[1] += plan.right_gain * v;
    }
}

// Consecutive voices that one task makes.
struct VoiceTask {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t samples = 0;
};

// Tasks of at least TASK_SAMPLES samples, the biggest first, so that no long voice
// starts last.
std::vector<VoiceTask> voice_tasks(const LayerPlan& plan) {
    std::vector<VoiceTask> tasks;
    for (std::size_t i = 0; i < plan.voices.size(); ++i) {
        if (tasks.empty() || tasks.back().samples >= TASK_SAMPLES) tasks.push_back({i, i, 0});
        tasks.back().end = i + 1;
        tasks.back().samples += plan.voices[i].frames;
    }
    // Equal tasks keep voice order. std::sort with the first voice as tie-break, as the fuzz
    // build's clang rejects the deprecated temporary buffer behind std::stable_sort.
    std::sort(tasks.begin(), tasks.end(), [](const VoiceTask& a, const VoiceTask& b) {
        return a.samples != b.samples ? a.samples > b.samples : a.first < b.first;
    });
    return tasks;
}

// The layer's distinct voices, one after another in one block: voice i's samples
// start at `starts[i]`.
struct VoiceSamples {
    std::vector<std::size_t> starts;
    ScratchSamples values;
    const float* of(std::size_t voice) const { return values.data() + starts[voice]; }
};

// The layer's distinct voices, made on the render pool; the text of a failed task. Not
// cleared when made: each voice writes its samples (the rest, should it end sooner, is
// cleared after it).
std::expected<VoiceSamples, std::string> make_voices(const LayerPlan& plan) {
    std::vector<std::size_t> starts;
    std::size_t total = 0;
    for (const PlannedVoice& voice : plan.voices) {
        starts.push_back(total);
        total += voice.frames;
    }
    VoiceSamples samples{std::move(starts), ScratchSamples(total)};
    TaskGroup group(RenderPool::shared());
    for (const VoiceTask& task : voice_tasks(plan)) {
        group.run([&, task] {
            for (std::size_t i = task.first; i < task.end; ++i) {
                float* out = samples.values.data() + samples.starts[i];
                const std::size_t size = plan.voices[i].frames;
                Voice voice = plan.voices[i].voice;
                const std::size_t made = voice.render({out, size});
                std::fill(out + made, out + size, 0.0f);
            }
        });
    }
    if (auto failure = group.wait()) return std::unexpected(*failure);
    return samples;
}

// Frames a layer is mixed and put through its effects at a time: the piece (32 KiB)
// and what the effects read of their lines stay in the processor's caches, where a
// whole layer in one pass would go out to memory and back for every stage.
constexpr std::size_t PIECE_FRAMES = 4096;

// Adds the notes' samples for layer frames [first, first + count) to `piece` (its frame
// 0 being layer frame `first`), note by note in order, so that every frame sums its
// notes as one pass over the whole layer would.
void mix_piece(const LayerPlan& plan, const VoiceSamples& voices, std::size_t first, std::size_t count, float* piece) {
    const std::size_t end = first + count;
    const lanes::Kernels& kernels = lanes::active();
    // The note's frames [from, to) that fall in the piece, as note frame indices.
    auto overlap = [&](std::size_t start, std::size_t frames, std::size_t& from, std::size_t& to) {
        frames = frames_in_buffer(plan, start, frames);
        const std::size_t note_end = start + frames;
        if (frames == 0 || note_end <= first || start >= end) return false;
        from = std::max(start, first) - start;
        to = std::min(note_end, end) - start;
        return true;
    };
    for (const PlannedNote& note : plan.notes) {
        std::size_t from = 0;
        std::size_t to = 0;
        if (note.sample && overlap(note.start_frame, note.sample_frames, from, to)) {
            add_sample_part(piece, plan, note,
                            static_cast<std::ptrdiff_t>(note.start_frame) - static_cast<std::ptrdiff_t>(first), from,
                            to);
        }
        if (note.voice && overlap(note.start_frame, note.voice_frames, from, to)) {
            const float* voice = voices.of(*note.voice);
            float* out = piece + 2 * (note.start_frame + from - first);
            kernels.add_panned(voice + from, to - from, plan.left_gain, plan.right_gain, out);
        }
    }
}

// One stage of a layer's effect chain, its state carried from piece to piece.
using EffectStage =
    std::variant<LowpassFilter, HighpassFilter, Echo, Tremolo, Bitcrusher, Compressor, Equalizer, Reverb>;

// The chain for a layer of `frames` frames (the delay lines need no more).
std::expected<std::vector<EffectStage>, PlayerError> effect_chain(std::span<const Effect> effects,
                                                                  const SoundBank& bank, const Tempo& tempo,
                                                                  const Parameters& parameters, std::size_t frames) {
    using E = Effect::Kind;
    std::vector<EffectStage> chain;
    chain.reserve(effects.size());
    for (const Effect& effect : effects) {
        switch (effect.kind) {
            case E::Lowpass:
                chain.emplace_back(LowpassFilter(LowpassSettings{value_at(effect, 0)}));
                break;
            case E::Highpass:
                chain.emplace_back(HighpassFilter(HighpassSettings{value_at(effect, 0)}));
                break;
            case E::LowpassParam:
            case E::HighpassParam: {
                const ParamCutoff cutoff{value_at(effect, 0), value_at(effect, 1)};
                const float hz = cutoff.at(parameter(parameters, effect.name));
                if (effect.kind == E::LowpassParam) {
                    chain.emplace_back(LowpassFilter(LowpassSettings{hz}));
                } else {
                    chain.emplace_back(HighpassFilter(HighpassSettings{hz}));
                }
                break;
            }
            case E::Echo:
                chain.emplace_back(
                    Echo(EchoSettings{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2)}, frames));
                break;
            case E::DelaySync: {
                const DelaySyncSettings sync{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2)};
                chain.emplace_back(Echo(delay_sync_echo(sync, tempo.seconds_at(sync.beats)), frames));
                break;
            }
            case E::Tremolo:
                chain.emplace_back(Tremolo(TremoloSettings{value_at(effect, 0), value_at(effect, 1)}));
                break;
            case E::Bitcrusher:
                chain.emplace_back(Bitcrusher(BitcrusherSettings{bit_depth(value_at(effect, 0))}));
                break;
            case E::Compressor:
                chain.emplace_back(Compressor(CompressorSettings{value_at(effect, 0), value_at(effect, 1, 1.0f),
                                                                 value_at(effect, 2), value_at(effect, 3)}));
                break;
            case E::Eq:
                chain.emplace_back(Equalizer(
                    EqSettings{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2), value_at(effect, 3)}));
                break;
            case E::Reverb: {
                const ReverbSettings defaults;
                chain.emplace_back(
                    Reverb(ReverbSettings{value_at(effect, 0, defaults.room_size), value_at(effect, 1, defaults.decay),
                                          value_at(effect, 2, defaults.mix), value_at(effect, 3, defaults.predelay)},
                           frames));
                break;
            }
            case E::ReverbPreset: {
                const ReverbPreset* preset = bank.reverb_preset(effect.name);
                if (!preset) return std::unexpected(player_error(Kind::UnknownReverb, effect.name));
                chain.emplace_back(
                    Reverb(ReverbSettings{preset->room_size, preset->decay, preset->mix, preset->predelay}, frames));
                break;
            }
        }
    }
    return chain;
}

// Each stage over the piece in turn: a stage sees the frames in order, as it would
// over the whole buffer, so the pieces give the whole buffer's values.
void run_chain(std::vector<EffectStage>& chain, std::span<float> piece) {
    for (EffectStage& stage : chain)
        std::visit([piece](auto& processor) { processor.process(piece); }, stage);
}

// A layer's render: its notes mixed and its effects applied a piece at a time, each
// finished piece appended to one buffer of the layer's length. The buffer is written
// once, piece by piece, instead of cleared, summed into and then run through every
// effect as a whole.
std::expected<LayerBuffer, PlayerError> render_in_pieces(const SoundBank& bank, const Layer& layer, const Tempo& tempo,
                                                         const Parameters& parameters,
                                                         std::span<const Effect> effects) {
    try {
        auto plan = plan_layer(bank, layer, tempo);
        if (!plan) return std::unexpected(plan.error());
        auto chain = effect_chain(effects, bank, tempo, parameters, plan->frames);
        if (!chain) return std::unexpected(chain.error());
        auto voices = make_voices(*plan);
        if (!voices) return std::unexpected(player_error(Kind::RenderFailed, {}, voices.error()));
        LayerBuffer buffer;
        buffer.reserve(2 * plan->frames);
        if (buffer.capacity() * sizeof(float) >= SEPARATELY_MAPPED_BYTES) {
            prepare_for_writing(buffer.data(), buffer.capacity() * sizeof(float));
        }
        std::vector<float> piece(2 * PIECE_FRAMES);
        for (std::size_t first = 0; first < plan->frames; first += PIECE_FRAMES) {
            const std::size_t count = std::min(PIECE_FRAMES, plan->frames - first);
            const std::span<float> values(piece.data(), 2 * count);
            std::fill(values.begin(), values.end(), 0.0f);
            mix_piece(*plan, *voices, first, count, values.data());
            run_chain(*chain, values);
            buffer.insert(buffer.end(), values.begin(), values.end());
        }
        return buffer;
    } catch (const std::exception& error) {
        // Out of memory, most likely (the budget keeps a layer's buffer within bounds):
        // a failed render, not a failed process.
        return std::unexpected(player_error(Kind::RenderFailed, {}, error.what()));
    }
}

}  // namespace

std::expected<LayerBuffer, PlayerError> render_layer(const SoundBank& bank, const Layer& layer, const Tempo& tempo,
                                                     const Parameters& parameters) {
    return render_in_pieces(bank, layer, tempo, parameters, {});
}

std::expected<void, PlayerError> apply_effects(LayerBuffer& buffer, std::span<const Effect> effects,
                                               const SoundBank& bank, const Tempo& tempo,
                                               const Parameters& parameters) {
    auto chain = effect_chain(effects, bank, tempo, parameters, buffer.size() / 2);
    if (!chain) return std::unexpected(chain.error());
    run_chain(*chain, buffer);
    return {};
}

std::expected<LayerBuffer, PlayerError> render_layer_buffer(const SoundBank& bank, const Layer& layer,
                                                            const Tempo& tempo, const Parameters& parameters) {
    return render_in_pieces(bank, layer, tempo, parameters, layer.effects);
}

std::expected<void, PlayerError> render_layers_into(const SoundBank& bank, std::span<const std::string> layers,
                                                    const Tempo& tempo, const Parameters& parameters,
                                                    bool respect_mute_solo, const LayerSink& take) {
    std::vector<const Layer*> found;
    for (const std::string& name : layers) {
        const Layer* layer = bank.layer(name);
        if (!layer) return std::unexpected(player_error(Kind::UnknownLayer, name));
        found.push_back(layer);
    }
    const bool any_solo = std::any_of(found.begin(), found.end(), [](const Layer* l) { return l->solo; });
    std::vector<std::optional<std::expected<void, PlayerError>>> results(found.size());
    {
        TaskGroup group(RenderPool::shared());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Layer& layer = *found[i];
            if (respect_mute_solo && (layer.mute || (any_solo && !layer.solo))) continue;
            group.run([&, i] {
                std::expected<void, PlayerError> result;
                try {
                    auto buffer = render_layer_buffer(bank, *found[i], tempo, parameters);
                    if (buffer) {
                        take(i, std::move(*buffer));
                    } else {
                        result = std::unexpected(std::move(buffer.error()));
                    }
                } catch (const std::exception& error) {
                    result = std::unexpected(player_error(Kind::RenderFailed, {}, error.what()));
                }
                if (!result && result.error().kind == Kind::RenderFailed) result.error().name = layers[i];
                results[i] = std::move(result);
            });
        }
        if (auto failure = group.wait()) return std::unexpected(player_error(Kind::RenderFailed, {}, *failure));
    }
    // Without workers no one frees the blocks kept for the next render once the renders are over.
    if (RenderPool::shared().threads() == 0) KeptScratch::shared().release();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i] || *results[i]) continue;
        PlayerError error = results[i]->error();
        if (error.kind == Kind::RenderBudget) error.name = layers[i];
        return std::unexpected(std::move(error));
    }
    return {};
}

std::expected<std::vector<std::optional<LayerBuffer>>, PlayerError> render_layers_threaded(
    const SoundBank& bank, std::span<const std::string> layers, const Tempo& tempo, const Parameters& parameters,
    bool respect_mute_solo) {
    std::vector<std::optional<LayerBuffer>> buffers(layers.size());
    auto rendered =
        render_layers_into(bank, layers, tempo, parameters, respect_mute_solo,
                           [&buffers](std::size_t index, LayerBuffer buffer) { buffers[index] = std::move(buffer); });
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return buffers;
}

}  // namespace velorinth::music
