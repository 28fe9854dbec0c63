#include "TestSupport.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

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

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace test
} // namespace TandrelBase
