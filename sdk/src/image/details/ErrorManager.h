#pragma once

// libjpeg reports errors through an exit routine that must not return. Ours
// logs the library's message and jumps back to the guard of the running call,
// which releases the call's objects and throws. No exception ever crosses the
// library's C frames.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

namespace velquor
{
namespace image
{
namespace details
{

struct ErrorManager
{
    jpeg_error_mgr pub; // first: libjpeg hands &pub back to the exit routine
    std::jmp_buf* target = nullptr;
    // An exception a callback caught inside the library, rethrown by the guard.
    std::exception_ptr pending;
};

// libjpeg's standard routines with our exit and message output.
void installErrorManager(ErrorManager& manager);

// Leaves the library for the guard without a message of its own.
[[noreturn]] void jumpToGuard(ErrorManager& manager);

// Runs body with every manager's exit aimed at this frame. Returns false when
// the library failed. Whatever body calls into the library must leave no
// object with a destructor on the stack between here and the library call.
template <class Body> bool runGuarded(ErrorManager* const* managers, std::size_t count, Body&& body)
{
    std::jmp_buf env;
    for (std::size_t i = 0; i < count; ++i)
        managers[i]->target = &env;
    if (setjmp(env) != 0)
    {
        for (std::size_t i = 0; i < count; ++i)
            managers[i]->target = nullptr;
        return false;
    }
    body();
    for (std::size_t i = 0; i < count; ++i)
        managers[i]->target = nullptr;
    return true;
}

} // namespace details
} // namespace image
} // namespace velquor
