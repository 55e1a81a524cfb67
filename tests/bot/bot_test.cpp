// The dodging bot: its search on small constructed battles, the survey's order
// and the summaries behind the calibration report.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "fight/bot.hpp"
#include "fight/calibration.hpp"
#include "fight/score_reader.hpp"

namespace velorinth::bot {
namespace {

// Handed to survey_jobs as the source of sheets, so the surveyed fights run without any cues from
// the songs.
std::span<const Sheet> no_sheets(int) {
    return {};
}

// Sets place, speed and size and leaves the rest at its defaults, so the bullet carries no
// telegraph of its own.
Bullet round_bullet(Vec2 at, Vec2 velocity, float radius = 8.0f) {
    Bullet b;
    b.radius = radius;
    b.x = at.x;
    b.y = at.y;
    b.vx = velocity.x;
    b.vy = velocity.y;
    return b;
}

// Looks through the base styles first, then the rail styles, and returns a reference into those
// tables. Tests that want to change a style therefore take a copy. An unknown name throws, so a
// misspelling ends the test instead of picking another style.
const Style& style_named(const char* name) {
    for (const auto* list : {&base_styles(), &rail_styles()}) {
        for (const Style& style : *list) {
            if (style.name == name) return style;
        }
    }
    throw std::logic_error("no such style");
}

TEST(Bot, StylesAreAsTabled) {
    ASSERT_EQ(base_styles().size(), 5u);
    ASSERT_EQ(rail_styles().size(), 3u);
    const Style& grazer = style_named("grazer");
    EXPECT_EQ(grazer.keep, 4u);
    // Eight ways to move and standing still. With the throttle on and off that makes 18 candidates
    // a level.
    EXPECT_EQ(grazer.directions.size(), 9u);
    EXPECT_EQ(grazer.directions[5], (Vec2{0.7f, 0.7f}));
    EXPECT_TRUE(grazer.try_throttle);
    const Style& deep = style_named("rail-deep");
    // In the search below one level lasts six frames, so 24 levels look 144 frames or 2.4 seconds
    // ahead. Three directions without throttle keep that depth affordable.
    EXPECT_EQ(deep.lookahead, 24u);
    EXPECT_EQ(deep.directions.size(), 3u);
    EXPECT_FALSE(deep.try_throttle);
}

TEST(Bot, DodgesABulletComingStraightAtTheSoul) {
    Battle battle = Battle::create(LUMEN, Difficulty::Normal, {}, {});
    const Vec2 soul = battle.soul;
    // Starts 120 units above the soul and falls at 400 a second, so it arrives after about 0.3
    // seconds or 18 frames. A soul that stays put would be hit well within the 60 frames.
    battle.bullets.push_back(round_bullet({soul.x, soul.y - 120.0f}, {0.0f, 400.0f}, 12.0f));
    BattleInput move{};
    Search search;
    const Style& safe = style_named("safe");
    for (int frame = 0; frame < 60; ++frame) {
        // A new choice every six frames matches the length of one search level, so each move is
        // played exactly as long as the search assumed.
        if (frame % 6 == 0) choose_first_move_of_the_best_surviving_future(move, battle, safe, search);
        battle.update(move, 1.0f / 60.0f);
    }
    EXPECT_EQ(battle.hits, 0u);
}

TEST(Bot, StandsStillWhenEveryMoveIsHitAndPulsesOnlyWithFullResonance) {
    Battle battle = Battle::create(LUMEN, Difficulty::Normal, {Gift::Pulse}, {});
    const Vec2 soul = battle.soul;
    // Forty motionless bullets of radius 60 on top of the soul: no candidate gets clear of them
    // within its six frames, so the search has no survivors from the first level on.
    for (int i = 0; i < 40; ++i)
        battle.bullets.push_back(round_bullet(soul, {0.0f, 0.0f}, 60.0f));
    // Every input starts switched on, so the checks show that the search overwrites the whole move
    // rather than leaving parts of it.
    BattleInput move{{1.0f, 0.0f}, true, true};
    choose_first_move_of_the_best_surviving_future(move, battle, style_named("steady"));
    EXPECT_EQ(move.direction, (Vec2{0.0f, 0.0f}));
    EXPECT_FALSE(move.throttle);
    EXPECT_FALSE(move.pulse);
    // The danger is unchanged; full resonance alone turns the pulse on.
    battle.resonance = 1.0f;
    choose_first_move_of_the_best_surviving_future(move, battle, style_named("steady"));
    EXPECT_TRUE(move.pulse);
    // Same bullets and full resonance, but without the gift, so the pulse has to stay off.
    Battle ungifted = Battle::create(LUMEN, Difficulty::Normal, {}, {});
    ungifted.bullets = battle.bullets;
    ungifted.resonance = 1.0f;
    choose_first_move_of_the_best_surviving_future(move, ungifted, style_named("steady"));
    EXPECT_FALSE(move.pulse);
}

TEST(Bot, NoLookaheadMeansNoInput) {
    Battle battle = Battle::create(LUMEN, Difficulty::Normal, {}, {});
    Style lazy = style_named("safe");
    // With no levels to search the starting future remains, and its first move is the empty input.
    lazy.lookahead = 0;
    BattleInput move{{1.0f, 1.0f}, true, true};
    choose_first_move_of_the_best_surviving_future(move, battle, lazy);
    EXPECT_EQ(move.direction, (Vec2{0.0f, 0.0f}));
    EXPECT_FALSE(move.pulse);
}

TEST(Bot, CopiesReachTheSameFutureAsTheBattleItself) {
    Battle battle = Battle::create(FERRUM, Difficulty::Normal, {}, {});
    const BattleInput input{{0.7f, -0.7f}, true, false};
    // About 6.7 seconds of play before the copy is taken, so that it has to carry over a fight in
    // full swing and not just a fresh one.
    for (int i = 0; i < 400; ++i)
        battle.update(input, 1.0f / 60.0f);
    Battle copy = battle;
    // Both sides get the same inputs for five more seconds. The search depends on this: a copied
    // battle must run on exactly as the original would.
    for (int i = 0; i < 300; ++i) {
        battle.update(input, 1.0f / 60.0f);
        copy.update(input, 1.0f / 60.0f);
    }
    EXPECT_EQ(copy.soul, battle.soul);
    EXPECT_EQ(copy.grazes, battle.grazes);
    EXPECT_EQ(copy.hits, battle.hits);
    EXPECT_TRUE(copy.bullets == battle.bullets);
}

// One future of the plain search: its own battle, the opening move it began with, that move's
// candidate number and the score gathered so far.
struct Branch {
    Battle battle;
    std::uint32_t index;
    BattleInput first;
    float score;
};

// The search as plainly written: every future a whole copy of its battle and
// every candidate simulated. Gives the move and the futures it was chosen from.
std::pair<BattleInput, std::vector<Branch>> plain_choice(const Battle& battle, const Style& style) {
    const float dt = 1.0f / 60.0f;
    std::vector<Branch> futures{{battle, 0, {}, 0.0f}};
    // Lost health is how a hit is noticed below. Time left from an earlier hit would hide it and
    // make a deadly path look survivable.
    futures.front().battle.invulnerable = 0.0f;
    for (std::uint32_t level = 0; level < style.lookahead; ++level) {
        std::vector<Branch> survivors;
        for (const Branch& parent : futures) {
            // Numbers the candidates by direction, then throttle. With the throttle tried,
            // direction 5 gets 10 without it and 11 with it; without it the number is just the
            // direction's.
            std::uint32_t candidate = 0;
            for (Vec2 direction : style.directions) {
                for (int throttle = 0; throttle < (style.try_throttle ? 2 : 1); ++throttle, ++candidate) {
                    const BattleInput input{direction, throttle == 1, false};
                    // Takes over the parent's opening move, its number and its score as well, so
                    // deeper levels still know which first move led to them.
                    Branch child = parent;
                    bool lost = false;
                    // Six frames are a tenth of a second. The first loss of health ends the run,
                    // and the candidate is dropped instead of being scored low.
                    for (int frame = 0; frame < 6 && !lost; ++frame) {
                        child.battle.update(input, dt);
                        lost = child.battle.hp < parent.battle.hp;
                    }
                    if (lost) continue;
                    const Battle& b = child.battle;
                    // Distance from the soul to the edge of the nearest active bullet. Announced
                    // bullets cannot hurt yet and are left out.
                    float gap = std::numeric_limits<float>::max();
                    bool any = false;
                    for (const Bullet& bullet : b.bullets) {
                        if (bullet.telegraph > 0.0f) continue;
                        any = true;
                        const float dx = b.soul.x - bullet.x;
                        const float dy = b.soul.y - bullet.y;
                        gap = std::min(gap, std::sqrt(dx * dx + dy * dy) - bullet.size());
                    }
                    // The floor of 4 keeps the division below from meeting zero or a negative gap.
                    // With no active bullet the gap stays at the largest float, so the danger term
                    // all but vanishes.
                    if (any) gap = std::max(gap, 4.0f);
                    // A light draw towards the centre: 0.02 at the middle of an edge and 0.04 in a
                    // corner. It mostly settles choices that grazes and danger leave nearly equal.
                    const float pull =
                        0.02f * (std::fabs(b.soul.x) / b.arena.size.x + std::fabs(b.soul.y) / b.arena.size.y);
                    // Adds to the parent's score, so a future is judged by its whole path. Only
                    // the grazes won during this level count, as earlier ones are already in the
                    // parent's sum.
                    child.score = parent.score +
                                  style.graze_weight * static_cast<float>(b.grazes - parent.battle.grazes) -
                                  style.danger_weight / gap - pull;
                    // Only the first level sets the opening move; later levels must not replace
                    // it, since it is what the search returns.
                    if (level == 0) {
                        child.first = input;
                        child.index = candidate;
                    }
                    survivors.push_back(std::move(child));
                }
            }
        }
        // A dead end: the futures of the level before are still in place, best first, and the best
        // one's opening move is used. At level 0 that is the starting future with its empty input.
        // The pulse is spent only if the dead end comes within the first three levels.
        if (survivors.empty()) {
            BattleInput move = futures.front().first;
            move.pulse = level < 3 && battle.gifts.has(Gift::Pulse) && battle.resonance >= 1.0f;
            return {move, std::move(futures)};
        }
        // Stable, so that equal scores keep the order in which candidates were tried. The
        // comparison with the shared search needs ties to fall the same way every time.
        std::stable_sort(survivors.begin(), survivors.end(),
                         [](const Branch& a, const Branch& b) { return a.score > b.score; });
        // Counts the futures kept for each opening move. The limit of style.keep stops one strong
        // opening from pushing out all others, which may turn out better a few levels on.
        std::uint32_t kept[18] = {};
        futures.clear();
        for (Branch& branch : survivors) {
            if (branch.index < 18 && kept[branch.index] < style.keep) {
                ++kept[branch.index];
                futures.push_back(std::move(branch));
            }
        }
    }
    // Some future came through every level, so there is no need for a pulse.
    BattleInput move = futures.front().first;
    move.pulse = false;
    return {move, std::move(futures)};
}

// The bot's search shares battles between futures and between candidates the
// rule reads alike; it must end with the very futures the plain search ends
// with, scores bit for bit, and so choose the same move. Every rule, mid-phase
// and across the Composer's rule changes (taken just before a change, so that
// it lands inside the look-ahead), with the real songs' sheets.
TEST(Bot, TheSharedSearchChoosesWhatThePlainSearchChooses) {
    struct Moment {
        int warden;
        float beat;
    };
    // The Composer's phases last 32 beats, so 63.8 and 159.8 lie just before the changes at 64 and
    // 160. At tempo 128 the remaining 0.2 beats take about 0.094 seconds, less than the first
    // level's tenth.
    const Moment moments[] = {{0, 70.0f}, {1, 50.0f}, {2, 80.0f},  {3, 60.0f}, {4, 75.0f},
                              {5, 85.0f}, {6, 63.8f}, {6, 150.0f}, {6, 159.8f}};
    Style steady = style_named("steady");
    Style grazer = style_named("grazer");
    Style rails = style_named("rail-deep");
    // Fewer levels keep the plain search affordable; sharing works level by level.
    steady.lookahead = grazer.lookahead = 3;
    rails.lookahead = 6;
    // Reused for all moments and styles, so anything left over from an earlier search would show
    // up as a difference.
    Search search;
    for (const Moment& moment : moments) {
        Battle battle = Battle::create(moment.warden, Difficulty::Normal, {}, fight_sheets(moment.warden));
        // The loop ends at the first frame that reaches the wanted beat. The input weaves by fixed
        // sines, so the same battle is reached on every run.
        for (int frame = 0; battle.beats() < moment.beat; ++frame) {
            battle.invulnerable = 10.0f;  // reach the moment whatever comes
            const float t = static_cast<float>(frame);
            battle.update({{std::sin(t * 0.05f), std::cos(t * 0.031f)}, frame % 50 < 20, false}, 1.0f / 60.0f);
        }
        // Cleared again, so that the battle handed to both searches can be hit as usual.
        battle.invulnerable = 0.0f;
        for (const Style* style : {&steady, &grazer, &rails}) {
            // The rail style goes with the warden who fights on rails, so the others skip it.
            if (style == &rails && moment.warden != TESS) continue;
            // A copy for each style, so that all of them start from the same moment.
            Battle played = battle;
            // The second choice starts from the battle after the first move was played, six frames
            // further on.
            for (int choice = 0; choice < 2; ++choice) {
                BattleInput shared{};
                choose_first_move_of_the_best_surviving_future(shared, played, *style, search);
                const auto [plain, plain_futures] = plain_choice(played, *style);
                const std::string where =
                    std::to_string(moment.warden) + " " + style->name + " " + std::to_string(choice);
                // Has to stop on a mismatch, as the loop below indexes both lists by the same
                // number.
                ASSERT_EQ(search.futures.size(), plain_futures.size()) << where;
                for (std::size_t i = 0; i < plain_futures.size(); ++i) {
                    const Future& future = search.futures[i];
                    // Compares the bits, since plain float equality would let 0 and -0 pass as
                    // equal.
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(future.score),
                              std::bit_cast<std::uint32_t>(plain_futures[i].score))
                        << where << " future " << i;
                    EXPECT_EQ(future.first_move_index, plain_futures[i].index) << where << " future " << i;
                    // A future holds an index into the search's battles, not a battle of its own,
                    // because several futures may share one.
                    EXPECT_EQ(search.battles[future.battle].soul, plain_futures[i].battle.soul) << where;
                }
                ASSERT_EQ(shared.direction, plain.direction) << where;
                ASSERT_EQ(shared.throttle, plain.throttle) << where;
                ASSERT_EQ(shared.pulse, plain.pulse) << where;
                for (int frame = 0; frame < 6; ++frame)
                    played.update(shared, 1.0f / 60.0f);
            }
        }
    }
}

TEST(Bot, SurveyReturnsJobOrderWhateverTheWorkers) {
    Style quick = style_named("safe");
    // One level is enough here: the test is about the order of results, and whole fights are
    // played.
    quick.lookahead = 1;
    Style quicker = style_named("grazer");
    quicker.lookahead = 1;
    const std::vector<Job> jobs{{3, quick}, {1, quicker}, {5, quick}};
    // The same jobs with one worker and with two. Fights can finish in a different order, but each
    // result has to land in its job's place with the same numbers.
    const auto one = survey_jobs(Difficulty::Normal, jobs, no_sheets, 1);
    const auto two = survey_jobs(Difficulty::Normal, jobs, no_sheets, 2);
    ASSERT_EQ(one.size(), 3u);
    ASSERT_EQ(two.size(), 3u);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(one[i].warden, jobs[i].warden);
        EXPECT_EQ(one[i].style, jobs[i].style.name);
        EXPECT_EQ(one[i].grazes, two[i].grazes);
        EXPECT_EQ(one[i].hits, two[i].hits);
        EXPECT_EQ(one[i].hit_beats, two[i].hit_beats);
        EXPECT_EQ(one[i].beats, two[i].beats);
        EXPECT_EQ(one[i].outcome, two[i].outcome);
    }
}

