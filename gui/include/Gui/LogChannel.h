#pragma once

namespace Gui
{

// The kit's log channel.
struct LogChannel
{
    static const char* name() { return "app_Gui"; }
};

} // namespace Gui
