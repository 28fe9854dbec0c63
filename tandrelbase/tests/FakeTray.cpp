#include "FakeTray.h"

#include <QDBusConnection>

namespace velquor
{
namespace test
{

namespace
{
const char* const kTrayConnection = "fake-tray-host";
}

QStringList FakeStatusNotifierWatcher::items() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    std::lock_guard<std::mutex> lock(mutex_);
    items_ << service;
}

FakeTray::~FakeTray()
{
    if (!watcher_)
        return;
    // Out of Qt D-Bus's hands first, so that its thread never touches the
    // object again (ThreadSanitizer cannot see that thread's locks).
    QDBusConnection(QString::fromLatin1(kTrayConnection))
        .unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QObject::disconnect(watcher_, &QObject::destroyed, nullptr, nullptr);
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kTrayConnection));
    thread_.quit();
    thread_.wait();
    // Deleted here once its thread has ended: the flag that thread set as it
    // finished orders what it did before the delete, which Qt's own wait
    // does not show ThreadSanitizer.
    ended_.load(std::memory_order_acquire);
    delete watcher_;
}

bool FakeTray::start()
{
    QDBusConnection connection = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QString::fromLatin1(kTrayConnection));
    if (!connection.isConnected())
        return false;
    watcher_ = new FakeStatusNotifierWatcher;
    watcher_->moveToThread(&thread_);
    // Emitted on the thread itself, last.
    QObject::connect(&thread_, &QThread::finished, [this] { ended_.store(true, std::memory_order_release); });
    thread_.start();
    return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllProperties) &&
           connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

} // namespace test
} // namespace velquor
