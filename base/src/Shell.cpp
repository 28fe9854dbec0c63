/*
 * Starts commands, scripts and applications through the Linux process shell, after translating the
 * requested privileges into its own enumeration.
 */
#include "Base/Shell.h"

#include <unistd.h>

#include <QProcess>

#include "linux/ProcessShell.h"

namespace Base
{

namespace
{

Linux::ProcessShell::Privileges platformPrivileges(Shell::Privileges privileges)
{
    // A value outside the two named cases falls to the default and runs with inherited privileges.
    switch (int(privileges))
    {
    case Shell::Elevated:
        return Linux::ProcessShell::Elevated;
    case Shell::NotElevated:
        return Linux::ProcessShell::NotElevated;
    default:
        return Linux::ProcessShell::Inherited;
    }
}

} // namespace

bool Shell::isAdmin()
{
    // The updater installs only where this user may write; root may write
    // anywhere.
    return ::geteuid() == 0;
}

bool Shell::runCommand(const QString& command, Privileges privileges, bool wait)
{
    return Linux::ProcessShell::run(command, QStringList(), platformPrivileges(privileges), wait);
}

bool Shell::runScript(const QString& script, Privileges privileges, bool wait)
{
    // Without -c, sh takes its argument as the path of a script file, not as script text.
    return Linux::ProcessShell::run(QStringLiteral("/bin/sh"), QStringList{script},
                                    platformPrivileges(privileges), wait);
}

bool Shell::runApplication(const QString& application, const QString& arguments, Privileges privileges,
                           bool wait)
{
    // Splits at spaces but respects double quotes: -a "b c" becomes the two arguments -a and b c.
    return Linux::ProcessShell::run(application, QProcess::splitCommand(arguments),
                                    platformPrivileges(privileges), wait);
}

} // namespace Base
