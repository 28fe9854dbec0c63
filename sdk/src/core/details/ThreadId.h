#pragma once

#include <ostream>

#include <sys/syscall.h>
#include <unistd.h>

namespace velquor
{
namespace details
{

// Writes the calling thread's kernel id in lower-case hex without prefix or
// padding, leaving the stream's number format as it was.
inline std::ostream& writeCurrentThreadId(std::ostream& stream)
{
    const long id = ::syscall(SYS_gettid);
    const std::ios_base::fmtflags flags = stream.flags();
    if (id > 0)
        stream << std::hex << std::noshowbase << id;
    else
        stream << "{Not-any-thread}";
    stream.flags(flags);
    return stream;
}

} // namespace details
} // namespace velquor
