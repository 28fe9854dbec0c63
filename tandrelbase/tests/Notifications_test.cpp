/*
 * Checks how a notification is built from its record and asks to be closed, and how the centre
 * lists, keys, times, reports and sounds it. Closing takes two steps: a request emits aboutToClose
 * with a reason and the centre drops the key, but the card stays listed until closeTriggered is
 * emitted, which the tests do in place of a view. What the centre reports is read back from a
 * loopback collector as pairs of action and label. The last test plays a generated tone through a
 * private sound server and counts the samples that come out.
 */
#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <QtMath>

#include <Base/Action.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Feedback/Analytics.h>
#include <Feedback/UrlParams.h>

#include <gtest/gtest.h>

#include "../../feedback/tests/TestSupport.h"
#include "TestSupport.h"

namespace Notification
{
namespace
{

using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// The description is derived from the title, so "Posted" carries "Posted text"; tests that check
// the description count on that suffix.
UserNotificationParams params(const QString& title, bool pin = false,
                              NotificationType::Type type = NotificationType::Information)
{
    UserNotificationParams p;
    p.type = type;
    p.title = title;
    p.description = title + " text";
    p.pin = pin;
    return p;
}

QSharedPointer<UserNotification> make(const QString& title, bool pin = false)
{
    return UserNotification::create(params(title, pin));
}

// Reads the first argument of each recorded signal in the order of emission; for aboutToClose that
// is the reason.
QStringList reasons(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& call : spy)
        result << call.at(0).toString();
    return result;
}

// Creation moves the record's contents into the notification, which then owns the action object.
// The three rows tell a missing action part from one that has a text but no object.
TEST(UserNotificationTest, BuildsFromItsRecordAndEmptiesIt)
{
    struct Case
    {
        const char* name;
        bool withAction;
        bool withObject;
        QString expectedText;
        bool expectedObject;
    };
    const std::vector<Case> cases = {
        {"no action part", false, false, "", false},
        {"action part with an object", true, true, "Open", true},
        {"action part without an object", true, false, "Open", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set by the action's destroyed signal through a reference, so it has to be declared
        // outside the scope in which the notification lives.
        bool deleted = false;
        UserNotificationParams p = params("Posted", true, NotificationType::Error);
        if (c.withAction)
        {
            // Stays null in the third row, which gives an action part with the text "Open" and
            // nothing to trigger.
            std::unique_ptr<Base::Action> action;
            if (c.withObject)
            {
                action = std::make_unique<Base::Action>();
                QObject::connect(action.get(), &QObject::destroyed, [&] { deleted = true; });
            }
            p.action = UserNotificationAction("Open", std::move(action), true);
        }
        {
            // The inner scope ends the notification's life before the final check, so that
            // deletion is seen to happen with the notification and not earlier.
            const auto notification = UserNotification::create(std::move(p));
            EXPECT_EQ(notification->actionText(), c.expectedText);
            EXPECT_EQ(notification->action() != nullptr, c.expectedObject);
            EXPECT_EQ(notification->title(), "Posted");
            EXPECT_TRUE(notification->isPinned());
            // QML reads the number it knows as NotificationType.Error.
            EXPECT_EQ(notification->property("type").toInt(), 3);
            // Reading the record after the move is intended: its strings must be empty and its
            // action pointer null, whether or not there was an action part.
            EXPECT_TRUE(p.title.isEmpty());
            EXPECT_TRUE(p.description.isEmpty());
            EXPECT_TRUE(!p.action || !p.action->action);
            const Gui::SystemNotification system = notification->systemNotification();
            EXPECT_EQ(system.title, "Posted");
            EXPECT_EQ(system.informativeText, "Posted text");
            EXPECT_TRUE(system.identifier.isEmpty() && system.subtitle.isEmpty());
            EXPECT_EQ(system.timeout, -1.0);
            EXPECT_FALSE(deleted);
        }
        // The notification deleted its action; the emptied record deletes nothing.
        EXPECT_EQ(deleted, c.withObject);
    }
}

TEST(UserNotificationTest, TriggerClosesOnlyWithTheFlagAndAfterTheHandler)
{
    for (const bool closeOnTrigger : {false, true})
    {
        SCOPED_TRACE(closeOnTrigger);
        // Handler and signal write to one vector, so their relative order can be compared, not
        // just the fact that both ran.
        std::vector<QString> order;
        UserNotificationParams p = params("Login needed");
        p.action = UserNotificationAction(
            "Log in", std::make_unique<Base::Action>([&] { order.push_back("handler"); }), closeOnTrigger);
        const auto notification = UserNotification::create(std::move(p));
        QObject::connect(notification.data(), &UserNotification::aboutToClose,
                         [&](const QString& reason) { order.push_back(reason); });
        // No event loop runs between this call and the comparison, so both the handler and the
        // close request must happen inside trigger().
        notification->action()->trigger();
        const std::vector<QString> expected = closeOnTrigger
                                                  ? std::vector<QString>{"handler", "ActionTriggered"}
                                                  : std::vector<QString>{"handler"};
        EXPECT_EQ(order, expected);
    }
}

// A notification does not remember that it was asked to close: three requests give three signals,
// and it is left to the receiver to ignore the repeats.
TEST(UserNotificationTest, EveryCloseRequestIsEmitted)
{
    const auto notification = make("Twice");
    QSignalSpy spy(notification.data(), &UserNotification::aboutToClose);
    notification->close();
    notification->close();
    notification->forceClose();
    EXPECT_EQ(reasons(spy), (QStringList{"CloseClicked", "CloseClicked", "ForceClosed"}));
}

// A centre with analytics going to a loopback collector.
class NotificationCenterTest : public ::testing::Test
{
protected:
    // The settings are cleared before the centre exists because it reads the stored switches when
    // it is initialized; a value left by an earlier test would change its labels. The collector's
    // route and the analytics are also set up first, so that the first event has somewhere to go.
    void SetUp() override
    {
        TandrelBase::test::clearSettings();
        server_.on("GET", "/collect", Reply::withBody(""));
        Feedback::Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromStdString(server_.url("/collect"));
        analytics_ = Feedback::Analytics::initialize(network_.pool(), "UA-1-1", "Tandrel Scheduler", "1.2.3",
                                                     Feedback::Analytics::VelquorBackend, endpoints);
        // The language given here comes back in the feed test, where an opened link ends in
        // redirect-locale=de.
        Feedback::UrlParams::initialize("test", "de");
        centre_ = UserNotificationCenter::initialize();
    }

    void TearDown() override
    {
        // The centre is released before the analytics that its events go through.
        centre_.reset();
        analytics_.reset();
    }

    // The (action, label) pairs the collector received, once there are count.
    std::vector<std::pair<QString, QString>> events(std::size_t count)
    {
        // A time-out marks the test as failed but does not stop it. The result then covers all
        // requests received since the test began, not just the last count of them, so a surplus
        // event that has arrived shows up in the comparison.
        EXPECT_TRUE(Feedback::test::waitForRequests(server_, count));
        std::vector<std::pair<QString, QString>> result;
        for (const auto& request : server_.requests())
        {
            QString action, label;
            for (const QString& piece : Feedback::test::queryPieces(request))
            {
                // Drops the three characters of "ea=" or "el=" and decodes the rest:
                // "el=Posted%7Cpost" gives the label "Posted|post".
                const QString value = QUrl::fromPercentEncoding(piece.mid(3).toUtf8());
                if (piece.startsWith("ea="))
                    action = value;
                else if (piece.startsWith("el="))
                    label = value;
            }
            result.emplace_back(action, label);
        }
        // Sorting makes the result independent of arrival order. Expected lists must therefore be
        // written sorted by action, then label, with "Close" ahead of "Show" even though it
        // happened later.
        std::sort(result.begin(), result.end());
        return result;
    }

    int listed() const { return centre_->notifications()->count(); }

    Feedback::test::Network network_;
    LoopbackServer server_;
    QSharedPointer<Feedback::Analytics> analytics_;
    QSharedPointer<UserNotificationCenter> centre_;
};

// A key leads to the notification pushed last under it, while the earlier one stays on the list.
// An empty key is never mapped, so such a card cannot be reached by key.
TEST_F(NotificationCenterTest, KeysMapTheLatestNotificationOnly)
{
    const auto first = make("First");
    const auto second = make("Second");
    const auto unkeyed = make("Unkeyed");
    centre_->pushNotification(unkeyed, "");
    EXPECT_FALSE(centre_->contains(""));

    centre_->pushNotification(first, "network");
    centre_->pushNotification(second, "network");
    EXPECT_EQ(listed(), 3);
    // New cards go in at the front; other tests use row 0 to get at the card just pushed.
    EXPECT_EQ(centre_->notifications()->at(0), second);
    EXPECT_EQ(centre_->userNotificationList()->rowCount(), 3);

    QSignalSpy firstSpy(first.data(), &UserNotification::aboutToClose);
    QSignalSpy secondSpy(second.data(), &UserNotification::aboutToClose);
    // Closing by key gives the same reason as a click. The key is free at once, although no view
    // has answered and the card is still listed.
    centre_->closeNotification("network");
    EXPECT_EQ(firstSpy.count(), 0);
    EXPECT_EQ(reasons(secondSpy), QStringList{"CloseClicked"});
    EXPECT_FALSE(centre_->contains("network"));

    // The first closing later leaves the map alone; unknown keys do nothing.
    centre_->pushNotification(make("Third"), "network");
    first->close();
    EXPECT_TRUE(centre_->contains("network"));
    centre_->closeNotification("unknown");
    EXPECT_FALSE(centre_->contains("unknown"));
}

// The card must stay in the model between the request and the view's answer, which leaves a view
// time to finish with it before the row goes.
TEST_F(NotificationCenterTest, ClosingLeavesTheListOnlyWhenTheViewAnswers)
{
    const auto notification = make("Posted");
    centre_->pushNotification(notification, "post");
    QSignalSpy removed(centre_->userNotificationList(), &QAbstractItemModel::rowsRemoved);
    notification->close();
    EXPECT_EQ(listed(), 1);
    EXPECT_FALSE(centre_->contains("post"));
    emit notification->closeTriggered();
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(removed.count(), 1);
    // A second answer and a late request reach nobody.
    emit notification->closeTriggered();
    notification->forceClose();
    EXPECT_EQ(removed.count(), 1);

    // Three close-related calls after the first request add no event. A "Close" label is title,
    // reason and key; a "Show" label is title and key.
    const auto events = this->events(2);
    EXPECT_EQ(events, (std::vector<std::pair<QString, QString>>{{"Close", "Posted|CloseClicked|post"},
                                                                {"Show", "Posted|post"}}))
        << events.size();
}

TEST_F(NotificationCenterTest, TheTimerClosesUnpinnedCardsOnly)
{
    // The pinned card is pushed first, so a timer started for it would be due no later than the
    // other's. Once the unpinned card has been asked to close, silence from the pinned one means
    // something.
    centre_->setCloseDelay(200);
    const auto pinned = make("Pinned", true);
    const auto unpinned = make("Unpinned");
    QSignalSpy pinnedSpy(pinned.data(), &UserNotification::aboutToClose);
    QSignalSpy unpinnedSpy(unpinned.data(), &UserNotification::aboutToClose);
    centre_->pushNotification(pinned, "");
    centre_->pushNotification(unpinned, "");
    ASSERT_TRUE(unpinnedSpy.wait(TandrelBase::test::kTimeout));
    EXPECT_EQ(reasons(unpinnedSpy), QStringList{"TimerEnd"});
    EXPECT_EQ(pinnedSpy.count(), 0);
}

TEST_F(NotificationCenterTest, TimerOutlivesTheCardAndHoldsIt)
{
    // With no delay the timer is due as soon as events are processed, but nothing in the block
    // below runs the event loop. The card is thus closed and unlisted before its timer can fire.
    centre_->setCloseDelay(0);
    QWeakPointer<UserNotification> weak;
    {
        const auto notification = make("Gone");
        weak = notification;
        centre_->pushNotification(notification, "");
        notification->close();
        emit notification->closeTriggered();
    }
    // Unlisted but held by its timer, which still fires on it.
    ASSERT_FALSE(weak.isNull());
    // The strong reference is a temporary that ends with this statement, and the spy does not keep
    // the card alive. Holding it longer would make the later wait for the weak pointer to clear
    // fail.
    QSignalSpy spy(weak.toStrongRef().data(), &UserNotification::aboutToClose);
    ASSERT_TRUE(spy.wait(TandrelBase::test::kTimeout));
    EXPECT_EQ(reasons(spy), QStringList{"TimerEnd"});
    // The timer's reference is the last one, so the card is destroyed once the timer is done with
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.isNull(); }, TandrelBase::test::kTimeout));
    // Only "Show" and the user's "Close": the late request found no listed card.
    EXPECT_EQ(events(2).size(), 2u);
}

