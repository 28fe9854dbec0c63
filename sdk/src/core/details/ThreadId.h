#pragma once

#include <ostream>
#include <string>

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

// The same text appended to a string.
inline void appendCurrentThreadId(std::string& text)
{
    const long id = ::syscall(SYS_gettid);
    if (id <= 0)
    {
        text += "{Not-any-thread}";
        return;
    }
    char digits[2 * sizeof id];
    char* end = digits + sizeof digits;
    char* at = end;
    for (unsigned long rest = static_cast<unsigned long>(id); rest != 0; rest >>= 4)
        *--at = "0123456789abcdef"[rest & 15];
    text.append(at, end);
}

} // namespace details
} // namespace velquor
