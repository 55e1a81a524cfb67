// Themes, the generated fight program, volumes and the sound cues.
#include "game/audio.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "fight/warden.hpp"
#include "music/mix/oneshot.hpp"
#include "music/player/program_bank.hpp"
#include "music/system/source.hpp"

namespace velorinth {

namespace {

// Turns themes into running songs and cues into short voices. A theme asked for goes through its
// file name, the check that its songs are known and the cache of built programs, then to the
// player, which may still be rendering when the call returns. A cue goes from this table to a
// synthesized voice and on to the sink. Both paths do nothing without an output or a parsed bank.
// `update` must run regularly: it counts down the graze timers, follows the device and moves the
// player on, and it reports songs that fail after their start.
constexpr CueSound CUES[8] = {
    {"graze", 0.028f, 12.0f, 0.45f}, {"hit", 0.32f, 0.0f, 0.9f},     {"shift", 0.9f, 0.0f, 0.7f},
    {"select", 0.07f, 0.0f, 0.5f},   {"confirm", 0.18f, 0.0f, 0.6f}, {"back", 0.14f, 0.0f, 0.5f},
    {"shield", 0.6f, 0.0f, 0.7f},    {"type", 0.03f, 0.0f, 0.18f},
};

// In seconds. A graze cue sooner than 45 ms after the last accepted one is dropped, and a streak
// lapses 0.4 s after the last graze that counted towards it.
constexpr float GRAZE_COOLDOWN = 0.045f;
constexpr float STREAK_TIME = 0.4f;

// A cue's voice with its gain applied to every sample.
struct ScaledVoice {
    music::Voice voice;
    float gain;
    // The end of the voice passes through as none, so the scaled source ends exactly where the
    // voice does.
    std::optional<float> next() {
        std::optional<float> sample = voice.next();
        if (sample) *sample *= gain;
        return sample;
    }
};

void print_error(const std::string& line) {
    std::fputs(line.c_str(), stderr);
}

// Keeps the longest time a call into the song player took.
struct CallTimer {
    double& longest;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Runs at scope exit, so the time covers everything after the timer's declaration, the error
    // printing included.
    ~CallTimer() {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        longest = std::max(longest, took.count());
    }
};

}  // namespace

const CueSound& cue_sound(SoundCue cue) {
    // The enumerator is the row number, so the table must keep the order of `SoundCue`: Shield is
    // 6 and finds "shield". A new cue needs its row at the same place.
    return CUES[static_cast<std::size_t>(cue)];
}

std::optional<std::string> theme_file(const Theme& theme) {
    using K = Theme::Kind;
    switch (theme.kind) {
        case K::Silence:
            return std::nullopt;
        case K::Title:
            return "title.track";
        case K::Story:
            return "story.track";
        case K::Fight:
            // For a fight this name is the key for `knows` and the program cache; the program
            // itself is built from the generated "fight.track".
            return fmt::format("{}1.track", warden_info(theme.warden).key);
        case K::Victory:
            return "victory.track";
        case K::GameOver:
            return "gameover.track";
        case K::Ending:
            return "ending.track";
    }
    return std::nullopt;
}

Audio Audio::with(std::shared_ptr<music::SoundSystem> system, std::vector<music::TrackSource> sources) {
    Audio audio;
    audio.system_ = std::move(system);
    if (audio.system_ && audio.system_->has_device()) audio.backend_ = music::device_backend(*audio.system_);
    audio.sources_ = std::move(sources);
    auto bank = std::find_if(audio.sources_.begin(), audio.sources_.end(),
                             [](const music::TrackSource& s) { return s.first == "sfx.track"; });
    if (bank != audio.sources_.end()) {
        // A bank that does not parse costs only the cues: `sfx_program_` stays null, `sound`
        // returns early, and music is set up all the same.
        auto document = music::parse_track(bank->second, false);
        if (!document) {
            print_error(fmt::format("Cannot parse the sound bank: {}\n", document.error().message()));
        } else {
            auto program = std::make_shared<music::SongProgram>();
            program->document = std::move(*document);
            audio.sfx_program_ = std::move(program);
        }
    }
    if (audio.system_ && audio.system_->has_device()) {
        // The sink holds its own share of the sound system, so it stays valid when the `Audio` is
        // moved.
        audio.voice_sink = [system = audio.system_](music::Voice voice, float gain) {
            // Read before the voice is moved into its source on the next line.
            const auto total = std::chrono::duration<double>(voice.total_duration());
            system->play(std::make_unique<music::SampleSource<ScaledVoice>>(ScaledVoice{std::move(voice), gain}, 1,
                                                                            music::SAMPLE_RATE, total));
        };
    }
    return audio;
}

Audio Audio::with_backend(std::unique_ptr<music::MusicBackend> backend, std::vector<music::TrackSource> sources) {
    // Without a sound system `output` has no device to ask about and hands out this backend as it
    // is. No voice sink is set either, so cues stay silent until the caller sets one.
    Audio audio = with(nullptr, std::move(sources));
    audio.backend_ = std::move(backend);
    return audio;
}

Audio Audio::create() {
    return with(std::make_shared<music::SoundSystem>(music::SoundSystem::create()));
}

Audio Audio::silent() {
    return with(nullptr);
}

void Audio::set_fight_program(std::shared_ptr<const music::SongProgram> program) {
    fight_program_ = std::move(program);
}

std::shared_ptr<const music::SongProgram> Audio::program_for(const Theme& theme, const std::string& file) {
    // Checked ahead of the cache and never stored under the theme's file, so clearing the fight
    // program brings the warden's own songs back.
    if (theme.kind == Theme::Kind::Fight && fight_program_) return fight_program_;
    if (auto kept = programs_.find(file); kept != programs_.end()) return kept->second;
    std::expected<music::SongProgram, music::ParseError> program = std::unexpected(music::ParseError{});
    if (theme.kind == Theme::Kind::Fight) {
        // The generated track joins a copy of the sources. Added to `sources_` itself, one
        // warden's "fight.track" would still be there when the next warden's is built.
        std::vector<music::TrackSource> with_fight = sources_;
        with_fight.emplace_back("fight.track", fight_track(theme.warden));
        program = music::SongProgram::from_sources(with_fight, "fight.track");
        if (program) program->entry = fmt::format("{}1", warden_info(theme.warden).key);
    } else {
        program = music::SongProgram::from_sources(sources_, file);
    }
    if (!program) {
        print_error(fmt::format("Cannot parse {}: {}\n", file, program.error().message()));
        return nullptr;
    }
    auto built = std::make_shared<const music::SongProgram>(std::move(*program));
    programs_.emplace(file, built);
    return built;
}

bool Audio::knows(const Theme& theme, const std::string& file) const {
    if (theme.kind == Theme::Kind::Fight && fight_program_) return true;
    return std::any_of(sources_.begin(), sources_.end(), [&](const music::TrackSource& s) { return s.first == file; });
}

void Audio::play(const Theme& theme) {
    // Asking for the current theme again changes nothing, so repeated calls do not restart the
    // song. A hold returns before the theme is recorded, which lets the same request succeed once
    // the hold ends.
    if (held_ || theme == theme_) return;
    player_->stop();
    starting_file_.reset();
    prepared_.reset();
    // Recorded before anything can fail: a theme without a file, an output or a valid program
    // counts as current and is not tried again on each call.
    theme_ = theme;
    const std::optional<std::string> file = theme_file(theme);
    if (!file || !output() || !knows(theme, *file)) return;
    const std::shared_ptr<const music::SongProgram> program = program_for(theme, *file);
    if (!program) return;
    keep_fight_songs(theme, program);
    player_->params["phase"] = 1.0f;
    // Before the song is entered: a song whose render is kept starts in this call, and its
    // first buffer must already have the music volume.
    player_->set_master_volume(music_volume);
    const CallTimer timer{longest_music_call};
    auto played = player_->play(backend_.get(), program);
    if (!played) print_error(fmt::format("Cannot play {}: {}\n", *file, played.error().message()));
    // A start still under way can fail later, inside `update`; the name is kept for that message.
    if (played && player_->is_starting()) starting_file_ = *file;
}

// Pins a fight's program, leaves the pin alone on the game-over theme and drops it for other
// themes that get this far. Silence returns from `play` earlier, so it keeps the pin.
void Audio::keep_fight_songs(const Theme& theme, const std::shared_ptr<const music::SongProgram>& program) {
    // Through its game-over screen too, which offers to try again.
    if (theme.kind == Theme::Kind::Fight) {
        player_->pin(program);
    } else if (theme.kind != Theme::Kind::GameOver) {
        player_->pin(nullptr);
    }
}

void Audio::prepare(const Theme& theme) {
    if (held_ || prepared_ == theme || theme == theme_) return;
    // Set before the lookups, so a theme that cannot be prepared is not parsed and reported again
    // on every call. `play` clears it.
    prepared_ = theme;
    const std::optional<std::string> file = theme_file(theme);
    if (!file || !output() || !knows(theme, *file)) return;
    const std::shared_ptr<const music::SongProgram> program = program_for(theme, *file);
    if (!program) return;
    // Played, it starts with "phase" 1; a failure is reported when it is played.
    music::Parameters params = player_->params;
    // Set on the copy, since the player's own parameters still belong to the theme now playing.
    params["phase"] = 1.0f;
    const CallTimer timer{longest_music_call};
    (void)player_->prepare(program, program->entry, params);
}

void Audio::restart(const Theme& theme) {
    // Makes the comparison in `play` fail, so the theme starts over even when it is the current
    // one.
    theme_ = Theme::silence();
    play(theme);
}

void Audio::restart_fight_at(int warden, std::uint32_t phase, double seconds) {
    const Theme theme = Theme::fight(warden);
    player_->stop();
    starting_file_.reset();
    prepared_.reset();
    theme_ = theme;
    const std::optional<std::string> file = theme_file(theme);
    if (!file || !output()) return;
    const std::shared_ptr<const music::SongProgram> fight = program_for(theme, *file);
    if (!fight) return;
    // The same program entered at the phase's song, kept so its renders stay cached.
    const std::string song = fmt::format("{}{}", warden_info(warden).key, phase + 1);
    // The song's name after "#" keeps this entry apart from the theme's own program, which enters
    // at the first song. The lookup inserts a null on first use, filled in below through the
    // reference.
    auto& entered = programs_[fmt::format("{}#{}", *file, song)];
    if (!entered) {
        auto copy = std::make_shared<music::SongProgram>(*fight);
        copy->entry = song;
        entered = std::move(copy);
    }
    player_->params["phase"] = static_cast<float>(phase + 1);
    // Seconds to beats: 10 seconds at a tempo of 120 is beat 20.
    const float beat = static_cast<float>(seconds) * warden_info(warden).tempo / 60.0f;
    // Before the song is entered, as in `play`.
    player_->set_master_volume(music_volume);
    const CallTimer timer{longest_music_call};
    auto played = player_->play_at(backend_.get(), entered, beat);
    if (!played) print_error(fmt::format("Cannot play {}: {}\n", *file, played.error().message()));
    if (played && player_->is_starting()) starting_file_ = *file;
}

void Audio::sound(SoundCue cue) {
    if (cue == SoundCue::Graze) {
        // A dropped graze neither raises the streak nor extends its timer.
        if (graze_cooldown > 0.0f) return;
        graze_cooldown = GRAZE_COOLDOWN;
    }
    if (!sfx_program_ || !voice_sink) return;
    const CueSound& sound = cue_sound(cue);
    float pitch = sound.pitch;
    if (cue == SoundCue::Graze) {
        // The streak is read before it grows: the first graze sounds at 12 + 0 = 12 semitones, the
        // second at 14, the eleventh and later ones at 12 + 24 = 36.
        pitch = 12.0f + GRAZE_STREAK_STEPS[std::min<std::uint32_t>(graze_streak, 10)];
        graze_streak += 1;
        streak_timer = STREAK_TIME;
    }
    const music::ProgramBank bank(*sfx_program_);
    auto voice = music::sound_oneshot_varied(bank, sound.sound, pitch, sound.duration);
    if (!voice) {
        print_error(fmt::format("Cannot play the sound {}: {}\n", sound.sound, voice.error().message()));
        return;
    }
    // The volume is taken at this moment; a later change does not reach a voice already handed
    // over.
    voice_sink(std::move(*voice), sound.gain * sfx_volume);
}

music::MusicBackend* Audio::output() const {
    // A device lost on the way leaves the backend in place but nothing to play on.
    if (system_ && !system_->has_device()) return nullptr;
    return backend_.get();
}

bool Audio::take_device_return() {
    return std::exchange(device_returned_, false);
}

void Audio::set_phase(std::uint32_t phase) {
    // Phases count from 0 here and from 1 in the songs, so phase 0 sets 1.
    player_->params["phase"] = static_cast<float>(phase + 1);
}

void Audio::set_volumes(float music, float effects) {
    // The factor is multiplied in here, so a changed `volume_factor` takes effect at the next
    // call: 0.8 with a factor of 0.5 gives 0.4.
    music_volume = music * volume_factor;
    sfx_volume = effects * volume_factor;
    player_->set_master_volume(music_volume);
}

void Audio::pause() {
    player_->pause();
}
void Audio::resume() {
    player_->resume();
}

void Audio::update(float dt) {
    graze_cooldown = std::max(graze_cooldown - dt, 0.0f);
    streak_timer -= dt;
    if (streak_timer <= 0.0f) graze_streak = 0;
    if (system_) {
        switch (system_->watch_device()) {
            case music::DeviceChange::Lost:
                // Everything on the device went with it; the theme is kept, so
                // that it plays again where the game has got to once a device
                // comes back (see take_device_return).
                player_->stop();
                starting_file_.reset();
                break;
            case music::DeviceChange::Returned:
                // Stays set until taken. `theme_` still names the stopped theme, so `play` with it
                // would return at once; `restart` gets past that.
                device_returned_ = true;
                break;
            case music::DeviceChange::None:
                break;
        }
        system_->release_finished();
    }
    if (!output()) return;
    const CallTimer timer{longest_music_call};
    auto updated = player_->update(backend_.get());
    // While a file name is kept, the failure belongs to a first song and can name it; afterwards
    // it is a general update failure.
    if (!updated && starting_file_) {
        print_error(fmt::format("Cannot play {}: {}\n", *starting_file_, updated.error().message()));
    } else if (!updated) {
        print_error(fmt::format("Song update failed: {}\n", updated.error().message()));
    }
    // Cleared only after the error check, which still needs the name when a failure has ended the
    // start.
    if (!player_->is_starting()) starting_file_.reset();
}

}  // namespace velorinth
