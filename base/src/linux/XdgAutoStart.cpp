/*
 * Switches starting at login on and off through one desktop file in the user's autostart folder.
 * Switching on writes a file that runs this executable with "--autostart", switching off deletes
 * it, and the state is read back from the file, so no copy of it is kept in memory. The same
 * option on the command line later marks a start as an automatic one. The file's name comes from
 * the application name, so that name must be set before the first call and stay the same.
 */
#include "linux/XdgAutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace Base
{
namespace Linux
{

namespace
{

const QString kOption = QStringLiteral("--autostart");

// The escapes of every string value of a desktop entry.
QString escapeValue(const QString& text)
{
    QString result;
    for (const QChar c : text)
    {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            result += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else
            result += c;
    }
    return result;
}

// One argument of Exec: quoted, with the characters that keep a meaning
// inside quotes escaped, and '%' doubled so it is no field code.
QString quoteArgument(const QString& argument)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : argument)
    {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            result += QLatin1Char('%');
        result += c;
    }
    return result + QLatin1Char('"');
}

// A file that cannot be opened counts as switched off. Reading stops at the first line that
// switches the entry off, so a later line cannot switch it on again.
bool switchedOff(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    bool inEntry = false;
    while (!file.atEnd())
    {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
        {
            // Set anew at each group header, so the keys of a group such as [Desktop Action a] are
            // passed over.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return true;
    }
    return false;
}

} // namespace

QString XdgAutoStart::entryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return QDir(config).filePath(QStringLiteral("autostart/") + QCoreApplication::applicationName() +
                                 QStringLiteral(".desktop"));
}

QByteArray XdgAutoStart::entry(const QString& name, const QString& executable)
{
    // Exec is escaped twice, the quoting first and the string escapes last, because a reader
    // undoes them in the reverse order: one backslash in the path becomes two, then four. The
    // two-argument arg() fills both markers in one pass, so a "%2" inside the name stays text.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Exec=%2\n")
            .arg(escapeValue(name), escapeValue(quoteArgument(executable) + QLatin1Char(' ') + kOption));
    return text.toUtf8();
}

bool XdgAutoStart::isEnabled()
{
    const QString path = entryPath();
    return !path.isEmpty() && QFileInfo(path).isFile() && !switchedOff(path);
}

bool XdgAutoStart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (path.isEmpty())
        return false;
    // An entry that is already gone counts as success.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry(QCoreApplication::applicationName(), QCoreApplication::applicationFilePath()));
    // commit() also fails when the write before it failed, so its result covers both.
    return file.commit();
}

bool XdgAutoStart::isAutoStarted()
{
    // Read once and kept, so the first call must come after the application object exists.
    static const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments)
        if (argument.compare(kOption, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace Linux
} // namespace Base
