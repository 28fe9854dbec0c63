/*
 * Forwards every call to Linux::XdgAutoStart and keeps no state; autostart counts as available
 * when that class gives a non-empty entry path.
 */
#include "Base/AutoStart.h"

#include "linux/XdgAutoStart.h"

namespace Base
{

bool AutoStart::isAvailable()
{
    return !Linux::XdgAutoStart::entryPath().isEmpty();
}

bool AutoStart::isEnabled()
{
    return Linux::XdgAutoStart::isEnabled();
}

void AutoStart::setEnabled(bool enabled)
{
    Linux::XdgAutoStart::setEnabled(enabled);
}

bool AutoStart::isAutoStarted()
{
    return Linux::XdgAutoStart::isAutoStarted();
}

} // namespace Base
