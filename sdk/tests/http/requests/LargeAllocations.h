#pragma once

// Counts the blocks of at least a given size that the calling thread takes
// through operator new while a LargeAllocations lives: how often a request
// body is copied on its way to the transfer. This test program replaces the
// global operator new for it (LargeAllocations.cpp); other threads and
// smaller blocks are not counted.

#include <cstddef>

namespace velquor
{
namespace test
{

class LargeAllocations
{
public:
    explicit LargeAllocations(std::size_t atLeast);
    ~LargeAllocations();
    LargeAllocations(const LargeAllocations&) = delete;
    LargeAllocations& operator=(const LargeAllocations&) = delete;

    int count() const;
};

} // namespace test
} // namespace velquor
