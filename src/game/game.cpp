// Scene steps and transitions of the game, and the reactions of sound and
// effects to the events of a fight.
#include "game/game.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velorinth {
namespace {

// Moves a vertical menu's selection by the step, wrapping around; true when it moved.
bool menu_step(std::size_t& selection, std::size_t count, std::int32_t y, Audio& audio) {
    // Only the sign of `y` counts, so a larger step still moves one entry. Going up adds `count -
    // 1` because the index is unsigned: in a list of 6, entry 0 becomes (0 + 5) % 6 = 5. The zero
    // check on `count` also keeps the modulo from dividing by zero.
    if (y == 0 || count == 0) return false;
    selection = y < 0 ? (selection + count - 1) % count : (selection + 1) % count;
    audio.sound(SoundCue::Select);
    return true;
}

}  // namespace

std::string_view title_label(TitleItem item) {
    // Indexed by the enum's value, so this order must match `TitleItem`; a new item needs its
    // label at the same place and a larger array.
    static constexpr std::array<std::string_view, 6> LABELS = {"CONTINUE", "NEW GAME", "HOW TO PLAY",
                                                               "SETTINGS", "CREDITS",  "QUIT"};
    return LABELS[static_cast<std::size_t>(item)];
}

// Scores each room lying roughly in the step's direction and returns the one with the lowest
// score, favouring near rooms and straight lines. The result may equal `cursor`, which
// `step_chapters` takes as no movement.
std::size_t stage_step(std::size_t cursor, bool last_room_open, MenuStep step) {
    const Vec2 s{static_cast<float>(step.x), static_cast<float>(step.y)};
    const float step_length = length(s);
    if (step_length == 0.0f) return cursor;
    const Vec2 from = room_position(cursor);
    std::size_t best = cursor;
    float best_score = 0.0f;
    // With the last room closed the search stops before it, so the cursor cannot step onto it.
    const std::size_t rooms = last_room_open ? ROOM_COUNT : LAST_ROOM;
    for (std::size_t room = 0; room < rooms; ++room) {
        if (room == cursor) continue;
        const Vec2 to = room_position(room);
        const Vec2 d{to.x - from.x, to.y - from.y};
        const float distance = length(d);
        // The cosine of the angle between the step and the way to the room: 1 is straight ahead, 0
        // sideways. Rooms must have distinct positions, because their distance is a divisor. The
        // 0.4 limit drops rooms more than about 66 degrees off the step.
        const float c = (d.x * s.x + d.y * s.y) / (step_length * distance);
        if (c < 0.4f) continue;
        // Being off the axis makes a room count as farther. A room straight ahead at distance 100
        // scores 100 * 0.5 = 50, while one at distance 60 with a cosine of 0.6 scores 60 * 0.9 =
        // 54, so the farther one wins.
        const float score = distance * (1.5f - c);
        // `best == cursor` means no room has been accepted yet, so the first candidate is taken
        // whatever its score. On a tie the lower room number stays.
        if (best == cursor || score < best_score) {
            best = room;
            best_score = score;
        }
    }
    return best;
}

// Called by `step_fight` once per event after the battle's update. Effects tied to a spot use the
// event's own position; those about the fight as a whole are centred on the soul. Every shake is
// multiplied by the setting, so a setting of 0 raises none.
void apply_battle_event(Fx& fx, Audio& audio, const Event& event, float shake_setting, Vec2 soul, Rgba accent) {
    const Vec2 at = event.position;
    switch (event.kind) {
        case EventKind::Graze:
            fx.burst(at, GLOW_GOLD, 14.0f, 5);
            audio.sound(SoundCue::Graze);
            break;
        case EventKind::Hit:
            fx.burst(at, CURSOR, 60.0f, 34);
            fx.wave(at, 120.0f, CURSOR);
            fx.raise_flash(0.5f, CURSOR);
            fx.raise_shake(0.9f * shake_setting);
            audio.sound(SoundCue::Hit);
            break;
        case EventKind::Shielded:
            fx.wave(at, 110.0f, GLOW_GOLD);
            fx.burst(at, GLOW_GOLD, 50.0f, 24);
            fx.raise_shake(0.4f * shake_setting);
            audio.sound(SoundCue::Shield);
            break;
        // The effect follows the event's radius: with a radius of 200 the wave gets 200 and the
        // burst 0.6 * 200 = 120.
        case EventKind::Pulse:
            fx.wave(at, event.radius, GLOW_GOLD);
            fx.burst(at, GLOW_GOLD, 0.6f * event.radius, 40);
            fx.raise_flash(0.25f, GLOW_GOLD);
            fx.raise_shake(0.45f * shake_setting);
            audio.sound(SoundCue::Shield);
            break;
        case EventKind::Resonant:
            fx.wave(soul, 70.0f, GLOW_GOLD);
            audio.sound(SoundCue::Confirm);
            break;
        case EventKind::RuleWarning:
            audio.sound(SoundCue::Select);
            break;
        case EventKind::RuleShift: {
            // The colour comes from the rule carried by the event. `accent` is worked out once per
            // update and shared by all of that update's events.
            const Rgba colour = rule_colour(event.rule);
            fx.wave(soul, 520.0f, colour);
            fx.raise_flash(0.45f, colour);
            fx.raise_shake(0.5f * shake_setting);
            audio.sound(SoundCue::Shift);
            break;
        }
        case EventKind::Won:
            fx.wave(soul, 600.0f, accent);
            fx.burst(soul, accent, 120.0f, 60);
            fx.raise_flash(0.6f, accent);
            break;
        case EventKind::Lost:
            fx.burst(soul, WHITE, 90.0f, 60);
            fx.raise_shake(1.0f * shake_setting);
            break;
    }
}

