// The flash check: every fight played by the dodging bot in a silent game,
// each frame drawn by the game's own render on a small off-screen target at
// 60 frames a second, and the flashes of every second counted (flashes.hpp).
// Prints the worst second of each fight, general and red; the status is 1
// when any second of any fight flashes more than three times.
//
// The bot plays as the calibration does, moving every sixth frame (the rail
// style on Tess's rails), and pulses as soon as it can. Fights come in roster
// order with the gifts of the wardens before them, as a first playthrough
// brings them; The Composer's with all six.
//
// Usage: flash_check [--size WIDTHxHEIGHT] [--pictures DIR] [WARDEN...]
//   --size      the target in pixels (default 160x120: the limits are shares of the screen)
//   --pictures  writes the frame that ends each fight's worst second as DIR/flash-WARDEN.png
//   WARDEN      0..6; every fight when none is given
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "fight/bot.hpp"
#include "flashes.hpp"
#include "game/game.hpp"

namespace velorinth {
namespace {

namespace headless = canvas::headless;

constexpr float FRAME = 1.0f / 60.0f;
constexpr std::uint32_t FRAMES_PER_SECOND = 60;
constexpr std::uint32_t FRAMES_PER_MOVE = 6;
constexpr int TESS = 1;

struct Options {
    headless::Size size{160, 120};
    std::optional<std::filesystem::path> pictures;
    std::vector<int> wardens;
};

struct Worst {
    flash::Reading reading;
    double at = 0.0;  // seconds into the fight at the end of the second
    headless::Image frame;
};

struct FightReport {
    int warden = 0;
    Outcome outcome = Outcome::Fighting;
    double seconds = 0.0;
    std::uint32_t hits = 0;
    std::uint32_t pulses = 0;
    std::uint32_t seconds_over = 0;  // frames that end a second over the limit, general or red
    Worst general;
    Worst red;
};

// A worse reading: more flashes, or as many over a larger area.
bool worse(const flash::Reading& a, const flash::Reading& b) {
    return a.flashes > b.flashes || (a.flashes == b.flashes && a.flashes > 0 && a.area > b.area);
}

// The save of a first playthrough that reached `warden`: every room before it beaten.
Save progress_before(int warden) {
    Save save;
    const int beaten = warden == COMPOSER ? COMPOSER : warden;
    for (int room = 0; room < beaten; ++room)
        save.ranks[static_cast<std::size_t>(room)] = 3;
    return save;
}

struct Renderer {
    headless::Headless device;
    headless::Target target;
    canvas::Canvas canvas;
    headless::Size size;

