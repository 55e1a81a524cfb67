// Handing a render's memory back to the system. A song renders into buffers of
// many megabytes on the pool's threads and keeps only their packed form: left to
// its defaults, the allocator keeps the freed buffers inside its per-thread heaps
// for the next render, and the process stays as large as its largest render ever
// was.
#pragma once

#include <cstddef>

namespace velorinth::music {

// A block at least this large is mapped on its own and returned to the system
// as soon as it is freed: a layer's buffer, a long voice, a packed layer.
inline constexpr std::size_t SEPARATELY_MAPPED_BYTES = 256 * 1024;

// Keeps blocks of SEPARATELY_MAPPED_BYTES or more out of the allocator's heaps
// (the allocator would otherwise raise that bound to the largest block freed).
// Idempotent; the render pool calls it when it starts.
void map_large_blocks_apart();

}  // namespace velorinth::music
