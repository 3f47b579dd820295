// Counting every allocation of the process: the program's own malloc, free and their kin, which
// glibc lets a program provide in place of its own (the C++ allocator and glibc itself call them
// too), each handing the work on to glibc's allocator and keeping the count.
#include "tests/reliability/allocation_count.h"

#include "tests/kit/memory.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#if !defined(DOROKAN_ASAN)
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_blocks{0};

void* counted(void* block)
{
    if (block != nullptr) {
        g_bytes.fetch_add(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
        g_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void uncount(void* block)
{
    if (block != nullptr) {
        g_bytes.fetch_sub(std::int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
        g_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void free(void* block)
{
    uncount(block);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    const std::int64_t before = block != nullptr ? std::int64_t(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    // A failed realloc leaves the block as it was; one to size 0 frees it and returns null.
    if (moved == nullptr && !(block != nullptr && size == 0))
        return nullptr;
    if (block != nullptr) {
        g_bytes.fetch_sub(before, std::memory_order_relaxed);
        g_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
    return counted(moved);
}

void* reallocarray(void* block, std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = counted(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(std::size_t size)
{
    return counted(__libc_valloc(size));
}

void* pvalloc(std::size_t size)
{
    return counted(__libc_pvalloc(size));
}

} // extern "C"

namespace dorokan::test {

std::size_t liveAllocatedBytes()
{
    return std::size_t(g_bytes.load(std::memory_order_relaxed));
}

std::size_t liveAllocatedBlocks()
{
    return std::size_t(g_blocks.load(std::memory_order_relaxed));
}

} // namespace dorokan::test

#else

namespace dorokan::test {

std::size_t liveAllocatedBytes()
{
    return liveHeapBytes();
}

std::size_t liveAllocatedBlocks()
{
    return 0;
}

} // namespace dorokan::test

#endif
