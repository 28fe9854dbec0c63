#include "TestSupport.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace SchedulerTest
{

std::map<QString, Factory>& registry()
{
    static std::map<QString, Factory> tests;
    return tests;
}

bool registerTest(const char* name, Factory factory)
{
    registry()[QString::fromLatin1(name)] = std::move(factory);
    return true;
}

Home::Home()
{
    QDir().mkpath(dir_.filePath("config"));
    QDir().mkpath(dir_.filePath("data"));
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
}

Home::~Home() = default;

QString Home::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName();
}

QString Home::settingsFile() const
{
    return QSettings().fileName();
}

CommandResult run(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : environment)
    {
        const int equals = assignment.indexOf('=');
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(kTimeout))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(kTimeout))
    {
        process.kill();
        process.waitForFinished(kTimeout);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QStringList sqlite(const QString& database, const QString& sql)
{
    const CommandResult result = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, sql});
    if (result.exitCode != 0)
        return {QStringLiteral("sqlite3 failed: ") + result.err};
    return result.out.split('\n', Qt::SkipEmptyParts);
}

} // namespace SchedulerTest