TEST_F(NotificationCenterTest, FeedMessagesBecomeOneButtonCardsOpeningWebLinksOnly)
{
    // Links with these schemes are caught in the process instead of being handed to the desktop, a
    // file link included should one be opened.
    Feedback::test::LinkCatcher links({"http", "https", "file"});
    Feedback::Message message;
    message.id = "m-1";
    message.title = "New version";
    message.content = "Try it";
    // Only the first of the three actions becomes the card's button; the other two are not
    // offered.
    message.actions = {{"Download", "https://tandrel.test/download"},
                       {"Later", "https://tandrel.test/later"},
                       {"Never", "https://tandrel.test/never"}};
    centre_->onMessageReceived(message);
    centre_->onMessageReceived(message); // still on screen: ignored
    ASSERT_EQ(listed(), 1);
    const auto card = centre_->notifications()->at<UserNotification>(0);
    EXPECT_EQ(card->type(), NotificationType::Web);
    EXPECT_TRUE(card->isPinned());
    EXPECT_EQ(card->description(), "Try it");
    EXPECT_EQ(card->actionText(), "Download");

    card->action()->trigger();
    ASSERT_EQ(links.links().size(), 1u);
    EXPECT_EQ(links.links()[0], QUrl("https://tandrel.test/download?redirect-locale=de"));
    // Closing on trigger unmapped the id first: the "Triggered" label has no key.
    EXPECT_FALSE(centre_->contains("m-1"));

    // Once it started closing, the same (permanent) message shows again.
    centre_->onMessageReceived(message);
    // The first card has been asked to close but nobody emitted closeTriggered, so it still
    // counts. What blocks a repeated message is the mapped id, not the listed card.
    EXPECT_EQ(listed(), 2);

    // Each of the two cards shown gives a "Show" and a "MessageShow", and the one trigger gives a
    // "Close" and a "Triggered", six in all.
    const auto events = this->events(6);
    EXPECT_EQ(events, (std::vector<std::pair<QString, QString>>{
                          {"Close", "New version|ActionTriggered|m-1"},
                          {"MessageShow", "New version|m-1"},
                          {"MessageShow", "New version|m-1"},
                          {"Show", "New version|pinned|m-1"},
                          {"Show", "New version|pinned|m-1"},
                          {"Triggered", "New version|"},
                      }));

    // A link that is not a web address opens nothing.
    for (const QString& url :
         {QString("file:///etc/passwd"), QString("https//no-scheme"), QString("ftp://x.test/")})
    {
        SCOPED_TRACE(url.toStdString());
        links.clear();
        Feedback::Message other;
        // The id differs for each address, so no message is dropped as a repeat of the one before.
        other.id = "m-" + url;
        other.title = "Other";
        other.actions = {{"Open", url}};
        centre_->onMessageReceived(other);
        centre_->notifications()->at<UserNotification>(0)->action()->trigger();
        EXPECT_TRUE(links.links().empty());
    }
}

