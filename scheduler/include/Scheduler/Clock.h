#pragma once

// The scheduler's idea of "now" for weeks, paging and proposed times. Tests
// pin it; the engine keeps its own clock for publishing.

#include <QDate>
#include <QDateTime>

namespace Scheduler
{
namespace Clock
{

// Local date and time, to the millisecond.
QDateTime now();
QDate today();
// From here on now() answers this moment; an invalid one lets the clock run.
void pin(const QDateTime& moment);

} // namespace Clock
} // namespace Scheduler
