// The song player: entering songs, the per-frame update with jump-ats and the
// end-of-song decision, renders asked for ahead and taken when they arrive,
// transitions and stingers.
#include "music/player/song_player.hpp"

#include <algorithm>
#include <cmath>

#include "music/player/program_bank.hpp"
#include "music/song/sample_count.hpp"

namespace velorinth::music {

namespace {

using Kind = PlayerError::Kind;

// True when the song has one jump, back to itself, with no condition, tempo change or transition.
// A skip is allowed, since build_song turns it into the loop's start. Such a song is looped inside
// its mix, so it needs no follower and no decision at its end.
bool is_pure_self_loop(const Song& song, const std::string& name) {
    if (song.jumps.size() != 1) return false;
    const Jump& jump = song.jumps.front();
    return !jump.condition && !jump.tempo && !jump.via && jump.target == name;
}

// How long before its end a song chooses the next one.
constexpr double DECISION_LEAD = 0.5;

// Rounds down, so a time between two frames lands on the earlier one. Every beat turned into a
// frame here goes through it, which keeps starts, loops and stingers on the same grid.
std::size_t frame_of_seconds(float seconds) {
    return saturating_count(std::floor(seconds * static_cast<float>(SAMPLE_RATE)));
}

}  // namespace

// One xorshift step: the new state is both the number returned and the seed of the next call. From
// a state of 1 it goes to 270369 and returns about 0.000063. The division by 2^32 is done in
// double, but narrowing to float rounds the highest states, such as 4294967295, to exactly 1.0.
float Playback::next_random() {
    std::uint32_t s = random_state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    random_state = s;
    return static_cast<float>(static_cast<double>(s) / 4294967296.0);
}

// "plays" and "random" are taken before any parameter of the same name. Each test of "random"
// draws a number and so moves random_state on: testing more conditions, or in another order,
// changes the outcome of later ones for the same seed.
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

// The player's value hides the song's, and a name neither of them sets reads as 0.
float effective_value(std::string_view name, const Parameters& player_params, const Parameters& song_params) {
    if (auto found = player_params.find(name); found != player_params.end()) return found->second;
    if (auto found = song_params.find(name); found != song_params.end()) return found->second;
    return 0.0f;
}

// The same precedence as effective_value, for a whole set: the song's values go in first and the
// player's overwrite them. Values only the player has are added too.
Parameters effective_params(const Parameters& song_params, const Parameters& player_params) {
    Parameters merged = song_params;
    for (const auto& [name, value] : player_params)
        merged[name] = value;
    return merged;
}

// Limited from below only: a parameter of 0.5 with a scale of 3 gives 1.5, while -0.5 gives 0. An
// unset parameter reads as 0 and silences the layer.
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
    // Ends whatever played or waited and clears the pause, the play counts and the random state
    // along with the old playback.
    stop();
    latency_ = backend ? backend->output_latency() : std::chrono::duration<double>(0.0);
    Playback playback;
    // Read before the next line moves `program` away.
    playback.base_directory = program->base.value_or("");
    playback.program = std::move(program);
    playback_ = std::move(playback);
    // There is no transition here, so the tempo passed last is not read: prepared() looks at it
    // only along with `via`.
    return begin_entry(backend, Target{playback_->program->entry, start_beat, std::nullopt, std::nullopt, tempo_});
}

std::expected<void, PlayerError> SongPlayer::prepare(std::shared_ptr<const SongProgram> program,
                                                     const std::string& song, const Parameters& player_params) {
    // Copied out first, because `program` is moved into the request.
    const std::string directory = program->base.value_or("");
    auto request = song_request(std::move(program), directory, song, std::nullopt, player_params, respect_mute_solo);
    if (!request) return std::unexpected(request.error());
    // Does not wait: a render still pending counts as success here, and a later failure comes up
    // when the song is asked for again.
    if (const auto status = renders_.request(*request, RenderPriority::Background); status.failed) {
        return std::unexpected(*status.failed);
    }
    return {};
}

