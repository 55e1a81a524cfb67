// The session in a window: the game's own host, canvas and Pen draw it; the
// clicks play through the game's song player on the sound device, so a tap is
// measured against the very clock the game's fights follow (what the song
// player says is heard at that moment).
#include <SDL.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>

#include "draw/palette.hpp"
#include "game/app.hpp"
#include "input/controls.hpp"
#include "input/key.hpp"
#include "music/player/song_player.hpp"
#include "music/system/sound_system.hpp"
#include "session.hpp"

namespace velorinth::sync {

namespace {

using Clock = std::chrono::steady_clock;

// One click on every beat at 120 a minute: a short bright tick that loops in
// the mix for as long as the round lasts.
constexpr std::string_view CLICK_TRACK = R"(# Songs
## click
@tempo 120
@length 4
@layer click
@jump click

# Layers
## click
@loop 4
tick 0 12 0.05
tick 1 12 0.05
tick 2 12 0.05
tick 3 12 0.05

# Sounds
## tick
sine 0.7
triangle 0.3
@noise 0.2
@attack 0.0005
@decay 0.04
@volume 0.6
)";

// The silent round's flashes start after this lead-in, and each one stays lit this long.
constexpr double WATCH_LEAD_IN = 1.0;
constexpr double FLASH_SECONDS = 0.1;

// Puts a steady clock reading on a plain scale of seconds. The clock's epoch means nothing by
// itself, so these values are only good for comparing with each other, as watch() does with taps
// and flashes.
double seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The track is parsed from the text above, with no file read. A parse error goes to stderr and
// yields null, which begin() tests for before it plays anything.
std::shared_ptr<const music::SongProgram> click_program() {
    auto program = music::SongProgram::from_sources({{"click.track", std::string(CLICK_TRACK)}}, "click.track");
    if (!program) {
        fmt::print(stderr, "Cannot parse the click track: {}\n", program.error().message());
        return nullptr;
    }
    return std::make_shared<const music::SongProgram>(std::move(*program));
}

// The session as the window host runs it.
struct SyncApp {
    SessionState state;
    // Both pointers refer to objects that run_window keeps alive for the whole run. The app itself
    // is moved into the host, so `measured` is how the result gets back out.
    Measured* measured = nullptr;
    const StoreOffset* store = nullptr;
    float window_width = DESIGN_WIDTH;
    float window_height = DESIGN_HEIGHT;
    bool titled = false;

    // Members are destroyed in reverse order, so the player and the backend go before the sound
    // system that the backend was made from. The backend stays null without a device, and that is
    // what the rest of the app tests.
    std::shared_ptr<music::SoundSystem> system;
    std::unique_ptr<music::MusicBackend> backend;
    std::unique_ptr<music::SongPlayer> player = std::make_unique<music::SongPlayer>();
    std::shared_ptr<const music::SongProgram> clicks;
    input::Controls controls;

    // The round under way: the listening round's errors as taps come, the
    // silent round's tap times and when each flash was shown.
    std::vector<double> errors;
    // Both lists hold times on the scale of `now`. They are matched only when the round ends,
    // since the flash nearest to a tap may come after it.
    std::vector<double> taps;
    std::vector<double> flashes;
    double next_flash = 0.0;
    double lit_until = 0.0;
    double now = 0.0;

    // The order matters: `now` is read first, so that a gamepad tap and a flash in the same update
    // carry the same time, and watch() runs last, so that it already sees this update's taps. A
    // gamepad counts as one tap per update however many of its buttons went down.
    void update(float) {
        now = seconds(Clock::now());
        controls.update();
        for (const input::GamepadSlot& slot : controls.slots()) {
            if (slot.pressed.any()) tap();
        }
        controls.end_frame();
        if (system) system->release_finished();
        if (backend) (void)player->update(backend.get());
        if (state.taking_taps() && state.stage == SessionState::Stage::Watch) watch();
    }

    // The silent round's clock: a flash is shown by the first update at or
    // after its time, and counts from that update on, as a fight's frame
    // counts from the update that made it.
    void watch() {
        if (now >= next_flash) {
            flashes.push_back(now);
            lit_until = now + FLASH_SECONDS;
            // Moves on by whole beats to the first one after `now`. With a flash due at 10.0 and
            // an update at 10.016 the next is 10.5; after a stall until 11.2 it is 11.5, so missed
            // flashes are skipped and not shown in a burst. The tiny addition covers an update
            // exactly on time, where the ceiling would be 0 and the same flash would fire again.
            next_flash += BEAT_SECONDS * std::ceil((now - next_flash + 1e-9) / BEAT_SECONDS);
        }
        // The round ends once a flash after the last tap has shown, so that
        // a tap that came a little early meets the flash it was meant for.
        if (taps.size() < ROUND_TAPS || flashes.empty() || flashes.back() < taps.back() + BEAT_SECONDS / 2) return;
        std::vector<double> round;
        for (double tap_time : taps) {
            // The check above has made sure there is at least one flash. Times are compared with
            // the moments flashes were really shown, not with an ideal pulse: a tap at 20.48
            // between flashes at 20.016 and 20.5 gives -0.02.
            double nearest = flashes.front();
            for (double flash : flashes) {
                if (std::abs(tap_time - flash) < std::abs(tap_time - nearest)) nearest = flash;
            }
            round.push_back(tap_time - nearest);
        }
        finish(round);
    }

