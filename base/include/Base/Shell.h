#pragma once

// Starts another program with the caller's rights, with administrator
// rights after the user's consent, or, from an elevated process, with the
// desktop user's normal rights; optionally waits without limit for it to
// end. Every start is an argument vector: no text passes through a shell.

#include <QString>

namespace Base
{

class Shell
{
public:
    // The numbers are part of the interface: callers pass 0 or 1 directly.
    enum Privileges
    {
        Inherited = 0,
        Elevated = 1,
        NotElevated = 2
    };

    // The process runs as root.
    static bool isAdmin();
    // The command is the program itself; it gets no arguments.
    static bool runCommand(const QString& command, Privileges privileges, bool wait);
    // Runs the file with /bin/sh.
    static bool runScript(const QString& script, Privileges privileges, bool wait);
    // The arguments are split as QProcess::splitCommand does (quotes group).
    static bool runApplication(const QString& application, const QString& arguments, Privileges privileges,
                               bool wait);
};

} // namespace Base