// Has three outcomes: an error, an empty optional while something still renders, or everything
// needed to enter the target. Callers repeat it each frame until it settles. `params` is read anew
// on every call, so when a parameter the song's layers read changes during the wait, the request
// has another key and another render is asked for.
std::expected<std::optional<SongPlayer::Prepared>, PlayerError> SongPlayer::prepared(const Target& target,
                                                                                     RenderPriority priority) {
    const std::shared_ptr<const SongProgram>& program = playback_->program;
    const std::string& directory = playback_->base_directory;
    auto request = song_request(program, directory, target.song, target.tempo, params, respect_mute_solo);
    if (!request) return std::unexpected(request.error());
    const RenderCache::Status song = renders_.request(*request, priority);
    if (song.failed) return std::unexpected(*song.failed);
    Prepared ready{song.ready, nullptr};
    bool waiting = song.pending();
    // The transition is asked for even while the song is pending, so that both can render at the
    // same time. Its tempo is that of the song being left, not the target's.
    if (target.via) {
        const RenderCache::Status transition =
            renders_.request(transition_request(program, directory, *target.via, target.via_tempo), priority);
        if (transition.failed) return std::unexpected(*transition.failed);
        waiting = waiting || transition.pending();
        if (transition.ready) ready.transition = transition.ready->transition;
    }
    if (waiting) return std::optional<Prepared>{};
    return ready;
}

// Needs playback_->song and tempo_ to be those of the new song already, since relative jump tempos
// and the transition's tempo come from tempo_. That is why adopt() calls it last.
void SongPlayer::prefetch_jump_targets() {
    const Song* song = playback_ ? playback_->program->resolve_song(playback_->song) : nullptr;
    if (!song) return;
    // Conditions are not tested here: a test could draw a random number and change the song's
    // later choices. Every jump whose target exists is asked for, whichever is taken in the end.
    auto prefetch = [&](const Jump& jump) {
        if (!playback_->program->resolve_song(jump.target)) return;
        // A failure here is reported when the jump is taken, which asks again.
        (void)prepared(jump_target(jump), RenderPriority::Background);
    };
    for (const Jump& jump : song->jumps)
        prefetch(jump);
    for (const JumpAt& jump_at : song->jump_ats)
        prefetch(jump_at.jump);
}

// Makes the mix and the state that goes with it without changing the player's own fields, so a
// follower can be built while the current song still plays and uses them. The target's song must
// exist, which a successful prepared() has established; it is dereferenced unchecked.
SongPlayer::Built SongPlayer::build_song(const Target& target, const Prepared& prepared) const {
    const RenderedSong& rendered = *prepared.song;
    const Song& song = *playback_->program->resolve_song(target.song);
    const Parameters song_params(song.params.begin(), song.params.end());
    // The start beat is placed with the tempo the song was rendered at, which a jump may have
    // changed: beat 8 at a steady 120 beats per minute is 4 seconds in, at 60 it is 8.
    const std::size_t start_frame = frame_of_seconds(rendered.tempo.seconds_at(target.start_beat));
    MixerBuild build = build_mixer_from(rendered.layers, rendered.buffers, rendered.tempo, start_frame,
                                        effective_params(song_params, params));
    const std::size_t end_frame = song_end_frame(rendered.tempo, rendered.length);

    Built built;
    SongState& state = built.state;
    state.name = target.song;
    state.tempo = rendered.tempo;
    state.shared = std::make_shared<SharedMix>(build.target_volumes, master_volume_);
    state.inbox = std::make_shared<MixInbox>();
    // The transition plays from the song's first frame, over it.
    if (prepared.transition && !prepared.transition->empty()) {
        // Sent before the mix exists, so it is already waiting when the mix starts. Its frame is
        // counted in song time, hence start_frame and not 0 when the song is entered partway.
        state.inbox->send_stinger({*prepared.transition, start_frame});
    }
    // Indexed by the song's layers, as volume_bindings is; an empty entry is a layer without a
    // place in the mix. The two must keep the same order, since apply_bindings walks them
    // together.
    state.layer_map = std::move(build.index_map);
    for (const Layer* layer : rendered.layers)
        state.volume_bindings.push_back(layer->volume_param);
    if (const SubtitleTrack* subtitles = playback_->program->resolve_subtitles(target.song)) {
        state.subtitles = subtitles->lines;
    }
    state.tempo_param = song.tempo_param;
    state.beats_per_bar = static_cast<float>(song.signature.beats_per_bar);
    state.song_params = song_params;
    state.jump_at_count = song.jump_ats.size();

    std::optional<SongLoop> loop;
    Follower follower;
    // Three endings follow. A self-loop repeats inside the mix and gets no deadline here; a song
    // with other jumps waits at its end for a follower; a song without jumps simply ends.
    if (is_pure_self_loop(song, target.song)) {
        // Only the repeats begin at the skip; the first pass begins at start_frame.
        const float skip = song.jumps.front().skip.value_or(0.0f);
        loop = SongLoop{frame_of_seconds(rendered.tempo.seconds_at(skip)), end_frame};
    } else if (!song.jumps.empty()) {
        follower = Follower{true, end_frame};
        state.expects_follower = true;
        // In seconds of song time, the same scale as mixed_position(), which it is compared with.
        state.deadline = static_cast<double>(end_frame) / SAMPLE_RATE;
    } else {
        // Already past at the first update, so decide_next_song runs at once: it counts the play,
        // finds no jump and clears the deadline.
        state.deadline = 0.0;
    }
    state.shared->set_expects_follower(state.expects_follower);
    // `shared` and `inbox` are held by both the mix and the state. Once the mix has been moved to
    // the output or the playing mix, they are how the player still reaches it.
    built.mix = std::make_unique<MasterMix>(std::move(build.layers), state.shared, start_frame, loop, follower,
                                            state.inbox, returns_);
    return built;
}