    // The two rounds measure differently. A listening tap becomes an error at once, because the
    // clicks lie on multiples of the beat in the song's own time; a watching tap is only stored,
    // for watch() to match later.
    void tap() {
        if (!state.taking_taps()) return;
        if (state.stage == SessionState::Stage::Watch) {
            // The round may stay open for a moment after the last tap, waiting for its flash.
            // Further taps in that time are ignored, which also keeps them from pushing the end of
            // the round back.
            if (taps.size() < ROUND_TAPS) taps.push_back(now);
            return;
        }
        const std::optional<double> heard = player->heard_at(Clock::now());
        if (!heard || *heard <= 0.0) return;  // before the first click was heard
        errors.push_back(beat_error(*heard));
        if (errors.size() >= ROUND_TAPS) finish(errors);
    }

    // Both rounds end here. The state judges the round first, and only an accepted silent round
    // reaches Result, so a refused round stores nothing. No round can start from Result, hence the
    // offset is stored once per session.
    void finish(const std::vector<double>& round) {
        player->stop();
        state.settle(round);
        if (state.stage == SessionState::Stage::Result && state.offset && measured != nullptr) {
            measured->offset = state.offset;
            measured->store_error = (*store)(*state.offset);
        }
    }

    void begin() {
        // Without a device no round can start, so Enter has no effect on the screen that reports
        // the missing sound.
        if (!backend) return;
        // This must come before the branches below, since after a refusal it is what turns the
        // stage back into Listen or Watch. The lists are then emptied so that a repeated round
        // owes nothing to the refused one.
        state.begin();
        if (!state.taking_taps()) return;
        errors.clear();
        taps.clear();
        flashes.clear();
        if (state.stage == SessionState::Stage::Watch) {
            next_flash = seconds(Clock::now()) + WATCH_LEAD_IN;
        } else if (backend && clicks) {
            (void)player->play(backend.get(), clicks);
        }
    }

    void render(canvas::Canvas& canvas) {
        // The view is worked out anew for each frame, so a resize shows in the next one without
        // further bookkeeping.
        const View frame = view_for(window_width, window_height);
        Pen pen{canvas, frame.half_width, frame.half_height, frame.scale};
        draw(pen);
    }

    void draw(const Pen& pen) const {
        // Taken from the stage and not from state.watching, which stays set on the result screen.
        // It also chooses the list that holds the running round's taps.
        const bool watching = state.stage == SessionState::Stage::Watch;
        draw_session(pen, state,
                     {.has_device = backend != nullptr,
                      .taps = watching ? taps.size() : errors.size(),
                      .lit = watching && now < lit_until,
                      .store_error = measured != nullptr ? measured->store_error : std::nullopt});
    }

    void present(canvas::Canvas& canvas, host::WindowData& window) {
        // If the window's context cannot be made current, the frame's drawing is dropped instead
        // of being flushed.
        if (!window.make_current()) {
            canvas.discard();
            return;
        }
        canvas.flush(canvas::FlushTarget::window());
        window.present();
    }

    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
        const auto found = windows.find(id);
        // The title is set on the first event that finds the window in place, and `titled` keeps
        // later events from setting it again.
        if (!titled && found != windows.end() && found->second.data.window() != nullptr) {
            SDL_SetWindowTitle(found->second.data.window(), "Velorinth Sync");
            titled = true;
        }
        if (const auto* resized = std::get_if<host::Resized>(&event)) {
            window_width = static_cast<float>(host::at_least_one_pixel(resized->width));
            window_height = static_cast<float>(host::at_least_one_pixel(resized->height));
            if (found != windows.end() && found->second.canvas) {
                configure_canvas(*found->second.canvas, static_cast<std::uint32_t>(window_width),
                                 static_cast<std::uint32_t>(window_height));
            }
        } else if (std::holds_alternative<host::CloseRequested>(event)) {
            loop.exit();
        } else if (const auto* key = std::get_if<host::KeyboardInput>(&event)) {
            // Releases and key repeats are dropped, so a key held down counts as one tap.
            if (!key->pressed || key->repeat) return;
            const input::Key pressed = input::key_from_scancode(key->scancode);
            // Escape is tested first so that it leaves even in the middle of a round. While taps
            // are being taken every other key is a tap, Enter included; only between rounds does
            // Enter start, retry or close.
            if (pressed == input::Key::Escape) {
                loop.exit();
            } else if (state.taking_taps()) {
                tap();
            } else if (pressed == input::Key::Enter || pressed == input::Key::NumpadEnter) {
                if (state.stage == SessionState::Stage::Result) {
                    loop.exit();
                } else {
                    begin();
                }
            }
        }
    }
};

}  // namespace

