// What the whole process has allocated and not yet freed, counted exactly, on every thread.
#pragma once

#include <cstddef>

namespace dorokan::test {

// Bytes and blocks handed out by malloc and its kin and not yet freed. glibc's own statistics
// (mallinfo2) count the blocks freed into its per-thread caches as in use and leave out the large
// blocks it maps on their own, so how much they say moves with the other threads' timing; these
// are counted at each call. Under AddressSanitizer the bytes are its allocator's own exact count
// and the blocks are not counted (0).
std::size_t liveAllocatedBytes();
std::size_t liveAllocatedBlocks();

} // namespace dorokan::test