// Makes a song the current one, whether it was entered directly or followed on inside the playing
// mix. The play counts are left alone and add up over the whole playback.
void SongPlayer::adopt(SongState state) {
    shared_ = std::move(state.shared);
    inbox_ = std::move(state.inbox);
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
        // Every entry rearms all the jump-ats, also when a song is entered again.
        playback_->fired.assign(state.jump_at_count, false);
        // A song with a seed restarts the random sequence at every entry, so its draws repeat; one
        // without carries on from the state the last song left.
        if (const Song* song = playback_->program->resolve_song(state.name); song && song->seed) {
            playback_->random_state = static_cast<std::uint32_t>(*song->seed);
        }
    }
    // Whatever this song can jump to renders now, in the background, long before its end.
    prefetch_jump_targets();
}

// Enters the target at once when its renders are kept, else leaves it in starting_ for update() to
// poll. On an error whatever is playing goes on untouched.
std::expected<void, PlayerError> SongPlayer::begin_entry(MusicBackend* backend, Target target) {
    auto ready = prepared(target, RenderPriority::Urgent);
    if (!ready) return std::unexpected(ready.error());
    if (*ready) {
        enter_song(backend, target, **ready);
    } else {
        starting_ = std::move(target);
    }
    return {};
}

void SongPlayer::enter_song(MusicBackend* backend, const Target& target, const Prepared& prepared) {
    Built built = build_song(target, prepared);
    if (output_) output_->stop();
    output_.reset();
    // Drops a next song already chosen or handed over: it belonged to the song being left.
    next_ = std::monostate{};
    shared_.reset();
    // Without a backend, or when no output is made, there is no mix to hand a follower to, and
    // adopt_at_deadline enters the next song directly.
    if (backend) output_ = backend->create_output();
    has_follower_channel_ = output_ != nullptr;
    // A pause made while the song was waiting for its render is applied before anything is
    // appended.
    if (output_ && paused_) output_->pause();
    // Whatever played before fades out as its output stops; this song fades in over it.
    built.mix->fade_in();
    if (output_) output_->append(std::move(built.mix));
    adopt(std::move(built.state));
}

// A relative tempo multiplies the current song's start tempo and scale, not the tempo a ramp has
// reached by now: 0.5 of 120 at a scale of 1.5 is 90. None means the target's own tempo.
std::optional<float> SongPlayer::jump_tempo(const Jump& jump) const {
    if (!jump.tempo) return std::nullopt;
    if (jump.tempo->kind == JumpTempo::Kind::Absolute) return jump.tempo->value;
    return jump.tempo->value * tempo_.start_bpm * tempo_.scale;
}

SongPlayer::Target SongPlayer::jump_target(const Jump& jump) const {
    return Target{jump.target, jump.skip.value_or(0.0f), jump_tempo(jump), jump.via, tempo_};
}

