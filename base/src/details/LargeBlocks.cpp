#include "details/LargeBlocks.h"

// Any C library header says whether this is glibc.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Base
{
namespace details
{

void returnLargeBlocksWhenFreed()
{
#ifdef __GLIBC__
    // glibc raises its mmap threshold to the size of each large block freed
    // (up to 32 MB) and its trim threshold to twice that. After one photo's
    // buffers, blocks of that size come from the threads' arenas, whose freed
    // tops stay resident; malloc_trim does not reach them either. Once set,
    // the threshold stays at its starting value.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void returnFreedPages()
{
#ifdef __GLIBC__
    // Every whole page inside a free chunk, in every arena; freed small
    // blocks between live ones are never returned otherwise.
    malloc_trim(0);
#endif
}

} // namespace details
} // namespace Base
