// The allocator's settings for rendering (glibc's; elsewhere the defaults stand).
#include "music/mix/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velorinth::music {

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    // Setting the bound at all also stops the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(SEPARATELY_MAPPED_BYTES));
#endif
}

}  // namespace velorinth::music
