// freed-blocks default|returned: the resident kB a worker thread leaves
// behind once it has freed photo-sized buffers, as a photo editor's loading
// does: one whole decoded picture, then smaller scaled copies held together.
// With "returned", after the application's allocator setting.
// freed-blocks scattered|scattered-returned: the resident kB left once the
// main thread has freed seven of every eight small blocks it made, as a
// closed view's objects leave the heap between those that stay; with
// "scattered-returned", after the application's return of freed pages. Built without
// the sanitizers, whose allocators are their own, so that every test tree
// measures glibc's.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "details/LargeBlocks.h"

namespace
{

long residentKb()
{
    long size = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    if (statm)
        std::fclose(statm);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int scattered(bool returned)
{
    const long before = residentKb();
    std::vector<char*> blocks(64 * 1024);
    for (char*& block : blocks)
    {
        block = static_cast<char*>(std::malloc(1000));
        std::memset(block, 1, 1000);
    }
    long read = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        read += blocks[i][i % 1000];
        if (i % 8 != 0)
        {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    }
    if (returned)
        Base::details::returnFreedPages();
    std::printf("%ld kB left, %ld read\n", residentKb() - before, read);
    for (char* block : blocks)
        std::free(block);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const mode = argc > 1 ? argv[1] : "";
    if (std::strncmp(mode, "scattered", 9) == 0)
        return scattered(std::strcmp(mode, "scattered-returned") == 0);
    if (std::strcmp(mode, "returned") == 0)
        Base::details::returnLargeBlocksWhenFreed();
    else if (std::strcmp(mode, "default") != 0)
    {
        std::fprintf(stderr, "usage: %s default|returned|scattered|scattered-returned\n", argv[0]);
        return 2;
    }
    const long before = residentKb();
    long read = 0;
    std::thread(
        [&read]
        {
            {
                const std::vector<char> whole(30 << 20, 1);
                read += whole[whole.size() / 2];
            }
            std::vector<std::vector<char>> copies;
            for (int i = 0; i < 4; ++i)
                copies.emplace_back(10 << 20, 1);
            for (const std::vector<char>& copy : copies)
                read += copy[copy.size() / 2];
        })
        .join();
    // What was read keeps the buffers from being optimised away.
    std::printf("%ld kB left, %ld read\n", residentKb() - before, read);
    return 0;
}
