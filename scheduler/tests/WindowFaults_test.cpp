// The moments where the window once failed a person, walked in a real window
// (Xvfb) on the real engine and the site stand-in, pressing only what is
// drawn and closing as a window manager does: posts scheduled through the
// editor, one removed through its confirmation, closing with publications
// waiting on a desktop without a tray (the quit question) and with one
// (hidden to the tray, shown again from it), the account logged out through
// its confirmation. Qt decides once per process whether a tray exists: each
// desktop is a run of its own.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "EditorFixtures.h"
#include "FakeTray.h"
#include "MainWindowScene.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "XScreen.h"
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/ProxyDaemons.h>

namespace
{

// The scene with posts scheduled through the drawn editor, the week's
// cards and badge read as shown, and pictures at two sizes.
struct FaultsWindow : SchedulerTest::MainWindowScene
{
    using MainWindowScene::MainWindowScene;

    // A photo post scheduled from the week through the editor for tomorrow
    // at that hour, so that it waits for the whole walk.
    bool schedule(const QString& caption, int hour)
    {
        const QString photo = files.filePath(QStringLiteral("photo.jpg"));
        if (!QFile::exists(photo) &&
            !SchedulerTest::writeImage(SchedulerTest::twoColourImage(320, 400), photo))
            return false;
        const QString failure = SchedulerTest::schedulePhotoPost(
            driver, root(), photo, caption, QDateTime(QDate::currentDate().addDays(1), QTime(hour, 0)));
        if (!failure.isEmpty())
            qWarning("%s", qPrintable(failure));
        return failure.isEmpty();
    }

    // A photo post scheduled through the editor for the next minute.
    QDateTime scheduleNextMinute(const QString& caption)
    {
        const QString photo = files.filePath(QStringLiteral("photo.jpg"));
        if (!QFile::exists(photo) &&
            !SchedulerTest::writeImage(SchedulerTest::twoColourImage(320, 400), photo))
            return QDateTime();
        return SchedulerTest::scheduleNextMinute(driver, root(), photo, caption);
    }