// How far the song has been mixed, which is ahead of what is heard by the output's latency. Jumps
// and deadlines go by this; position() is the one for the listener.
double SongPlayer::mixed_position() const {
    return shared_ ? static_cast<double>(shared_->position_frames()) / SAMPLE_RATE : 0.0;
}

float SongPlayer::beat_now() const {
    return tempo_.beat_at(static_cast<float>(mixed_position()));
}

// The order matters. Polling first lets a render that finished since the last frame be used in
// this one. A jump-at goes before the end-of-song decision, and deciding, handing over and
// adopting follow each other so that a next song whose render is kept passes to the playing mix in
// the frame it is chosen. An error ends the frame's work there.
std::expected<void, PlayerError> SongPlayer::update(MusicBackend* backend) {
    renders_.poll();
    returns_->release();
    apply_bindings();
    if (!playback_) return {};
    // While the next song waits for its render the current one plays on, and its own
    // jumps wait with it.
    if (starting_) return poll_starting(backend);
    if (std::optional<Target> target = fired_jump_at()) return begin_entry(backend, std::move(*target));
    if (auto decided = decide_next_song(); !decided) return decided;
    if (auto handed = hand_over_next_song(); !handed) return handed;
    return adopt_at_deadline(backend);
}

void SongPlayer::apply_bindings() {
    if (shared_) {
        for (std::size_t i = 0; i < volume_bindings_.size() && i < layer_map_.size(); ++i) {
            if (volume_bindings_[i] && layer_map_[i]) {
                // Written every frame, so a volume set by hand on a bound layer lasts only until
                // the next update.
                shared_->set_layer_volume(*layer_map_[i],
                                          eval_volume_binding(*volume_bindings_[i], params, song_params_));
            }
        }
    }
    if (tempo_param_ && output_) {
        output_->set_speed(
            std::max(effective_value(tempo_param_->name, params, song_params_) * tempo_param_->scale, 0.0f));
    }
}

std::expected<void, PlayerError> SongPlayer::poll_starting(MusicBackend* backend) {
    auto ready = prepared(*starting_, RenderPriority::Urgent);
    if (!ready) {
        // Cleared so that the failure is reported once and the current song's own jumps are looked
        // at again.
        starting_.reset();
        return std::unexpected(ready.error());
    }
    if (!*ready) return {};
    // Moved into a local because enter_song still reads the target after starting_ is emptied.
    const Target target = std::move(*starting_);
    starting_.reset();
    enter_song(backend, target, **ready);
    return {};
}

// Returns the first jump-at in list order that is due, has a passing condition and leads to an
// existing song.
std::optional<SongPlayer::Target> SongPlayer::fired_jump_at() {
    const Song* song = playback_->program->resolve_song(playback_->song);
    if (!song) return std::nullopt;
    const float now = beat_now();
    for (std::size_t i = 0; i < song->jump_ats.size() && i < playback_->fired.size(); ++i) {
        const JumpAt& jump_at = song->jump_ats[i];
        const std::optional<float> beat = beat_in(jump_at.at, song->markers);
        // Due means reached or already passed: a song entered at beat 8 fires a jump-at of beat 4
        // in its first update. One whose position gives no beat is skipped.
        if (!beat || playback_->fired[i] || *beat > now) continue;
        // Marked before the condition is tested, so each jump-at gets one chance per entry, even
        // when the condition fails.
        playback_->fired[i] = true;
        // The count goes up when the end-of-song decision runs. Before that, a jump-at in the
        // first pass sees 0, while the jumps tested at its end see 1.
        const std::uint32_t plays = playback_->plays[playback_->song];
        const Jump& jump = jump_at.jump;
        if (jump.condition && !playback_->test_condition(*jump.condition, plays, params, song_params_)) continue;
        if (!playback_->program->resolve_song(jump.target)) continue;
        return jump_target(jump);
    }
    return std::nullopt;
}

