#pragma once

// Starting the application when the user logs on, with "--autostart" among
// its arguments so that the run can tell. GUI thread.

namespace Base
{

class AutoStart
{
public:
    // Whether the desktop offers a per-user list of programs started at logon.
    static bool isAvailable();
    static bool isEnabled();
    static void setEnabled(bool enabled);
    // Whether this process was started with "--autostart" (in any case).
    static bool isAutoStarted();
};

} // namespace Base
