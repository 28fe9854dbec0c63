#include "FakeLogin1.h"

#include <unistd.h>

#include <QDBusConnection>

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
    if (!bus_.start(dir_.filePath(QStringLiteral("bus"))))
    {
        *reason = bus_.failure();
        return false;
    }
    const QByteArray address = bus_.address();
    previous_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    started_ = true;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    // Served from a thread of its own: the calls under test block theirs.
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QString::fromLatin1(kConnection));
    service_ = new FakeLogin1;
    service_->moveToThread(&thread_);
    // Emitted on the thread itself, last.
    QObject::connect(&thread_, &QThread::finished, [this] { ended_.store(true, std::memory_order_release); });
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
        // Out of Qt D-Bus's hands first, so that its thread never touches the
        // object again (ThreadSanitizer cannot see that thread's locks).
        QDBusConnection(QString::fromLatin1(kConnection))
            .unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QObject::disconnect(service_, &QObject::destroyed, nullptr, nullptr);
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
        thread_.quit();
        thread_.wait();
        // Deleted here once its thread has ended: the flag that thread set as it
        // finished orders what it did before the delete, which Qt's own wait
        // does not show ThreadSanitizer.
        ended_.load(std::memory_order_acquire);
        delete service_;
    }
    if (started_)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous_);
}

} // namespace test
} // namespace velquor
