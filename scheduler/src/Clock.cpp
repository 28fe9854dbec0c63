#include "Scheduler/Clock.h"

namespace Scheduler
{
namespace Clock
{

namespace
{

// GUI thread only, like every reader.
QDateTime& pinned()
{
    static QDateTime moment;
    return moment;
}

} // namespace

QDateTime now()
{
    return pinned().isValid() ? pinned() : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void pin(const QDateTime& moment)
{
    pinned() = moment.isValid() ? moment.toLocalTime() : QDateTime();
}

} // namespace Clock
} // namespace Scheduler