    std::expected<headless::Image, std::string> draw(const Game& game) {
        configure_canvas(canvas, size.width, size.height);
        Pen pen = Pen::for_target(canvas, size.width, size.height);
        game.render(pen);
        canvas.flush(canvas::FlushTarget::to_texture(target.texture()));
        auto image = headless::read_image(device, target);
        if (!image) return std::unexpected(image.error().message());
        return std::move(*image);
    }
};

std::expected<FightReport, std::string> check_fight(int warden, Renderer& renderer) {
    Game game = Game::create(progress_before(warden), Audio::silent(), false);
    game.start_fight(warden);
    const bot::Style& style = warden == TESS ? bot::rail_styles().front() : bot::base_styles()[1];
    bot::Search search;
    BattleInput move{};
    flash::Meter meter(renderer.size.width, renderer.size.height, FRAMES_PER_SECOND);
    FightReport report;
    report.warden = warden;
    for (std::uint32_t frame = 0;; ++frame) {
        const auto* fight = std::get_if<scene::Fight>(&game.scene);
        if (fight == nullptr) break;
        const Battle& battle = fight->battle;
        report.outcome = battle.outcome;
        report.hits = battle.hits;
        if (battle.outcome == Outcome::Fighting && frame % FRAMES_PER_MOVE == 0) {
            bot::choose_first_move_of_the_best_surviving_future(move, battle, style, search);
        }
        FrameInput input;
        input.movement = move.direction;
        input.throttle = move.throttle;
        input.pulse = battle.can_pulse();
        game.update(input, FRAME);
        const auto* after = std::get_if<scene::Fight>(&game.scene);
        if (after == nullptr) break;
        for (const Event& event : after->battle.events)
            report.pulses += event.kind == EventKind::Pulse;
        auto image = renderer.draw(game);
        if (!image) return std::unexpected(image.error());
        const flash::Second second = meter.add(image->pixels);
        const double at = static_cast<double>(frame + 1) / FRAMES_PER_SECOND;
        report.seconds = at;
        report.seconds_over +=
            second.general.flashes > flash::FLASHES_ALLOWED || second.red.flashes > flash::FLASHES_ALLOWED;
        for (auto [reading, worst] : {std::pair{second.general, &report.general}, std::pair{second.red, &report.red}}) {
            if (!worse(reading, worst->reading)) continue;
            worst->reading = reading;
            worst->at = at;
            worst->frame = *image;
        }
    }
    return report;
}

std::string outcome_text(Outcome outcome) {
    switch (outcome) {
        case Outcome::Won:
            return "won";
        case Outcome::Lost:
            return "lost";
        case Outcome::Fighting:
            break;
    }
    return "fighting";
}

std::string reading_text(const Worst& worst) {
    if (worst.reading.flashes == 0) return fmt::format("{:>3}  {:>5}  {:>7}", 0, "-", "-");
    return fmt::format("{:>3}  {:>5.2f}  {:>6.2f}s", worst.reading.flashes, worst.reading.area, worst.at);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--size" && i + 1 < argc) {
            unsigned width = 0;
            unsigned height = 0;
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) return std::nullopt;
            options.size = {width, height};
        } else if (argument == "--pictures" && i + 1 < argc) {
            options.pictures = argv[++i];
        } else if (argument.size() == 1 && argument[0] >= '0' && argument[0] <= '6') {
            options.wardens.push_back(argument[0] - '0');
        } else {
            return std::nullopt;
        }
    }
    if (options.wardens.empty()) {
        for (int warden = 0; warden < WARDEN_COUNT; ++warden)
            options.wardens.push_back(warden);
    }
    return options;
}

int run(const Options& options) {
    auto device = headless::Headless::blocking();
    if (!device) {
        fmt::print(stderr, "flash_check: {}\n", device.error().message());
        return 2;
    }
    headless::Target target = device->target(options.size, headless::TextureFormat::Rgba8Unorm);
    auto canvas = build_canvas(options.size.width, options.size.height);
    if (!canvas) return 2;
    Renderer renderer{std::move(*device), std::move(target), std::move(*canvas), options.size};
    if (options.pictures) std::filesystem::create_directories(*options.pictures);

    fmt::print(
        "Flashes in the worst second of each fight ({} x {} pixels, 60 frames a second; over {:.0f} % of "
        "the screen)\n",
        options.size.width, options.size.height, 100.0 * flash::AREA_LIMIT);
    fmt::print("{:<13}{:<9}{:>8}{:>6}{:>8}   {:<23}{:<23}{:>10}\n", "fight", "outcome", "seconds", "hits", "pulses",
               "general: n  area  at", "red: n  area  at", "over 3");
    bool over = false;
    for (int warden : options.wardens) {
        auto report = check_fight(warden, renderer);
        if (!report) {
            fmt::print(stderr, "flash_check: {}\n", report.error());
            return 2;
        }
        fmt::print("{:<13}{:<9}{:>8.1f}{:>6}{:>8}   {:<23}{:<23}{:>10}\n", warden_info(warden).name,
                   outcome_text(report->outcome), report->seconds, report->hits, report->pulses,
                   reading_text(report->general), reading_text(report->red), report->seconds_over);
        std::fflush(stdout);
        over = over || report->seconds_over > 0;
        if (options.pictures) {
            const Worst& worst = worse(report->red.reading, report->general.reading) ? report->red : report->general;
            if (!worst.frame.pixels.empty()) {
                (void)headless::write_png(*options.pictures / fmt::format("flash-{}.png", warden), worst.frame);
            }
        }
    }
    return over ? 1 : 0;
}

}  // namespace
}  // namespace velorinth

int main(int argc, char** argv) {
    const auto options = velorinth::parse(argc, argv);
    if (!options) {
        std::fputs("usage: flash_check [--size WIDTHxHEIGHT] [--pictures DIR] [WARDEN...]\n", stderr);
        return 2;
    }
    return velorinth::run(*options);
}
