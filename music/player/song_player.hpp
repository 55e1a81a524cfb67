// The adaptive song player: plays a song program, moves between its songs by
// their jump rules and the parameters the game sets, chains the next song
// behind the current one so the change lands on the exact end frame, applies
// parameter-driven layer volumes and tempo, and plays quantised stingers.
// Every operation runs on the game thread and returns at once: rendering runs on
// the render pool (each song once, kept for the next time), mixing on the audio
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/player/output.hpp"
#include "music/player/render_cache.hpp"
#include "music/track/program.hpp"

namespace velorinth::music {

inline constexpr std::uint32_t RANDOM_SEED = 0x2545F491u;

struct Playback {
    std::string song;
    std::shared_ptr<const SongProgram> program;
    std::string base_directory;
    std::vector<bool> fired;  // one per jump-at of the current song
    std::map<std::string, std::uint32_t, std::less<>> plays;
    std::uint32_t random_state = RANDOM_SEED;

    // The next number of the xorshift32 generator, in 0..1.
    float next_random();
    bool test_condition(const Condition& condition, std::uint32_t plays_count, const Parameters& player_params,
                        const Parameters& song_params);
};

float effective_value(std::string_view name, const Parameters& player_params, const Parameters& song_params);
Parameters effective_params(const Parameters& song_params, const Parameters& player_params);
float eval_volume_binding(const ParamScale& binding, const Parameters& player_params, const Parameters& song_params);

enum class Quantise : std::uint8_t { Now = 0, Beat = 1, Bar = 2 };

class SongPlayer {
  public:
    SongPlayer() = default;
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Starts the program's entry song: at once when its render is kept, else from its
    // beginning as soon as the render arrives (`update` looks). Whatever must keep step
    // with the song follows what is heard (`position`), which stays at 0 until then.
    std::expected<void, PlayerError> play(MusicBackend* backend, std::shared_ptr<const SongProgram> program);
    std::expected<void, PlayerError> play_at(MusicBackend* backend, std::shared_ptr<const SongProgram> program,
                                             float start_beat);
    // Renders a song in the background so that a later `play` finds it ready; `player_params`
    // are the parameters it will be played with.
    std::expected<void, PlayerError> prepare(std::shared_ptr<const SongProgram> program, const std::string& song,
                                             const Parameters& player_params);
    // Keeps every render of `program` whatever the cache's budget (the songs of a fight,
    // so that retrying it renders nothing), in place of the program pinned before; null
    // lets them go.
    void pin(std::shared_ptr<const SongProgram> program) { renders_.pin(std::move(program)); }
    // How many bytes of renders the player keeps besides what is pinned and what plays.
    void set_render_budget(std::size_t bytes) { renders_.set_budget(bytes); }
    std::expected<void, PlayerError> update(MusicBackend* backend);
    std::expected<void, PlayerError> trigger_jump(MusicBackend* backend, std::size_t index);
    void stop();

    // Held across songs entered while paused, and across the wait for a song's render.
    void pause();
    void resume();
    bool is_paused() const;
    // A song is playing, or about to start.
    bool is_playing() const;
    // A song is about to start (its render is still under way).
    bool is_starting() const { return starting_.has_value(); }
    void seek(double seconds);
    void set_speed(float factor);

    void set_master_volume(float gain);
    float master_volume() const { return master_volume_; }
    void set_layer_volume(std::size_t song_layer, float gain);
    std::vector<Levels> layer_levels() const;
    Levels master_levels() const;

    // Seconds the listener has heard of the current song (the latency is subtracted).
    double position() const;
    std::optional<float> current_song_beat() const;
    std::optional<std::string> current_subtitle() const;
    bool apply_snapshot(std::string_view name);

    // Renders on the calling thread: stingers are short, and their bank is the caller's.
    std::expected<void, PlayerError> play_stinger(const SoundBank& bank, const std::string& motif,
                                                  const std::string& sound, Quantise quantise);
    std::expected<void, PlayerError> play_stinger_transposed(const SoundBank& bank, const std::string& motif,
                                                             const std::string& sound, Quantise quantise,
                                                             float transpose);

