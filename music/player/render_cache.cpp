// Render requests, their keys, the jobs on the pool and the cache they end in.
#include "music/player/render_cache.hpp"

#include <algorithm>
#include <bit>
#include <exception>

#include "music/player/program_bank.hpp"
#include "music/player/song_player.hpp"

namespace velorinth::music {

namespace {

using Kind = PlayerError::Kind;

// What a motif transition plays with: motif notes carry no sound and a jump names
// none, so the built-in sine instrument sounds them.
constexpr const char* TRANSITION_MOTIF_SOUND = "sine";

// Renders a transition as a one-layer song: the motif once, or one beat of the sound at
// the reference pitch, at the tempo of the song it leaves.
std::expected<std::shared_ptr<const RenderedSong>, PlayerError> render_transition(const RenderRequest& request) {
    // The bank only borrows the program; the request's shared pointer keeps it alive until the
    // render returns.
    const ProgramBank bank(*request.program, request.directory);
    Layer layer;
    if (request.kind == RenderRequest::Kind::MotifTransition) {
        MotifInstance instance;
        instance.motif = request.name;
        instance.sound = TRANSITION_MOTIF_SOUND;
        layer.motif_instances.push_back(instance);
    } else {
        Note note;
        note.sound = request.name;
        // One beat, counted at the request's tempo: half a second at a steady 120 BPM.
        note.duration = 1.0f;
        layer.notes.push_back(note);
    }
    auto buffer = render_layer(bank, layer, request.tempo, request.parameters);
    if (!buffer) return std::unexpected(buffer.error());
    auto rendered = std::make_shared<RenderedSong>();
    rendered->program = request.program;
    rendered->tempo = request.tempo;
    // A transition stays plain floats in its own field, while a song's layers are packed into
    // `buffers`.
    rendered->transition = std::make_shared<const LayerBuffer>(std::move(*buffer));
    return rendered;
}

std::expected<std::shared_ptr<const RenderedSong>, PlayerError> render_song(const RenderRequest& request) {
    // Only the layers and the length are taken from this shape; the tempo is the request's. Its
    // success also proves that the song exists, which the dereference below relies on.
    auto shape = song_shape(*request.program, request.name, std::nullopt);
    if (!shape) return std::unexpected(shape.error());
    const ProgramBank bank(*request.program, request.directory);
    const Song& song = *request.program->resolve_song(request.name);
    auto rendered = std::make_shared<RenderedSong>();
    // Sized before any layer renders, because the sink runs on several threads at once: each
    // writes its own slot and the vector never has to grow. A layer left out by mute or solo keeps
    // its null.
    rendered->buffers.resize(song.layers.size());
    auto done = render_layers_into(bank, song.layers, request.tempo, request.parameters, request.respect_mute_solo,
                                   [&rendered](std::size_t index, LayerBuffer buffer) {
                                       // Packed on the thread that rendered it, so the floats are
                                       // freed layer by layer and not at the end of the song.
                                       auto packed = std::make_shared<const PackedBuffer>(PackedBuffer::pack(buffer));
                                       rendered->buffers[index] = std::move(packed);
                                   });
    if (!done) return std::unexpected(done.error());
    rendered->program = request.program;
    rendered->layers = std::move(shape->layers);
    rendered->tempo = request.tempo;
    rendered->length = shape->length;
    return rendered;
}

// Turns an exception into an error value. One that escaped would skip the job's `done` flag, and
// since the job belongs to no task group the pool would drop it silently: the request would look
// as if it were still rendering forever.
std::expected<std::shared_ptr<const RenderedSong>, PlayerError> render_request(const RenderRequest& request) {
    try {
        return request.kind == RenderRequest::Kind::Song ? render_song(request) : render_transition(request);
    } catch (const std::exception& error) {
        return std::unexpected(player_error(Kind::RenderFailed, {}, error.what()));
    }
}

// Tempos are compared by their bits, so the slightest difference makes another key and even a NaN
// equals itself.
std::array<std::uint32_t, 3> tempo_bits(const Tempo& tempo) {
    return {std::bit_cast<std::uint32_t>(tempo.start_bpm), std::bit_cast<std::uint32_t>(tempo.scale),
            std::bit_cast<std::uint32_t>(tempo.span)};
}

}  // namespace

// What the render counts against the cache's budget. One second of transition is 44,100 frames, or
// 88,200 floats, or 352,800 bytes; layers without a buffer add nothing.
std::size_t RenderedSong::bytes() const {
    std::size_t total = transition ? transition->size() * sizeof(float) : 0;
    for (const SharedPacked& buffer : buffers) {
        if (buffer) total += buffer->bytes();
    }
    return total;
}

std::expected<SongShape, PlayerError> song_shape(const SongProgram& program, const std::string& name,
                                                 std::optional<float> tempo) {
    const Song* song = program.resolve_song(name);
    if (!song) return std::unexpected(player_error(Kind::UnknownSong, name));
    const ProgramBank bank(program);
    auto layers = resolve_layers(bank, *song);
    if (!layers) return std::unexpected(layers.error());
    SongShape shape;
    shape.layers = std::move(*layers);
    shape.length = song_length(program.document.sections, *song, shape.layers);
    // `Tempo` divides by the beats per second and by the span, so neither may be 0. A song of
    // length 0 gets a tiny positive span, and a given tempo of 0 becomes 1 BPM.
    shape.tempo = Tempo{std::max(tempo.value_or(song->tempo), 1.0f), std::max(song->tempo_ramp, 0.001f),
                        std::max(shape.length, 1.1920929e-7f)};
    return shape;
}

std::expected<RenderRequest, PlayerError> song_request(std::shared_ptr<const SongProgram> program,
                                                       const std::string& directory, const std::string& name,
                                                       std::optional<float> tempo, const Parameters& player_params,
                                                       bool respect_mute_solo) {
    auto shape = song_shape(*program, name, tempo);
    if (!shape) return std::unexpected(shape.error());
    const Song& song = *program->resolve_song(name);
    RenderRequest request;
    request.kind = RenderRequest::Kind::Song;
    request.name = name;
    request.tempo = shape->tempo;
    request.parameters = effective_params(Parameters(song.params.begin(), song.params.end()), player_params);
    request.respect_mute_solo = respect_mute_solo;
    // Moved only now: `song` refers into the program and was read just above.
    request.program = std::move(program);
    request.directory = directory;
    return request;
}

// The parameters stay empty, since a transition's layer is built without effects that could read
// them.
RenderRequest transition_request(std::shared_ptr<const SongProgram> program, const std::string& directory,
                                 const JumpVia& via, const Tempo& tempo) {
    RenderRequest request;
    request.kind =
        via.kind == JumpVia::Kind::Motif ? RenderRequest::Kind::MotifTransition : RenderRequest::Kind::SoundTransition;
    request.name = via.name;
    request.tempo = tempo;
    request.program = std::move(program);
    request.directory = directory;
    return request;
}

// Two requests with equal keys share one render, so whatever changes the samples has to be part of
// the key. The program counts by its address: the same text parsed twice gives two keys.
RenderKey render_key(const RenderRequest& request) {
    using RK = RenderRequest::Kind;
    RenderKey key;
    key.program = request.program.get();
    key.tempo = tempo_bits(request.tempo);
    if (request.kind != RK::Song) {
        // The prefix keeps kinds apart, so a motif and a sound of the same name do not share a
        // render.
        key.what = (request.kind == RK::MotifTransition ? "motif " : "sound ") + request.name;
        return key;
    }
    key.what = "song " + request.name;
    // The mute and solo flag travels in the parameter list as 0 or 1, because it decides which
    // layers get a buffer.
    key.parameters.emplace_back("", request.respect_mute_solo);
    // Only a filter's parameter changes what a layer renders to; volumes and the tempo
    // parameter act in the mix.
    for (const std::string& name : request.program->resolve_song(request.name)->layers) {
        const Layer* layer = request.program->resolve_layer(name);
        if (!layer) continue;
        for (const Effect& effect : layer->effects) {
            if (effect.kind != Effect::Kind::LowpassParam && effect.kind != Effect::Kind::HighpassParam) continue;
            const auto value = request.parameters.find(effect.name);
            // A parameter nobody set reads as 0, so leaving it out and setting it to 0 give the
            // same key.
            key.parameters.emplace_back(
                effect.name, std::bit_cast<std::uint32_t>(value == request.parameters.end() ? 0.0f : value->second));
        }
    }
    // Sorted first because `unique` drops only neighbours: filters on b, a and b with one value
    // each leave a and b. The order of the layers then has no effect on this list.
    std::sort(key.parameters.begin(), key.parameters.end());
    key.parameters.erase(std::unique(key.parameters.begin(), key.parameters.end()), key.parameters.end());
    return key;
}

RenderCache::RenderCache(std::size_t budget_bytes, RenderPool& pool) : pool_(pool), budget_(budget_bytes) {}

// Looks among the finished renders, then the failures, then the running jobs, and starts a job
// only when none has the key. An empty status means the render is under way: ask again after a
// `poll`. The maps are not locked, so the cache's methods belong on one thread; workers touch only
// their `Job`.
RenderCache::Status RenderCache::request(const RenderRequest& request, RenderPriority priority) {
    const RenderKey key = render_key(request);
    if (auto kept = kept_.find(key); kept != kept_.end()) {
        kept->second.used = ++clock_;
        return {kept->second.render, std::nullopt};
    }
    if (auto failed = failed_.find(key); failed != failed_.end()) {
        // A failure is handed out once and forgotten, so the next request for the same key renders
        // afresh.
        Status status{nullptr, std::move(failed->second)};
        failed_.erase(failed);
        return status;
    }
    if (auto running = running_.find(key); running != running_.end()) {
        // A song prepared ahead that is now wanted moves forward with all its layers. A background
        // request never lowers an urgent job.
        if (priority == RenderPriority::Urgent) pool_.raise(*running->second->priority);
        return {};
    }
    // Shared by the cache and the task, so whichever lets go last frees it.
    auto job = std::make_shared<Job>();
    job->priority = std::make_shared<TaskPriority>(priority);
    const bool started = pool_.submit(
        [job, request] {
            job->result = render_request(request);
            // Set after the result and with release order; the acquire in `poll` makes the result
            // visible to the thread that sees the flag.
            job->done.store(true, std::memory_order_release);
        },
        job->priority);
    // Nothing was queued or recorded, so a later request tries again.
    if (!started) return {nullptr, player_error(Kind::RenderFailed, {}, "no render thread could be started")};
    ++started_;
    running_.emplace(key, std::move(job));
    return {};
}

bool RenderCache::has(const RenderKey& key) const {
    return kept_.contains(key) || running_.contains(key);
}

// Moves finished jobs into the kept renders or the failures; until it is called, a finished render
// still reads as running.
void RenderCache::poll() {
    for (auto job = running_.begin(); job != running_.end();) {
        if (!job->second->done.load(std::memory_order_acquire)) {
            ++job;
            continue;
        }
        auto& result = *job->second->result;
        if (result) {
            keep(job->first, std::move(*result));
        } else {
            failed_.insert_or_assign(job->first, std::move(result.error()));
        }
        job = running_.erase(job);
    }
}

void RenderCache::keep(const RenderKey& key, std::shared_ptr<const RenderedSong> render) {
    // Measured before the render is moved into its entry.
    const std::size_t size = render->bytes();
    auto [entry, added] = kept_.insert_or_assign(key, Entry{std::move(render), size, ++clock_});
    (void)entry;
    (void)added;
    // Summed anew, because the entry may have replaced one whose size was already counted.
    bytes_ = 0;
    for (const auto& [kept_key, kept] : kept_)
        bytes_ += kept.bytes;
    evict();
}

void RenderCache::set_budget(std::size_t budget_bytes) {
    budget_ = budget_bytes;
    evict();
}

// One program at a time: pinning another exposes the renders of the one before, which may go at
// once if the cache is over budget.
void RenderCache::pin(std::shared_ptr<const SongProgram> program) {
    pinned_ = std::move(program);
    evict();
}

// Drops the least recently used renders until the rest fits. With a budget of 100 and renders of
// 60, 50 and 30, used in that order, the 60 goes and the remaining 80 fit.
void RenderCache::evict() {
    // The budget holds over everything kept, but what is pinned stays all the same, and
    // so does the newest render: were it let go before it was taken, it would be asked
    // for and rendered again, over and over.
    while (bytes_ > budget_ && kept_.size() > 1) {
        auto oldest = kept_.end();
        for (auto entry = kept_.begin(); entry != kept_.end(); ++entry) {
            // The newest is the entry carrying the current clock value, which both a fresh render
            // and a repeated request receive.
            if (entry->first.program == pinned_.get() || entry->second.used == clock_) continue;
            if (oldest == kept_.end() || entry->second.used < oldest->second.used) oldest = entry;
        }
        // Only pinned renders and the newest are left, so the cache stays over budget; there is no
        // entry to erase.
        if (oldest == kept_.end()) return;
        bytes_ -= oldest->second.bytes;
        kept_.erase(oldest);
    }
}

}  // namespace velorinth::music
