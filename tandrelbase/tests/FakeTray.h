#pragma once

// The desktop's tray host as Qt's D-Bus tray sees it: a registered
// StatusNotifier host on the session bus that records the items announcing
// themselves. Served from a thread of its own (Qt asks it with blocking
// calls) while a FakeTray lives.

#include <atomic>
#include <mutex>

#include <QObject>
#include <QStringList>
#include <QThread>

namespace velquor
{
namespace test
{

class FakeStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable std::mutex mutex_;
    QStringList items_;
};

class FakeTray
{
public:
    FakeTray() = default;
    ~FakeTray();
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    // Registers the host on the session bus that DBUS_SESSION_BUS_ADDRESS
    // names; false when that fails.
    bool start();
    FakeStatusNotifierWatcher* watcher() const { return watcher_; }

private:
    QThread thread_;
    std::atomic<bool> ended_{false};
    FakeStatusNotifierWatcher* watcher_ = nullptr;
};

} // namespace test
} // namespace velquor
