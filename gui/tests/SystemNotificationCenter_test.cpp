#include <mutex>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "Gui/SystemNotificationCenter.h"
#include "KitTestSupport.h"

namespace
{

// The desktop's notification service as far as the centre uses it: records
// every Notify and hands out increasing ids.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QStringList hintNames;
        bool suppressSound = false;
        int timeout = 0;
        uint id = 0;
    };

    explicit FakeNotifications(const QStringList& capabilities) : capabilities_(capabilities) {}

    QList<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

public slots:
    QStringList GetCapabilities() { return capabilities_; }

    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Call call{app,
                  replaces,
                  summary,
                  body,
                  actions,
                  hints.keys(),
                  hints.value("suppress-sound").toBool(),
                  timeout,
                  replaces ? replaces : ++lastId_};
        calls_.append(call);
        return call.id;
    }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList capabilities_;
    mutable std::mutex mutex_;
    QList<Call> calls_;
    uint lastId_ = 0;
};

// Sees the service's action signals on the centre's own connection: once it
// has one, the centre has had every signal before it.
class ActionRecorder : public QObject
{
    Q_OBJECT

public:
    QStringList actions;

public slots:
    void onAction(uint, const QString& action) { actions.append(action); }
};

// A private dbus-daemon standing in for the session bus.
class SystemNotificationCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        bus_.start(daemon, {"--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + dir_.filePath("bus")});
        ASSERT_TRUE(bus_.waitForReadyRead(Gui::test::kTimeout)) << bus_.readAllStandardError().toStdString();
        address_ = QString::fromUtf8(bus_.readLine().trimmed());
        ASSERT_FALSE(address_.isEmpty());
    }

    void TearDown() override
    {
        centre_.reset();
        QDBusConnection::disconnectFromBus("kit-client");
        if (service_)
        {
            QDBusConnection::disconnectFromBus("kit-notifications");
            QMetaObject::invokeMethod(service_, "deleteLater");
            thread_.quit();
            thread_.wait();
        }
        bus_.terminate();
        bus_.waitForFinished(Gui::test::kTimeout);
    }

    // Serves from a thread of its own: availability checks block the test's thread.
    void serve(const QStringList& capabilities = {"body", "actions"})
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, "kit-notifications");
        ASSERT_TRUE(connection.isConnected());
        service_ = new FakeNotifications(capabilities);
        // Registered before the move: exporting signals gives the object a
        // helper child, which moves along with it.
        ASSERT_TRUE(
            connection.registerObject("/org/freedesktop/Notifications", service_,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));
        service_->moveToThread(&thread_);
        thread_.start();
    }

    Gui::SystemNotificationCenter& centre()
    {
        if (!centre_)
            centre_.reset(
                new Gui::SystemNotificationCenter(QDBusConnection::connectToBus(address_, "kit-client")));
        return *centre_;
    }

    // Emits a service signal from the service's thread.
    void emitFromService(const std::function<void(FakeNotifications*)>& emitter)
    {
        FakeNotifications* service = service_;
        QMetaObject::invokeMethod(
            service_, [service, emitter] { emitter(service); }, Qt::BlockingQueuedConnection);
    }

    FakeNotifications::Call waitForCall(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return service_->calls().size() >= count; }, Gui::test::kTimeout));
        return service_->calls().value(count - 1);
    }

    QTemporaryDir dir_;
    QProcess bus_;
    QString address_;
    QThread thread_;
    FakeNotifications* service_ = nullptr;
    std::unique_ptr<Gui::SystemNotificationCenter> centre_;
};

TEST_F(SystemNotificationCenterTest, AvailableWhereTheServiceAnswers)
{
    serve({"body", "actions", "sound"});
    EXPECT_TRUE(centre().isAvailable());
    EXPECT_TRUE(centre().isAuthorized());
    EXPECT_TRUE(centre().isSoundSupported());
    EXPECT_FALSE(centre().isDelaySupported());
}

