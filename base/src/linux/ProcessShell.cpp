/*
 * Starts a program with this process's own rights, elevated through pkexec, or, from a root
 * process, through setpriv as the user who elevated it. run() builds the command for the case and
 * start() launches it, detached or waited for. After waiting, true means that the program ran,
 * whatever its exit code, except for pkexec's two refusals.
 */
#include "linux/ProcessShell.h"

#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace Base
{
namespace Linux
{

namespace
{

// pkexec's answers when the user dismissed the prompt or was not allowed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// The user who elevated this process: pkexec and sudo leave their uid.
bool elevatingUser(uid_t* uid)
{
    // The variables count only while this process is root; otherwise there is nothing to drop and
    // run() starts the program directly.
    if (geteuid() != 0)
        return false;
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
    {
        bool ok = false;
        const uint value = qEnvironmentVariable(name).toUInt(&ok);
        // An unset or unreadable variable leaves ok false, and 0 is root itself, so both lead on
        // to the next name.
        if (ok && value != 0)
        {
            *uid = value;
            return true;
        }
    }
    return false;
}

bool start(QProcess& process, bool wait, bool elevated)
{
    // The detached program outlives run()'s local QProcess. True means only that it was launched:
    // pkexec's prompt may still be open.
    if (!wait)
        return process.startDetached();
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    if (elevated && process.exitStatus() == QProcess::NormalExit &&
        (process.exitCode() == kPkexecDismissed || process.exitCode() == kPkexecNotAuthorized))
        return false;
    return true;
}

} // namespace

bool ProcessShell::run(const QString& program, const QStringList& arguments, Privileges privileges, bool wait)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    switch (privileges)
    {
    case NotElevated:
    {
        // The hand-over to the desktop user has nothing to wait on.
        if (wait)
            return false;
        uid_t uid = 0;
        if (!elevatingUser(&uid))
            break;
        QStringList command = {QStringLiteral("--reuid=") + QString::number(uid)};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (const passwd* user = getpwuid(uid))
        {
            command << QStringLiteral("--regid=") + QString::number(user->pw_gid)
                    << QStringLiteral("--init-groups");
            environment.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(user->pw_dir));
            environment.insert(QStringLiteral("USER"), QString::fromLocal8Bit(user->pw_name));
            environment.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(user->pw_name));
        }
        else
        {
            // Without a passwd entry the uid's number serves as the gid, and root's supplementary
            // groups are cleared.
            command << QStringLiteral("--regid=") + QString::number(uid) << QStringLiteral("--clear-groups");
        }
        // "--" ends setpriv's own options, so an argument such as "-v" reaches the program.
        command << QStringLiteral("--") << program << arguments;
        process.setProgram(QStringLiteral("setpriv"));
        process.setArguments(command);
        process.setProcessEnvironment(environment);
        return start(process, false, false);
    }
    case Elevated:
        process.setProgram(QStringLiteral("pkexec"));
        process.setArguments(QStringList{program} + arguments);
        return start(process, wait, true);
    case Inherited:
        break;
    }
    process.setProgram(program);
    process.setArguments(arguments);
    return start(process, wait, false);
}

} // namespace Linux
} // namespace Base
