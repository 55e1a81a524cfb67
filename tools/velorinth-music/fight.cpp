// velorinth-music fight: a composer's songs played as a warden's fight in the
// game's own window, through the real game (its fight, pause menu, result and
// defeat screens, music and sound), with nothing written to the save. The game
// ends where it would leave the fight for the story, the chapter map or the title.
#include "fight.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "arguments.hpp"
#include "declarations.hpp"
#include "fight/bot_pilot.hpp"
#include "fight/warden.hpp"
#include "fight_songs.hpp"
#include "game/app.hpp"
#include "game/audio.hpp"
#include "game/game.hpp"
#include "game/save.hpp"
#include "host/host.hpp"
#include "input/controls.hpp"
#include "music/mix/budget.hpp"
#include "music/player/program_bank.hpp"
#include "music/player/render_cache.hpp"

namespace velorinth::music::tool {

namespace {

constexpr int UPDATES_PER_SECOND = 60;

struct FightArguments {
    std::vector<std::string> files;
    int warden = 0;
    Difficulty difficulty = Difficulty::Normal;
    Gifts gifts;
    int phase = 1;
    bool watch = false;
};

std::expected<FightArguments, std::string> parse_fight(std::span<const std::string> args, bool& help) {
    auto line = parse_command(fight_options(), args);
    if (!line) return std::unexpected(line.error());
    help = line->help;
    FightArguments parsed;
    if (help) return parsed;
    parsed.files = std::move(line->files);
    if (parsed.files.empty()) return std::unexpected(std::string("'fight' needs at least one FILE"));
    const std::optional<std::string> key = line->values.get<std::string>("warden");
    if (!key) return std::unexpected(std::string("'fight' needs --warden KEY"));
    parsed.warden = *warden_of_key(*key);
    parsed.difficulty = *difficulty_from_key(line->values.get<std::string>("difficulty").value_or("normal"));
    if (auto gifts = line->values.get<options::List>("gifts")) {
        const std::vector<std::string> keys = gift_keys();
        for (const options::Value& item : gifts->items) {
            const std::string& word = std::get<options::Choice>(item.data).word;
            for (std::size_t g = 0; g < keys.size(); ++g) {
                if (keys[g] == word) parsed.gifts.add(static_cast<Gift>(g));
            }
        }
        // What the story can hand over: a shard from two wardens, every other gift from one.
        for (int g = 0; g < GIFT_COUNT; ++g) {
            const auto gift = static_cast<Gift>(g);
            if (parsed.gifts.counts[static_cast<std::size_t>(g)] > (gift == Gift::Shard ? 2 : 1)) {
                return std::unexpected(
                    std::string("command line: --gifts names each gift once, and shard at most twice"));
            }
        }
    }
    const int phases = warden_info(parsed.warden).phases;
    if (auto phase = line->values.get<std::int64_t>("phase")) {
        if (*phase > phases) {
            return std::unexpected(fmt::format("command line: --phase must be from 1 to {} for {}", phases, *key));
        }
        parsed.phase = static_cast<int>(*phase);
    }
    parsed.watch = line->values.flag("watch");
    return parsed;
}

// What the song player would refuse when it renders a phase song: an unknown layer,
// motif or subtrack, a cycle, and everything beyond the render budget, found before
// any sound is made (the same gathering of notes and the same budget as a render).
std::optional<std::string> render_problem(const SongProgram& program, int warden) {
    const ProgramBank bank(program);
    for (int phase = 1; phase <= warden_info(warden).phases; ++phase) {
        const std::string name = fmt::format("{}{}", warden_info(warden).key, phase);
        auto shape = song_shape(program, name, std::nullopt);
        if (!shape) return fmt::format("song '{}' cannot play: {}", name, shape.error().message());
        const Song& song = *program.resolve_song(name);
        for (std::size_t i = 0; i < shape->layers.size(); ++i) {
            const Layer& layer = *shape->layers[i];
            Voicing voicing{nullptr, layer.root};
            if (layer.tuning) voicing.tuning = bank.tuning(*layer.tuning);
            std::optional<std::size_t> loop_frames;
            if (layer.loop) loop_frames = beat_frame(shape->tempo, *layer.loop);
            std::vector<FlatNote> notes;
            std::vector<std::string> visiting;
            auto checked = flatten_into(bank, layer, 0.0f, 0.0f, std::nullopt, voicing, Placement{}, visiting, notes);
            if (checked) checked = check_layer_budget(bank, notes, shape->tempo, loop_frames);
            if (!checked) {
                PlayerError error = checked.error();
                if (error.kind == PlayerError::Kind::RenderBudget && error.name.empty()) error.name = song.layers[i];
                return fmt::format("song '{}' cannot play: {}", name, error.message());
            }
        }
    }
    return std::nullopt;
}

int play_fight(const FightArguments& arguments, std::shared_ptr<const SongProgram> program) {
    auto loop = host::EventLoop::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.error().message().c_str());
        return 1;
    }
    Audio audio = Audio::create();
    audio.set_fight_program(std::move(program));
    // The player's own settings (volumes, shake, full screen), never written back.
    Save save = Save::load();
    save.difficulty = arguments.difficulty;
    Game game = Game::create(save, std::move(audio), false);
    game.sheets = custom_fight_sheets;
    game.practice = Game::Practice{.gifts = arguments.gifts, .phase = arguments.phase - 1};
    if (arguments.watch) {
        // The calibration's best style at the controls; the pause menu still reads the keys.
        game.pilot = [pilot = bot::Pilot::with(bot::default_style())](const Battle& battle, const FrameInput&) mutable {
            return pilot.next(battle);
        };
    }
    game.start_fight(arguments.warden);
    host::run<canvas::Canvas>(App::with(std::move(game), Input::with(input::Controls::create())), std::move(*loop),
                              UPDATES_PER_SECOND, host::window_factory<canvas::Canvas>(build_window_canvas));
    return 0;
}

}  // namespace

int fight_command(std::span<const std::string> args) {
    bool help = false;
    auto arguments = parse_fight(args, help);
    if (!arguments) return usage_error(arguments.error());
    if (help) {
        print_usage();
        return 0;
    }
    auto program = load_fight_program(arguments->files);
    if (!program) return fail(program.error());
    const std::vector<std::string> problems = fight_problems(*program, arguments->warden);
    if (!problems.empty()) return fail(problems.front());
    if (auto problem = render_problem(*program, arguments->warden)) return fail(*problem);
    use_custom_sheets(arguments->warden, fight_sheets_of(*program, arguments->warden));
    return play_fight(*arguments, std::make_shared<const SongProgram>(std::move(*program)));
}

}  // namespace velorinth::music::tool