std::vector<std::string_view> achievements_for(int warden, bool opened_last_room, std::uint32_t hits,
                                               std::uint8_t rank) {
    // The warden's key comes first, whatever the result; the clamp keeps the lookup within
    // 0..`COMPOSER`. A win with 0 hits and rank 3 that opens no room gives the key, "untouched"
    // and "s-rank".
    std::vector<std::string_view> ids{warden_info(std::clamp(warden, 0, COMPOSER)).key};
    if (opened_last_room) ids.push_back("all-guards");
    if (hits == 0) ids.push_back("untouched");
    if (rank == 3) ids.push_back("s-rank");
    return ids;
}

Game Game::create(Save save, Audio audio, bool persist) {
    Game game;
    game.audio = std::move(audio);
    game.save = save;
    game.persist = persist;
    // Sets the saved volumes right away, so they already hold before the first `update`.
    game.audio.set_volumes(game.save.music, game.save.effects);
    return game;
}

// The list has 6 entries with progress and 5 without, so a position is not a `TitleItem` value:
// New Game sits at 1 or at 0. `step_title` and `draw_title` both go through this list, which keeps
// the chosen entry and the drawn label in step. It is never empty.
std::vector<TitleItem> Game::title_items() const {
    std::vector<TitleItem> items;
    if (save.has_progress()) items.push_back(TitleItem::Continue);
    for (TitleItem item :
         {TitleItem::NewGame, TitleItem::HowToPlay, TitleItem::Settings, TitleItem::Credits, TitleItem::Quit}) {
        items.push_back(item);
    }
    return items;
}

// Runs one frame in a fixed order: the current scene's step, the change of scene, the audio for
// the scene that now holds, then the effects. Effects raised by the step are therefore advanced by
// `dt` in the same frame, and they go on advancing while a fight is paused.
void Game::update(const FrameInput& input, float dt) {
    clock += dt;
    // The steps hold references into `scene`, so a new scene is only returned here and moved in
    // once the visit is over. Assigning `scene` inside a step would destroy the object that step
    // is still using.
    std::optional<Scene> next =
        std::visit(SceneVisitor{
                       [&](scene::Title& s) { return step_title(s, input); },
                       [&](scene::Chapters& s) { return step_chapters(s, input); },
                       [&](scene::Settings& s) -> std::optional<Scene> {
                           if (settings_menu(s.selection, input)) return scene::Title{};
                           return std::nullopt;
                       },
                       [&](scene::Help&) -> std::optional<Scene> {
                           if (!input.confirm && !input.back) return std::nullopt;
                           audio.sound(SoundCue::Back);
                           return scene::Title{};
                       },
                       [&](scene::Credits& s) -> std::optional<Scene> {
                           s.time += dt;
                           // The time is advanced first and must pass the guard, so a press still
                           // held from the screen before does not close the credits at once.
                           if (s.time <= CREDITS_GUARD || !(input.confirm || input.back || input.skip))
                               return std::nullopt;
                           audio.sound(SoundCue::Back);
                           return scene::Title{};
                       },
                       [&](scene::Story& s) { return step_story(s, input, dt); },
                       [&](scene::Fight& s) { return step_fight(s, input, dt); },
                       [&](scene::Result& s) { return step_result(s, input, dt); },
                       [&](scene::Defeat& s) { return step_defeat(s, input, dt); },
                   },
                   scene);
    if (next) scene = std::move(*next);

    // Passed on every frame, so a volume changed in the settings is heard while the menu is still
    // open.
    audio.set_volumes(save.music, save.effects);
    audio.play(scene_theme());
    // A warden's meeting lines are the time to render the fight's first song.
    if (const auto* story = std::get_if<scene::Story>(&scene); story && story->kind == StoryKind::Meeting) {
        audio.prepare(Theme::fight(story->warden));
    }
    if (const auto* fight = std::get_if<scene::Fight>(&scene)) {
        const Battle& battle = fight->battle;
        // A negative phase counts as 0, since the cast to unsigned would otherwise give a huge
        // number.
        const auto phase = static_cast<std::uint32_t>(std::max(battle.phase, 0));
        const float beat_in_phase = battle.beats() - static_cast<float>(phase) * PHASE_BEATS;
        // False in the last phase, so no phase past the end is asked for. With 3 phases, beat 25
        // of phase 1 already selects phase 2, while beat 25 of phase 2 stays at 2.
        const bool further = battle.phase + 1 < battle.phase_count();
        // From beat 24 on, the song's jump at the end of its loop lands on the
        // next phase's song together with the battle's own phase change.
        audio.set_phase(beat_in_phase >= 24.0f && further ? phase + 1 : phase);
    }
    audio.update(dt);
    fx.update(dt);
}