std::expected<void, PlayerError> SongPlayer::decide_next_song() {
    // Decides once per pass, half a second ahead: with a deadline of 30 s, at the first update
    // from 29.5 s on. A choice already in next_ keeps it from running again.
    if (!deadline_ || !std::holds_alternative<std::monostate>(next_) || mixed_position() + DECISION_LEAD < *deadline_) {
        return {};
    }
    const std::uint32_t plays = ++playback_->plays[playback_->song];
    const Song* song = playback_->program->resolve_song(playback_->song);
    const Jump* chosen = nullptr;
    for (std::size_t i = 0; song && !chosen && i < song->jumps.size(); ++i) {
        const Jump& jump = song->jumps[i];
        // First match wins. The loop stops there, so no random numbers are drawn for the jumps
        // after it; a jump that passes but whose target does not exist is skipped over.
        if (jump.condition && !playback_->test_condition(*jump.condition, plays, params, song_params_)) continue;
        if (playback_->program->resolve_song(jump.target)) chosen = &jump;
    }
    // Nothing follows: without a deadline the decision is not repeated, and the mix is told not to
    // wait past its end.
    if (!chosen) {
        deadline_.reset();
        if (shared_) shared_->set_expects_follower(false);
        return {};
    }
    next_ = Preparing{jump_target(*chosen)};
    return {};
}

std::expected<void, PlayerError> SongPlayer::hand_over_next_song() {
    auto* preparing = std::get_if<Preparing>(&next_);
    // Without an output the choice stays in Preparing until adopt_at_deadline takes it.
    if (!preparing || !has_follower_channel_) return {};
    auto ready = prepared(preparing->target, RenderPriority::Urgent);
    if (!ready) {
        next_ = std::monostate{};
        // The song then ends as if it had no jump, and the error is not repeated each frame.
        deadline_.reset();
        if (shared_) shared_->set_expects_follower(false);
        return std::unexpected(ready.error());
    }
    if (!*ready) return {};
    Built built = build_song(preparing->target, **ready);
    // The mix goes ahead to the playing one, while its state stays here until the deadline, so
    // that position, subtitles and volumes keep to the song still playing.
    inbox_->send_follower(std::move(built.mix));
    // Ends the life of what `preparing` points at, so it must come after the last use of it.
    next_ = HandedOver{std::move(built.state)};
    return {};
}

std::expected<void, PlayerError> SongPlayer::adopt_at_deadline(MusicBackend* backend) {
    if (!deadline_ || mixed_position() < *deadline_) return {};
    if (auto* handed = std::get_if<HandedOver>(&next_)) {
        // Moved out first, since resetting next_ destroys what `handed` points at.
        SongState state = std::move(handed->state);
        next_ = std::monostate{};
        adopt(std::move(state));
    } else if (auto* preparing = std::get_if<Preparing>(&next_); preparing && !has_follower_channel_) {
        // No output to hand a follower to: the next song is entered directly.
        Target target = std::move(preparing->target);
        next_ = std::monostate{};
        return begin_entry(backend, std::move(target));
    }
    // A follower still rendering: the playing mix waits for it past its end, in silence,
    // and it begins from its first frame when it comes.
    return {};
}

// Takes the jump whatever its condition and without counting a play. With nothing playing it does
// nothing and succeeds.
std::expected<void, PlayerError> SongPlayer::trigger_jump(MusicBackend* backend, std::size_t index) {
    if (!playback_) return {};
    const Song* song = playback_->program->resolve_song(playback_->song);
    if (!song) return std::unexpected(player_error(Kind::UnknownSong, playback_->song));
    if (index >= song->jumps.size()) {
        PlayerError error = player_error(Kind::NoJump);
        error.index = index;
        return std::unexpected(error);
    }
    return begin_entry(backend, jump_target(song->jumps[index]));
}

// The parameters, the master volume and the kept renders outlast a stop; the play counts and
// random state go with playback_.
void SongPlayer::stop() {
    if (output_) output_->stop();
    output_.reset();
    shared_.reset();
    layer_map_.clear();
    volume_bindings_.clear();
    subtitles_.clear();
    playback_.reset();
    starting_.reset();
    inbox_.reset();
    has_follower_channel_ = false;
    next_ = std::monostate{};
    deadline_.reset();
    paused_ = false;
}