TEST(Bot, WorkerCountRule) {
    // Half the threads, rounded down, but at least one and at most four: 7 gives 3 and 64 gives 4.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1},
                                                             {4, 2}, {7, 3}, {8, 4}, {64, 4}};
    for (auto [threads, workers] : cases)
        EXPECT_EQ(worker_count(threads), workers) << threads;
    // Seven wardens with five base styles make 35, and the three rail styles for TESS bring it to
    // 38.
    EXPECT_EQ(jobs_with_the_rail_bots_added_for_tess().size(), 38u);
}

// Fills the fields the summaries read and fixes the rest at 3 health and a full 96 beats; tests
// change single fields afterwards.
bot::Run run(std::uint32_t warden, const char* style, Outcome outcome, std::uint32_t hits, std::uint32_t grazes) {
    bot::Run r;
    r.warden = warden;
    r.style = style;
    r.outcome = outcome;
    r.hits = hits;
    r.grazes = grazes;
    r.max_hp = 3;
    r.beats = 96.0f;
    r.total_beats = 96.0f;
    return r;
}

TEST(Summaries, GoalsFromTheBestHitlessWin) {
    struct Case {
        std::uint32_t grazes;
        std::uint32_t goal;
    };
    // Thirty percent, rounded to a multiple of five, at least one: 25 grazes give 7.5 and so 10,
    // 57 give 17.1 and so 15, while 8 give 2.4, which rounds to 0 and is lifted to 1.
    for (const Case c : {Case{8, 1}, Case{25, 10}, Case{57, 15}, Case{0, 1}, Case{500, 150}}) {
        const std::vector<bot::Run> runs{run(2, "safe", Outcome::Won, 0, c.grazes)};
        EXPECT_EQ(suggested_graze_goal(runs, 2), c.goal) << c.grazes;
    }
    // Neither run counts: the first won but was hit, the second was not hit but lost. The goal
    // then falls back to the lowest value.
    const std::vector<bot::Run> hit{run(2, "safe", Outcome::Won, 1, 80), run(2, "greedy", Outcome::Lost, 0, 90)};
    EXPECT_FALSE(best_hitless_grazes(hit, 2).has_value());
    EXPECT_EQ(suggested_graze_goal(hit, 2), 1u);
}