TEST_F(NotificationCenterTest, QmlSeesTheCentreAndTheTypes)
{
    // The types must be registered before the component is compiled, or its import cannot be
    // resolved.
    UserNotificationCenter::registerQmlTypes();
    centre_->pushNotification(make("Shown", true), "");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "import velquor.notification 1.0\n"
                      "QtObject {\n"
                      "  property int error: NotificationType.Error\n"
                      "  property int rows: UserNotificationCenter.userNotificationList.rowCount()\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("error").toInt(), 3);
    EXPECT_EQ(object->property("rows").toInt(), 1);
    // The engine never owns the centre.
    object.reset();
    engine.collectGarbage();
    EXPECT_EQ(UserNotificationCenter::instance(), centre_.data());

    // The enum's type can be named in QML but not instantiated. The refusal is compared by its
    // exact wording, so that text and this test have to change together.
    QQmlComponent refused(&engine);
    refused.setData("import velquor.notification 1.0\nNotificationType {}\n", QUrl());
    EXPECT_TRUE(refused.errorString().contains("Cant'create Notification::NotificationType enum!"))
        << refused.errorString().toStdString();
    // The enum is registered under a name without the outer namespace, and the lookup by that name
    // must give the same id as the C++ type. Below, 0 would mean an unknown name.
    EXPECT_EQ(QMetaType::type("NotificationType::Type"), qMetaTypeId<NotificationType::Type>());
    EXPECT_NE(QMetaType::type("Notification::UserNotificationViewModel *"), 0);
}

