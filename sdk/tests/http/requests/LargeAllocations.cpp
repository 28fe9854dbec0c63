/*
 * Replaces global operator new and delete with versions built on malloc and free, and counts the
 * large blocks taken by each thread. A LargeAllocations sets the threshold of its thread and
 * clears the count, allocate() compares each request with it, and the destructor turns counting
 * off. The state belongs to the thread, not the object, so let one live at a time and read it on
 * the thread that made it.
 */
#include "LargeAllocations.h"

#include <cstdlib>
#include <new>

namespace
{

// Per thread, trivially initialised: safe to touch from operator new at any
// point of a thread's life. Zero counts nothing.
thread_local std::size_t countFrom = 0;
thread_local int counted = 0;

void* allocate(std::size_t size)
{
    // The threshold itself counts: from 1000, a block of 1000 does and one of 999 does not.
    if (countFrom != 0 && size >= countFrom)
        ++counted;
    // malloc(0) may return null, which would look like a failure here.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace velquor
{
namespace test
{

LargeAllocations::LargeAllocations(std::size_t atLeast)
{
    countFrom = atLeast;
    counted = 0;
}

LargeAllocations::~LargeAllocations()
{
    countFrom = 0;
}

int LargeAllocations::count() const
{
    return counted;
}

} // namespace test
} // namespace velquor

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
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

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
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

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