TEST(Summaries, BestPerWardenPrefersFewHitsThenGrazesThenTheEarlierRun) {
    const std::vector<bot::Run> runs{
        run(0, "safe", Outcome::Won, 1, 90),   run(0, "steady", Outcome::Won, 0, 40),
        run(0, "hunter", Outcome::Won, 0, 40), run(2, "greedy", Outcome::Lost, 0, 99),
        run(3, "grazer", Outcome::Won, 2, 5),
    };
    // A warden without a win gets no entry, which is why warden 2 is missing despite its 99
    // grazes. "steady" and "hunter" tie on hits and grazes, and the earlier run is kept.
    const auto best = best_per_warden(runs);
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0].style, "steady");
    EXPECT_EQ(best[1].warden, 3u);
}

TEST(Calibration, ReportText) {
    std::vector<bot::Run> runs{run(0, "safe", Outcome::Won, 0, 150), run(6, "grazer", Outcome::Lost, 3, 7)};
    runs[1].hit_beats = {12, 40, 41};
    runs[1].max_hp = 3;
    // Printed as a whole number, so the report shows beat 41 of 192.
    runs[1].beats = 41.4f;
    runs[1].total_beats = 192.0f;
    // One count for each warden in roster order; the report pairs them with names by position.
    const std::array<std::uint32_t, 7> shots{1000, 20, 300, 4000, 5, 60, 700};
    const std::string report = calibration_report(shots, runs);
    // Compared character by character, so column widths and spaces matter. The last column repeats
    // the graze goals from the roster, so changing one there means changing it here. LUMEN's
    // suggestion of 45 is thirty percent of its 150 grazes; wardens without a hitless win show
    // None and a goal of 1.
    const std::string expected =
        "grazable shots a fight fires on NORMAL\n"
        "  LUMEN         1000\n"
        "  TESS            20\n"
        "  DRIFT          300\n"
        "  QUADRA        4000\n"
        "  FERRUM           5\n"
        "  MARA            60\n"
        "  THE COMPOSER   700\n"
        "  LUMEN         safe      Won hits 0 of 3 grazes 150 beat 96/96 at []\n"
        "  THE COMPOSER  grazer    Lost hits 3 of 3 grazes   7 beat 41/192 at [12, 40, 41]\n"
        "best per warden\n"
        "  LUMEN         safe         hits 0 grazes 150\n"
        "best grazes in a win without a hit\n"
        "  LUMEN         Some(150)\n"
        "  TESS          None\n"
        "  DRIFT         None\n"
        "  QUADRA        None\n"
        "  FERRUM        None\n"
        "  MARA          None\n"
        "  THE COMPOSER  None\n"
        "S goal: 30% of the best hitless result, rounded to five, at least one\n"
        "  LUMEN         suggested   45 in the code  225\n"
        "  TESS          suggested    1 in the code   20\n"
        "  DRIFT         suggested    1 in the code   30\n"
        "  QUADRA        suggested    1 in the code    5\n"
        "  FERRUM        suggested    1 in the code   40\n"
        "  MARA          suggested    1 in the code   55\n"
        "  THE COMPOSER  suggested    1 in the code  125\n";
    EXPECT_EQ(report, expected);
}

}  // namespace
}  // namespace velorinth::bot
