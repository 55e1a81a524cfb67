// Layer rendering: note gathering, envelopes, voices and samples into a stereo
// buffer, the effect chain, and the per-layer worker threads.
#include "music/mix/render.hpp"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <unordered_set>

#include "music/mix/budget.hpp"
#include "music/song/sample_count.hpp"
#include "music/song/tuning.hpp"
#include "music/synth/effects.hpp"
#include "music/synth/envelope.hpp"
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

std::expected<LayerBuffer, PlayerError> render_layer(const SoundBank& bank, const Layer& layer, const Tempo& tempo,
                                                     const Parameters&) {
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

    const float theta = (std::clamp(layer.pan, -1.0f, 1.0f) + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    const float left_gain = std::cos(theta);
    const float right_gain = std::sin(theta);

    LayerBuffer buffer;
    if (loop_frames) buffer.reserve(2 * *loop_frames);
    // Within the budget no note reaches the frame limit, so `2 * frame + 2` cannot wrap.
    const std::size_t frame_limit = loop_frames.value_or(MAX_RENDER_FRAMES);
    auto write = [&](std::size_t frame, float value) {
        if (frame >= frame_limit) return false;
        if (2 * frame + 1 >= buffer.size()) buffer.resize(std::max(2 * frame + 2, buffer.size() * 3 / 2), 0.0f);
        buffer[2 * frame] += left_gain * value;
        buffer[2 * frame + 1] += right_gain * value;
        return true;
    };
    std::size_t used_frames = 0;
    std::size_t sample_frames = 0;

    std::map<std::string, SharedWaveTables, std::less<>> table_cache;
    std::map<std::string, LfoTables, std::less<>> lfo_cache;
    SampleCache sample_cache;
    std::optional<std::string> voice_sound;

    for (const FlatNote& flat : notes) {
        const Note& note = flat.note;
        const Sound* named = bank.sound(note.sound);
        if (named && !named->voice.empty()) {
            if (!voice_sound) voice_sound = note.sound;
            continue;
        }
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
        const std::size_t start_frame = beat_frame(tempo, note.start);
        const Tuning& tuning = tuning_of(flat.voicing);
        const float end_beat = note.start + note.duration + segments_length(note);
        if (end_beat < note.start) continue;  // a note that ends before it starts cannot sound

        if (!sound.samples.empty()) {
            const SampleZone* zone = choose_zone(sound, note.pitch);
            auto sample = load_sample(resolve_path(bank.directory(), zone->file), sample_cache);
            if (!sample) return std::unexpected(sample.error());
            const std::vector<float>& source = **sample;
            const float rate = Tuning::ratio(tuning, note.pitch + detune) / Tuning::ratio(tuning, 0.0f);
            if (rate > 0.0f && !source.empty()) {
                const std::size_t length = source.size();
                const std::size_t n =
                    std::max<std::size_t>(saturating_count(std::floor(static_cast<float>(length) / rate)), 1);
                if (auto within = check_note_frames(start_frame, n, loop_frames, sample_frames); !within) {
                    return std::unexpected(within.error());
                }
                const std::vector<WavePoint> volume = volume_envelope(note, loudness);
                for (std::size_t i = 0; i < n; ++i) {
                    const float p = static_cast<float>(i) * rate;
                    const std::size_t a = std::min(saturating_count(std::floor(p)), length - 1);
                    const float next = a + 1 < length ? source[a + 1] : source[a];
                    const float value = (source[a] + (next - source[a]) * (p - static_cast<float>(a))) *
                                        envelope_at(volume, static_cast<float>(i) / static_cast<float>(n)) *
                                        sound.volume;
                    if (!write(start_frame + i, value)) break;
                    used_frames = std::max(used_frames, start_frame + i + 1);
                }
            }
        }

        if (!sound.harmonics.empty() || sound.noise != 0.0f) {
            auto tables = table_cache.find(note.sound);
            if (tables == table_cache.end()) {
                auto waves = resolve_waves(bank, sound);
                if (!waves) return std::unexpected(player_error(Kind::UnknownWave, waves.error().name));
                auto lfo = lfo_tables(bank, sound);
                if (!lfo) return std::unexpected(player_error(Kind::UnknownWave, lfo.error().name));
                tables =
                    table_cache.emplace(note.sound, std::make_shared<const std::vector<WaveTable>>(std::move(*waves)))
                        .first;
                lfo_cache.emplace(note.sound, std::move(*lfo));
            }
            const LfoTables& lfo = lfo_cache.find(note.sound)->second;
            const float seconds = tempo.seconds_at(end_beat) - tempo.seconds_at(note.start);
            Voice voice = Voice::create(sound, 0.0f, seconds);
            voice.frequency_envelope = frequency_envelope(note, tuning, flat.voicing.root, detune);
            voice.volume_envelope = volume_envelope(note, loudness);
            voice = with_lfo_tables(with_tables(std::move(voice), tables->second), lfo.vibrato, lfo.tremolo);
            std::size_t frame = start_frame;
            while (auto value = voice.next()) {
                if (!write(frame, *value)) break;
                used_frames = std::max(used_frames, frame + 1);
                ++frame;
            }
        }
    }
    if (voice_sound) return std::unexpected(player_error(Kind::VoiceSound, *voice_sound));
    if (loop_frames) {
        buffer.resize(2 * *loop_frames, 0.0f);
    } else {
        buffer.resize(2 * used_frames);
    }
    return buffer;
}

std::expected<void, PlayerError> apply_effects(LayerBuffer& buffer, std::span<const Effect> effects,
                                               const SoundBank& bank, const Tempo& tempo,
                                               const Parameters& parameters) {
    using E = Effect::Kind;
    const std::size_t frames = buffer.size() / 2;
    for (const Effect& effect : effects) {
        switch (effect.kind) {
            case E::Lowpass:
                apply_effect(buffer, LowpassSettings{value_at(effect, 0)});
                break;
            case E::Highpass:
                apply_effect(buffer, HighpassSettings{value_at(effect, 0)});
                break;
            case E::LowpassParam:
            case E::HighpassParam: {
                const ParamCutoff cutoff{value_at(effect, 0), value_at(effect, 1)};
                const float hz = cutoff.at(parameter(parameters, effect.name));
                if (effect.kind == E::LowpassParam) {
                    apply_effect(buffer, LowpassSettings{hz});
                } else {
                    apply_effect(buffer, HighpassSettings{hz});
                }
                break;
            }
            case E::Echo:
                Echo(EchoSettings{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2)}, frames)
                    .process(buffer);
                break;
            case E::DelaySync: {
                const DelaySyncSettings sync{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2)};
                Echo(delay_sync_echo(sync, tempo.seconds_at(sync.beats)), frames).process(buffer);
                break;
            }
            case E::Tremolo:
                apply_effect(buffer, TremoloSettings{value_at(effect, 0), value_at(effect, 1)});
                break;
            case E::Bitcrusher:
                apply_effect(buffer, BitcrusherSettings{bit_depth(value_at(effect, 0))});
                break;
            case E::Compressor:
                apply_effect(buffer, CompressorSettings{value_at(effect, 0), value_at(effect, 1, 1.0f),
                                                        value_at(effect, 2), value_at(effect, 3)});
                break;
            case E::Eq:
                apply_effect(buffer, EqSettings{value_at(effect, 0), value_at(effect, 1), value_at(effect, 2),
                                                value_at(effect, 3)});
                break;
            case E::Reverb: {
                const ReverbSettings defaults;
                Reverb(ReverbSettings{value_at(effect, 0, defaults.room_size), value_at(effect, 1, defaults.decay),
                                      value_at(effect, 2, defaults.mix), value_at(effect, 3, defaults.predelay)},
                       frames)
                    .process(buffer);
                break;
            }
            case E::ReverbPreset: {
                const ReverbPreset* preset = bank.reverb_preset(effect.name);
                if (!preset) return std::unexpected(player_error(Kind::UnknownReverb, effect.name));
                Reverb(ReverbSettings{preset->room_size, preset->decay, preset->mix, preset->predelay}, frames)
                    .process(buffer);
                break;
            }
        }
    }
    return {};
}

