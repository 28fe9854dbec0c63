// The moments where the window once failed a person, walked in a real window
// (xvfb-run) on the real engine and the site stand-in, pressing only what is
// drawn: a publication removed through its confirmation, closing with
// publications waiting on a desktop without a tray (the quit question) and
// with one (hidden to the tray, shown again from it), and the account logged
// out through its confirmation. Qt decides once per process whether a tray
// exists: each desktop is a run of its own.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/AddAccountViewModel.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/Post.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/InstagramStandInPublishing.h>

#include "FakeTray.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "WindowDriver.h"

namespace
{

// The main window of a fresh home on the stand-in, its engine's database
// read with sqlite3 as the program left it.
struct FaultsWindow
{
    // A later run unless told: the first one shows its hint over the week.
    explicit FaultsWindow(int runCount = 3) : runCount(runCount)
    {
        for (const char* name : {"anna", "bert"})
            SchedulerTest::addSiteUser(site, login, profiles, name);
    }
    ~FaultsWindow()
    {
        close();
        QCoreApplication::removeTranslator(&catalogue);
    }

    // The host keeps a hidden main window; it goes before its view model,
    // and the engine with the settings after it, as at the end of a run.
    void close()
    {
        card.reset();
        accounts = nullptr;
        delete window.data();
        main.reset();
        settings.reset();
    }

    // The window shown with its first login screen, "anna" logged in there.
    bool open() { return show() && screenShown() && logIn("anna"); }

    // The first login screen, once drawn.
    bool screenShown()
    {
        return QTest::qWaitFor([&] { return item("addAccountScreen") != nullptr; },
                               SchedulerTest::kTimeout) &&
               driver.drawn(15);
    }

    // Name and password typed on the first login screen, then Sign In.
    bool logIn(const QString& name)
    {
        QQuickItem* screen = item("addAccountScreen");
        return screen && driver.type(SchedulerTest::visibleItem(screen, "username"), name) &&
               driver.type(SchedulerTest::visibleItem(screen, "password"), "s3cret") &&
               QTest::qWaitFor([&] { return accounts->addAccountViewModel()->password() == "s3cret"; },
                               SchedulerTest::kTimeout) &&
               driver.click(SchedulerTest::visibleItem(screen, "signIn")) &&
               QTest::qWaitFor([&] { return accounts->current() && !item("addAccountScreen"); },
                               SchedulerTest::kTimeout) &&
               (card = accounts->cards().value(0).dynamicCast<ViewModel::AccountViewModel>()) != nullptr;
    }

    // The main window as start-up shows it, its catalogue loaded.
    bool show()
    {
        SchedulerTest::writeSiteSettings(site, profiles);
        QSettings().setValue("Notification/runCount", runCount);
        // The catalogue beside the program, as start-up installs it.
        if ((catalogue.isEmpty() &&
             !catalogue.load(QStringLiteral("quillmoor_en"),
                             QCoreApplication::applicationDirPath() + QStringLiteral("/../translation"))) ||
            !QCoreApplication::installTranslator(&catalogue))
            return false;
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        Scheduler::registerStartupTypes();
        settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->setNetworkEndpoints(endpoints);
        settings->setTiming(SchedulerTest::windowTiming());
        settings->restore();
        endpoints.applyTo(*settings->context()->connectionSettings());
        main = std::make_unique<ViewModel::MainViewModel>(nullptr, settings,
                                                          QList<TandrelBase::Model::ShortcutEntry>());
        accounts = main->accountsViewModel();
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            Mvvm::Qml::Dialog::addImportPath(path);
        Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
        Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", main.get(), Mvvm::Qml::Dialog::MainWindow);
        window = SchedulerTest::mainWindow();
        if (!window)
            return false;
        driver.setWindow(window);
        return QTest::qWaitFor([&] { return window->isExposed(); }, SchedulerTest::kTimeout);
    }

