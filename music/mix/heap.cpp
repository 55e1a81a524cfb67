// The allocator's settings for rendering (glibc's; elsewhere the defaults stand),
// and large pages for the render's own blocks (Linux; elsewhere ordinary ones).
#include "music/mix/heap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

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

void prefer_large_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + LARGE_PAGE_BYTES - 1) & ~(LARGE_PAGE_BYTES - 1);
    const std::uintptr_t end = (begin + bytes) & ~(LARGE_PAGE_BYTES - 1);
    // Advice only: a system that refuses it maps ordinary pages, as without it.
    if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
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
    if (bytes >= LARGE_PAGE_BYTES) prefer_large_pages(data, bytes);
    return SampleBlock(static_cast<float*>(data));
}

}  // namespace velorinth::music
