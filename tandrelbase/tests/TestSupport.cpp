#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace TandrelBase
{
namespace test
{

PrivateBus::~PrivateBus()
{
    if (process_.state() != QProcess::NotRunning)
    {
        process_.terminate();
        process_.waitForFinished(kTimeout);
    }
}

bool PrivateBus::start(const QString& socketPath)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        return false;
    process_.start(daemon,
                   {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + socketPath});
    if (!process_.waitForReadyRead(kTimeout))
        return false;
    address_ = process_.readLine().trimmed();
    return !address_.isEmpty();
}

CommandResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
                  const QStringList& environment)
{
    QProcess process;
    if (!environment.isEmpty())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& assignment : environment)
        {
            const int equals = assignment.indexOf('=');
            env.insert(assignment.left(equals), assignment.mid(equals + 1));
        }
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(kTimeout))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kTimeout))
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
    const CommandResult result = run(QStringLiteral("sqlite3"), {database, sql});
    if (result.exitCode != 0)
        return {QStringLiteral("sqlite3 failed: ") + result.err};
    return result.out.split('\n', Qt::SkipEmptyParts);
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace test
} // namespace TandrelBase
