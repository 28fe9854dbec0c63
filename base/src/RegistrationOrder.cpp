#include "Base/RegistrationOrder.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QCoreApplication>

namespace Base
{

namespace
{

struct Routine
{
    RegistrationStage stage;
    void (*run)();
};

// Filled during static initialisation, before main.
std::vector<Routine>& queued()
{
    static std::vector<Routine> routines;
    return routines;
}

std::mutex& queueMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Qt calls this again for every application object built later.
void runQueued()
{
    std::vector<Routine> routines;
    {
        const std::lock_guard<std::mutex> lock(queueMutex());
        routines = queued();
    }
    std::stable_sort(routines.begin(), routines.end(),
                     [](const Routine& a, const Routine& b) { return a.stage < b.stage; });
    for (const Routine& routine : routines)
        routine.run();
}

} // namespace

void queueRegistration(RegistrationStage stage, void (*routine)())
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(queueMutex());
        first = queued().empty();
        queued().push_back({stage, routine});
    }
    if (first)
        qAddPreRoutine(runQueued); // runs it at once when the application object exists
    else if (QCoreApplication::instance())
        routine();
}

} // namespace Base