TEST_F(NotificationCenterTest, SwitchesAreStoredAndLabelTheShowEvent)
{
    EXPECT_FALSE(centre_->isNotificationSoundEnabled());
    // No desktop service answers here: the system switch stays off.
    EXPECT_FALSE(centre_->isSystemNotificationEnabled());
    // A switch that cannot take effect is not stored either, so the settings do not claim
    // something the desktop did not grant.
    centre_->setSystemNotificationsEnabled(true);
    EXPECT_FALSE(centre_->isSystemNotificationEnabled());
    EXPECT_FALSE(QSettings().contains("Settings/systemNotificationsEnabled"));

    centre_->setNotificationSoundEnabled(true);
    EXPECT_EQ(QSettings().value("Settings/notificationSoundEnabled"), QVariant(true));
    // No file set: nothing plays, the label still says "sound".
    centre_->pushNotification(make("Loud", true), "k");
    // Optional parts appear in a fixed order, title, pinned, sound, key, and a part that does not
    // apply is left out.
    EXPECT_EQ(events(1), (std::vector<std::pair<QString, QString>>{{"Show", "Loud|pinned|sound|k"}}));

    // A new centre reads the stored switch.
    centre_.reset();
    centre_ = UserNotificationCenter::initialize();
    EXPECT_TRUE(centre_->isNotificationSoundEnabled());
    EXPECT_EQ(UserNotificationCenter::instance(), centre_.data());
    centre_.reset();
    EXPECT_EQ(UserNotificationCenter::instance(), nullptr);
}

