#pragma once

// A "sleep" inhibitor lock of systemd-logind, taken over the system bus: the
// lock lasts while its file descriptor is open.

namespace Base
{
namespace Linux
{

class LogindSleepInhibitor
{
public:
    static bool isAvailable();
    // True when logind handed out a lock; an earlier one is released first.
    static bool prevent();
    static void cancel();
};

} // namespace Linux
} // namespace Base
