#include "FakeLogin1.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QStandardPaths>

namespace velquor
{
namespace test
{

namespace
{
const char kConnection[] = "fake-login1";
}

FakeLogin1::~FakeLogin1()
{
    for (int end : readEnds_)
        ::close(end);
}

int FakeLogin1::inhibits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(readEnds_.size());
}

QDBusUnixFileDescriptor FakeLogin1::Inhibit(const QString&, const QString&, const QString&, const QString&)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return QDBusUnixFileDescriptor();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readEnds_.push_back(ends[0]);
    }
    QDBusUnixFileDescriptor handed(ends[1]);
    ::close(ends[1]);
    return handed;
}

bool PrivateSystemBus::start(QString* reason)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
    {
        *reason = QStringLiteral("dbus-daemon is not installed (scripts/install-deps)");
        return false;
    }
    bus_.start(daemon,
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                // The folder's name holds the application's, with a space:
                // a D-Bus address takes it escaped.
                QStringLiteral("--address=unix:path=") +
                    QString::fromLatin1(
                        dir_.filePath(QStringLiteral("bus")).toUtf8().toPercentEncoding("/\\*", "~"))});
    if (!bus_.waitForReadyRead(30000))
    {
        *reason = QString::fromLocal8Bit(bus_.readAllStandardError());
        return false;
    }
    const QByteArray address = bus_.readLine().trimmed();
    previous_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    started_ = true;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    // Served from a thread of its own: the calls under test block theirs.
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QString::fromLatin1(kConnection));
    service_ = new FakeLogin1;
    service_->moveToThread(&thread_);
    thread_.start();
    if (!connection.isConnected() ||
        !connection.registerObject(QStringLiteral("/org/freedesktop/login1"), service_,
                                   QDBusConnection::ExportAllSlots) ||
        !connection.registerService(QStringLiteral("org.freedesktop.login1")))
    {
        *reason = QStringLiteral("the fake login manager could not be served");
        return false;
    }
    return true;
}

PrivateSystemBus::~PrivateSystemBus()
{
    if (service_)
    {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
        QMetaObject::invokeMethod(service_, "deleteLater");
        thread_.quit();
        thread_.wait();
    }
    bus_.terminate();
    bus_.waitForFinished(30000);
    if (started_)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous_);
}

} // namespace test
} // namespace velquor
