#pragma once

// Keeps the computer from going to sleep while asked to (the display may
// still turn off). GUI thread.

namespace Base
{

class SystemSleep
{
public:
    // Whether the system's login manager answers.
    static bool isAvailable();
    // What was last asked for, whether or not the system granted it.
    static bool isPrevented();
    // Reaches the system only when the request changes.
    static void setPrevented(bool prevent);
};

} // namespace Base