// The last, generic lambda takes every scene without one of its own, here the title, map, settings
// and help. A new scene type would compile and play the title theme unless it gets its own lambda.
// The pause menu's pages are still part of `Fight` and keep its theme.
Theme Game::scene_theme() const {
    return std::visit(SceneVisitor{
                          [](const scene::Story& s) {
                              // The epilogue has the same theme as the credits that follow it, so
                              // the theme does not change between them.
                              return Theme{s.kind == StoryKind::Epilogue ? Theme::Kind::Ending : Theme::Kind::Story};
                          },
                          [](const scene::Credits&) { return Theme{Theme::Kind::Ending}; },
                          [](const scene::Fight& s) { return Theme::fight(s.battle.warden); },
                          [](const scene::Result&) { return Theme{Theme::Kind::Victory}; },
                          [](const scene::Defeat&) { return Theme{Theme::Kind::GameOver}; },
                          [](const auto&) { return Theme{Theme::Kind::Title}; },
                      },
                      scene);
}

// With `persist` off, changes to `save` last only as long as this `Game`. Callers change `save`
// first and then call this.
void Game::write_save() const {
    // A failed write is printed by the save and the game goes on.
    if (persist) (void)save.store();
}

void Game::clear_effects() {
    fx.bursts.clear();
    fx.waves.clear();
    fx.flash = 0.0f;
    fx.shake = 0.0f;
}

std::optional<Scene> Game::step_title(scene::Title& title, const FrameInput& input) {
    const std::vector<TitleItem> items = title_items();
    // Keeps the index inside the list before it is used below; with 5 entries a selection of 5
    // becomes 4. The cursor then moves before confirm is read, so a frame with both picks the
    // entry moved to.
    title.selection = std::min(title.selection, items.size() - 1);
    menu_step(title.selection, items.size(), input.step.y, audio);
    if (!input.confirm) return std::nullopt;
    audio.sound(SoundCue::Confirm);
    switch (items[title.selection]) {
        case TitleItem::Continue:
            return scene::Chapters{save.next_room()};
        case TitleItem::NewGame: {
            // Only the ranks are wiped; volumes, shake, difficulty and fullscreen stay. The wiped
            // save is written before the prologue starts, so leaving during the prologue does not
            // bring the old ranks back.
            save.ranks.fill(NO_RANK);
            write_save();
            const auto lines = prologue_lines();
            return scene::Story{.lines = {lines.begin(), lines.end()}, .kind = StoryKind::Chapters};
        }
        case TitleItem::HowToPlay:
            return scene::Help{};
        case TitleItem::Settings:
            return scene::Settings{};
        case TitleItem::Credits:
            return scene::Credits{};
        case TitleItem::Quit:
            // Only raises the flag; the scene stays as it is, and ending the program is up to
            // whoever runs the game.
            quit_requested = true;
            return std::nullopt;
    }
    return std::nullopt;
}

