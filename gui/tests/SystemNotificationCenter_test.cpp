/*
 * Runs a real notification centre against a fake notification service, both connected to a private
 * bus daemon started for each test. A test normally calls serve() first, then reaches the centre
 * through centre(), delivers notifications and reads what arrived with waitForCall(). The fake
 * answers on its own thread, so its record of calls is guarded by a mutex. Signals travel the
 * other way through emitFromService(), queued on that same thread, which keeps them behind the
 * answers already given. Teardown takes everything apart in the reverse direction, with the bus
 * last.
 */
#include <atomic>
#include <mutex>

#include <QDBusConnection>
#include <QDBusMessage>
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

// The fake service's own connection to the test's bus.
const char* const kServiceConnection = "kit-notifications";

// The desktop's notification service as far as the centre uses it: records
// every Notify and hands out increasing ids.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One received Notify with the id it was answered with. Of the hints only the names and the
    // sound flag are kept, and the unnamed string argument is dropped.
    struct Call
    {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QStringList hintNames;
        // Also false when the hint was not sent at all, since an empty QVariant converts to false.
        bool suppressSound = false;
        int timeout = 0;
        uint id = 0;
    };

    explicit FakeNotifications(const QStringList& capabilities) : capabilities_(capabilities) {}

    // Called from the test's thread while the service's thread may be appending. The copy is made
    // before the lock is released, so callers can inspect it freely.
    QList<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

public slots:
    // Needs no lock: the list is set in the constructor and not changed afterwards.
    QStringList GetCapabilities() { return capabilities_; }

    // Runs on the service's thread. The unnamed string has to stay, because the parameter types
    // form the D-Bus signature that the caller's message must match.
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The values follow the declaration order of Call's fields, so both must change together.
        // A replacement keeps its id and uses up no new one: new, new, replace 1, new are answered
        // with 1, 2, 1, 3.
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

public:
    // Sends one of the service's signals from the service's thread, after
    // every answer it has given: not a D-Bus method.
    Q_INVOKABLE void sendSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        message.setArguments(arguments);
        // Looks up the open connection by its name instead of making a new one. The signal thus
        // comes from the owner of the service name, which receivers that match on that name
        // require.
        QDBusConnection(kServiceConnection).send(message);
    }

private:
    QStringList capabilities_;
    // Guards calls_ and lastId_; mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    QList<Call> calls_;
    // Incremented before use, so the first id is 1. Zero stays free to mean "replaces nothing".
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
    // The id is ignored, but the parameter is needed to match the slot signature given when
    // connecting.
    void onAction(uint, const QString& action) { actions.append(action); }
};

// A private dbus-daemon standing in for the session bus.
class SystemNotificationCenterTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs
    // and must cope with what was not set up.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        // Without forking the daemon stays this process's child, so TearDown can terminate it. The
        // address goes to standard output, where it is read below.
        bus_.start(daemon, {"--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + dir_.filePath("bus")});
        ASSERT_TRUE(bus_.waitForReadyRead(Gui::test::kTimeout)) << bus_.readAllStandardError().toStdString();
        address_ = QString::fromUtf8(bus_.readLine().trimmed());
        ASSERT_FALSE(address_.isEmpty());
    }

    // The centre goes first, while its connection and the service still exist. The bus ends last,
    // after both connections are closed.
    void TearDown() override
    {
        centre_.reset();
        QDBusConnection::disconnectFromBus("kit-client");
        if (service_)
        {
            // The service's thread ends first; the flag hands its last touches
            // of the service back to this thread where ThreadSanitizer sees it.
            thread_.quit();
            // The service may be deleted from this thread only once its own thread has stopped
            // delivering calls to it.
            thread_.wait();
            serviceDone_.load(std::memory_order_acquire);
            QDBusConnection service(kServiceConnection);
            service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            delete service_;
            QDBusConnection::disconnectFromBus(kServiceConnection);
        }
        bus_.terminate();
        bus_.waitForFinished(Gui::test::kTimeout);
    }

    // Serves from a thread of its own: availability checks block the test's thread.
    void serve(const QStringList& capabilities = {"body", "actions"})
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, kServiceConnection);
        ASSERT_TRUE(connection.isConnected());
        service_ = new FakeNotifications(capabilities);
        // Only slots are exported, which keeps the invokable sendSignal() off the bus. The object
        // is registered before the name is claimed, so whoever sees the name also finds the
        // object.
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/Notifications", service_,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));
        // QtDBus runs an object's slots in the thread the object lives in, so this move is what
        // takes the answers off the test's thread.
        service_->moveToThread(&thread_);
        // Emitted on the service's thread, after its last event.
        QObject::connect(&thread_, &QThread::finished,
                         [this] { serviceDone_.store(true, std::memory_order_release); });
        thread_.start();
    }

    // Made on first use, so a test can start the service beforehand. Later calls return the same
    // centre, on the connection named "kit-client".
    Gui::SystemNotificationCenter& centre()
    {
        if (!centre_)
            centre_.reset(
                new Gui::SystemNotificationCenter(QDBusConnection::connectToBus(address_, "kit-client")));
        return *centre_;
    }

    // Queued behind the service's answers, so the centre has each id first.
    void emitFromService(const QString& name, const QVariantList& arguments)
    {
        QMetaObject::invokeMethod(service_, "sendSignal", Qt::QueuedConnection, Q_ARG(QString, name),
                                  Q_ARG(QVariantList, arguments));
    }

    // Waits for the count-th call since the test began, counting from 1. Events are processed
    // meanwhile, so the centre can work. After a timeout the test fails but goes on with a default
    // Call.
    FakeNotifications::Call waitForCall(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return service_->calls().size() >= count; }, Gui::test::kTimeout));
        return service_->calls().value(count - 1);
    }

    QTemporaryDir dir_;
    QProcess bus_;
    QString address_;
    QThread thread_;
    std::atomic<bool> serviceDone_{false};
    // Owned by the fixture but living on thread_; stays null in tests that never call serve().
    FakeNotifications* service_ = nullptr;
    std::unique_ptr<Gui::SystemNotificationCenter> centre_;
};