    // The player's own parameters; the game writes "phase" here.
    Parameters params;
    bool respect_mute_solo = false;

    // Introspection for the tools and tests.
    const std::optional<Playback>& playback() const { return playback_; }
    const Tempo& tempo() const { return tempo_; }
    std::optional<double> deadline() const { return deadline_; }
    const std::shared_ptr<SharedMix>& shared() const { return shared_; }
    // The next song's mix waits in the playing one's inbox for the switch frame.
    bool next_song_handed_over() const { return std::holds_alternative<HandedOver>(next_); }
    const RenderCache& renders() const { return renders_; }

  private:
    // A song to enter and how: where, at what tempo, through which transition.
    struct Target {
        std::string song;
        float start_beat = 0.0f;
        std::optional<float> tempo;
        std::optional<JumpVia> via;
        Tempo via_tempo;  // the tempo of the song being left, which its transition plays in
    };
    // What a target needs rendered, once it is.
    struct Prepared {
        std::shared_ptr<const RenderedSong> song;
        SharedBuffer transition;  // null without one
    };
    // Everything the player takes over when a song becomes the current one.
    struct SongState {
        std::string name;
        Tempo tempo;
        std::shared_ptr<SharedMix> shared;
        std::shared_ptr<MixInbox> inbox;
        std::vector<std::optional<std::size_t>> layer_map;
        std::vector<std::optional<ParamScale>> volume_bindings;
        std::vector<SubtitleLine> subtitles;
        std::optional<ParamScale> tempo_param;
        float beats_per_bar = 4.0f;
        Parameters song_params;
        std::size_t jump_at_count = 0;
        std::optional<double> deadline;
        bool expects_follower = false;
    };
    struct Built {
        std::unique_ptr<MasterMix> mix;
        SongState state;
    };
    // The next song, chosen at the end of the current one: its renders under way, or
    // its mix handed to the playing one to follow it.
    struct Preparing {
        Target target;
    };
    struct HandedOver {
        SongState state;
    };
    using NextSong = std::variant<std::monostate, Preparing, HandedOver>;

    std::expected<std::optional<Prepared>, PlayerError> prepared(const Target& target, RenderPriority priority);
    void prefetch_jump_targets();
    Built build_song(const Target& target, const Prepared& prepared) const;
    std::expected<void, PlayerError> begin_entry(MusicBackend* backend, Target target);
    void enter_song(MusicBackend* backend, const Target& target, const Prepared& prepared);
    void adopt(SongState state);
    Target jump_target(const Jump& jump) const;
    std::optional<float> jump_tempo(const Jump& jump) const;
    double mixed_position() const;
    float beat_now() const;

    // The stages of `update`, in order.
    void apply_bindings();
    std::expected<void, PlayerError> poll_starting(MusicBackend* backend);
    std::optional<Target> fired_jump_at();
    std::expected<void, PlayerError> decide_next_song();
    std::expected<void, PlayerError> hand_over_next_song();
    std::expected<void, PlayerError> adopt_at_deadline(MusicBackend* backend);

    RenderCache renders_;
    std::shared_ptr<MixReturns> returns_ = std::make_shared<MixReturns>();
    std::optional<Target> starting_;  // enters as soon as its renders are ready
    std::shared_ptr<MixInbox> inbox_;
    bool has_follower_channel_ = false;
    NextSong next_;
    std::vector<std::optional<std::size_t>> layer_map_;
    std::vector<std::optional<ParamScale>> volume_bindings_;
    std::vector<SubtitleLine> subtitles_;
    std::optional<ParamScale> tempo_param_;
    std::optional<Playback> playback_;
    std::chrono::duration<double> latency_{0.0};
    std::unique_ptr<MusicOutput> output_;
    std::shared_ptr<SharedMix> shared_;
    Parameters song_params_;
    float master_volume_ = 1.0f;
    bool paused_ = false;
    Tempo tempo_{120.0f, 1.0f, 1.1920929e-7f};
    float beats_per_bar_ = 4.0f;
    std::optional<double> deadline_;
};

}  // namespace velorinth::music
