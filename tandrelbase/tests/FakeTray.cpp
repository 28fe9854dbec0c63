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
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kTrayConnection));
    thread_.quit();
    thread_.wait();
    // Deleted here once its thread has ended, which orders everything that
    // thread did before the delete (a posted deleteLater would not, for
    // ThreadSanitizer).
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
    thread_.start();
    return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                                     QDBusConnection::ExportAllSlots |
                                         QDBusConnection::ExportAllProperties) &&
           connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

} // namespace test
} // namespace velquor