// Looks for the library among the files mapped into this process. If the map cannot be opened, the
// answer is false, the same as for not loaded.
bool multimediaLoaded()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5Multimedia.so");
}

// Qt Multimedia is not in the process while no sound plays: not with the
// centre, not for a notification with the sound switched off (the sound
// test below shows it loading for a sound).
TEST_F(NotificationCenterTest, NoSoundLibraryUntilASoundPlays)
{
    // The switch is off after SetUp cleared the settings, so the path is set but not used. The
    // check looks at the whole process, so a sound played by an earlier test in it could show
    // here.
    centre_->setAudioFilePath(QStringLiteral("/nonexistent/chime.wav"));
    centre_->pushNotification(make("Quiet", true), "q");
    EXPECT_FALSE(multimediaLoaded());
}

// A PulseAudio server of its own, on a socket in a temporary folder, whose
// one sink writes what it plays to a FIFO as 16-bit stereo at 44.1 kHz, at
// the pace of a sound card (read as fast as a pipe allows, it would starve
// its players into gaps); the process's sound clients talk to it alone and
// never start another.
class PrivateSoundServer
{
public:
    // The sink and the generated tone share this rate, so frames need no resampling and can be
    // compared one for one.
    static constexpr int kRate = 44100;

    // A step that fails leaves its reason in failure_ and returns early, so callers must check
    // failure() before they use the server.
    PrivateSoundServer()
    {
        const QString server = QStandardPaths::findExecutable("pulseaudio");
        if (server.isEmpty())
        {
            failure_ = "pulseaudio is not installed (scripts/install-deps)";
            return;
        }
        // Home, runtime and state folders all point into the temporary folder, which keeps the
        // server away from the user's own sound setup.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
            environment.insert(name, dir_.path());
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Without daemonizing, the server stays a child of this process, which the destructor can
        // then end; an idle time of -1 keeps it from leaving while no sound plays.
        process_.start(server, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                "--disable-shm=yes", "--log-target=stderr",
                                "--load=module-pipe-sink sink_name=private format=s16le channels=2 "
                                "use_system_clock_for_timing=yes rate=" +
                                    QString::number(kRate) + " file=" + dir_.filePath("played"),
                                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
        // The socket comes last, once the sink is there.
        if (!QTest::qWaitFor([this]
                             { return QFile::exists(socket()) || process_.state() == QProcess::NotRunning; },
                             TandrelBase::test::kTimeout) ||
            process_.state() == QProcess::NotRunning)
        {
            failure_ = "pulseaudio did not start: " + QString::fromLocal8Bit(process_.readAll());
            return;
        }
        // Non-blocking, so that played() returns when the pipe is empty instead of waiting for
        // more sound.
        fifo_ = ::open(QFile::encodeName(dir_.filePath("played")).constData(), O_RDONLY | O_NONBLOCK);
        if (fifo_ < 0)
        {
            failure_ = "the sink's FIFO cannot be read";
            return;
        }
        QFile config(dir_.filePath("client.conf"));
        config.open(QIODevice::WriteOnly);
        config.write("autospawn = no\n");
        config.close();
        // These variables belong to the test process itself and must be set before its first sound
        // client connects, which is why the server is built before the sound module is used.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket()));
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config.fileName()));
        qputenv("PULSE_COOKIE", QFile::encodeName(dir_.filePath("cookie")));
    }

    ~PrivateSoundServer()
    {
        // Also right after an early return: the descriptor is then still -1, and terminating a
        // process that is not running does nothing.
        if (fifo_ >= 0)
            ::close(fifo_);
        process_.terminate();
        process_.waitForFinished(TandrelBase::test::kTimeout);
    }

    // Empty once the server runs, else why it does not.
    QString failure() const { return failure_; }

    // The left channel of every frame the sink has played so far.
    const std::vector<qint16>& played()
    {
        // Drains the pipe until a read gives nothing. The vector returned is the member itself and
        // grows with each call, so iterators into it do not survive the next one.
        char buffer[65536];
        for (ssize_t got; (got = ::read(fifo_, buffer, sizeof buffer)) > 0;)
            pending_.append(buffer, int(got));
        // A frame is two 16-bit samples, four bytes, with the left one first. A read may end
        // inside a frame: of 10 bytes, two frames are taken and the last 2 bytes wait for the next
        // call.
        const int frames = pending_.size() / 4;
        for (int i = 0; i < frames; ++i)
            left_.push_back(qFromLittleEndian<qint16>(pending_.constData() + 4 * i));
        pending_.remove(0, frames * 4);
        return left_;
    }

    // Takes the text out of the process's buffer, so a second call returns only what was written
    // since.
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    QString socket() const { return dir_.filePath("native"); }

    // Declared before the process and so destroyed after it: the folder with the socket and the
    // FIFO outlasts the server.
    QTemporaryDir dir_;
    QProcess process_;
    QString failure_;
    int fifo_ = -1;
    QByteArray pending_;
    std::vector<qint16> left_;
};

