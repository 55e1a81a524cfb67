// The allocator's settings for rendering (glibc's; elsewhere the defaults stand),
// and large pages for the render's own blocks (Linux; elsewhere ordinary ones).
#include "music/mix/heap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velorinth::music {

namespace {

constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;

}  // namespace

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    // Setting the bound at all also stops the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(SEPARATELY_MAPPED_BYTES));
#endif
}

void prepare_for_writing(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + LARGE_PAGE_BYTES - 1) & ~(LARGE_PAGE_BYTES - 1);
    const std::uintptr_t end = (begin + bytes) & ~(LARGE_PAGE_BYTES - 1);
    if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    // Only whole small pages: the one holding the allocator's header is in place already.
    constexpr std::uintptr_t SMALL_PAGE_BYTES = 4096;
    const std::uintptr_t from = (begin + SMALL_PAGE_BYTES - 1) & ~(SMALL_PAGE_BYTES - 1);
    const std::uintptr_t to = (begin + bytes) & ~(SMALL_PAGE_BYTES - 1);
#if defined(MADV_POPULATE_WRITE)
    // Linux 5.14 and later; an older system refuses it and the pages come on first touch.
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
#else
    (void)data;
    (void)bytes;
#endif
}

void FreeSamples::operator()(float* values) const {
    std::free(values);
}

SampleBlock allocate_samples(std::size_t count) {
    if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(float), 1);
    // A block of a large page or more starts on one, so that none of it is left over
    // in small pages at its start.
    void* data = bytes >= LARGE_PAGE_BYTES
                     ? std::aligned_alloc(LARGE_PAGE_BYTES, (bytes + LARGE_PAGE_BYTES - 1) & ~(LARGE_PAGE_BYTES - 1))
                     : std::malloc(bytes);
    if (!data) throw std::bad_alloc();
    if (bytes >= SEPARATELY_MAPPED_BYTES) prepare_for_writing(data, bytes);
    return SampleBlock(static_cast<float*>(data));
}

KeptScratch::KeptScratch(std::size_t limit_bytes) : limit_bytes_(limit_bytes) {}

KeptScratch& KeptScratch::shared() {
    // Never destroyed: the render pool's workers, and a render still running as the
    // process ends, may use it after the static objects made after it are gone.
    static KeptScratch* const kept = new KeptScratch(KEPT_SCRATCH_BYTES);
    return *kept;
}

std::optional<KeptScratch::Block> KeptScratch::take(std::size_t count) {
    std::lock_guard lock(mutex_);
    auto best = blocks_.end();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->capacity >= count && (best == blocks_.end() || it->capacity < best->capacity)) best = it;
    }
    if (best == blocks_.end()) return std::nullopt;
    Block block = std::move(*best);
    blocks_.erase(best);
    bytes_ -= block.capacity * sizeof(float);
    return block;
}

void KeptScratch::give(Block block) {
    const std::size_t bytes = block.capacity * sizeof(float);
    if (!block.values || bytes < SEPARATELY_MAPPED_BYTES) return;
    std::lock_guard lock(mutex_);
    if (bytes_ + bytes > limit_bytes_) return;  // freed as the block goes out of scope
    bytes_ += bytes;
    blocks_.push_back(std::move(block));
}

void KeptScratch::release() {
    std::vector<Block> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(blocks_);
        bytes_ = 0;
    }
    // Freed here, outside the lock: handing pages back to the system takes a while.
}

std::size_t KeptScratch::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

ScratchSamples::ScratchSamples(std::size_t count, KeptScratch& kept) : kept_(&kept) {
    if (auto block = kept.take(count)) {
        block_ = std::move(block->values);
        capacity_ = block->capacity;
    } else {
        block_ = allocate_samples(count);
        capacity_ = count;
    }
}

ScratchSamples::ScratchSamples(ScratchSamples&& other) noexcept
    : kept_(other.kept_), block_(std::move(other.block_)), capacity_(std::exchange(other.capacity_, 0)) {}

ScratchSamples::~ScratchSamples() {
    if (block_) kept_->give({std::move(block_), capacity_});
}

}  // namespace velorinth::music
