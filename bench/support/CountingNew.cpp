// Replaces the global operator new and delete to count live bytes; link it
// into one benchmark executable at most once.

#include "CountingNew.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace bench
{

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

} // namespace bench

namespace
{

void* allocate(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const long long now = bench::liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = bench::peakBytes.load();
    while (now > peak && !bench::peakBytes.compare_exchange_weak(peak, now))
    {
    }
    return p;
}

void* allocateOrNull(std::size_t size) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    bench::liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
// The nothrow forms too (Boost.Pool takes its blocks so): left to the
// library's, they would go uncounted and reach the counting delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