// Serves both the settings page of the title and that of the pause menu; the caller decides where
// to go when it returns true. Changes go straight into `save` and so act at once, but they are
// written out only when the menu is left.
bool Game::settings_menu(std::size_t& selection, const FrameInput& input) {
    menu_step(selection, SETTINGS_LABELS.size(), input.step.y, audio);
    const auto item = static_cast<SettingsItem>(selection);
    if (input.back || (input.confirm && item == SettingsItem::Back)) {
        audio.sound(SoundCue::Back);
        write_save();
        return true;
    }
    // Confirm on a row acts like one step to the right. The sliders and the difficulty then stop
    // at their upper end instead of wrapping around.
    const int change = input.confirm ? 1 : input.step.x;
    if (change == 0 || item == SettingsItem::Back) return false;
    // Moves a slider by a tenth per step within 0..1: 0.7 with a step of -1 gives 0.6, and 0.95
    // with +1 gives 1.
    const auto nudge = [change](float& value) {
        value = std::clamp(value + 0.1f * static_cast<float>(change), 0.0f, 1.0f);
    };
    switch (item) {
        case SettingsItem::Music:
            nudge(save.music);
            break;
        case SettingsItem::Effects:
            nudge(save.effects);
            break;
        case SettingsItem::Shake:
            nudge(save.shake);
            break;
        case SettingsItem::Difficulty: {
            // Uses only the sign of the change, so one input moves one level; the clamp to 0..2
            // keeps the cast within the three levels.
            const int level = std::clamp(static_cast<int>(save.difficulty) + (change < 0 ? -1 : 1), 0, 2);
            save.difficulty = static_cast<Difficulty>(level);
            break;
        }
        case SettingsItem::Fullscreen:
            // Either direction toggles it, as does confirm.
            save.fullscreen = !save.fullscreen;
            break;
        case SettingsItem::Back:
            break;
    }
    audio.sound(SoundCue::Select);
    return false;
}

std::optional<Scene> Game::step_chapters(scene::Chapters& chapters, const FrameInput& input) {
    const bool last_open = save.composer_open();
    // A map can be opened with its cursor on the last room while that room is closed; the cursor
    // is moved away before the step is measured from it.
    if (chapters.cursor >= LAST_ROOM && !last_open) chapters.cursor = save.next_room();
    const std::size_t moved = stage_step(chapters.cursor, last_open, input.step);
    if (moved != chapters.cursor) {
        chapters.cursor = moved;
        audio.sound(SoundCue::Select);
    }
    // Read before confirm, so back wins when both arrive in one frame.
    if (input.back) {
        audio.sound(SoundCue::Back);
        return scene::Title{};
    }
    if (!input.confirm) return std::nullopt;
    if (chapters.cursor < LAST_ROOM || last_open) {
        audio.sound(SoundCue::Confirm);
        // Rooms and wardens share their numbers, so the cursor is also the warden to meet.
        const int warden = static_cast<int>(chapters.cursor);
        return scene::Story{.lines = meeting_lines(warden), .kind = StoryKind::Meeting, .warden = warden};
    }
    audio.sound(SoundCue::Back);
    return std::nullopt;
}

// Types out the current line and turns the pages. A press on an unfinished line completes it, the
// next press moves on, and skip leaves the whole story at once. Past the last line, `end_story`
// picks the next scene.
std::optional<Scene> Game::step_story(scene::Story& story, const FrameInput& input, float dt) {
    const std::size_t line_length =
        story.index < story.lines.size() ? character_count(story.lines[story.index].text) : 0;
    const float typed = story.typed + TYPING_RATE * dt;
    const auto whole_before = static_cast<std::size_t>(story.typed);
    const auto whole_after = static_cast<std::size_t>(typed);
    // Ticks when the count of whole characters arrives at a multiple of three: going from 5.8 to
    // 6.2 sounds on a line longer than 6. The length check silences it once the line is out, as
    // `typed` goes on growing.
    if (whole_after != whole_before && whole_after % 3 == 0 && whole_after < line_length) audio.sound(SoundCue::Type);
    story.typed = typed;

    if (input.skip) {
        audio.sound(SoundCue::Confirm);
        return end_story(story);
    }
    if (input.confirm || input.back) {
        if (static_cast<std::size_t>(story.typed) < line_length) {
            // Stands for "all of it" and relies on lines being shorter than 1000 characters; a
            // longer one would go on typing from there.
            story.typed = 1000.0f;
        } else {
            story.index += 1;
            if (story.index >= story.lines.size()) return end_story(story);
            story.typed = 0.0f;
            audio.sound(SoundCue::Select);
        }
    }
    story.time += dt;
    return std::nullopt;
}

