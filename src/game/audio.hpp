// The game's front to the music engine: music by theme, the "phase" parameter
// of a fight, the music and effect volumes, and the eight sound cues played as
// short synthesized voices over the music. Everything runs on the game thread,
// and nothing here waits for a song to render.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fight/tracks.hpp"
#include "music/mix/mixer.hpp"
#include "music/player/song_player.hpp"
#include "music/synth/voice.hpp"
#include "music/system/sound_system.hpp"
#include "music/track/program.hpp"

namespace velorinth {

struct Theme {
    enum class Kind : std::uint8_t { Silence, Title, Story, Fight, Victory, GameOver, Ending };
    Kind kind = Kind::Silence;
    int warden = 0;  // Fight only

    static Theme silence() { return {Kind::Silence, 0}; }
    static Theme fight(int warden) { return {Kind::Fight, warden}; }
    friend bool operator==(const Theme& a, const Theme& b) {
        return a.kind == b.kind && (a.kind != Kind::Fight || a.warden == b.warden);
    }
};

enum class SoundCue : std::uint8_t { Graze = 0, Hit, Shift, Select, Confirm, Back, Shield, Type };

struct CueSound {
    const char* sound;
    float duration;  // seconds
    float pitch;     // semitones above 440 Hz
    float gain;
};
const CueSound& cue_sound(SoundCue cue);

// Semitones added to a graze's pitch for the n-th graze of a streak (n capped at 10).
inline constexpr float GRAZE_STREAK_STEPS[11] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24};

// The track file a theme plays ("title.track", "lumen1.track", ...), or none for silence.
std::optional<std::string> theme_file(const Theme& theme);

class Audio {
  public:
    // Where a finished cue voice goes; by default the audio output.
    using VoiceSink = std::function<void(music::Voice voice, float gain)>;

    // Parses the sound-effect bank from `sources` (the built-in files unless given).
    static Audio with(std::shared_ptr<music::SoundSystem> system,
                      std::vector<music::TrackSource> sources = builtin_track_sources());
    // The same over any music backend, for tests that pull the music themselves.
    static Audio with_backend(std::unique_ptr<music::MusicBackend> backend, std::vector<music::TrackSource> sources);
    static Audio create();
    static Audio silent();

    // Every fight plays `program` from its entry song instead of its warden's
    // built-in songs (a composer's own fight songs); null goes back to those.
    void set_fight_program(std::shared_ptr<const music::SongProgram> program);

    void play(const Theme& theme);
    // While held, no theme starts and nothing is prepared: `play` and `prepare`
    // return at once, and the theme asked for next after the hold starts then.
    void hold(bool held) { held_ = held; }
    void restart(const Theme& theme);
    // A fight's song from the start of a phase's song (0..) plus `seconds`:
    // where a replay viewer lands when it seeks.
    void restart_fight_at(int warden, std::uint32_t phase, double seconds);
    // Renders the theme's first song in the background, so that playing it later starts
    // at once (the fight's song, while its warden is still talking). Cheap to repeat.
    void prepare(const Theme& theme);
    void sound(SoundCue cue);
    void set_phase(std::uint32_t phase);
    void set_volumes(float music, float effects);
    void pause();
    void resume();
    void update(float dt);

    const Theme& theme() const { return theme_; }
    music::SongPlayer& player() { return *player_; }
    bool has_output() const { return system_ && system_->has_device(); }
    // True once after the output device came back from being lost (update
    // watches it): the music stopped with the device, and the caller plays
    // the theme again from where the game is (see Game::resume_music).
    bool take_device_return();

    float music_volume = 0.6f;
    float sfx_volume = 0.7f;
    float volume_factor = 1.0f;
    float graze_cooldown = 0.0f;
    float streak_timer = 0.0f;
    std::uint32_t graze_streak = 0;
    // Tests replace it to hear what would be played.
    VoiceSink voice_sink;
    // For long runs: the longest time one call into the song player held the
    // game thread (start, prepare, update), in seconds.
    double longest_music_call = 0.0;
    // Device buffers in which the music had nothing ready (see music::buffers_not_ready).
    static std::uint64_t buffers_not_ready() { return music::buffers_not_ready(); }

  private:
    // Where music plays: none without one, or while the device is lost.
    music::MusicBackend* output() const;
    // The song program of a theme's file, built once: its renders stay in the player's
    // cache, so a restarted fight or a return to the title costs no render.
    std::shared_ptr<const music::SongProgram> program_for(const Theme& theme, const std::string& file);
    // Whether the theme has songs to play: its file among the sources, or the fight program.
    bool knows(const Theme& theme, const std::string& file) const;
    // A fight's songs stay rendered whatever the cache's budget while it runs and on its
    // game-over screen: a retry or a restart renders nothing.
    void keep_fight_songs(const Theme& theme, const std::shared_ptr<const music::SongProgram>& program);

    std::unique_ptr<music::SongPlayer> player_ = std::make_unique<music::SongPlayer>();
    std::shared_ptr<const music::SongProgram> sfx_program_;
    std::shared_ptr<music::SoundSystem> system_;
    std::unique_ptr<music::MusicBackend> backend_;
    std::vector<music::TrackSource> sources_;
    std::map<std::string, std::shared_ptr<const music::SongProgram>, std::less<>> programs_;
    std::shared_ptr<const music::SongProgram> fight_program_;
    // The theme file whose first song is still starting, for its error message.
    std::optional<std::string> starting_file_;
    std::optional<Theme> prepared_;
    Theme theme_ = Theme::silence();
    bool device_returned_ = false;
    bool held_ = false;
};

}  // namespace velorinth
