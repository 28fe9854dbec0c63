#pragma once

// Starts of Base::Shell: pkexec for elevation, setpriv to drop from root to
// the user who elevated, QProcess for the rest.

#include <QString>
#include <QStringList>

namespace Base
{
namespace Linux
{

class ProcessShell
{
public:
    enum Privileges
    {
        Inherited = 0,
        Elevated = 1,
        NotElevated = 2
    };

    // True when the program was started (after waiting: it ran, and an
    // elevation was not refused). NotElevated with wait starts nothing.
    static bool run(const QString& program, const QStringList& arguments, Privileges privileges, bool wait);
};

} // namespace Linux
} // namespace Base
