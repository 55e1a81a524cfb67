// Handing a render's memory back to the system, and getting it cheaply. A song
// renders into buffers of many megabytes on the pool's threads and keeps only
// their packed form: left to its defaults, the allocator keeps the freed buffers
// inside its per-thread heaps for the next render, and the process stays as large
// as its largest render ever was. Mapped apart instead, every render's buffers are
// fresh pages, each faulted in and cleared by the system on its first touch. Here
// that costs about 3 ms of processor time per megabyte in small pages faulted one by
// one (measured on the two-core machine), about 1 ms in large pages and 0.7 ms in
// large pages put in place in one call: what a render writes is prepared so, and its
// scratch is kept from one render to the next (KeptScratch).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velorinth::music {

// A block at least this large is mapped on its own and returned to the system
// as soon as it is freed: a layer's buffer, a long voice, a packed layer.
inline constexpr std::size_t SEPARATELY_MAPPED_BYTES = 256 * 1024;

// Keeps blocks of SEPARATELY_MAPPED_BYTES or more out of the allocator's heaps
// (the allocator would otherwise raise that bound to the largest block freed).
// Idempotent; the render pool calls it when it starts.
void map_large_blocks_apart();

// Readies fresh memory in [data, data + bytes) that is about to be written whole: the
// system is asked to back its whole large pages with large pages, and to put in place
// every page now, in one call, rather than on a fault per page at the first touch.
// Both are advice: memory already in place, or a system without them, is left as it
// is. Only for memory that will be written whole: a page put in place is resident.
void prepare_for_writing(void* data, std::size_t bytes);

struct FreeSamples {
    void operator()(float* values) const;
};
// Floats that are not cleared (the caller writes each before reading it), in large
// pages where the block holds any, put in place at once (prepare_for_writing).
using SampleBlock = std::unique_ptr<float[], FreeSamples>;
SampleBlock allocate_samples(std::size_t count);

// What the process keeps for the next render (KeptScratch::shared()): about two of
// a song's voice blocks. Measured over six fight songs rendered one after another
// (drift3's render, busy machine): nothing kept, 141-157 ms of processor time a render and a peak of 109 MiB;
// 16 MiB kept, 119-129 ms and 113 MiB; 32 MiB kept, 122-123 ms and 128 MiB.
inline constexpr std::size_t KEPT_SCRATCH_BYTES = std::size_t{16} << 20;

// The scratch blocks renders leave for the next render, within a bound. Safe to use
// from any thread.
class KeptScratch {
  public:
    explicit KeptScratch(std::size_t limit_bytes);
    KeptScratch(const KeptScratch&) = delete;
    KeptScratch& operator=(const KeptScratch&) = delete;

    static KeptScratch& shared();

    // Frees every kept block. The render pool does so for `shared()` once its workers
    // have been idle a while: between renders the process is no larger than without it.
    void release();
    std::size_t bytes() const;

  private:
    friend class ScratchSamples;
    struct Block {
        SampleBlock values;
        std::size_t capacity = 0;  // in samples
    };
    // The smallest kept block of at least `count` samples, taken out of the list.
    std::optional<Block> take(std::size_t count);
    // Keeps the block if it is large and the bound allows it; else it is freed.
    void give(Block block);

    const std::size_t limit_bytes_;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;  // few (a song's layers at once at most): searched whole
    std::size_t bytes_ = 0;
};

// Samples a render works in for a while (a layer's voices), not cleared: from a block
// an earlier render left, whose pages are already in place, where one is large enough,
// else from a fresh one; handed back to `kept` when done with. Blocks below
// SEPARATELY_MAPPED_BYTES are not worth keeping (the allocator's heaps keep them).
class ScratchSamples {
  public:
    explicit ScratchSamples(std::size_t count, KeptScratch& kept = KeptScratch::shared());
    ScratchSamples(ScratchSamples&& other) noexcept;
    ScratchSamples& operator=(ScratchSamples&&) = delete;
    ~ScratchSamples();

    float* data() const { return block_.get(); }

  private:
    KeptScratch* kept_;
    SampleBlock block_;
    std::size_t capacity_ = 0;
};

}  // namespace velorinth::music
