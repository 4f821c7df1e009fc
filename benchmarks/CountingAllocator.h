#pragma once

// Counts the allocations a benchmark's measured thread makes. Include it in
// exactly one file of a benchmark program: it replaces the C allocator
// (malloc, calloc, realloc and the aligned forms, forwarding to glibc's own)
// and the global operator new and delete of that program. Counting at malloc
// also catches what allocates without operator new (juce::String, MidiBuffer,
// HeapBlock); an operator new counts once, through its malloc.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counting_allocator
{
/** Set on the thread whose allocations count. */
inline thread_local bool countingAllocations = false;
inline std::atomic<long> allocations{0};

inline void count() noexcept
{
    if (countingAllocations)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace counting_allocator

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        counting_allocator::count();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        counting_allocator::count();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        counting_allocator::count();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        counting_allocator::count();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        counting_allocator::count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        counting_allocator::count();

        if (auto* p = __libc_memalign (alignment, size))
        {
            *out = p;
            return 0;
        }

        return 12; // ENOMEM
    }

    void free (void* p) noexcept { __libc_free (p); }
}

void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
