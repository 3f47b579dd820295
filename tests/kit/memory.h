// How much memory this process holds: resident pages, and the heap still in use.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DOROKAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOROKAN_ASAN 1
#endif
#endif

#if defined(DOROKAN_ASAN)
// The sanitizer runtime's own calls; GCC ships the runtime but not clang's header that declares them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_purge_allocator();
#else
#include <malloc.h>
#endif

#include <sys/resource.h>

namespace dorokan::test {

// A field of /proc/self/status given in kB ("VmRSS:", "VmHWM:"), in bytes; 0 where it cannot be read.
inline std::size_t statusBytes(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    const std::size_t keyLength = std::strlen(key);
    char line[256];
    std::size_t kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0) {
            std::sscanf(line + keyLength, "%zu", &kib);
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

// The resident memory now.
inline std::size_t residentBytes()
{
    return statusBytes("VmRSS:");
}

// Hands what the allocator keeps but nobody uses back to the system: freed blocks, and under
// AddressSanitizer its quarantine of recently freed ones. Resident memory measured after it is what
// the program holds, not what the allocator happened to keep.
inline void releaseFreeMemory()
{
#if defined(DOROKAN_ASAN)
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
}

// Bytes handed out by malloc and not yet freed. Under AddressSanitizer its own allocator knows;
// otherwise glibc's main arena does, which is the only one a single-threaded game uses.
inline std::size_t liveHeapBytes()
{
#if defined(DOROKAN_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

inline constexpr bool underAddressSanitizer()
{
#if defined(DOROKAN_ASAN)
    return true;
#else
    return false;
#endif
}

// For the life of a test that could otherwise run away with memory (a reader that took a 2 GiB
// line whole, were its size limit raised), the process may map only so much more than it holds
// now: a fault then ends in std::bad_alloc within seconds, not in the machine's out-of-memory
// killer minutes later. Children started meanwhile inherit the ceiling, which leaves them room
// since they start small. Under AddressSanitizer, whose shadow memory needs terabytes of address
// space, it sets nothing.
class AddressSpaceCeiling {
public:
    explicit AddressSpaceCeiling(std::size_t headroom = std::size_t(2) << 30)
    {
        if (underAddressSanitizer() || ::getrlimit(RLIMIT_AS, &m_before) != 0)
            return;
        rlimit ceiling = m_before;
        const rlim_t wanted = rlim_t(statusBytes("VmSize:") + headroom);
        if (m_before.rlim_cur != RLIM_INFINITY && m_before.rlim_cur <= wanted)
            return;
        ceiling.rlim_cur = wanted;
        m_set = ::setrlimit(RLIMIT_AS, &ceiling) == 0;
    }
    ~AddressSpaceCeiling()
    {
        if (m_set)
            ::setrlimit(RLIMIT_AS, &m_before);
    }
    AddressSpaceCeiling(const AddressSpaceCeiling&) = delete;
    AddressSpaceCeiling& operator=(const AddressSpaceCeiling&) = delete;

private:
    rlimit m_before{};
    bool m_set = false;
};

} // namespace dorokan::test