void draw_session(const Pen& pen, const SessionState& state, const SessionView& view) {
    using Stage = SessionState::Stage;
    pen.screen(rgb(8, 8, 20));
    pen.spaced({0.0f, -300.0f}, 22.0f, 8.0f, "VELORINTH SYNC", fade(INK, 0.6f));
    // Places texts one below the other, 34 units per wrapped line and 10 more after each text. Two
    // texts of one line each, starting at -100, land at -100 and -56.
    const auto lines = [&](std::initializer_list<std::string_view> texts, float top) {
        float y = top;
        for (std::string_view text : texts) {
            for (const std::string& line : pen.wrap(text, 24.0f, 760.0f)) {
                pen.text({0.0f, y}, 24.0f, 1, line, INK);
                y += 34.0f;
            }
            y += 10.0f;
        }
    };
    const auto count = [&](std::size_t taps_so_far) {
        pen.text({0.0f, 200.0f}, 28.0f, 1, fmt::format("{} / {}", std::min(taps_so_far, ROUND_TAPS), ROUND_TAPS), GOLD);
        pen.text({0.0f, 270.0f}, 18.0f, 1, "Esc leaves without storing anything", fade(INK, 0.5f));
    };
    switch (state.stage) {
        case Stage::Listen:
            // Tested before `running`, so the missing device is reported in place of instructions
            // that could not be followed.
            if (!view.has_device) {
                pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "NO SOUND", CURSOR);
                lines({"There is no sound device to play the clicks through.",
                       "velorinth-sync --set MS stores an offset you already know. Esc leaves."},
                      -100.0f);
                return;
            }
            if (!state.running) {
                pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "LISTEN", GOLD);
                lines({"Clicks will play at 120 a minute.",
                       "Tap any key or button on every click you hear, about twenty times, as evenly as you can.",
                       "Press Enter to start. Esc leaves."},
                      -100.0f);
                return;
            }
            pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "TAP ON EVERY CLICK", GOLD);
            pen.stroke(pen.circle_path({0.0f, 20.0f}, 90.0f), fade(INK, 0.35f), 4.0f);
            count(view.taps);
            return;
        case Stage::Watch:
            if (!state.running) {
                pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "WATCH", GOLD);
                lines({"Now the clicks stop and the circle flashes, silently.",
                       "Tap any key or button on every flash you see, about twenty times.", "Press Enter to start."},
                      -100.0f);
                return;
            }
            pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "TAP ON EVERY FLASH", GOLD);
            if (view.lit) {
                pen.fill(pen.circle_path({0.0f, 20.0f}, 90.0f), INK);
            } else {
                pen.stroke(pen.circle_path({0.0f, 20.0f}, 90.0f), fade(INK, 0.35f), 4.0f);
            }
            count(view.taps);
            return;
        case Stage::Refused: {
            pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "TRY AGAIN", CURSOR);
            // `refused` is empty when the round had no taps beyond the dropped ones, and then
            // there is no deviation to quote. Otherwise seconds are shown as milliseconds: 0.052
            // reads as 52 ms against a limit of 40.
            const std::string why = state.refused
                                        ? fmt::format(
                                              "Those taps were too uneven to measure: they strayed by {:.0f} ms, and "
                                              "a measurement needs them within {:.0f} ms.",
                                              1000.0 * state.refused->deviation, 1000.0 * MAX_DEVIATION)
                                        : std::string("There were too few taps to measure.");
            lines({why, "Press Enter to try that round again."}, -100.0f);
            return;
        }
        case Stage::Result: {
            pen.spaced({0.0f, -190.0f}, 40.0f, 10.0f, "YOUR AUDIO OFFSET", GOLD);
            pen.text({0.0f, -110.0f}, 64.0f, 1, offset_text(state.offset.value_or(0)), INK);
            const std::string stored =
                view.store_error
                    ? fmt::format("It could not be stored: {}", *view.store_error)
                    : std::string("Stored in the save. The game applies a changed offset at its next start.");
            lines({stored, "Press Enter to close."}, 20.0f);
            return;
        }
    }
}

std::expected<Measured, std::string> run_window(const StoreOffset& store) {
    auto loop = host::EventLoop::create();
    if (!loop) return std::unexpected(loop.error().message());
    Measured measured;
    SyncApp app;
    app.measured = &measured;
    app.store = &store;
    app.system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    // The backend is made from the system that the shared pointer owns, so moving the app into the
    // host below does not move that system.
    if (app.system->has_device()) app.backend = music::device_backend(*app.system);
    app.clicks = click_program();
    app.controls = input::Controls::create();
    // The session plays out inside this call. `measured` is filled in through the app's pointer,
    // and keeps its initial value when the player leaves before a result.
    host::run<canvas::Canvas>(std::move(app), std::move(*loop), 60,
                              host::window_factory<canvas::Canvas>(build_window_canvas));
    return measured;
}

}  // namespace velorinth::sync
