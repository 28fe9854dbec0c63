// A dbus-daemon of the tests' own, on a socket in a folder they give.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velquor
{
namespace test
{

class PrivateBus
{
public:
    ~PrivateBus()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(30000);
    }

    // False when dbus-daemon is missing or does not answer (failure() says why).
    bool start(const QString& socketPath)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
        {
            failure_ = QStringLiteral("dbus-daemon is not installed (scripts/install-deps)");
            return false;
        }
        // A D-Bus address takes a path with spaces (an application's name
        // in it, say) escaped.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:path=") +
                                    QString::fromLatin1(socketPath.toUtf8().toPercentEncoding("/\\*", "~"))});
        if (!process_.waitForReadyRead(30000))
        {
            failure_ = QString::fromLocal8Bit(process_.readAllStandardError());
            return false;
        }
        address_ = process_.readLine().trimmed();
        return !address_.isEmpty();
    }

    QByteArray address() const { return address_; }
    QString failure() const { return failure_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QByteArray address_;
    QString failure_;
};

} // namespace test
} // namespace velquor
