#pragma once

// The login manager on a private bus that stands in for the system bus, as
// far as sleep locks go: every Inhibit hands out the write end of a new pipe.
// Sets DBUS_SYSTEM_BUS_ADDRESS while it lives.

#include <atomic>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include "../../base/tests/PrivateBus.h"

namespace velquor
{
namespace test
{

class FakeLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogin1() override;
    int inhibits() const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    mutable std::mutex mutex_;
    std::vector<int> readEnds_;
};

class PrivateSystemBus
{
public:
    ~PrivateSystemBus();
    // False (with the reason) when dbus-daemon is missing or fails.
    bool start(QString* reason);
    FakeLogin1* login() const { return service_; }

private:
    QTemporaryDir dir_;
    PrivateBus bus_;
    QByteArray previous_;
    bool started_ = false;
    QThread thread_;
    std::atomic<bool> ended_{false};
    FakeLogin1* service_ = nullptr;
};

} // namespace test
} // namespace velquor
