/*
 * Remembers the last requested state, so that repeating a request does not reach the logind
 * inhibitor again. isPrevented() reports that request, not the inhibitor's own state.
 */
#include "Base/SystemSleep.h"

#include "linux/LogindSleepInhibitor.h"

namespace Base
{

namespace
{

bool prevented = false;

} // namespace

bool SystemSleep::isAvailable()
{
    return Linux::LogindSleepInhibitor::isAvailable();
}

bool SystemSleep::isPrevented()
{
    return prevented;
}

void SystemSleep::setPrevented(bool prevent)
{
    if (prevent == prevented)
        return;
    if (prevent)
        Linux::LogindSleepInhibitor::prevent();
    else
        Linux::LogindSleepInhibitor::cancel();
    prevented = prevent;
}

} // namespace Base
