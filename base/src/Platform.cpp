/*
 * Answers questions about the system the program runs on, in a build made for Linux. The system
 * family is fixed in the code, the architecture comes from compiler macros, and the distribution
 * is read from os-release at run time. The distribution checks share one cached id and compare it
 * exactly, so a derivative with an id of its own matches none of them.
 */
#include "Base/Platform.h"

#include <QFile>
#include <QTextStream>

namespace Base
{

namespace
{

// os-release names the system in /etc, with /usr/lib as its fallback.
QString systemDistributionId()
{
    // Initialised on the first call, so the files are read at most once per run.
    static const QString id = []
    {
        const QString etc = Platform::distributionId(QStringLiteral("/etc/os-release"));
        return etc.isEmpty() ? Platform::distributionId(QStringLiteral("/usr/lib/os-release")) : etc;
    }();
    return id;
}

} // namespace

QString Platform::distributionId(const QString& osReleasePath)
{
    QFile file(osReleasePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
    {
        const QString line = in.readLine().trimmed();
        // Matching from the start of the line keeps VERSION_ID= and ID_LIKE= out.
        if (!line.startsWith(QLatin1String("ID=")))
            continue;
        QString value = line.mid(3);
        // Strips one matching pair of quotes: "fedora" in quotes is 8 characters, of which mid(1,
        // 6) keeps the name. The size check stops a lone quote from counting as both ends.
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

bool Platform::isWindows()
{
    return false;
}

bool Platform::isMac()
{
    return false;
}

bool Platform::isLinux()
{
    return true;
}

bool Platform::isUbuntu()
{
    return systemDistributionId() == QLatin1String("ubuntu");
}

bool Platform::isDebian()
{
    return systemDistributionId() == QLatin1String("debian");
}

bool Platform::isFedora()
{
    return systemDistributionId() == QLatin1String("fedora");
}

Platform::WindowsVersion Platform::windowsVersion()
{
    return UnknownWindowsVersion;
}

Platform::MacVersion Platform::macVersion()
{
    return UnknownMacVersion;
}

Platform::Architecture Platform::architecture()
{
#if defined(__x86_64__)
    return X64;
#elif defined(__i386__)
    return X86;
#else
    return UnknownArchitecture;
#endif
}

QString Platform::os()
{
    return QStringLiteral("linux");
}

QString Platform::platform()
{
    return os() + (sizeof(void*) == 8 ? QStringLiteral("-64") : QStringLiteral("-32"));
}

} // namespace Base
