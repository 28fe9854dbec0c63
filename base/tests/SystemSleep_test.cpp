#include "Base/SystemSleep.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// logind's manager as far as inhibitor locks go: every Inhibit hands out the
// write end of a new pipe and keeps the read end, which sees EOF once every
// copy of the lock is closed.
class FakeLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call
    {
        QStringList arguments;
        int lock = -1; // read end
    };

    ~FakeLogin1() override
    {
        for (const Call& call : calls())
            ::close(call.lock);
    }

    QList<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return QDBusUnixFileDescriptor();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.append({{what, who, why, mode}, ends[0]});
        }
        QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

private:
    mutable std::mutex mutex_;
    QList<Call> calls_;
};

// True once the read end reports EOF (the writer side is closed everywhere).
bool released(int readEnd)
{
    pollfd fd{readEnd, POLLIN, 0};
    if (::poll(&fd, 1, 2000) <= 0)
        return false;
    char byte;
    return ::read(readEnd, &byte, 1) == 0;
}

bool held(int readEnd)
{
    pollfd fd{readEnd, POLLIN, 0};
    return ::poll(&fd, 1, 50) == 0;
}

// A private dbus-daemon standing in for the system bus.
class SystemSleepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        bus_.start(daemon, {"--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + dir_.filePath("bus")});
        ASSERT_TRUE(bus_.waitForReadyRead(10000)) << bus_.readAllStandardError().toStdString();
        address_ = bus_.readLine().trimmed();
        ASSERT_FALSE(address_.isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_);
    }

    void TearDown() override
    {
        // The module keeps its state for the process: leave it released.
        Base::SystemSleep::setPrevented(false);
        if (service_)
        {
            // Out of Qt D-Bus's hands first, so that its thread never touches
            // the object again (ThreadSanitizer cannot see that thread's locks).
            QDBusConnection("fake-login1").unregisterObject("/org/freedesktop/login1");
            QObject::disconnect(service_, &QObject::destroyed, nullptr, nullptr);
            QDBusConnection::disconnectFromBus("fake-login1");
            thread_.quit();
            thread_.wait();
            // Deleted here once its thread has ended: the flag that thread set
            // as it finished orders what it did before the delete, which Qt's
            // own wait does not show ThreadSanitizer.
            ended_.load(std::memory_order_acquire);
            delete service_;
        }
        bus_.terminate();
        bus_.waitForFinished(10000);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous_);
    }

    // Serves login1 from a thread of its own: the calls under test block the
    // test's thread.
    void serveLogin1()
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromUtf8(address_), "fake-login1");
        ASSERT_TRUE(connection.isConnected());
        service_ = new FakeLogin1;
        service_->moveToThread(&thread_);
        // Emitted on the thread itself, last.
        QObject::connect(&thread_, &QThread::finished,
                         [this] { ended_.store(true, std::memory_order_release); });
        thread_.start();
        ASSERT_TRUE(
            connection.registerObject("/org/freedesktop/login1", service_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService("org.freedesktop.login1"));
    }

    QTemporaryDir dir_;
    QProcess bus_;
    QByteArray address_;
    QByteArray previous_;
    QThread thread_;
    std::atomic<bool> ended_{false};
    FakeLogin1* service_ = nullptr;
};

TEST_F(SystemSleepTest, HoldsOneLogindLockPerChange)
{
    serveLogin1();
    EXPECT_TRUE(Base::SystemSleep::isAvailable());
    EXPECT_FALSE(Base::SystemSleep::isPrevented());
    Base::SystemSleep::setPrevented(false);
    EXPECT_TRUE(service_->calls().isEmpty());

    Base::SystemSleep::setPrevented(true);
    Base::SystemSleep::setPrevented(true);
    EXPECT_TRUE(Base::SystemSleep::isPrevented());
    ASSERT_EQ(service_->calls().size(), 1);
    const FakeLogin1::Call first = service_->calls().first();
    EXPECT_EQ(first.arguments.value(0), "sleep");
    EXPECT_EQ(first.arguments.value(1), QCoreApplication::applicationName());
    EXPECT_FALSE(first.arguments.value(2).isEmpty());
    EXPECT_EQ(first.arguments.value(3), "block");
    EXPECT_TRUE(held(first.lock));

    Base::SystemSleep::setPrevented(false);
    EXPECT_FALSE(Base::SystemSleep::isPrevented());
    EXPECT_TRUE(released(first.lock));
    EXPECT_EQ(service_->calls().size(), 1);

    Base::SystemSleep::setPrevented(true);
    ASSERT_EQ(service_->calls().size(), 2);
    EXPECT_TRUE(held(service_->calls().last().lock));
}

TEST_F(SystemSleepTest, UnavailableWithoutLogind)
{
    // A bus without login1.
    EXPECT_FALSE(Base::SystemSleep::isAvailable());
    // The request is recorded even though nobody granted it.
    Base::SystemSleep::setPrevented(true);
    EXPECT_TRUE(Base::SystemSleep::isPrevented());

    // No bus at all.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.filePath("no-bus")));
    EXPECT_FALSE(Base::SystemSleep::isAvailable());
}

} // namespace

#include "SystemSleep_test.moc"