// Decides what follows a story by its kind. Meetings lead to the fight, the epilogue to the
// credits, and the kinds that break out of the switch to the map at the save's next room.
Scene Game::end_story(const scene::Story& story) {
    switch (story.kind) {
        case StoryKind::Meeting:
            return new_fight(story.warden);
        case StoryKind::Chapters:
            break;
        case StoryKind::Opening: {
            const auto lines = interlude_lines();
            // The interlude is given the kind `Chapters`, so when it ends this method runs again
            // and leads to the map.
            return scene::Story{
                .lines = {lines.begin(), lines.end()}, .kind = StoryKind::Chapters, .warden = story.warden};
        }
        case StoryKind::Beaten:
            // Beating the composer leads through the epilogue to the credits; after other wardens
            // the story returns to the map.
            if (story.warden == COMPOSER) {
                const auto lines = epilogue_lines();
                return scene::Story{
                    .lines = {lines.begin(), lines.end()}, .kind = StoryKind::Epilogue, .warden = story.warden};
            }
            break;
        case StoryKind::Epilogue:
            return scene::Credits{};
    }
    return scene::Chapters{save.next_room()};
}

// Only builds and returns the fight, since it is also called from steps while the old scene is
// still in use; `update` or `start_fight` puts it in place.
scene::Fight Game::new_fight(int warden) {
    clear_effects();
    Gifts gifts;
    for (Gift gift : save.gifts_for(static_cast<std::size_t>(warden)))
        gifts.add(gift);
    Battle battle = Battle::create(warden, save.difficulty, gifts, sheets(warden));
    // The recording must begin before the battle is moved into the returned `Fight`, which leaves
    // the local one moved from.
    recording.begin(battle);
    // From the top even when the same fight is restarted.
    audio.restart(Theme::fight(warden));
    return scene::Fight{.battle = std::move(battle)};
}

void Game::start_fight(int warden) {
    scene = new_fight(warden);
}

// Handles the pause modes first; each of them returns before the battle update, so the battle, its
// recording and the end timer stand still while paused. A running fight then updates the battle,
// records the update, plays its events and checks for the end.
std::optional<Scene> Game::step_fight(scene::Fight& fight, const FrameInput& input, float dt) {
    Battle& battle = fight.battle;
    switch (fight.mode) {
        case PauseMode::Running:
            break;
        case PauseMode::Menu: {
            menu_step(fight.pause_cursor, PAUSE_LABELS.size(), input.step.y, audio);
            if (input.back || input.pause) {
                audio.sound(SoundCue::Back);
                fight.mode = PauseMode::Running;
                audio.resume();
                return std::nullopt;
            }
            if (!input.confirm) return std::nullopt;
            audio.sound(SoundCue::Confirm);
            switch (static_cast<PauseItem>(fight.pause_cursor)) {
                case PauseItem::Resume:
                    fight.mode = PauseMode::Running;
                    audio.resume();
                    return std::nullopt;
                case PauseItem::RestartFight:
                    // Closes the current recording before `new_fight` begins the next one.
                    recording.leave(battle);
                    return new_fight(battle.warden);
                case PauseItem::Settings:
                    fight.mode = PauseMode::Settings;
                    fight.settings_selection = 0;
                    return std::nullopt;
                case PauseItem::HowToPlay:
                    fight.mode = PauseMode::Help;
                    return std::nullopt;
                case PauseItem::BackToSelection:
                    recording.leave(battle);
                    clear_effects();
                    return scene::Chapters{static_cast<std::size_t>(battle.warden)};
                case PauseItem::QuitToTitle:
                    recording.leave(battle);
                    clear_effects();
                    return scene::Title{};
            }
            return std::nullopt;
        }
        case PauseMode::Settings:
            if (settings_menu(fight.settings_selection, input)) {
                fight.mode = PauseMode::Menu;
                // Puts the cursor back on the entry the page was opened from.
                fight.pause_cursor = static_cast<std::size_t>(PauseItem::Settings);
            }
            return std::nullopt;
        case PauseMode::Help:
            if (input.confirm || input.back) {
                audio.sound(SoundCue::Back);
                fight.mode = PauseMode::Menu;
                fight.pause_cursor = static_cast<std::size_t>(PauseItem::HowToPlay);
            }
            return std::nullopt;
    }

    // Pausing is possible only while the fight is undecided, so the hold after a win or loss
    // always runs through. The frame that opens the menu does not update the battle.
    if (input.pause && battle.outcome == Outcome::Fighting) {
        audio.sound(SoundCue::Back);
        audio.pause();
        fight.mode = PauseMode::Menu;
        fight.pause_cursor = 0;
        return std::nullopt;
    }
    fight.clock += dt;
    // Chosen by the outcome before this update, so the update that brings the defeat runs at full
    // speed and the slowing starts a frame later: a `dt` of 0.016 becomes 0.004.
    const float step = battle.outcome == Outcome::Lost ? DEFEAT_SLOW_MOTION * dt : dt;
    const BattleInput steer = pilot ? pilot(battle, input) : BattleInput{input.movement, input.throttle, input.pulse};
    battle.update(steer, step);
    // Gets the same input and step the battle was just given, slowed or steered by a pilot as they
    // may be, together with the battle after the update.
    recording.step(steer, step, battle);
    const Rgba accent = rule_colour(battle.rule());
    for (const Event& event : battle.events)
        apply_battle_event(fx, audio, event, save.shake, battle.soul, accent);

    if (battle.outcome == Outcome::Won) {
        fight.end_timer += dt;
        if (fight.end_timer >= WON_HOLD) return finish_won_fight(battle);
    } else if (battle.outcome == Outcome::Lost) {
        // Counts in real time, not in slowed time: a hold of 1.4 seconds shows about 0.35 seconds
        // of battle.
        fight.end_timer += dt;
        if (fight.end_timer >= LOST_HOLD) return scene::Defeat{.warden = battle.warden};
    }
    return std::nullopt;
}

