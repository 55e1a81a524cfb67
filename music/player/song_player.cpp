// The song player: entering songs, the per-frame update with jump-ats and the
// end-of-song decision, background renders of the next song, stingers.
#include "music/player/song_player.hpp"

#include <algorithm>
#include <cmath>

#include "music/player/program_bank.hpp"
#include "music/song/sample_count.hpp"

namespace velorinth::music {

namespace {

using Kind = PlayerError::Kind;

bool compare(Comparison comparison, float left, float right) {
    switch (comparison) {
        case Comparison::Less:
            return left < right;
        case Comparison::LessOrEqual:
            return left <= right;
        case Comparison::Greater:
            return left > right;
        case Comparison::GreaterOrEqual:
            return left >= right;
        case Comparison::Equal:
            return left == right;
        case Comparison::NotEqual:
            return left != right;
    }
    return false;
}

bool is_pure_self_loop(const Song& song, const std::string& name) {
    if (song.jumps.size() != 1) return false;
    const Jump& jump = song.jumps.front();
    return !jump.condition && !jump.tempo && !jump.via && jump.target == name;
}

std::size_t frame_of_seconds(float seconds) {
    return saturating_count(std::floor(seconds * static_cast<float>(SAMPLE_RATE)));
}

}  // namespace

float Playback::next_random() {
    std::uint32_t s = random_state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    random_state = s;
    return static_cast<float>(static_cast<double>(s) / 4294967296.0);
}

bool Playback::test_condition(const Condition& condition, std::uint32_t plays_count, const Parameters& player_params,
                              const Parameters& song_params) {
    float left = 0.0f;
    if (condition.source == "plays") {
        left = static_cast<float>(plays_count);
    } else if (condition.source == "random") {
        left = next_random();
    } else {
        left = effective_value(condition.source, player_params, song_params);
    }
    return compare(condition.comparison, left, condition.value);
}

float effective_value(std::string_view name, const Parameters& player_params, const Parameters& song_params) {
    if (auto found = player_params.find(name); found != player_params.end()) return found->second;
    if (auto found = song_params.find(name); found != song_params.end()) return found->second;
    return 0.0f;
}

Parameters effective_params(const Parameters& song_params, const Parameters& player_params) {
    Parameters merged = song_params;
    for (const auto& [name, value] : player_params)
        merged[name] = value;
    return merged;
}

float eval_volume_binding(const ParamScale& binding, const Parameters& player_params, const Parameters& song_params) {
    return std::max(effective_value(binding.name, player_params, song_params) * binding.scale, 0.0f);
}

SongPlayer::~SongPlayer() {
    stop();
}

std::expected<void, PlayerError> SongPlayer::play(MusicBackend* backend, std::shared_ptr<const SongProgram> program) {
    return play_at(backend, std::move(program), 0.0f);
}

std::expected<void, PlayerError> SongPlayer::play_at(MusicBackend* backend, std::shared_ptr<const SongProgram> program,
                                                     float start_beat) {
    stop();
    master_volume_ = 1.0f;
    latency_ = backend ? backend->output_latency() : std::chrono::duration<double>(0.0);
    Playback playback;
    playback.base_directory = program->base.value_or("");
    playback.program = std::move(program);
    playback_ = std::move(playback);
    const std::string entry = playback_->program->entry;
    return enter_song(backend, entry, start_beat, std::nullopt);
}

std::expected<SongPlayer::Rendered, PlayerError> SongPlayer::render_song(
    const SongProgram& program, const std::string& directory, const std::string& name, std::optional<float> tempo,
    const Parameters& player_params, bool respect_mute_solo) {
    const Song* song = program.resolve_song(name);
    if (!song) return std::unexpected(player_error(Kind::UnknownSong, name));
    const ProgramBank bank(program, directory);
    auto layers = resolve_layers(bank, *song);
    if (!layers) return std::unexpected(layers.error());
    Rendered rendered;
    rendered.layers = std::move(*layers);
    rendered.length = song_length(program.document.sections, *song, rendered.layers);
    rendered.tempo = Tempo{std::max(tempo.value_or(song->tempo), 1.0f), std::max(song->tempo_ramp, 0.001f),
                           std::max(rendered.length, 1.1920929e-7f)};
    Parameters song_params(song->params.begin(), song->params.end());
    rendered.render_params = effective_params(song_params, player_params);
    auto buffers =
        render_layers_threaded(bank, song->layers, rendered.tempo, rendered.render_params, respect_mute_solo);
    if (!buffers) return std::unexpected(buffers.error());
    rendered.buffers = std::move(*buffers);
    return rendered;
}

SongPlayer::Built SongPlayer::build_song(const SongProgram& program, const std::string& name, Rendered rendered,
                                         float start_beat, float master_volume) {
    const Song& song = *program.resolve_song(name);
    const std::size_t start_frame = frame_of_seconds(rendered.tempo.seconds_at(start_beat));
    MixerBuild build = build_mixer_from(rendered.layers, std::move(rendered.buffers), rendered.tempo, start_frame,
                                        rendered.render_params);
    const std::size_t end_frame = song_end_frame(rendered.tempo, rendered.length);

    Built built;
    SongState& state = built.state;
    state.name = name;
    state.tempo = rendered.tempo;
    state.shared = std::make_shared<SharedMix>(build.target_volumes, master_volume);
    auto [stinger_tx, stinger_rx] = channel<PendingStinger>();
    auto [follower_tx, follower_rx] = channel<std::unique_ptr<MasterMix>>();
    state.stingers = stinger_tx;
    state.followers = follower_tx;
    state.layer_map = std::move(build.index_map);
    for (const Layer* layer : rendered.layers)
        state.volume_bindings.push_back(layer->volume_param);
    if (const SubtitleTrack* subtitles = program.resolve_subtitles(name)) state.subtitles = subtitles->lines;
    state.tempo_param = song.tempo_param;
    state.beats_per_bar = static_cast<float>(song.signature.beats_per_bar);
    state.song_params = Parameters(song.params.begin(), song.params.end());
    state.jump_at_count = song.jump_ats.size();

    std::optional<SongLoop> loop;
    Follower follower;
    if (is_pure_self_loop(song, name)) {
        const float skip = song.jumps.front().skip.value_or(0.0f);
        loop = SongLoop{frame_of_seconds(rendered.tempo.seconds_at(skip)), end_frame};
    } else if (!song.jumps.empty()) {
        follower = Follower{true, end_frame};
        state.expects_follower = true;
        state.deadline = static_cast<double>(end_frame) / SAMPLE_RATE;
    } else {
        state.deadline = 0.0;
    }
    state.shared->set_expects_follower(state.expects_follower);
    built.mix = std::make_unique<MasterMix>(std::move(build.layers), state.shared, start_frame, loop, follower,
                                            stinger_rx, follower_rx);
    return built;
}

void SongPlayer::adopt(SongState state) {
    shared_ = std::move(state.shared);
    stingers_ = std::move(state.stingers);
    followers_ = std::move(state.followers);
    layer_map_ = std::move(state.layer_map);
    volume_bindings_ = std::move(state.volume_bindings);
    subtitles_ = std::move(state.subtitles);
    tempo_param_ = state.tempo_param;
    tempo_ = state.tempo;
    beats_per_bar_ = state.beats_per_bar;
    song_params_ = std::move(state.song_params);
    deadline_ = state.deadline;
    if (playback_) {
        playback_->song = state.name;
        playback_->fired.assign(state.jump_at_count, false);
        if (const Song* song = playback_->program->resolve_song(state.name); song && song->seed) {
            playback_->random_state = static_cast<std::uint32_t>(*song->seed);
        }
    }
}

std::expected<void, PlayerError> SongPlayer::enter_song(MusicBackend* backend, const std::string& name,
                                                        float start_beat, std::optional<float> tempo) {
    if (!playback_) return {};
    const SongProgram& program = *playback_->program;
    auto rendered = render_song(program, playback_->base_directory, name, tempo, params, respect_mute_solo);
    if (!rendered) return std::unexpected(rendered.error());
    Built built = build_song(program, name, std::move(*rendered), start_beat, master_volume_);

    if (output_) output_->stop();
    output_.reset();
    drop_next();
    shared_.reset();
    if (backend) output_ = backend->create_output();
    has_follower_channel_ = output_ != nullptr;
    if (output_) output_->append(std::move(built.mix));
    adopt(std::move(built.state));
    return {};
}

std::optional<float> SongPlayer::jump_tempo(const Jump& jump) const {
    if (!jump.tempo) return std::nullopt;
    if (jump.tempo->kind == JumpTempo::Kind::Absolute) return jump.tempo->value;
    return jump.tempo->value * tempo_.start_bpm * tempo_.scale;
}

double SongPlayer::mixed_position() const {
    return shared_ ? static_cast<double>(shared_->position_frames()) / SAMPLE_RATE : 0.0;
}

float SongPlayer::beat_now() const {
    return tempo_.beat_at(static_cast<float>(mixed_position()));
}

void SongPlayer::drop_next() {
    if (auto* rendering = std::get_if<Rendering>(&next_)) rendering->worker.join();
    next_ = std::monostate{};
}

std::expected<void, PlayerError> SongPlayer::update(MusicBackend* backend) {
    if (shared_) {
        for (std::size_t i = 0; i < volume_bindings_.size() && i < layer_map_.size(); ++i) {
            if (volume_bindings_[i] && layer_map_[i]) {
                shared_->set_layer_volume(*layer_map_[i],
                                          eval_volume_binding(*volume_bindings_[i], params, song_params_));
            }
        }
    }
    if (tempo_param_ && output_) {
        output_->set_speed(
            std::max(effective_value(tempo_param_->name, params, song_params_) * tempo_param_->scale, 0.0f));
    }
    if (!playback_) return {};

    // Jump-ats, against the mixed position.
    if (const Song* song = playback_->program->resolve_song(playback_->song)) {
        const float now = beat_now();
        for (std::size_t i = 0; i < song->jump_ats.size() && i < playback_->fired.size(); ++i) {
            const JumpAt& jump_at = song->jump_ats[i];
            const std::optional<float> beat = beat_in(jump_at.at, song->markers);
            if (!beat || playback_->fired[i] || *beat > now) continue;
            playback_->fired[i] = true;
            const std::uint32_t plays = playback_->plays[playback_->song];
            const Jump& jump = jump_at.jump;
            if (jump.condition && !playback_->test_condition(*jump.condition, plays, params, song_params_)) continue;
            if (!playback_->program->resolve_song(jump.target)) continue;
            const std::string target = jump.target;
            return enter_song(backend, target, jump.skip.value_or(0.0f), jump_tempo(jump));
        }
    }

    // The end-of-song decision, half a second ahead.
    if (deadline_ && std::holds_alternative<std::monostate>(next_) && mixed_position() + 0.5 >= *deadline_) {
        const std::uint32_t plays = ++playback_->plays[playback_->song];
        const Song* song = playback_->program->resolve_song(playback_->song);
        const Jump* chosen = nullptr;
        if (song) {
            for (const Jump& jump : song->jumps) {
                if (jump.condition && !playback_->test_condition(*jump.condition, plays, params, song_params_))
                    continue;
                if (!playback_->program->resolve_song(jump.target)) continue;
                chosen = &jump;
                break;
            }
        }
        if (!chosen) {
            deadline_.reset();
            if (shared_) shared_->set_expects_follower(false);
        } else {
            Chosen choice{chosen->target, chosen->skip.value_or(0.0f), jump_tempo(*chosen), chosen->via};
            if (!has_follower_channel_) {
                next_ = Ready{std::move(choice)};
            } else {
                auto [result_tx, result_rx] = channel<std::expected<Rendered, PlayerError>>();
                std::shared_ptr<const SongProgram> program = playback_->program;
                std::jthread worker([program, directory = playback_->base_directory, target = choice.target,
                                     tempo = choice.tempo, player_params = params, mute_solo = respect_mute_solo,
                                     sender = result_tx] {
                    sender.send(render_song(*program, directory, target, tempo, player_params, mute_solo));
                });
                next_ = Rendering{std::move(choice), result_rx, std::move(worker)};
            }
        }
    }

    // A finished background render becomes the playing mix's follower.
    if (auto* rendering = std::get_if<Rendering>(&next_)) {
        if (auto result = rendering->result.try_receive()) {
            rendering->worker.join();
            Chosen choice = rendering->chosen;
            next_ = std::monostate{};
            if (!*result) {
                deadline_.reset();
                if (shared_) shared_->set_expects_follower(false);
                return std::unexpected(result->error());
            }
            Built built =
                build_song(*playback_->program, choice.target, std::move(**result), choice.skip, master_volume_);
            followers_.send(std::move(built.mix));
            next_ = HandedOver{std::move(built.state)};
        }
    }

    // At the deadline the next song becomes the current one.
    if (deadline_ && mixed_position() >= *deadline_ && !std::holds_alternative<std::monostate>(next_)) {
        if (auto* handed = std::get_if<HandedOver>(&next_)) {
            SongState state = std::move(handed->state);
            next_ = std::monostate{};
            adopt(std::move(state));
        } else if (auto* ready = std::get_if<Ready>(&next_)) {
            Chosen choice = ready->chosen;
            next_ = std::monostate{};
            return enter_song(backend, choice.target, choice.skip, choice.tempo);
        } else if (auto* rendering = std::get_if<Rendering>(&next_)) {
            rendering->worker.join();
            Chosen choice = rendering->chosen;
            next_ = std::monostate{};
            return enter_song(backend, choice.target, choice.skip, choice.tempo);
        }
    }
    return {};
}

std::expected<void, PlayerError> SongPlayer::send_transition(const JumpVia& via) {
    if (!playback_ || !shared_) return {};
    const ProgramBank bank(*playback_->program, playback_->base_directory);
    Layer layer;
    if (via.kind == JumpVia::Kind::Motif) {
        MotifInstance instance;
        instance.motif = via.name;
        layer.motif_instances.push_back(instance);
    } else {
        // A sound transition is one beat of that sound at the reference pitch.
        Note note;
        note.sound = via.name;
        note.duration = 1.0f;
        layer.notes.push_back(note);
    }
    auto buffer = render_layer(bank, layer, tempo_, params);
    if (!buffer) return std::unexpected(buffer.error());
    if (!buffer->empty()) stingers_.send({std::move(*buffer), shared_->position_frames()});
    return {};
}

std::expected<void, PlayerError> SongPlayer::trigger_jump(MusicBackend* backend, std::size_t index) {
    if (!playback_) return {};
    const Song* song = playback_->program->resolve_song(playback_->song);
    if (!song) return std::unexpected(player_error(Kind::UnknownSong, playback_->song));
    if (index >= song->jumps.size()) {
        PlayerError error = player_error(Kind::NoJump);
        error.index = index;
        return std::unexpected(error);
    }
    const Jump jump = song->jumps[index];
    if (jump.via) {
        if (auto sent = send_transition(*jump.via); !sent) return sent;
    }
    return enter_song(backend, jump.target, jump.skip.value_or(0.0f), jump_tempo(jump));
}

void SongPlayer::stop() {
    if (output_) output_->stop();
    output_.reset();
    shared_.reset();
    layer_map_.clear();
    volume_bindings_.clear();
    subtitles_.clear();
    playback_.reset();
    stingers_ = {};
    followers_ = {};
    has_follower_channel_ = false;
    drop_next();
    deadline_.reset();
}

void SongPlayer::pause() {
    if (output_) output_->pause();
}
void SongPlayer::resume() {
    if (output_) output_->resume();
}
bool SongPlayer::is_paused() const {
    return output_ && output_->is_paused();
}
bool SongPlayer::is_playing() const {
    return output_ && output_->queued() > 0;
}
void SongPlayer::seek(double seconds) {
    if (output_) output_->seek(seconds);
}
void SongPlayer::set_speed(float factor) {
    if (output_) output_->set_speed(factor);
}

void SongPlayer::set_master_volume(float gain) {
    master_volume_ = std::max(gain, 0.0f);
    if (shared_) shared_->set_master_volume(master_volume_);
}

void SongPlayer::set_layer_volume(std::size_t song_layer, float gain) {
    if (shared_ && song_layer < layer_map_.size() && layer_map_[song_layer]) {
        shared_->set_layer_volume(*layer_map_[song_layer], std::max(gain, 0.0f));
    }
}

std::vector<Levels> SongPlayer::layer_levels() const {
    std::vector<Levels> levels(layer_map_.size());
    if (!shared_) return levels;
    for (std::size_t i = 0; i < layer_map_.size(); ++i) {
        if (layer_map_[i]) levels[i] = shared_->layer_levels(*layer_map_[i]);
    }
    return levels;
}

Levels SongPlayer::master_levels() const {
    return shared_ ? shared_->master_levels() : Levels{};
}

double SongPlayer::position() const {
    if (!shared_) return 0.0;
    return std::max(mixed_position() - latency_.count(), 0.0);
}

std::optional<float> SongPlayer::current_song_beat() const {
    if (!playback_) return std::nullopt;
    return tempo_.beat_at(static_cast<float>(position()));
}

std::optional<std::string> SongPlayer::current_subtitle() const {
    const std::optional<float> beat = current_song_beat();
    if (!beat) return std::nullopt;
    const SubtitleLine* shown = nullptr;
    for (const SubtitleLine& line : subtitles_) {
        if (line.beat <= *beat) shown = &line;
    }
    if (!shown || shown->text.empty()) return std::nullopt;
    return shown->text;
}

bool SongPlayer::apply_snapshot(std::string_view name) {
    if (!playback_ || !shared_) return false;
    const Snapshot* snapshot = playback_->program->resolve_snapshot(name);
    if (!snapshot) return false;
    for (const SnapshotEntry& entry : snapshot->entries)
        params[entry.param] = entry.value;
    return true;
}

std::expected<void, PlayerError> SongPlayer::play_stinger(const SoundBank& bank, const std::string& motif,
                                                          const std::string& sound, Quantise quantise) {
    return play_stinger_transposed(bank, motif, sound, quantise, 0.0f);
}

std::expected<void, PlayerError> SongPlayer::play_stinger_transposed(const SoundBank& bank, const std::string& motif,
                                                                     const std::string& sound, Quantise quantise,
                                                                     float transpose) {
    if (!playback_ || !shared_) return {};
    Layer layer;
    MotifInstance instance;
    instance.motif = motif;
    instance.sound = sound;
    instance.transpose = transpose;
    layer.motif_instances.push_back(instance);
    auto buffer = render_layer(bank, layer, tempo_, params);
    if (!buffer) return std::unexpected(buffer.error());
    if (buffer->empty()) return {};
    std::uint64_t start = shared_->position_frames();
    const float now = beat_now();
    if (quantise == Quantise::Beat) {
        start = frame_of_seconds(tempo_.seconds_at(std::floor(now) + 1.0f));
    } else if (quantise == Quantise::Bar) {
        const float bar = std::max(beats_per_bar_, 1.0f);
        start = frame_of_seconds(tempo_.seconds_at(std::floor(now / bar) * bar + bar));
    }
    stingers_.send({std::move(*buffer), start});
    return {};
}

}  // namespace velorinth::music
