// Stepping a battle through recorded inputs and checking it against the record.
#include "replay/playback.hpp"

#include <fmt/format.h>

#include "replay/digest.hpp"

namespace velorinth::replay {

namespace {

// Replays a recorded fight and reports whether it came out the same. A Cursor turns the sparse
// list of input changes into one input per update, Playback feeds these to a fresh battle, and
// `verify` drives that to the end, checking the state along the way. `verdict_text` words the
// result with the small text helpers.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Any ending other than a win or a loss maps to Fighting, so such a replay must end with the
// battle still undecided.
Outcome outcome_of(Ending ending) {
    return ending == Ending::Won ? Outcome::Won : ending == Ending::Lost ? Outcome::Lost : Outcome::Fighting;
}

}  // namespace

Cursor Cursor::start(const Replay& replay) {
    return Cursor{.dt = replay.step_length};
}

void Cursor::next(const Replay& replay) {
    // Changes must be in rising order of step, since only the first pending one is looked at. With
    // changes at steps 0 and 5, updates 0 to 4 receive the first input and update 5 onwards the
    // second.
    if (next_change < replay.changes.size() && replay.changes[next_change].step == step) {
        input = replay.changes[next_change].input;
        dt = replay.changes[next_change].dt;
        ++next_change;
    }
    ++step;
}

Playback Playback::start(const Replay& replay, std::span<const Sheet> sheets) {
    return Playback{.battle = Battle::create(replay.warden, replay.difficulty, replay.gifts, sheets),
                    .cursor = Cursor::start(replay)};
}

void Playback::advance(const Replay& replay) {
    if (finished(replay)) return;
    cursor.next(replay);
    battle.update(cursor.input, cursor.dt);
}

Verdict verify(const Replay& replay, std::span<const Sheet> sheets) {
    // Checked before any stepping, because other charts fire other bullets and a desync would then
    // say nothing about the replay.
    if (chart_digest(sheets) != replay.charts)
        return Verdict{.kind = Verdict::Kind::DifferentCharts, .step = 0, .beat = 0.0f, .parts = {}};
    const float seconds_per_beat = 60.0f / warden_info(replay.warden).tempo;
    const auto desync = [&](std::uint32_t step, float clock, std::vector<std::string> parts) {
        return Verdict{
            .kind = Verdict::Kind::Desync, .step = step, .beat = clock / seconds_per_beat, .parts = std::move(parts)};
    };
    Playback run = Playback::start(replay, sheets);
    while (!run.finished(replay)) {
        // A decided fight takes no more updates: one recorded past its end
        // means the recording saw a different fight.
        if (run.battle.outcome != Outcome::Fighting) return desync(run.cursor.step, run.battle.elapsed, {"outcome"});
        run.advance(replay);
        const std::uint32_t step = run.cursor.step;
        if (step % CHECKPOINT_INTERVAL == 0) {
            // `step` is at least 1 here, and the first full interval reads entry 0. The replay
            // must hold one checkpoint for each full interval of its steps.
            const Checkpoint& recorded = replay.checkpoints[step / CHECKPOINT_INTERVAL - 1];
            std::vector<std::string> parts = differing_parts(recorded, checkpoint_of(run.battle));
            // Takes the recorded clock, since the replayed one may be the very part that differs.
            // At a tempo of 120 a beat lasts 0.5 s, so a clock of 17.25 is beat 34.5.
            if (!parts.empty()) return desync(step, recorded.clock, std::move(parts));
        }
    }
    std::vector<std::string> parts;
    if (run.battle.outcome != outcome_of(replay.ending)) parts.push_back("outcome");
    if (run.battle.hits != replay.hits) parts.push_back("hits");
    if (run.battle.grazes != replay.grazes) parts.push_back("grazes");
    // Compared only when the named totals agree, so it reports a difference that none of them
    // shows.
    if (parts.empty() && state_digest(run.battle) != replay.final_state) parts.push_back("final state");
    if (!parts.empty()) return desync(run.cursor.step, run.battle.elapsed, std::move(parts));
    return Verdict{.kind = Verdict::Kind::Ok, .step = run.cursor.step, .beat = 0.0f, .parts = {}};
}

std::string verdict_text(const Replay& replay, const Verdict& verdict) {
    switch (verdict.kind) {
        case Verdict::Kind::Ok:
            return fmt::format("ok ({}, {}, {}, {})", counted(replay.steps, "step", "steps"),
                               ending_word(replay.ending), counted(replay.hits, "hit", "hits"),
                               counted(replay.grazes, "graze", "grazes"));
        case Verdict::Kind::DifferentCharts:
            return "recorded with different charts";
        case Verdict::Kind::Desync:
            break;
    }
    // One part takes the singular unless it ends in "s": "soul differs", but "hit points differ"
    // and "soul, clock differ".
    return fmt::format("desync at step {} (beat {:.1f}): {} {}", verdict.step, verdict.beat, joined(verdict.parts),
                       verdict.parts.size() == 1 && !verdict.parts[0].ends_with('s') ? "differs" : "differ");
}

}  // namespace velorinth::replay