Scene Game::finish_won_fight(const Battle& battle) {
    const int warden = battle.warden;
    const auto room = static_cast<std::size_t>(warden);
    const std::uint8_t rank = battle.rank();
    // This and the old rank must be read before `record` changes the save; read afterwards, no win
    // could be seen as the one that opened the composer's room or as a first clear.
    const bool open_before = save.composer_open();
    const std::uint8_t before = save.ranks[room];
    save.record(room, rank);
    write_save();
    const bool opened = !open_before && save.composer_open();
    // Kept apart from the comparison of ranks, so a first clear is a new best whatever value
    // `NO_RANK` has. Later, going from rank 1 to 2 is a new best, while repeating 2 is not.
    const bool first_clear = before == NO_RANK;
    return scene::Result{
        .grazes = battle.grazes,
        .hits = battle.hits,
        .warden = warden,
        .gift = first_clear ? warden_info(warden).gift : std::nullopt,
        .rank = rank,
        .new_best = first_clear || rank > before,
        .composer_opened = opened,
        .achievements = achievements_for(warden, opened, battle.hits, rank),
    };
}

std::optional<Scene> Game::step_result(scene::Result& result, const FrameInput& input, float dt) {
    result.time += dt;
    if (result.time <= RESULT_GUARD || !(input.confirm || input.back)) return std::nullopt;
    audio.sound(SoundCue::Confirm);
    // Both kinds show the warden's beaten lines; `Opening` makes `end_story` add the interlude
    // after them.
    return scene::Story{.lines = beaten_lines(result.warden),
                        .kind = result.composer_opened ? StoryKind::Opening : StoryKind::Beaten,
                        .warden = result.warden};
}

std::optional<Scene> Game::step_defeat(scene::Defeat& defeat, const FrameInput& input, float dt) {
    defeat.time += dt;
    // The cursor may already move during the guard time; only confirm and back have to wait for
    // it.
    menu_step(defeat.selection, DEFEAT_LABELS.size(), input.step.y, audio);
    if (defeat.time <= DEFEAT_GUARD) return std::nullopt;
    const auto room = static_cast<std::size_t>(defeat.warden);
    if (input.confirm) {
        audio.sound(SoundCue::Confirm);
        switch (static_cast<DefeatItem>(defeat.selection)) {
            case DefeatItem::TryAgain:
                return new_fight(defeat.warden);
            case DefeatItem::BackToSelection:
                // The map opens with its cursor on the room of the lost fight, as it does for back
                // below.
                return scene::Chapters{room};
            case DefeatItem::QuitToTitle:
                return scene::Title{};
        }
    }
    if (input.back) {
        audio.sound(SoundCue::Back);
        return scene::Chapters{room};
    }
    return std::nullopt;
}

}  // namespace velorinth