std::expected<LayerBuffer, PlayerError> render_layer_buffer(const SoundBank& bank, const Layer& layer,
                                                            const Tempo& tempo, const Parameters& parameters) {
    auto buffer = render_layer(bank, layer, tempo, parameters);
    if (!buffer) return buffer;
    if (auto applied = apply_effects(*buffer, layer.effects, bank, tempo, parameters); !applied) {
        return std::unexpected(applied.error());
    }
    return buffer;
}

std::expected<std::vector<std::optional<LayerBuffer>>, PlayerError> render_layers_threaded(
    const SoundBank& bank, std::span<const std::string> layers, const Tempo& tempo, const Parameters& parameters,
    bool respect_mute_solo) {
    std::vector<const Layer*> found;
    for (const std::string& name : layers) {
        const Layer* layer = bank.layer(name);
        if (!layer) return std::unexpected(player_error(Kind::UnknownLayer, name));
        found.push_back(layer);
    }
    const bool any_solo = std::any_of(found.begin(), found.end(), [](const Layer* l) { return l->solo; });
    std::vector<std::optional<std::expected<LayerBuffer, PlayerError>>> results(found.size());
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Layer& layer = *found[i];
            if (respect_mute_solo && (layer.mute || (any_solo && !layer.solo))) continue;
            workers.emplace_back([&, i] { results[i] = render_layer_buffer(bank, *found[i], tempo, parameters); });
        }
    }
    std::vector<std::optional<LayerBuffer>> buffers(found.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) continue;
        if (!*results[i]) {
            PlayerError error = results[i]->error();
            if (error.kind == Kind::RenderBudget) error.name = layers[i];
            return std::unexpected(std::move(error));
        }
        buffers[i] = std::move(**results[i]);
    }
    return buffers;
}

}  // namespace velorinth::music
