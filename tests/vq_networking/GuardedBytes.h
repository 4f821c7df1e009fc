#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vq_networking::test
{

/** A copy of some bytes that ends right where an unreadable page begins, so
    that reading even one byte past them crashes the test. The sanitizer only
    watches code it compiled; this also catches reads inside the framework. */
class GuardedBytes
{
public:
    explicit GuardedBytes (const std::vector<std::uint8_t>& bytes)
    {
        const auto pageSize = (std::size_t)::sysconf (_SC_PAGESIZE);
        const auto readable = (bytes.size() + pageSize - 1) / pageSize * pageSize;
        mappedSize = readable + pageSize;
        mapped = ::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped == MAP_FAILED)
        {
            mapped = nullptr;
            return;
        }

        auto* base = static_cast<std::uint8_t*> (mapped);
        ::mprotect (base + readable, pageSize, PROT_NONE);
        start = base + readable - bytes.size();

        if (!bytes.empty())
            std::memcpy (start, bytes.data(), bytes.size());

        size = bytes.size();
    }

    ~GuardedBytes()
    {
        if (mapped != nullptr)
            ::munmap (mapped, mappedSize);
    }

    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    bool isValid() const noexcept { return mapped != nullptr; }
    const std::uint8_t* data() const noexcept { return start; }
    std::size_t getSize() const noexcept { return size; }

private:
    void* mapped = nullptr;
    std::size_t mappedSize = 0;
    std::uint8_t* start = nullptr;
    std::size_t size = 0;
};

} // namespace vq_networking::test
