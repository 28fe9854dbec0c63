#pragma once

// An output stream that keeps what it receives and counts the calls, for
// tests of streams that write on to another.

#include <algorithm>
#include <limits>
#include <string>

#include <velquor/http/OutputStream.h>

namespace velquor
{
namespace test
{

class CollectingStream : public OutputStream
{
public:
    unsigned int write(unsigned int size, const char* data) override
    {
        const unsigned int taken = std::min(size, acceptAtMost);
        content.append(data, taken);
        return taken;
    }
    void close() override { ++closes; }
    void flush() override { ++flushes; }

    std::string content;
    int flushes = 0;
    int closes = 0;
    // Below the size of a write: a short write, as a full disk gives.
    unsigned int acceptAtMost = std::numeric_limits<unsigned int>::max();
};

} // namespace test
} // namespace velquor