    // The program off while the minute of the post made for `slot` passes,
    // without waiting for it: the stored post moved back by whole minutes to
    // the current one, so that it is due at the next start. Its last moment
    // for a try stays where it was, past `slot`: moved back too, it ended
    // with the current minute, before a sanitized start late in the minute
    // had tried the post. Only while no engine runs on the data (after
    // close()).
    bool passMinuteOf(const QDateTime& slot)
    {
        QDirIterator files(home.path(QString()), {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext())
            return false;
        const qint64 at = slot.toSecsSinceEpoch();
        const qint64 back = at - QDateTime::currentSecsSinceEpoch() / 60 * 60;
        const QStringList changed = SchedulerTest::sqlite(
            files.next(), QStringLiteral("UPDATE SchedulingPosts SET postingTime = postingTime - %1 "
                                         "WHERE postingTime = %2; "
                                         "SELECT changes();")
                              .arg(back)
                              .arg(at));
        if (changed != QStringList{"1"})
            qWarning("no post stored for %s: %s", qPrintable(slot.toString(Qt::ISODate)),
                     qPrintable(changed.join('\n')));
        return back > 0 && changed == QStringList{"1"};
    }

    // The requests the site stand-in was sent on paths beginning so.
    int requestsTo(const std::string& prefix)
    {
        int found = 0;
        for (const auto& request : site.server().requests())
            found += request.path().rfind(prefix, 0) == 0 ? 1 : 0;
        return found;
    }

    // The window's picture at its first size and at the whole 1920x1080
    // screen, once `ready` holds in each.
    bool shots(const QString& name, const std::function<bool()>& ready)
    {
        const QSize first = window->size();
        bool saved = true;
        for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
        {
            window->resize(size);
            saved = saved && shot(name, [&] { return window->size() == size && ready(); });
        }
        window->resize(first);
        return saved && QTest::qWaitFor([&] { return window->size() == first; }, SchedulerTest::kTimeout);
    }

    // The shown week's captions.
    QStringList captions() const
    {
        QStringList found;
        if (root())
            collectCaptions(root(), found);
        return found;
    }
    static void collectCaptions(QQuickItem* parent, QStringList& found)
    {
        for (QQuickItem* child : parent->childItems())
        {
            if (!child->isVisible())
                continue;
            if (child->objectName() == QLatin1String("captionText"))
                found << child->property("text").toString();
            collectCaptions(child, found);
        }
    }

    // The week's card showing that caption (its area takes the clicks).
    QQuickItem* card(const QString& caption) const
    {
        for (QQuickItem* up = item("captionText", caption); up; up = up->parentItem())
            for (QQuickItem* child : up->childItems())
                if (child->objectName() == QLatin1String("cellMouseArea"))
                    return child;
        return nullptr;
    }

    // The posts tab's count of scheduled posts; 0 while it is hidden.
    int postsBadge() const
    {
        QQuickItem* badge = SchedulerTest::visibleItem(item("postsTab"), "tabBadge");
        return badge ? badge->property("number").toInt() : 0;
    }

    QTemporaryDir files;
};

const char* const kQuitQuestion = "Are you sure that you want to quit?";

} // namespace

class WindowFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under scripts/lib/with-xvfb");
    }

    // Without a tray: a post removed through its confirmation leaves the
    // week, the badge and the engine; closing with the other one waiting
    // asks, "Cancel" keeps the window, and "Quit" ends the run.
    void removeThenQuitWithoutATray()
    {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        FaultsWindow scene;
        QVERIFY(scene.open());
        QVERIFY(!scene.settings->isSystemTrayAvailable());
        // The login screen hid with the keyboard focus: the keys reach the
        // week, and no hidden field blinks its cursor in the idle window.
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                QQuickItem* focused = scene.window->activeFocusItem();
                return focused && focused->isVisible();
            },
            SchedulerTest::kTimeout));
        QVERIFY(scene.schedule("Harbour at dawn", 10));
        QVERIFY(scene.schedule("Boats at noon", 12));
        QVERIFY(QTest::qWaitFor([&] { return scene.captions().size() == 2 && scene.postsBadge() == 2; },
                                SchedulerTest::kTimeout));
        QCOMPARE(scene.count("SchedulingPosts"), 2);

        // Right click on the second card, Delete, then Remove.
        QVERIFY(scene.driver.click(scene.card("Boats at noon"), Qt::RightButton));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.item("deleteItem") != nullptr; }, SchedulerTest::kTimeout));
        QVERIFY(scene.driver.click(scene.item("deleteItem")));
        QVERIFY(scene.asked("Are you sure that you want to remove this publication?"));
        QVERIFY(scene.answer("Remove"));
        QVERIFY(QTest::qWaitFor(
            [&] { return scene.captions() == QStringList{"Harbour at dawn"} && scene.postsBadge() == 1; },
            SchedulerTest::kTimeout));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.count("SchedulingPosts") == 1; }, SchedulerTest::kTimeout));
        QCOMPARE(scene.accounts->unfinishedTasksCount(), 1);

        // Ctrl+W asks, without a background to offer; Cancel keeps running.
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(scene.asked(kQuitQuestion));
        // One publication in the singular; no background offered in words
        // either, since there is none to run in.
        QVERIFY(scene.item("text",
                           QString::fromUtf8("1 publication is scheduled.\nIt won\u2019t be posted if the "
                                             "application is closed.")));
        QVERIFY(scene.item("dialogButton", "Quit"));
        QVERIFY(!scene.item("dialogButton", "Run in Background"));
        QVERIFY(scene.shots("quit-question", [&] { return scene.item("dialogButton", "Quit") != nullptr; }));
        QVERIFY(scene.answer("Cancel"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(scene.window && scene.window->isVisible());
        QVERIFY(!scene.accounts->isPaused());
        QCOMPARE(scene.count("SchedulingPosts"), 1);

        // The title bar's close, as the window manager sends it, asks again;
        // "Quit" ends the event loop the program runs in.
        QVERIFY(SchedulerTest::closeByWindowManager(scene.window->winId()));
        QVERIFY(scene.asked(kQuitQuestion));
        QSignalSpy ending(qApp, &QCoreApplication::aboutToQuit);
        bool quitPressed = false;
        QTimer::singleShot(0,
                           [&]
                           {
                               quitPressed = scene.driver.click(scene.item("dialogButton", "Quit"));
                               if (!quitPressed)
                                   QCoreApplication::exit(3);
                           });
        QTimer::singleShot(SchedulerTest::kTimeout, [] { QCoreApplication::exit(2); });
        const int status = QApplication::exec();
        QVERIFY2(quitPressed, qPrintable(scene.driver.failure()));
        QCOMPARE(status, 0);
        QCOMPARE(ending.size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!scene.window);
        // The post still waits in the engine for the next run.
        QCOMPARE(scene.count("SchedulingPosts"), 1);
    }

    // With a tray: closing with a post waiting hides the window to the tray
    // without asking; the tray's icon shows it again, and Log Out through
    // its confirmation logs the account out with its posts.
    void hideToTrayThenLogOut()
    {
        if (!qEnvironmentVariableIsSet("VELQUOR_TEST_PRIVATE_SESSION_BUS"))
            QSKIP("runs on a private session bus with a tray host (CTest window_faults.tray)");
        // The host registers before anything asks whether a tray exists.
        velquor::test::FakeTray tray;
        QVERIFY(tray.start());
        FaultsWindow scene;
        QVERIFY(scene.open());
        QVERIFY(scene.settings->isSystemTrayAvailable());
        QVERIFY(QTest::qWaitFor([&] { return scene.settings->isSystemTrayIconVisible(); },
                                SchedulerTest::kTimeout));
        QVERIFY(scene.schedule("Harbour at dawn", 10));
        QVERIFY(scene.schedule("Boats at noon", 12));
        QVERIFY(QTest::qWaitFor([&] { return scene.postsBadge() == 2; }, SchedulerTest::kTimeout));

        // With the icon off, closing asks, and offers the background in
        // words and by its button; Cancel keeps the window.
        scene.settings->setSystemTrayIconVisible(false);
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(scene.asked(kQuitQuestion));
        QVERIFY(scene.item(
            "text", QString::fromUtf8("2 publications are scheduled.\nThey won\u2019t be posted if the "
                                      "application is closed.\nLeave the application running in "
                                      "the background instead.")));
        QVERIFY(scene.item("dialogButton", "Run in Background"));
        QVERIFY(scene.answer("Cancel"));
        QVERIFY(scene.window && scene.window->isVisible());
        scene.settings->setSystemTrayIconVisible(true);

        QSignalSpy ending(qApp, &QCoreApplication::aboutToQuit);
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return !scene.window || !scene.window->isVisible(); },
                                SchedulerTest::kTimeout));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(scene.window);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QVERIFY(!scene.item("dialogButton"));
        QCOMPARE(ending.size(), 0);
        QCOMPARE(scene.count("SchedulingPosts"), 2);

        // The desktop activates the icon, as a click on it does.
        QVERIFY(QTest::qWaitFor([&] { return !tray.watcher()->items().isEmpty(); }, SchedulerTest::kTimeout));
        QDBusMessage activate = QDBusMessage::createMethodCall(
            tray.watcher()->items().first(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
        activate << 5 << 5;
        const QDBusPendingCall call =
            QDBusConnection::sessionBus().asyncCall(activate, SchedulerTest::kTimeout);
        QVERIFY(QTest::qWaitFor([&] { return call.isFinished(); }, SchedulerTest::kTimeout));
        QVERIFY(!call.isError());
        QVERIFY(QTest::qWaitFor([&] { return scene.window && scene.window->isExposed(); },
                                SchedulerTest::kTimeout));
        QVERIFY(scene.driver.settle());

        // The account's menu, Log Out, then the dialog's Log Out.
        QVERIFY(scene.driver.click(scene.item("moreButton")));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.item("logOutItem") != nullptr; }, SchedulerTest::kTimeout));
        QVERIFY(scene.driver.click(scene.item("logOutItem")));
        QVERIFY(scene.asked("Are you sure you want to log out of anna?"));
        QVERIFY(scene.answer("Log Out"));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.accounts->accountCount() == 0; }, SchedulerTest::kTimeout));
        QVERIFY(QTest::qWaitFor([&] { return scene.count("Account") == 0; }, SchedulerTest::kTimeout));
        QCOMPARE(scene.count("SchedulingPosts"), 0);
        QVERIFY(QTest::qWaitFor([&] { return scene.item("addAccountScreen") != nullptr; },
                                SchedulerTest::kTimeout));
    }

    // Two accounts, the second added from the switcher: it opens on a click
    // at the current account and closes once another is chosen, each time; the account chosen last is
    // the current one again after a restart, though the first by name and
    // the one added last are others.
    void switcherClosesOnAChoiceAndTheChoiceOutlivesARestart()
    {
        FaultsWindow scene;
        QVERIFY(scene.open());
        // Bert added from the switcher's own row, on the form it opens.
        QQuickItem* list = scene.item("accountList");
        QVERIFY(list);
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(list, "currentAccount")));
        QQuickItem* add = nullptr;
        QVERIFY(QTest::qWaitFor([&]
                                { return (add = SchedulerTest::visibleItem(list, "addAccount")) != nullptr; },
                                SchedulerTest::kTimeout));
        QVERIFY(scene.driver.click(add));
        QQuickItem* form = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (form = scene.item("addAccountView")) != nullptr; },
                                SchedulerTest::kTimeout));
        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(form, "username"), "bert"));
        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(form, "password"), "s3cret"));
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(form, "signIn")));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.accounts->accountCount() == 2; }, SchedulerTest::kTimeout));
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("addAccountView"); }, SchedulerTest::kTimeout));

        const auto current = [&]
        { return scene.accounts->current() ? scene.accounts->current()->username() : QString(); };
        // The shown row of that account in the open list.
        std::function<QQuickItem*(QQuickItem*, const QString&)> rowIn =
            [&](QQuickItem* parent, const QString& name)
        {
            for (QQuickItem* child : parent ? parent->childItems() : QList<QQuickItem*>())
            {
                if (!child->isVisible())
                    continue;
                const auto* account = child->property("account").value<QObject*>();
                if (child->objectName() == QLatin1String("accountRow") && account &&
                    account->property("username").toString() == name)
                    return child;
                if (QQuickItem* found = rowIn(child, name))
                    return found;
            }
            return static_cast<QQuickItem*>(nullptr);
        };
        const auto row = [&](const QString& name)
        { return rowIn(SchedulerTest::visibleItem(list, "dropDown"), name); };
        for (const QString name : {"anna", "bert"})
        {
            QVERIFY(scene.driver.click(SchedulerTest::visibleItem(list, "currentAccount")));
            QVERIFY(QTest::qWaitFor([&] { return row(name) != nullptr; }, SchedulerTest::kTimeout));
            QVERIFY(scene.driver.click(row(name)));
            QVERIFY2(
                QTest::qWaitFor([&] { return !list->property("opened").toBool(); }, SchedulerTest::kTimeout),
                qPrintable(name));
            QCOMPARE(current(), name);
            QVERIFY(scene.driver.settle());
            QVERIFY(!SchedulerTest::visibleItem(list, "dropDown"));
        }

        scene.close();
        QVERIFY(scene.show());
        QVERIFY(QTest::qWaitFor([&]
                                { return scene.accounts->accountCount() == 2 && scene.accounts->current(); },
                                SchedulerTest::kTimeout));
        QCOMPARE(current(), QString("bert"));
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                QQuickItem* name = scene.item("currentAccountName");
                return name && name->property("text").toString() == QLatin1String("bert");
            },
            SchedulerTest::kTimeout));
    }

    // A proxy saved on the first login card: the card then shows where it
    // goes and says what saving there does; a click opens it again with
    // what was saved. A login through it, with nothing listening there,
    // names the proxy in its words.
    void proxySavedOnTheCardOpensAgainAndIsNamedWhenItFails()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        FaultsWindow scene;
        QVERIFY(scene.show());
        QQuickItem* screen = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (screen = scene.item("addAccountScreen")) != nullptr; },
                                SchedulerTest::kTimeout));

        QVERIFY(!SchedulerTest::visibleItem(screen, "savedProxy"));
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(screen, "proxySettings")));
        QQuickItem* page = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (page = SchedulerTest::visibleItem(screen, "proxyPage")) != nullptr; },
            SchedulerTest::kTimeout));
        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(page, "host"), "127.0.0.1"));
        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(page, "port"), port));
        // What saving here does, said on the card.
        QVERIFY(SchedulerTest::visibleItemWithText(
            page, "description",
            "Saved here, the proxy becomes the default proxy: all accounts use it, except those that have "
            "their own proxy set up."));
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(page, "save")));

        const QString shown = QStringLiteral("Default Proxy 127.0.0.1:") + port;
        QQuickItem* saved = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                saved = SchedulerTest::visibleItemWithText(screen, "savedProxy", shown);
                return saved && !SchedulerTest::visibleItem(screen, "proxyPage");
            },
            SchedulerTest::kTimeout));
        QVERIFY(!SchedulerTest::visibleItem(screen, "proxySettings"));
        QVERIFY(scene.driver.click(saved));
        QVERIFY(QTest::qWaitFor(
            [&] { return (page = SchedulerTest::visibleItem(screen, "proxyPage")) != nullptr; },
            SchedulerTest::kTimeout));
        QCOMPARE(SchedulerTest::visibleItem(page, "host")->property("text").toString(), QString("127.0.0.1"));
        QCOMPARE(SchedulerTest::visibleItem(page, "port")->property("text").toString(), port);
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(page, "cancel")));
        QVERIFY(QTest::qWaitFor([&] { return SchedulerTest::visibleItem(screen, "savedProxy") != nullptr; },
                                SchedulerTest::kTimeout));

        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(screen, "username"), "anna"));
        QVERIFY(scene.driver.type(SchedulerTest::visibleItem(screen, "password"), "s3cret"));
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(screen, "signIn")));
        QQuickItem* message = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (message = SchedulerTest::visibleItem(screen, "passwordMessage")) != nullptr; },
            SchedulerTest::kTimeout));
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("Impossible to connect through the proxy 127.0.0.1:%1: Connection refused")
                     .arg(port));
    }

    // A default proxy saved in an earlier run with nothing listening there,
    // and the account's own proxy working: the start's session check goes
    // through the default one and is refused by it, and the window says so
    // in a notification naming that proxy and the reason, at its first
    // refusal. Then the default proxy works and the site behind it answers
    // its checks with a server error: the proxy's notification goes, and the
    // word is the login's, naming the site. Pictures at both sizes.
    void deadDefaultProxyIsSaidAtTheStartsCheck()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        velquor::testkit::Tinyproxy own;
        FaultsWindow scene;
        QVERIFY(scene.open());
        scene.settings->context()->connectionSettings()->setProxy(SchedulerTest::loopbackHttpProxy(port));
        const auto account = scene.accounts->current()->account();
        account->connectionSettings()->setProxy(own.settings());
        scene.settings->context()->updateAccount(account);
        scene.close();

        // A failing login is checked again soon, and the site's errors are
        // asked again at once, as the engine does after its pauses.
        scene.timing.account.invalidCheck = 300;
        scene.timing.loginRetryPause = std::chrono::milliseconds(20);
        QVERIFY(scene.show());
        const QString title = QStringLiteral("Impossible to connect through the proxy 127.0.0.1:") + port;
        QQuickItem* shown = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (shown = scene.notification(title)) != nullptr; },
                                SchedulerTest::kTimeout));
        const QString description = shown->property("descriptionText").toString();
        QVERIFY2(description.startsWith(QStringLiteral("anna: Connection refused.")),
                 qPrintable(description));
        // Not the account's own proxy, which the check never went through.
        QVERIFY(!scene.notification(QStringLiteral("Impossible to connect through the proxy 127.0.0.1:") +
                                    QString::number(own.port())));
        // Not also the advice to log in again, which would fail the same way.
        QVERIFY(!scene.notification(QStringLiteral("Impossible to login to anna")));
        QVERIFY(scene.shots("dead-default-proxy", [&] { return scene.notification(title) != nullptr; }));

        velquor::testkit::Tinyproxy shared;
        scene.site.setFault("GET", "/", velquor::testkit::RouteFault::ServerError);
        scene.settings->context()->connectionSettings()->setProxy(shared.settings());
        QQuickItem* relogin = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                relogin = scene.notification(QStringLiteral("Impossible to login to anna"));
                return relogin && !scene.notification(title);
            },
            SchedulerTest::kTimeout));
        const QString said = relogin->property("descriptionText").toString();
        QVERIFY2(
            said.startsWith(QStringLiteral("Impossible to connect to Instagram: Internal Server Error.")),
            qPrintable(said));
        for (const quint16 working : {own.port(), shared.port()})
            QVERIFY(!scene.notification(QStringLiteral("Impossible to connect through the proxy 127.0.0.1:") +
                                        QString::number(working)));
        scene.site.clearFaults();
    }

    // Quit, then a start at the minute a post is due, on a site that hands
    // the session a new token with every page it loads and takes two seconds
    // to take a photo in: the start's session check and profile refresh load
    // pages while the post is due. The post goes up on its first try, its
    // upload and its configure each sent once with the newest token: no page
    // of the start comes while they are under way.
    void postDueAtStartTakesTheTokenOfTheStartsPages()
    {
        FaultsWindow scene;
        QVERIFY(scene.open());
        const QDateTime slot = scene.scheduleNextMinute("Harbour at dawn");
        QVERIFY(slot.isValid());
        QVERIFY(QTest::qWaitFor([&] { return scene.postsBadge() == 1; }, SchedulerTest::kTimeout));
        scene.close();
        QVERIFY2(QDateTime::currentDateTime() < slot, "the run ended after the post was due");
        // The post is due while the program is not running.
        QVERIFY(scene.passMinuteOf(slot));

        // The program's own login checks: the start's is the only one.
        scene.timing.account = TandrelBase::ViewModel::AccountTiming();
        scene.site.setTokenRenewedByEveryPage(true);
        scene.publishing.setUploadTime(std::chrono::seconds(2));
        QVERIFY(scene.show());
        QVERIFY(QTest::qWaitFor([&] { return scene.publishing.configures().size() == 1; },
                                3 * SchedulerTest::kTimeout));
        // Neither step was refused and sent again.
        QCOMPARE(scene.requestsTo("/rupload_igphoto/"), 1);
        QCOMPARE(scene.requestsTo("/create/configure/"), 1);
        // The session's pages of the start came first: it got new tokens.
        QVERIFY(scene.requestsTo("/anna/") >= 1);
    }

    // The terminal of the program's own start inside this test program
    // ("--driven-program … session", which adds the person's steps below)
    // from start to SIGTERM, in a session with one post due as it starts, on a default proxy saved in the
    // last run that refuses every session check for a stretch; then a person's steps on its window: the proxy
    // taken away (the post goes up), a second account signed in with its two-factor code, a post created, and
    // Preferences › Proxy open as the signal comes. The terminal shows
    // warnings and errors only (the log file keeps the rest): no X error of
    // the program's, nothing a normal run does, no reply body, and the
    // refusal once as it began, not at every check that met it again.
    void terminalOfASessionWithOnePostHoldsNoInformation()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        FaultsWindow scene;
        QVERIFY(scene.open());
        const QDateTime slot = scene.scheduleNextMinute("Harbour at dawn");
        QVERIFY(slot.isValid());
        scene.settings->context()->connectionSettings()->setProxy(SchedulerTest::loopbackHttpProxy(port));
        scene.close();
        velquor::testkit::StandInAccount tova;
        tova.userName = "tova";
        tova.password = "s3cret";
        tova.twoFactor = true;
        scene.login.addAccount(tova);
        velquor::testkit::StandInProfile profile;
        profile.user = *scene.site.user("tova");
        scene.profiles.addProfile(profile);
        QVERIFY(scene.passMinuteOf(slot));

        {
            // Nothing it asks leaves this machine; the site is the stand-in.
            QSettings settings;
            SchedulerTest::closeOutsideEndpoints(settings);
        }
        SchedulerTest::writeSiteSettings(scene.site, scene.profiles);
        SchedulerTest::XScreen display;
        QVERIFY(display.isOpen());
        QProcess program;
        QProcessEnvironment screen;
        screen.insert("QT_QPA_PLATFORM", "xcb");
        SchedulerTest::startProgram(
            program, scene.home.path(QString()),
            {"--driven-program", scene.files.filePath(QStringLiteral("photo.jpg")), "session"}, screen,
            QCoreApplication::applicationFilePath());
        QVERIFY(program.waitForStarted());
        QString terminal;
        const auto read = [&]
        {
            terminal += QString::fromUtf8(program.readAll());
            return terminal;
        };
        // Preferences › Proxy is open once the steps are done.
        QVERIFY(QTest::qWaitFor(
            [&] { return read().contains("driver: done") || program.state() != QProcess::Running; }, 180000));
        QVERIFY2(terminal.contains("driver: done"), qPrintable(read()));
        QVERIFY2(QTest::qWaitFor([&] { return scene.publishing.configures().size() == 1; }, 180000),
                 qPrintable(read()));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY2(program.waitForFinished(180000), qPrintable(read()));
        read();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The interface's "[info]", the engine's " [4] " (info) to " [6] "
        // (trace), the SDK's "[velquor][info]".
        const QRegularExpression information(
            R"(\[(trace|debug|info)\] | \[[456]\] |\[velquor\]\[(info|trace)\])");
        QStringList lines = terminal.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The steps' own lines, and the X error of their giving the keys to
        // a window before the server shows it.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString& line) {
                                       return line.startsWith("driver: ") ||
                                              (line.contains("XCB error") &&
                                               line.contains("(SetInputFocus)"));
                                   }),
                    lines.end());
        for (const QString& line : lines)
            QVERIFY2(!information.match(line).hasMatch(),
                     qPrintable(QStringLiteral("information on the terminal: ") + line +
                                QStringLiteral("\n\n") + terminal));
        QVERIFY2(!lines.join('\n').contains("XCB error"), qPrintable(terminal));
        // Nor any warning of a normal run: the session's faults are the
        // position services at a closed port and the refusing proxy: the
        // session check refused (said once as it began, not at each check
        // that met it again), the profile fetches and the post's first try
        // it refused, each said without a reply body.
        const QRegularExpression explained(
            R"(GeoDataProvider::lookup: http error: system:111 \(Connection refused\))"
            R"(|\[AccountImpl\] auth callback: 111 \(Connection refused\) for anna$)"
            R"(|\[UserImpl\] refreshData for user 'anna' error: system:111$)"
            R"(|\[PostWorkerImpl\] PerformPosting .*: http error: \(category = system; value = 111; )"
            R"(message = Connection refused\)$)");
        for (const QString& line : lines)
            QVERIFY2(explained.match(line).hasMatch(),
                     qPrintable(QStringLiteral("a line no fault explains: ") + line + QStringLiteral("\n\n") +
                                terminal));
        QCOMPARE(terminal.count(QStringLiteral("auth callback: 111 (Connection refused) for anna")), 1);
    }

    // The first run's hint shows under the week, above the add button and
    // clear of every day; the first publication ends it. Pictures of both
    // moments at the window's first size and at 1920x1080.
    void firstRunHintGoesWithTheFirstPost()
    {
        FaultsWindow scene(0);
        QVERIFY(scene.open());
        QQuickItem* text = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (text = scene.item("firstRunText")) != nullptr; },
                                SchedulerTest::kTimeout));
        // It names the button as drawn.
        QVERIFY2(text->property("text").toString().contains(QString::fromUtf8("\u201cAdd New Post\u201d")),
                 qPrintable(text->property("text").toString()));
        QVERIFY(scene.item("addButton", "Add New Post"));
        QQuickItem* days = scene.item("days");
        QVERIFY(days);
        const qreal daysBottom = days->mapToScene(QPointF(0, days->height())).y();
        QVERIFY(text->mapToScene(QPointF(0, 0)).y() >= daysBottom);
        QVERIFY(scene.shots("first-run-hint", [&] { return scene.item("firstRunText") != nullptr; }));

        QVERIFY(scene.schedule("Harbour at dawn", 10));
        QVERIFY(QTest::qWaitFor([&] { return scene.postsBadge() == 1 && !scene.item("firstRunText"); },
                                SchedulerTest::kTimeout));
        QVERIFY(scene.shots("first-run-after-first-post", [&] { return !scene.item("firstRunText"); }));
    }
};

SCHEDULER_TEST(WindowFaultsTest)

#include "WindowFaults_test.moc"