void SongPlayer::pause() {
    // Remembered apart from the output, so that a song still waiting for its render starts paused.
    paused_ = true;
    if (output_) output_->pause();
}
void SongPlayer::resume() {
    paused_ = false;
    if (output_) output_->resume();
}
bool SongPlayer::is_paused() const {
    return output_ ? output_->is_paused() : paused_ && starting_.has_value();
}
bool SongPlayer::is_playing() const {
    // A song waiting for its render counts as playing, although nothing may sound yet.
    return starting_.has_value() || (output_ && output_->queued() > 0);
}
void SongPlayer::seek(double seconds) {
    // Jump-ats already fired stay fired: seeking back before one does not rearm it.
    if (output_) output_->seek(seconds);
}
void SongPlayer::set_speed(float factor) {
    // A song with a tempo parameter sets its own speed again at the next update.
    if (output_) output_->set_speed(factor);
}

void SongPlayer::set_master_volume(float gain) {
    // Kept as well as applied, because build_song gives it to each new mix.
    master_volume_ = std::max(gain, 0.0f);
    if (shared_) shared_->set_master_volume(master_volume_);
}

void SongPlayer::set_layer_volume(std::size_t song_layer, float gain) {
    if (shared_ && song_layer < layer_map_.size() && layer_map_[song_layer]) {
        shared_->set_layer_volume(*layer_map_[song_layer], std::max(gain, 0.0f));
    }
}

std::vector<Levels> SongPlayer::layer_levels() const {
    // One entry per layer of the song; a layer without a place in the mix keeps default levels.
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
    // While less than the latency has been mixed nothing is heard yet: 0.05 s mixed with 0.2 s of
    // latency gives 0, not -0.15.
    return std::max(mixed_position() - latency_.count(), 0.0);
}

// Estimates the heard position between two mixing steps by adding the time since the last one.
// With 10 s mixed, 0.2 s of latency and 0.05 s gone by it gives 9.85; after 1 s it stays at 10.
// Unlike position() it may be negative, until the first sound comes out.
std::optional<double> SongPlayer::heard_at(std::chrono::steady_clock::time_point now) const {
    if (!shared_) return std::nullopt;
    const std::optional<MixClock> clock = shared_->clock();
    if (!clock) return mixed_position() - latency_.count();
    const double mixed = static_cast<double>(clock->frames) / SAMPLE_RATE;
    const double since =
        std::chrono::duration<double>(now.time_since_epoch()).count() - static_cast<double>(clock->nanoseconds) / 1e9;
    // The device cannot have played more than was mixed for it, however long ago that was.
    return std::min(mixed - latency_.count() + std::max(since, 0.0), mixed);
}

std::optional<float> SongPlayer::current_song_beat() const {
    if (!playback_) return std::nullopt;
    // Uses the heard position, so subtitles keep to what the listener hears; beat_now() runs ahead
    // of it.
    return tempo_.beat_at(static_cast<float>(position()));
}

std::optional<std::string> SongPlayer::current_subtitle() const {
    const std::optional<float> beat = current_song_beat();
    if (!beat) return std::nullopt;
    const SubtitleLine* shown = nullptr;
    // The last line in list order that has begun wins, so the lines need to be in order of beat. A
    // line with empty text takes the previous one off.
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
    // Written to the player's parameters, which outrank the song's and remain after it; bound
    // volumes follow at the next update.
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
    // With nothing playing there is no mix to play over: the stinger is dropped and the call
    // succeeds.
    if (!playback_ || !shared_ || !inbox_) return {};
    Layer layer;
    MotifInstance instance;
    instance.motif = motif;
    instance.sound = sound;
    instance.transpose = transpose;
    layer.motif_instances.push_back(instance);
    // Rendered here, during the call and outside the render cache, at the current song's tempo.
    auto buffer = render_layer(bank, layer, tempo_, params);
    if (!buffer) return std::unexpected(buffer.error());
    if (buffer->empty()) return {};
    std::uint64_t start = shared_->position_frames();
    const float now = beat_now();
    if (quantise == Quantise::Beat) {
        // Strictly the next beat: both 5.0 and 5.3 give 6.
        start = frame_of_seconds(tempo_.seconds_at(std::floor(now) + 1.0f));
    } else if (quantise == Quantise::Bar) {
        // At least 1, so that the division below cannot be by zero. With 4 beats to the bar, 5.3
        // gives 8 and exactly 8 gives 12.
        const float bar = std::max(beats_per_bar_, 1.0f);
        start = frame_of_seconds(tempo_.seconds_at(std::floor(now / bar) * bar + bar));
    }
    inbox_->send_stinger({std::move(*buffer), start});
    return {};
}

}  // namespace velorinth::music