// A mono 16-bit WAV file of a sine tone.
void writeTone(const QString& path, int frames, int rate, int amplitude)
{
    QFile file(path);
    // A failure here leaves only this function; the caller carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // WAV fields are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(frames) * 2;
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, so 13230
    // frames of 2 bytes give 36 + 26460 = 26496.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // In order: length of the format block, PCM, one channel, frames per second, bytes per second,
    // bytes per frame, bits per sample. The casts matter, as the stream writes as many bytes as
    // the type has.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int i = 0; i < frames; ++i)
        out << qint16(qRound(amplitude * qSin(2 * M_PI * 440 * i / rate)));
}

// A person who switched the sound on and chose a sound hears it: a tone made
// here, played through the program's sound module into a private PulseAudio
// sink, arrives whole, at its loudness; Qt Multimedia loads only for it.
TEST(NotificationSoundTest, TheChosenSoundPlaysThroughTheSoundModule)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    QTemporaryDir dir;
    // Three tenths of a second, 13230 frames; multiplying before dividing keeps the integer result
    // exact.
    const int frames = PrivateSoundServer::kRate * 3 / 10;
    const int amplitude = 12000;
    writeTone(dir.filePath("chime.wav"), frames, PrivateSoundServer::kRate, amplitude);

    TandrelBase::test::clearSettings();
    const auto centre = UserNotificationCenter::initialize(SoundPlayer(QStringLiteral(TANDREL_SOUND_MODULE)));
    centre->setNotificationSoundEnabled(true);
    centre->setAudioFilePath(dir.filePath("chime.wav"));
    EXPECT_FALSE(multimediaLoaded());
    centre->pushNotification(make("Posted", true), "p");

    // Frames at the tone's zero crossings may round to silence.
    const auto sounding = [&]
    {
        // Each call drains the FIFO first, so polling it also keeps the sink's pipe from filling.
        // Silence around the tone arrives as zeros and is not counted.
        const std::vector<qint16>& played = server.played();
        return std::count_if(played.begin(), played.end(), [](qint16 sample) { return sample != 0; });
    };
    // The threshold is 12965 of 13230 frames. The 440 Hz tone is exactly zero once in 2205 frames,
    // 6 times in all, so demanding every frame could never succeed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sounding() >= frames * 98 / 100; }, TandrelBase::test::kTimeout))
        << sounding() << " of " << frames
        << " frames played; the server said: " << server.output().toStdString();
    // More sounding frames than the file holds would mean that the tone was played twice or
    // stretched.
    EXPECT_LE(sounding(), frames);
    const std::vector<qint16>& played = server.played();
    // Compared by magnitude, since the strongest sample may lie in the negative half of the wave.
    const auto loudest = std::max_element(played.begin(), played.end(),
                                          [](qint16 a, qint16 b) { return std::abs(a) < std::abs(b); });
    ASSERT_NE(loudest, played.end());
    // A twentieth of 12000 is 600, so a peak from 11400 to 12600 passes; a volume change beyond
    // that fails.
    EXPECT_NEAR(std::abs(*loudest), amplitude, amplitude / 20);
    EXPECT_TRUE(multimediaLoaded());
}

} // namespace
} // namespace Notification
