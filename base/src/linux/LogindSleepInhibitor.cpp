#include "linux/LogindSleepInhibitor.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QUuid>

namespace Base
{
namespace Linux
{

namespace
{

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// A missing or hung logind must not freeze the GUI thread for long.
constexpr int kCallTimeout = 3000;

// The duplicated lock descriptor, -1 when none is held.
int heldLock = -1;

// A private connection per use: the bus is asked only when the request
// changes, and the address is read afresh each time.
class SystemBus
{
public:
    SystemBus()
        : name_(QStringLiteral("velquor-sleep-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          connection_(connect(name_))
    {
    }
    ~SystemBus() { QDBusConnection::disconnectFromBus(name_); }

    QDBusConnection& connection() { return connection_; }

private:
    static QDBusConnection connect(const QString& name)
    {
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        if (address.isEmpty())
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/run/dbus/system_bus_socket"),
                                                 name);
        return QDBusConnection::connectToBus(address, name);
    }

    QString name_;
    QDBusConnection connection_;
};

void release()
{
    if (heldLock >= 0)
    {
        ::close(heldLock);
        heldLock = -1;
    }
}

} // namespace

bool LogindSleepInhibitor::isAvailable()
{
    SystemBus bus;
    if (!bus.connection().isConnected())
        return false;
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    return bus.connection().call(ping, QDBus::Block, kCallTimeout).type() == QDBusMessage::ReplyMessage;
}

bool LogindSleepInhibitor::prevent()
{
    release();
    SystemBus bus;
    if (!bus.connection().isConnected())
        return false;
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QCoreApplication::applicationName()
            << QStringLiteral("Tasks are under way") << QStringLiteral("block");
    const QDBusMessage reply = bus.connection().call(inhibit, QDBus::Block, kCallTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!lock.isValid())
        return false;
    // The descriptor object closes its own copy; keep one of ours.
    heldLock = ::dup(lock.fileDescriptor());
    return heldLock >= 0;
}

void LogindSleepInhibitor::cancel()
{
    release();
}

} // namespace Linux
} // namespace Base