    // The window's picture at its first size and at the whole 1920x1080
    // screen, once `ready` holds in each, into VELQUOR_SHOTS_DIR.
    bool shots(const QString& name, const std::function<bool()>& ready)
    {
        const QString folder = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        if (folder.isEmpty())
            return true;
        QDir().mkpath(folder);
        const QSize first = window->size();
        bool saved = true;
        for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
        {
            window->resize(size);
            saved =
                saved &&
                QTest::qWaitFor([&] { return window->size() == size && ready(); }, SchedulerTest::kTimeout) &&
                driver.drawn(10) &&
                window->grabWindow().save(
                    QStringLiteral("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
        }
        window->resize(first);
        return saved && QTest::qWaitFor([&] { return window->size() == first; }, SchedulerTest::kTimeout);
    }

    // Scheduled through the engine and listed, as the editor does; tomorrow,
    // so that it waits for the whole walk.
    bool schedule(const QString& caption, int hour)
    {
        QImage photo(320, 400, QImage::Format_RGB32);
        photo.fill(qRgb(40, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPG", 90);
        const QDateTime when(QDate::currentDate().addDays(1), QTime(hour, 0));
        velquor::instagramcommunity::PostParameters parameters;
        parameters.type = velquor::instagramcommunity::PostType::FeedPhoto;
        parameters.postingTime =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
        parameters.tryPostingTill = parameters.postingTime + std::chrono::minutes(1);
        parameters.caption = caption.toStdString();
        parameters.publications.resize(1);
        parameters.publications[0].data = std::vector<unsigned char>(bytes.begin(), bytes.end());
        const auto post = settings->context()->addScheduledPost(card->account(), parameters);
        const auto publication = ViewModel::PublicationViewModel::create(post);
        if (!publication)
            return false;
        card->scheduleViewModel()->addPublicaiton(publication);
        return true;
    }

    // Null once the window is gone (a close that ended the run).
    QQuickItem* root() const { return window ? window->contentItem() : nullptr; }
    QQuickItem* item(const char* name) const { return SchedulerTest::visibleItem(root(), name); }
    QQuickItem* item(const char* name, const QString& text) const
    {
        return SchedulerTest::visibleItemWithText(root(), name, text);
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

    // The posts tab's count of scheduled posts; 0 while it is hidden.
    int postsBadge() const
    {
        QQuickItem* badge = SchedulerTest::visibleItem(item("postsTab"), "tabBadge");
        return badge ? badge->property("number").toInt() : 0;
    }

    // One count from the engine's database in the home.
    int count(const QString& table) const
    {
        QDirIterator files(home.path(QString()), {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext())
            return -1;
        const QStringList rows =
            SchedulerTest::sqlite(files.next(), QStringLiteral("SELECT count(*) FROM %1;").arg(table));
        return rows.size() == 1 ? rows.front().toInt() : -1;
    }

    // The question of the message dialog, once it shows with its buttons.
    bool asked(const QString& title)
    {
        return QTest::qWaitFor(
            [&]
            {
                QQuickItem* shown = item("title", title);
                return shown && item("dialogButton") && driver.drawn(2);
            },
            SchedulerTest::kTimeout);
    }

    // Presses a button of the message dialog and waits until it is gone.
    bool answer(const QString& text)
    {
        return driver.click(item("dialogButton", text)) &&
               QTest::qWaitFor([&] { return !item("dialogButton"); }, SchedulerTest::kTimeout);
    }

    int runCount;
    QTranslator catalogue;
    SchedulerTest::Home home;
    velquor::testkit::InstagramStandIn site;
    velquor::testkit::InstagramStandInLogin login{site};
    velquor::testkit::InstagramStandInProfiles profiles{site};
    velquor::testkit::InstagramStandInPublishing publishing{site};
    QSharedPointer<Notification::UserNotificationCenter> centre =
        Notification::UserNotificationCenter::initialize();
    QSharedPointer<ViewModel::SettingsViewModel> settings;
    std::unique_ptr<ViewModel::MainViewModel> main;
    ViewModel::AccountsViewModel* accounts = nullptr;
    QSharedPointer<ViewModel::AccountViewModel> card;
    QPointer<QQuickView> window;
    SchedulerTest::WindowDriver driver;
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
            QSKIP("needs a real screen: run under xvfb-run");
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
        QVERIFY(scene.driver.click(scene.item("captionText", "Boats at noon"), Qt::RightButton));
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

        // The title bar's close asks again; "Quit" ends the event loop the
        // program runs in.
        QVERIFY(!scene.window->close());
        QVERIFY(scene.asked(kQuitQuestion));
        QSignalSpy ending(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, [&] { scene.driver.click(scene.item("dialogButton", "Quit")); });
        QTimer::singleShot(SchedulerTest::kTimeout, [] { QCoreApplication::exit(2); });
        QCOMPARE(QApplication::exec(), 0);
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
        QVERIFY(scene.driver.drawn(5));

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

    // Two accounts: the switcher opens on a click at the current account and
    // closes once another is chosen, each time; the account chosen last is
    // the current one again after a restart, though the first by name and
    // the one added last are others.
    void switcherClosesOnAChoiceAndTheChoiceOutlivesARestart()
    {
        FaultsWindow scene;
        QVERIFY(scene.open());
        auto* flow = scene.accounts->addAccountViewModel();
        flow->add();
        flow->setUsername("bert");
        flow->setPassword("s3cret");
        flow->signIn();
        // Handed over as the add-account screen does once the login is valid.
        QVERIFY(QTest::qWaitFor(
            [&] { return flow->state() == TandrelBase::ViewModel::AddAccountViewModel::ValidState; },
            SchedulerTest::kTimeout));
        flow->apply();
        QVERIFY(
            QTest::qWaitFor([&] { return scene.accounts->accountCount() == 2; }, SchedulerTest::kTimeout));
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("addAccountView"); }, SchedulerTest::kTimeout));

        QQuickItem* list = scene.item("accountList");
        QVERIFY(list);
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
            QVERIFY(scene.driver.drawn(2));
            QVERIFY(scene.driver.click(row(name)));
            QVERIFY2(
                QTest::qWaitFor([&] { return !list->property("opened").toBool(); }, SchedulerTest::kTimeout),
                qPrintable(name));
            QCOMPARE(current(), name);
            QVERIFY(scene.driver.drawn(2));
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
        QVERIFY(scene.screenShown());
        QQuickItem* screen = scene.item("addAccountScreen");
        QVERIFY(screen);

        QVERIFY(!SchedulerTest::visibleItem(screen, "savedProxy"));
        QVERIFY(scene.driver.click(SchedulerTest::visibleItem(screen, "proxySettings")));
        QQuickItem* page = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (page = SchedulerTest::visibleItem(screen, "proxyPage")) != nullptr; },
            SchedulerTest::kTimeout));
        QVERIFY(SchedulerTest::WindowDriver::settled(SchedulerTest::visibleItem(page, "host")));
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