TEST_F(SystemNotificationCenterTest, AvailableWhereTheServiceAnswers)
{
    // "sound" is what the sound check depends on: with serve()'s default list the next test
    // expects it to be false.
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
    // Given in seconds and sent in milliseconds: 5 arrives as 5000.
    notification.timeout = 5;
    centre().deliver(notification);
    const FakeNotifications::Call call = waitForCall(1);
    EXPECT_EQ("kit-tests", call.app);
    EXPECT_EQ(0u, call.replaces);
    EXPECT_EQ("Post published", call.summary);
    EXPECT_EQ("@account\nYour post is on Instagram", call.body);
    // Actions travel as a flat list of key and label pairs; this is the single action "default"
    // with an empty label.
    EXPECT_EQ(QStringList({"default", ""}), call.actions);
    EXPECT_TRUE(call.hintNames.contains("image-data"));
    // No sound was set, so the service is asked to stay silent; the second notification sets one
    // and the hint must be off.
    EXPECT_TRUE(call.suppressSound);
    EXPECT_EQ(5000, call.timeout);

    // With no subtitle the body must not begin with a line break, and with no timeout set -1
    // leaves the expiry to the service.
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

// The first delivery is answered with id 1, so the second must carry replaces 1. The other
// identifier has no id yet and must send 0.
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
    emitFromService("ActionInvoked", {first, "default"});
    ASSERT_TRUE(activated.wait(Gui::test::kTimeout));

    // The click must not have cut the link between the identifier and its id, or this would go out
    // as a new notification.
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
    emitFromService("ActionInvoked", {id, "default"});
    ASSERT_TRUE(activated.wait(Gui::test::kTimeout));

    // Another program's notification, another action, one closed before: nothing.
    emitFromService("ActionInvoked", {closedId + 100, "default"});
    // Sent while the notification is still open, so only the action's name can rule it out. After
    // the close below, "default" is refused because of the id.
    emitFromService("ActionInvoked", {closedId, "reply"});
    emitFromService("NotificationClosed", {closedId, 2u});
    emitFromService("ActionInvoked", {closedId, "default"});
    emitFromService("ActionInvoked", {1000u, "default"});
    // A marker ends the burst; signals keep their order on the connection.
    ActionRecorder recorder;
    // The connection is found by name and exists because centre() has opened it. Sharing it puts
    // the recorder in the same stream of signals as the centre.
    ASSERT_TRUE(QDBusConnection(QStringLiteral("kit-client"))
                    .connect("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             "org.freedesktop.Notifications", "ActionInvoked", &recorder,
                             SLOT(onAction(uint, QString))));
    // The notification is still open, but "end" is not the default action, so the marker itself
    // adds no activation.
    emitFromService("ActionInvoked", {id, "end"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.actions.contains("end"); }, Gui::test::kTimeout));
    // The one activation is the first click, counted since the spy was made; nothing from the
    // burst may add to it.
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
    // Nothing can be checked on the receiving side here; the call only has to return.
    centre().deliver(notification);

    // No bus at all.
    Gui::SystemNotificationCenter offline(
        QDBusConnection::connectToBus("unix:path=" + dir_.filePath("no-bus"), "kit-offline"));
    EXPECT_FALSE(offline.isAvailable());
    offline.deliver(notification);
    // TearDown closes only the client's and the service's connections, so this one is dropped
    // here.
    QDBusConnection::disconnectFromBus("kit-offline");
}

} // namespace

#include "SystemNotificationCenter_test.moc"
