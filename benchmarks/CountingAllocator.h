#pragma once

// Counts the allocations a benchmark's measured thread makes. Include it in
// exactly one file of a benchmark program: it replaces the global operator new
// and delete of that program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_allocator
{
/** Set on the thread whose allocations count. */
inline thread_local bool countingAllocations = false;
inline std::atomic<long> allocations{0};
} // namespace counting_allocator

void* operator new (std::size_t size)
{
    if (counting_allocator::countingAllocations)
        counting_allocator::allocations.fetch_add (1, std::memory_order_relaxed);

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