TEST_F(SystemNotificationCenterTest, DeliversTextsPictureAndTimeout)
{
    serve();
    EXPECT_FALSE(centre().isSoundSupported());
    Gui::SystemNotification notification;
    notification.title = "Post published";
    notification.subtitle = "@account";
    notification.informativeText = "Your post is on Instagram";
    notification.picture = QImage(8, 8, QImage::Format_ARGB32);
    notification.picture.fill(Qt::blue);
    notification.timeout = 5;
    centre().deliver(notification);
    const FakeNotifications::Call call = waitForCall(1);
    EXPECT_EQ("kit-tests", call.app);
    EXPECT_EQ(0u, call.replaces);
    EXPECT_EQ("Post published", call.summary);
    EXPECT_EQ("@account\nYour post is on Instagram", call.body);
    EXPECT_EQ(QStringList({"default", ""}), call.actions);
    EXPECT_TRUE(call.hintNames.contains("image-data"));
    EXPECT_TRUE(call.suppressSound);
    EXPECT_EQ(5000, call.timeout);

    Gui::SystemNotification plain;
    plain.informativeText = "Only text";
    plain.sound = 1;
    centre().deliver(plain);
    const FakeNotifications::Call second = waitForCall(2);
    EXPECT_EQ("Only text", second.body);
    EXPECT_FALSE(second.hintNames.contains("image-data"));
    EXPECT_FALSE(second.suppressSound);
    EXPECT_EQ(-1, second.timeout);
}

TEST_F(SystemNotificationCenterTest, SameIdentifierReplacesTheShownNotification)
{
    serve();
    Gui::SystemNotification notification;
    notification.identifier = "loading";
    notification.title = "Loading";
    centre().deliver(notification);
    const uint first = waitForCall(1).id;
    // Its id is known once the service answered.
    QSignalSpy activated(&centre(), &Gui::SystemNotificationCenter::notificationActivated);
    emitFromService([first](FakeNotifications* s) { emit s->ActionInvoked(first, "default"); });
    ASSERT_TRUE(activated.wait(Gui::test::kTimeout));

    centre().deliver(notification);
    EXPECT_EQ(first, waitForCall(2).replaces);
    notification.identifier = "other";
    centre().deliver(notification);
    EXPECT_EQ(0u, waitForCall(3).replaces);
}

TEST_F(SystemNotificationCenterTest, ClicksOnItsOwnOpenNotificationsActivate)
{
    serve();
    Gui::SystemNotification notification;
    notification.title = "Failed";
    centre().deliver(notification);
    const uint id = waitForCall(1).id;
    centre().deliver(notification);
    const uint closedId = waitForCall(2).id;
    QSignalSpy activated(&centre(), &Gui::SystemNotificationCenter::notificationActivated);
    // Wait until both ids are known: the first click proves it.
    emitFromService([id](FakeNotifications* s) { emit s->ActionInvoked(id, "default"); });
    ASSERT_TRUE(activated.wait(Gui::test::kTimeout));

    // Another program's notification, another action, one closed before: nothing.
    emitFromService(
        [closedId](FakeNotifications* s)
        {
            emit s->ActionInvoked(closedId + 100, "default");
            emit s->ActionInvoked(closedId, "reply");
            emit s->NotificationClosed(closedId, 2);
            emit s->ActionInvoked(closedId, "default");
            emit s->ActionInvoked(1000, "default");
        });
    // A marker ends the burst; signals keep their order on the connection.
    ActionRecorder recorder;
    ASSERT_TRUE(QDBusConnection(QStringLiteral("kit-client"))
                    .connect("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             "org.freedesktop.Notifications", "ActionInvoked", &recorder,
                             SLOT(onAction(uint, QString))));
    emitFromService([id](FakeNotifications* s) { emit s->ActionInvoked(id, "end"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.actions.contains("end"); }, Gui::test::kTimeout));
    EXPECT_EQ(1, activated.count());
}

TEST_F(SystemNotificationCenterTest, UnavailableWithoutService)
{
    centre().setTimeout(2000);
    EXPECT_FALSE(centre().isAvailable());
    EXPECT_FALSE(centre().isAuthorized());
    EXPECT_FALSE(centre().isSoundSupported());
    Gui::SystemNotification notification;
    notification.title = "Nobody listens";
    centre().deliver(notification);

    // No bus at all.
    Gui::SystemNotificationCenter offline(
        QDBusConnection::connectToBus("unix:path=" + dir_.filePath("no-bus"), "kit-offline"));
    EXPECT_FALSE(offline.isAvailable());
    offline.deliver(notification);
    QDBusConnection::disconnectFromBus("kit-offline");
}

} // namespace

#include "SystemNotificationCenter_test.moc"
