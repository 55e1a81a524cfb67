// Rendered songs and transitions kept for the next time they are needed, and the
// renders still running on the render pool. A song is rendered once per tempo and
// per value of the parameters its layers read: returning to it, replaying it or
// looping it costs nothing. The game thread asks and polls; it never waits for a
// render, and never renders itself.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/mix/render_pool.hpp"
#include "music/track/program.hpp"

namespace velorinth::music {

// A song's layers as rendered for one tempo and one set of parameter values, or a
// transition, shared read-only by the cache and every mix playing it.
struct RenderedSong {
    std::shared_ptr<const SongProgram> program;  // keeps `layers` valid
    std::vector<const Layer*> layers;
    // One per layer, packed to half the bytes as each layer's render finishes (whoever
    // waits for a song holds at most a layer of floats per render thread); null for a
    // layer not rendered.
    std::vector<SharedPacked> buffers;
    SharedBuffer transition;  // a transition's samples, which play as a stinger; null for a song
    Tempo tempo;
    float length = 0.0f;

    std::size_t bytes() const;
};

// What a render's samples follow from; equal keys render to the same samples.
struct RenderKey {
    const SongProgram* program = nullptr;
    std::string what;                      // "song NAME", "motif NAME" or "sound NAME"
    std::array<std::uint32_t, 3> tempo{};  // the bits of the start tempo, the ramp and its span
    // The bits of the values of the parameters the song's layers read, by name.
    std::vector<std::pair<std::string, std::uint32_t>> parameters;

    auto operator<=>(const RenderKey&) const = default;
};

// A song or a transition to render.
struct RenderRequest {
    enum class Kind : std::uint8_t { Song, MotifTransition, SoundTransition };
    Kind kind = Kind::Song;
    std::shared_ptr<const SongProgram> program;
    std::string directory;  // of the program's documents, for sample files
    std::string name;       // the song, motif or sound
    Tempo tempo;
    Parameters parameters;  // effective values at the time of the request
    bool respect_mute_solo = false;
};

// A song's tempo as the player plays it: the jump's start tempo, else the song's,
// over the song's whole length. None for a song or layer that does not exist.
struct SongShape {
    std::vector<const Layer*> layers;
    Tempo tempo;
    float length = 0.0f;
};
std::expected<SongShape, PlayerError> song_shape(const SongProgram& program, const std::string& name,
                                                 std::optional<float> tempo);

// The request to render a song: its tempo and what its layers read of the parameters.
std::expected<RenderRequest, PlayerError> song_request(std::shared_ptr<const SongProgram> program,
                                                       const std::string& directory, const std::string& name,
                                                       std::optional<float> tempo, const Parameters& player_params,
                                                       bool respect_mute_solo);
// The request to render a jump's transition (`via`) at the tempo of the song it leaves.
RenderRequest transition_request(std::shared_ptr<const SongProgram> program, const std::string& directory,
                                 const JumpVia& via, const Tempo& tempo);
RenderKey render_key(const RenderRequest& request);

// Renders kept up to a byte budget, least recently used first out (a render that
// still plays stays alive in its mixes), and the renders under way.
class RenderCache {
  public:
    // The songs of the title, the story, a victory and a game over, packed (14 MiB
    // of the built-in ones), or two or three fight songs; what plays and the pinned
    // fight's songs stay whatever the budget.
    static constexpr std::size_t DEFAULT_BUDGET_BYTES = 16u << 20;

    explicit RenderCache(std::size_t budget_bytes = DEFAULT_BUDGET_BYTES, RenderPool& pool = RenderPool::shared());
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // What a request's render stands at: done (the render, or why it failed, reported
    // once), or still to come, in which case it runs (started now when it was not
    // under way). A render asked for urgently jumps the queue of background ones, and
    // so does one queued in the background and asked for urgently later.
    struct Status {
        std::shared_ptr<const RenderedSong> ready;
        std::optional<PlayerError> failed;
        bool pending() const { return !ready && !failed; }
    };
    Status request(const RenderRequest& request, RenderPriority priority);
    // Whether the render is kept or under way, without starting anything.
    bool has(const RenderKey& key) const;

    // Moves finished renders into the cache; call once a frame.
    void poll();

    // Keeps every render of `program` (the songs of the fight in progress) whatever the
    // budget, until another program is pinned in its place; null pins nothing.
    void pin(std::shared_ptr<const SongProgram> program);
    const SongProgram* pinned() const { return pinned_.get(); }

    std::size_t bytes() const { return bytes_; }
    std::size_t budget() const { return budget_; }
    // A new budget, held from now on.
    void set_budget(std::size_t budget_bytes);
    std::size_t renders_started() const { return started_; }

  private:
    struct Job {
        std::shared_ptr<TaskPriority> priority;
        std::atomic<bool> done{false};
        std::optional<std::expected<std::shared_ptr<const RenderedSong>, PlayerError>> result;
    };
    struct Entry {
        std::shared_ptr<const RenderedSong> render;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };

    void keep(const RenderKey& key, std::shared_ptr<const RenderedSong> render);
    void evict();

    RenderPool& pool_;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
    std::size_t started_ = 0;
    std::map<RenderKey, Entry> kept_;
    std::map<RenderKey, std::shared_ptr<Job>> running_;
    std::map<RenderKey, PlayerError> failed_;
    std::shared_ptr<const SongProgram> pinned_;
};

}  // namespace velorinth::music
