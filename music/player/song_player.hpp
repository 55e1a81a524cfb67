// The adaptive song player: plays a song program, moves between its songs by
// their jump rules and the parameters the game sets, chains the next song
// behind the current one so the change lands on the exact end frame, applies
// parameter-driven layer volumes and tempo, and plays quantised stingers.
// Every operation runs on the game thread; rendering runs on worker threads,
// mixing on the audio thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/player/output.hpp"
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

    std::expected<void, PlayerError> play(MusicBackend* backend, std::shared_ptr<const SongProgram> program);
    std::expected<void, PlayerError> play_at(MusicBackend* backend, std::shared_ptr<const SongProgram> program,
                                             float start_beat);
    std::expected<void, PlayerError> update(MusicBackend* backend);
    std::expected<void, PlayerError> trigger_jump(MusicBackend* backend, std::size_t index);
    void stop();

    void pause();
    void resume();
    bool is_paused() const;
    bool is_playing() const;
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

  private:
    // Everything the player takes over when a song becomes the current one.
    struct SongState {
        std::string name;
        Tempo tempo;
        std::shared_ptr<SharedMix> shared;
        Sender<PendingStinger> stingers;
        Sender<std::unique_ptr<MasterMix>> followers;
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
    struct Rendered {
        std::vector<const Layer*> layers;
        std::vector<std::optional<LayerBuffer>> buffers;
        Tempo tempo;
        float length = 0.0f;
        Parameters render_params;
    };
    struct Chosen {
        std::string target;
        float skip = 0.0f;
        std::optional<float> tempo;
        std::optional<JumpVia> via;
    };
    struct Rendering {
        Chosen chosen;
        Receiver<std::expected<Rendered, PlayerError>> result;
        std::jthread worker;
    };
    struct Ready {
        Chosen chosen;
    };
    struct HandedOver {
        SongState state;
    };
    using NextSong = std::variant<std::monostate, Rendering, Ready, HandedOver>;

    std::expected<void, PlayerError> enter_song(MusicBackend* backend, const std::string& name, float start_beat,
                                                std::optional<float> tempo);
    static std::expected<Rendered, PlayerError> render_song(const SongProgram& program, const std::string& directory,
                                                            const std::string& name, std::optional<float> tempo,
                                                            const Parameters& player_params, bool respect_mute_solo);
    static Built build_song(const SongProgram& program, const std::string& name, Rendered rendered, float start_beat,
                            float master_volume);
    void adopt(SongState state);
    std::optional<float> jump_tempo(const Jump& jump) const;
    double mixed_position() const;
    float beat_now() const;
    void drop_next();
    std::expected<void, PlayerError> send_transition(const JumpVia& via);

    Sender<PendingStinger> stingers_;
    Sender<std::unique_ptr<MasterMix>> followers_;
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
    Tempo tempo_{120.0f, 1.0f, 1.1920929e-7f};
    float beats_per_bar_ = 4.0f;
    std::optional<double> deadline_;
};

}  // namespace velorinth::music
