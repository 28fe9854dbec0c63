#pragma once

#include <ostream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace velquor
{
namespace details
{

// Appends the calling thread's kernel id in lower-case hex without prefix or
// padding.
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

// The same text written to a stream.
inline std::ostream& writeCurrentThreadId(std::ostream& stream)
{
    std::string text;
    appendCurrentThreadId(text);
    return stream << text;
}

} // namespace details
} // namespace velquor
