#pragma once

#include <future>

namespace velquor
{
namespace testkit
{

// Captured by an exception handler, it tells when the last copy of the
// handler, and with it the object holding it, is gone.
struct FreedProbe
{
    std::promise<void> freed;
    ~FreedProbe() { freed.set_value(); }
};

} // namespace testkit
} // namespace velquor
