// Handing a render's memory back to the system, and getting it cheaply. A song
// renders into buffers of many megabytes on the pool's threads and keeps only
// their packed form: left to its defaults, the allocator keeps the freed buffers
// inside its per-thread heaps for the next render, and the process stays as large
// as its largest render ever was. Mapped apart instead, every render's buffers are
// fresh pages, each faulted in and cleared by the system on its first touch: in
// large pages where the system offers them, a few faults stand for thousands.
#pragma once

#include <cstddef>
#include <memory>

namespace velorinth::music {

// A block at least this large is mapped on its own and returned to the system
// as soon as it is freed: a layer's buffer, a long voice, a packed layer.
inline constexpr std::size_t SEPARATELY_MAPPED_BYTES = 256 * 1024;

// Keeps blocks of SEPARATELY_MAPPED_BYTES or more out of the allocator's heaps
// (the allocator would otherwise raise that bound to the largest block freed).
// Idempotent; the render pool calls it when it starts.
void map_large_blocks_apart();

// Asks the system to back the whole large pages inside [data, data + bytes) with
// large pages when they are first touched; memory already touched, or a system
// without them, is left as it is. Only for memory that will be written whole: a
// large page is resident as soon as any of it is.
void prefer_large_pages(void* data, std::size_t bytes);

struct FreeSamples {
    void operator()(float* values) const;
};
// Floats that are not cleared (the caller writes each before reading it), in large
// pages where the block holds any (prefer_large_pages).
using SampleBlock = std::unique_ptr<float[], FreeSamples>;
SampleBlock allocate_samples(std::size_t count);

}  // namespace velorinth::music
