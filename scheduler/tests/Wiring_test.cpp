// The main window's menus as the person uses them: help links that have no
// address are offered disabled, with one they open it; Tools > Check For
// Updates runs the update manager's check and shows its dialogs. The
// program's own start inside this test program ("--program") with every
// "Endpoints" key on loopback: each reaches its request.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFont>
#include <QFontMetrics>
#include <QGeoCircle>
#include <QGeoRouteRequest>
#include <QGeoRoutingManager>
#include <QGeoServiceProvider>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPlaceManager>
#include <QPlaceSearchRequest>
#include <QPointer>
#include <QProcess>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <Feedback/EndpointKeys.h>
#include <Feedback/Links.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>
#include <SoftwareUpdate/ManagerController.h>
#include <SoftwareUpdate/UpdateView.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include "EditorFixtures.h"
#include "Scheduler/Model/ApplicationLinks.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "WindowSteps.h"
#include "XScreen.h"

namespace WiringTest
{

using SchedulerTest::MenuBar;

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The whole screen, when VELQUOR_SHOTS_DIR names a folder.
void shot(const QString& name)
{
    const QString folder = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
    if (folder.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

// What the next modal message box said; it is answered by pressing its
// only button. The probe runs inside the box's own event loop.
struct SeenBox
{
    bool shown = false;
    QString text;
    QString informativeText;
    QStringList buttons;
};

void answerNextBox(SeenBox& seen, const QString& shotName)
{
    auto* probe = new QTimer(qApp);
    probe->setInterval(20);
    QObject::connect(probe, &QTimer::timeout, probe,
                     [probe, &seen, shotName]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box || !box->isVisible() || !box->windowHandle() ||
                             !box->windowHandle()->isExposed())
                             return;
                         probe->stop();
                         probe->deleteLater();
                         seen.shown = true;
                         seen.text = box->text();
                         seen.informativeText = box->informativeText();
                         for (QAbstractButton* button : box->buttons())
                             seen.buttons << button->text();
                         WiringTest::shot(shotName);
                         if (!box->buttons().isEmpty())
                             QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
                     });
    probe->start();
}

// An update feed on loopback HTTPS whose answers wait until released.
class HeldFeed
{
public:
    HeldFeed() : server_(velquor::testkit::ServerOptions{true})
    {
        server_.on("GET", "/appcast.xml",
                   [this](const velquor::testkit::RecordedRequest&)
                   {
                       std::unique_lock<std::mutex> lock(mutex_);
                       released_.wait_for(lock, std::chrono::milliseconds(SchedulerTest::kTimeout),
                                          [this] { return open_; });
                       return velquor::testkit::Reply::withBody(body_);
                   });
    }
    ~HeldFeed() { release(); }

    QString url() const { return QString::fromStdString(server_.url("/appcast.xml")); }
    // The next answers offer that version; they wait until release().
    void hold(const QString& version)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        body_ = QStringLiteral(
                    "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                    "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
                    "<title>Version %1</title><link>https://tandrel.test/download</link>"
                    "<description>&lt;p&gt;Faster uploads.&lt;/p&gt;</description>"
                    "<sparkle:version>%1</sparkle:version><enclosure sparkle:os=\"linux-64\" "
                    "url=\"https://tandrel.test/package.zip\" md5=\"00\"/></item></channel></rss>\n")
                    .arg(version)
                    .toStdString();
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    bool asked(std::size_t count) const { return server_.waitForRequests(count); }
    // Nothing answers at the feed's address any more.
    void stop() { server_.stop(); }

private:
    velquor::testkit::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = true;
    std::string body_;
};

} // namespace WiringTest

class MainMenuTest : public QObject
{
    Q_OBJECT

    // The main window as start-up shows it, for the settings of this test.
    struct Window
    {
        QSharedPointer<ViewModel::SettingsViewModel> settings;
        std::unique_ptr<ViewModel::MainViewModel> main;
        QPointer<QQuickView> view;
    };

    static std::unique_ptr<Window> show(const QSharedPointer<SoftwareUpdate::Manager>& updates = {})
    {
        Feedback::Links::reset(std::make_unique<Model::ApplicationLinks>());
        auto window = std::make_unique<Window>();
        window->settings = QSharedPointer<ViewModel::SettingsViewModel>::create(updates);
        window->settings->restore();
        window->main = std::make_unique<ViewModel::MainViewModel>(updates, window->settings,
                                                                  QList<TandrelBase::Model::ShortcutEntry>());
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            Mvvm::Qml::Dialog::addImportPath(path);
        Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
        Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", window->main.get(),
                                      Mvvm::Qml::Dialog::MainWindow);
        window->view = SchedulerTest::mainWindow();
        if (!window->view ||
            !QTest::qWaitFor([&window] { return window->view->isExposed(); }, SchedulerTest::kTimeout))
            return nullptr;
        return window;
    }

    static bool close(std::unique_ptr<Window> window)
    {
        window->view->close();
        const bool gone =
            QTest::qWaitFor([&window] { return window->view.isNull(); }, SchedulerTest::kTimeout);
        window->main.reset();
        return gone;
    }

private slots:
    void initTestCase()
    {
        notifications_ = Notification::UserNotificationCenter::initialize();
        Scheduler::registerStartupTypes();
    }

    // A failed case leaves no window for the next.
    void cleanup()
    {
        if (window_)
            QVERIFY(close(std::move(window_)));
        Feedback::Links::reset(nullptr);
    }

    void helpLinks_data()
    {
        QTest::addColumn<bool>("addresses");
        QTest::newRow("no addresses") << false;
        QTest::newRow("every address") << true;
    }

    // The help menu's links and the help screen's link tiles, pressed.
    void helpLinks()
    {
        QFETCH(bool, addresses);
        SchedulerTest::Home home;
        if (addresses)
        {
            QSettings settings;
            settings.setValue("Endpoints/site", "https://maker.test");
            settings.setValue("Endpoints/blogSite", "https://blog.maker.test");
            settings.setValue("Endpoints/twitterPage", "https://twitter.test/maker");
            settings.setValue("Endpoints/youTubeChannel", "https://youtube.test/maker");
        }
        WiringTest::UrlCatcher catcher;
        window_ = show();
        auto& window = window_;
        QVERIFY(window);
        const WiringTest::MenuBar bar(window->view);
        SchedulerTest::WindowDriver driver(window->view);

        const struct
        {
            const char* text;
            const char* host;
        } links[] = {{"Help Center", "maker.test"},
                     {"Blog", "blog.maker.test"},
                     {"Twitter", "twitter.test"},
                     {"YouTube", "youtube.test"}};
        for (const auto& link : links)
        {
            QObject* menu = bar.open("helpMenu");
            QVERIFY2(menu, link.text);
            QQuickItem* item = WiringTest::MenuBar::item(menu, link.text);
            QVERIFY2(item, link.text);
            QCOMPARE(item->isEnabled(), addresses);
            catcher.opened.clear();
            // An item that is off does not take the press.
            QCOMPARE(bar.click(item), addresses);
            if (addresses)
            {
                QVERIFY2(QTest::qWaitFor([&catcher] { return !catcher.opened.isEmpty(); },
                                         SchedulerTest::kTimeout),
                         link.text);
                QCOMPARE(catcher.opened.value(0).host(), QString(link.host));
            }
            QVERIFY(bar.dismiss(menu));
            QVERIFY2(catcher.opened.size() == (addresses ? 1 : 0), link.text);
        }

        // Leave Feedback needs the feedback address (the site's form): without
        // it the item is off and pressing it opens nothing; with it the help
        // screen shows the form, then back to its tiles.
        QObject* menu = bar.open("helpMenu");
        QVERIFY(menu);
        QQuickItem* leave = WiringTest::MenuBar::item(menu, "Leave Feedback");
        QVERIFY(leave);
        QCOMPARE(leave->isEnabled(), addresses);
        QCOMPARE(bar.click(leave), addresses);
        QVERIFY(bar.dismiss(menu));
        if (!addresses)
        {
            // Settled after the press went through: nothing opened.
            QVERIFY(driver.settle());
            QVERIFY(!SchedulerTest::visibleItem(window->view->contentItem(), "helpView"));
            // The help screen as the accounts column's Help & Feedback opens
            // it (that button lies under the first login screen here): on
            // its tiles, the form's tile off.
            QMetaObject::invokeMethod(window->view->rootObject(), "showFeedback", Q_ARG(QVariant, QString()));
        }
        QQuickItem* help = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                help = SchedulerTest::visibleItem(window->view->contentItem(), "helpView");
                return help && help->property("currentIndex").toInt() == (addresses ? 1 : 0);
            },
            SchedulerTest::kTimeout));
        if (addresses)
        {
            QVERIFY(driver.click(SchedulerTest::visibleItem(help, "backButton")));
            QVERIFY(QTest::qWaitFor([help] { return help->property("currentIndex").toInt() == 0; },
                                    SchedulerTest::kTimeout));
        }
        QQuickItem* formTile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((formTile = SchedulerTest::visibleItem(help, "tile4")),
                                 SchedulerTest::kTimeout);
        QCOMPARE(formTile->isEnabled(), addresses);
        // Help centre, getting started, webinars, privacy: all pages of the site.
        for (int i = 0; i < 4; ++i)
        {
            QQuickItem* tile = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (tile = SchedulerTest::visibleItem(help, qPrintable(QStringLiteral("tile%1").arg(i)))),
                SchedulerTest::kTimeout);
            QCOMPARE(tile->isEnabled(), addresses);
            catcher.opened.clear();
            QCOMPARE(driver.click(tile), addresses);
            if (addresses)
                QTRY_COMPARE_WITH_TIMEOUT(catcher.opened.size(), 1, SchedulerTest::kTimeout);
            QCOMPARE(catcher.opened.value(0).host(), addresses ? QString("maker.test") : QString());
            QCOMPARE(help->property("currentIndex").toInt(), 0);
        }

        // Ctrl+W closes the help screen, and only it: from its tiles, and
        // from the form inside it, which closes itself too.
        if (addresses)
        {
            QVERIFY(driver.click(SchedulerTest::visibleItem(help, "tile4")));
            QQuickItem* text = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (text = SchedulerTest::visibleItem(help, "experience")); },
                                    SchedulerTest::kTimeout));
            QVERIFY(driver.click(text));
        }
        window->view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window->view, SchedulerTest::kTimeout));
        QTest::keyClick(window->view, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor(
            [&] { return !SchedulerTest::visibleItem(window->view->contentItem(), "helpView"); },
            SchedulerTest::kTimeout));
        QVERIFY(window->view && window->view->isVisible());
        // Closed while its home exists: the window keeps its place there.
        QVERIFY(close(std::move(window_)));
    }

    void aboutBox_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("1024x650") << false;
        QTest::newRow("maximized") << true;
    }

    // Help > About pressed, the main window at its first size and maximised
    // by the window manager: the box is a dialog transient for the main
    // window, centred on it, without minimise and maximise buttons, as the
    // X server hands those to a window manager; its title (in the bold
    // application font, centred) leaves room for a title bar's icon and close
    // button, and every line lies inside it. Closed by the window manager's
    // close. Pictured over the main window.
    void aboutBox()
    {
        QFETCH(bool, maximized);
        SchedulerTest::Home home;
        window_ = show();
        QVERIFY(window_);
        QQuickView* main = window_->view;
        SchedulerTest::XScreen screen;
        QVERIFY(screen.isOpen());
        if (maximized)
        {
            screen.maximize(main->winId());
            QVERIFY(QTest::qWaitFor([main] { return main->geometry() == main->screen()->geometry(); },
                                    SchedulerTest::kTimeout));
        }
        else
        {
            QCOMPARE(main->size(), QSize(1024, 650));
        }
        const WiringTest::MenuBar bar(main);
        QObject* menu = bar.open("helpMenu");
        QVERIFY(menu);
        QQuickItem* item = WiringTest::MenuBar::item(menu, "About");
        QVERIFY(item);

        // The box runs a loop of its own, entered from the menu's handler:
        // it is read and closed from inside that loop.
        struct
        {
            bool read = false;
            bool drawn = false;
            QString title;
            SchedulerTest::XWindow transientFor = 0;
            QStringList types;
            QStringList buttons;
            QRect geometry;
            QStringList outside;
        } seen;
        const QString shotName = QStringLiteral("about-%1").arg(QTest::currentDataTag());
        QTimer probe;
        probe.setInterval(20);
        connect(
            &probe, &QTimer::timeout, &probe,
            [&]
            {
                QQuickView* about = nullptr;
                for (QWindow* window : QGuiApplication::topLevelWindows())
                    if (window != main && window->isExposed() && window->title().startsWith("About"))
                        about = qobject_cast<QQuickView*>(window);
                if (!about)
                    return;
                probe.stop();
                seen.drawn = SchedulerTest::WindowDriver(about).settle();
                seen.title = about->title();
                seen.transientFor = screen.transientFor(about->winId());
                seen.types = screen.windowTypes(about->winId());
                seen.buttons = screen.titleButtons(about->winId());
                seen.geometry = screen.geometry(about->winId());
                const QRectF inside(QPointF(0, 0), about->size());
                QList<QQuickItem*> items = about->contentItem()->childItems();
                while (!items.isEmpty())
                {
                    QQuickItem* line = items.takeFirst();
                    items << line->childItems();
                    const QString text = line->property("text").toString();
                    if (line->isVisible() && !text.isEmpty() &&
                        !inside.contains(line->mapRectToScene(QRectF(0, 0, line->width(), line->height()))))
                        seen.outside << text;
                }
                WiringTest::shot(shotName);
                seen.read = true;
                screen.close(about->winId());
            });
        probe.start();
        QVERIFY(bar.click(item));
        QVERIFY(QTest::qWaitFor([&] { return seen.read; }, SchedulerTest::kTimeout));
        QVERIFY(seen.drawn);
        QCOMPARE(seen.title, QString("About Tandrel Scheduler"));
        QCOMPARE(seen.transientFor, SchedulerTest::XWindow(main->winId()));
        QCOMPARE(seen.types.value(0), QString("_NET_WM_WINDOW_TYPE_DIALOG"));
        QCOMPARE(seen.buttons, QStringList());
        const QRect mainGeometry = screen.geometry(main->winId());
        QVERIFY2((seen.geometry.center() - mainGeometry.center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("about at %1,%2 %3x%4 over the main window at %5,%6 %7x%8")
                                .arg(seen.geometry.x())
                                .arg(seen.geometry.y())
                                .arg(seen.geometry.width())
                                .arg(seen.geometry.height())
                                .arg(mainGeometry.x())
                                .arg(mainGeometry.y())
                                .arg(mainGeometry.width())
                                .arg(mainGeometry.height())));
        QFont titleFont = QGuiApplication::font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(seen.title);
        QVERIFY2(titleWidth + 2 * 48 <= seen.geometry.width(),
                 qPrintable(QStringLiteral("title %1 px in a box %2 px wide")
                                .arg(titleWidth)
                                .arg(seen.geometry.width())));
        QVERIFY2(seen.outside.isEmpty(), qPrintable(seen.outside.join(", ")));
        // Closed, the main window is the one left.
        QVERIFY(QTest::qWaitFor(
            [main]
            {
                for (QWindow* window : QGuiApplication::topLevelWindows())
                    if (window != main && window->isVisible() && window->title().startsWith("About"))
                        return false;
                return true;
            },
            SchedulerTest::kTimeout));
        QVERIFY(main->isVisible());
    }

    // Tools > Check For Updates: disabled while the manager is busy; up to
    // date, an offer and an unreachable feed each end in their dialog, which
    // the person closes by its button. The manager's quit request ends the run.
    void checkForUpdates()
    {
        SchedulerTest::Home home;
        WiringTest::HeldFeed feed;
        velquor::http::HttpApplicationContext http{velquor::http::HttpApplicationContext::ExceptionHandler()};
        http.connectionSettings()->caFile = velquor::testkit::TestCertificates::instance().caFile();
        const auto pool = QSharedPointer<velquor::http::HttpRequestsPool>::create(http, 4u);
        const auto manager = QSharedPointer<SoftwareUpdate::Manager>::create(
            "duredadevururira", "Tandrel Scheduler", "1.0.1.370", feed.url(), http, pool);
        manager->setAutoUpdateAvailable(false);
        // No automatic check during the test.
        SoftwareUpdate::ManagerController controller(manager, QString(), QString(), nullptr,
                                                     std::chrono::hours(1), std::chrono::hours(3));
        window_ = show(manager);
        QVERIFY(window_);
        const WiringTest::MenuBar bar(window_->view);
        const QString check = QStringLiteral("Check For Updates...");
        const auto checkItem = [&](QObject* menu) { return WiringTest::MenuBar::item(menu, check); };

        // Up to date: while the feed holds its answer the item is disabled.
        feed.hold("1.0.1.370");
        QObject* menu = bar.open("toolsMenu");
        QVERIFY(menu);
        QVERIFY(checkItem(menu) && checkItem(menu)->isEnabled());
        QVERIFY(bar.click(checkItem(menu)));
        QVERIFY(bar.dismiss(menu));
        QVERIFY(feed.asked(1));
        QCOMPARE(manager->state(), SoftwareUpdate::Manager::CheckingState);
        QVERIFY(!window_->main->isCheckUpdatesAvailable());
        menu = bar.open("toolsMenu");
        QVERIFY(menu);
        QVERIFY(!checkItem(menu)->isEnabled());
        QVERIFY(bar.dismiss(menu));
        WiringTest::SeenBox upToDate;
        WiringTest::answerNextBox(upToDate, "update-up-to-date");
        feed.release();
        QTRY_VERIFY_WITH_TIMEOUT(upToDate.shown, SchedulerTest::kTimeout);
        QCOMPARE(upToDate.text, QString("You're up-to-date!"));
        QCOMPARE(upToDate.informativeText,
                 QString("Tandrel Scheduler 1.0.1.370 is currently the newest version available."));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), SchedulerTest::kTimeout);
        QCOMPARE(manager->state(), SoftwareUpdate::Manager::NoUpdateState);
        QTRY_VERIFY_WITH_TIMEOUT(window_->main->isCheckUpdatesAvailable(), SchedulerTest::kTimeout);

        // An offer: the update dialog, closed by "Remind Me Later".
        feed.hold("1.0.9");
        feed.release();
        menu = bar.open("toolsMenu");
        QVERIFY(menu);
        QVERIFY(checkItem(menu)->isEnabled());
        QVERIFY(bar.click(checkItem(menu)));
        QVERIFY(bar.dismiss(menu));
        SoftwareUpdate::UpdateView* offer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((offer = controller.updateView()) && offer->windowHandle() &&
                                     offer->windowHandle()->isExposed(),
                                 SchedulerTest::kTimeout);
        QCOMPARE(offer->width(), 620);
        WiringTest::shot("update-offer");
        auto* later = offer->findChild<QAbstractButton*>("laterButton");
        QVERIFY(later);
        QTest::mouseClick(later, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.updateView() || !controller.updateView()->isVisible(),
                                 SchedulerTest::kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(window_->main->isCheckUpdatesAvailable(), SchedulerTest::kTimeout);

        // Nothing answers at the feed's address: the failure message.
        feed.stop();
        menu = bar.open("toolsMenu");
        QVERIFY(menu);
        QVERIFY(checkItem(menu)->isEnabled());
        WiringTest::SeenBox failure;
        WiringTest::answerNextBox(failure, "update-failed");
        QVERIFY(bar.click(checkItem(menu)));
        QVERIFY(bar.dismiss(menu));
        QTRY_VERIFY_WITH_TIMEOUT(failure.shown, SchedulerTest::kTimeout);
        QCOMPARE(failure.text, QString("Can't automatically update application!"));
        QVERIFY2(failure.informativeText.contains("install it manually"),
                 qPrintable(failure.informativeText));
        QCOMPARE(failure.buttons, QStringList{"OK"});
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), SchedulerTest::kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(window_->main->isCheckUpdatesAvailable(), SchedulerTest::kTimeout);

        // The manager asks to quit for its installer: the run ends.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        bound.start(SchedulerTest::kTimeout);
        QTimer::singleShot(0, manager.data(), [&manager] { emit manager->quitRequested(); });
        const int code = QCoreApplication::exec();
        bound.stop();
        QCOMPARE(code, 0);
        QVERIFY(close(std::move(window_)));
    }

private:
    QSharedPointer<Notification::UserNotificationCenter> notifications_;
    std::unique_ptr<Window> window_;
};

SCHEDULER_TEST(MainMenuTest)

namespace WiringTest
{

QString drivenPhoto;

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, SchedulerTest::kTimeout);
}

// A person's steps on the program's window: the first account logged in on
// its screen, then a photo post with a caption scheduled from the week at
// the editor's own proposal. Empty when all went through, else the step
// that did not.
QString schedulePostThroughTheWindow(QQuickView* window)
{
    SchedulerTest::WindowDriver driver;
    driver.setWindow(window);
    QQuickItem* root = window->contentItem();
    QString failure = SchedulerTest::logIn(driver, root, "erin");
    if (failure.isEmpty())
        failure = SchedulerTest::schedulePhotoPost(driver, root, drivenPhoto, "Quay at noon");
    return failure;
}

// The desktop of the driven program: a browser that fetches every page the
// program opens, and a mail program that hands each mail to the relay of
// VELQUOR_TEST_MAIL_RELAY under its mailbox's name. Without the mail
// program nothing on the desktop opens a mail (the program's PATH holds no
// launcher).
class StandInDesktop : public QObject
{
    Q_OBJECT
public:
    StandInDesktop() : relay_(qEnvironmentVariable("VELQUOR_TEST_MAIL_RELAY"))
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "browse");
        setMailProgram(true);
    }
    ~StandInDesktop() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void setMailProgram(bool installed)
    {
        if (installed)
            QDesktopServices::setUrlHandler("mailto", this, "mail");
        else
            QDesktopServices::unsetUrlHandler("mailto");
    }
    int pages() const { return pages_; }
    int mails() const { return mails_; }

public slots:
    void browse(const QUrl& url)
    {
        ++pages_;
        network_.get(QNetworkRequest(url));
    }
    void mail(const QUrl& url)
    {
        ++mails_;
        network_.get(QNetworkRequest(QUrl(relay_ + url.path().section(QLatin1Char('@'), 0, 0) + "/")));
    }

private:
    QString relay_;
    QNetworkAccessManager network_;
    int pages_ = 0;
    int mails_ = 0;
};

// The help menu's feedback form sent; the server refuses it, and the
// failure notice's "Report problem" writes to support.
QString sendFeedbackAndReportItsFailure(SchedulerTest::WindowDriver& driver, const MenuBar& bar)
{
    using SchedulerTest::visibleItem;
    QQuickItem* root = driver.window()->contentItem();
    QObject* menu = bar.open("helpMenu");
    if (!menu || !bar.click(MenuBar::item(menu, "Leave Feedback")) || !bar.dismiss(menu))
        return "Leave Feedback";
    QQuickItem* help = nullptr;
    if (!waitFor(
            [&]
            {
                help = visibleItem(root, "helpView");
                return help && help->property("currentIndex").toInt() == 1;
            }) ||
        !driver.settle(help))
        return "no feedback form";
    QQuickItem* experience = visibleItem(help, "experience");
    QQuickItem* email = visibleItem(help, "email");
    if (!experience || !email ||
        !driver.type(experience->property("textArea").value<QQuickItem*>(), "Posts go out on time") ||
        !driver.type(email, "erin@mail.test"))
        return "feedback form";
    QQuickItem* send = nullptr;
    if (!waitFor([&] { return (send = visibleItem(help, "send")) && send->isEnabled(); }) ||
        !driver.click(send))
        return QStringLiteral("feedback not sendable: \"%1\" \"%2\"")
            .arg(experience->property("text").toString(), email->property("text").toString());
    QQuickItem* report = nullptr;
    if (!waitFor(
            [&]
            {
                report = SchedulerTest::visibleItemWithText(root, "action", "Report problem");
                return report != nullptr;
            }) ||
        !driver.click(report))
        return "no failure notice";
    if (!waitFor([&] { return !SchedulerTest::visibleItemWithText(root, "action", "Report problem"); }))
        return "failure notice stays";
    return QString();
}

// Asks places around Berlin and a route of a service provider made with the
// parameters the map's own plug-in was given. (The plug-in's place search
// model would also fetch the category list from the public wiki.)
bool askPlacesAndRoute(QObject* plugin)
{
    QVariantMap parameters;
    QQmlListReference list(plugin, "parameters");
    for (int i = 0; i < list.count(); ++i)
        parameters.insert(list.at(i)->property("name").toString(), list.at(i)->property("value"));
    auto* provider = new QGeoServiceProvider(plugin->property("name").toString(), parameters);
    provider->setParent(qApp);
    QPlaceManager* places = provider->placeManager();
    QGeoRoutingManager* routes = provider->routingManager();
    if (!places || !routes)
        return false;
    QPlaceSearchRequest search;
    search.setSearchTerm(QStringLiteral("cafe"));
    search.setSearchArea(QGeoCircle(QGeoCoordinate(52.52, 13.405), 1000));
    places->search(search);
    routes->calculateRoute(QGeoRouteRequest(QGeoCoordinate(52.52, 13.405), QGeoCoordinate(52.53, 13.41)));
    return true;
}

void report(const char* step)
{
    std::fprintf(stderr, "driver: %s\n", step);
}

// Every feature that asks an address, used as a person reaches it: the help
// menu's pages, the feedback form and its failure report with and without
// a mail program, the map of the location picker and its place search. What
// no control of this program offers is asked of the objects start-up built:
// the link table's Instagram and Facebook pages through the help model,
// places and routes with the map plug-in's parameters, the engine's
// classifiers. Empty when
// all went through, else the step that did not.
QString useEveryFeature(QQuickView* window)
{
    using SchedulerTest::visibleItem;
    SchedulerTest::WindowDriver driver(window);
    QQuickItem* root = window->contentItem();
    // Lives with the program: the pages it fetches outlast these steps.
    auto& desktop = *new StandInDesktop;
    desktop.setParent(qApp);
    QString failure = SchedulerTest::logIn(driver, root, "erin");
    if (!failure.isEmpty())
        return failure;
    report("logged in");

    const MenuBar bar(window);
    for (const char* page : {"Blog", "Twitter", "YouTube"})
    {
        const int opened = desktop.pages();
        QObject* menu = bar.open("helpMenu");
        QQuickItem* item = menu ? MenuBar::item(menu, page) : nullptr;
        if (!item || !item->isEnabled() || !bar.click(item) || !bar.dismiss(menu) ||
            !waitFor([&] { return desktop.pages() > opened; }))
            return QStringLiteral("help menu: ") + page;
    }
    report("help pages opened");

    // With a mail program the report is a mail; without one, the feedback page.
    failure = sendFeedbackAndReportItsFailure(driver, bar);
    if (!failure.isEmpty() || desktop.mails() != 1)
        return failure.isEmpty() ? QStringLiteral("no mail written") : failure;
    desktop.setMailProgram(false);
    const int opened = desktop.pages();
    failure = sendFeedbackAndReportItsFailure(driver, bar);
    if (!failure.isEmpty() || desktop.pages() != opened + 1)
        return failure.isEmpty() ? QStringLiteral("no feedback page") : failure;
    report("feedback sent and reported");

    QObject* main = window->rootObject();
    auto* help = main->property("helpViewModel").value<QObject*>();
    if (!help || !QMetaObject::invokeMethod(help, "showInstagram") ||
        !QMetaObject::invokeMethod(help, "showFacebook"))
        return "link table pages";
    auto* settings = qobject_cast<TandrelBase::ViewModel::SettingsViewModel*>(
        main->property("settingsViewModel").value<QObject*>());
    if (!settings || !settings->context())
        return "no engine";
    settings->context()->setClassificationEnable(true);
    report("pages and classifiers asked");

    // The map of the location picker, and a place typed into its search field.
    QQuickItem* editor = nullptr;
    failure = SchedulerTest::openEditorWithPhoto(driver, root, drivenPhoto, editor);
    if (!failure.isEmpty())
        return failure;
    QQuickItem* picker = nullptr;
    QQuickItem* map = nullptr;
    if (!driver.click(visibleItem(editor, "mapButton")) ||
        !waitFor(
            [&]
            {
                return (picker = visibleItem(root, "customLocationPickerView")) &&
                       (map = visibleItem(picker, "pickerMap"));
            }) ||
        !driver.settle(map))
        return "no map";
    if (!visibleItem(map, "searchField") && !driver.click(visibleItem(picker, "manualTab")))
        return "no manual page";
    if (!driver.type(visibleItem(map, "searchField"), "Alexanderplatz"))
        return "place search";
    auto* mapItem = map->property("map").value<QObject*>();
    auto* plugin = mapItem ? mapItem->property("plugin").value<QObject*>() : nullptr;
    if (!plugin || !askPlacesAndRoute(plugin))
        return "map plug-in";
    report("map used");
    return QString();
}

// How many lines of the run's log files under the data folder hold `text`.
int linesLogged(const QByteArray& text)
{
    int found = 0;
    QDirIterator logs(qEnvironmentVariable("XDG_DATA_HOME"), {"*.log"}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext())
    {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            found += log.readAll().count(text);
    }
    return found;
}

// The moments of a session that once wrote to the terminal, on a start
// whose default proxy refuses: the session checks refused for a stretch,
// then the proxy taken away (the post due at the start goes up), a second
// account ("tova") signed in with its two-factor code, a post created, and
// Preferences › Proxy open for the end, which the test then signals.
QString useASession(QQuickView* window)
{
    using SchedulerTest::visibleItem;
    SchedulerTest::WindowDriver driver(window);
    QQuickItem* root = window->contentItem();
    const QByteArray refused = "auth callback: 111 (Connection refused)";
    if (!waitFor([&] { return linesLogged(refused) >= 5; }))
        return QStringLiteral("checks refused: %1").arg(linesLogged(refused));
    auto* settings = qobject_cast<TandrelBase::ViewModel::SettingsViewModel*>(
        window->rootObject()->property("settingsViewModel").value<QObject*>());
    if (!settings || !settings->context())
        return "no engine";
    settings->context()->connectionSettings()->setProxy(velquor::http::HttpProxySettings());
    report("proxy refused the checks, then went");
    if (!waitFor([&] { return visibleItem(root, "currentAccountState") != nullptr; }))
        return "no account shown";

    QQuickItem* list = visibleItem(root, "accountList");
    QQuickItem* form = nullptr;
    if (!list || !driver.click(visibleItem(list, "currentAccount")) ||
        !waitFor([&] { return list->property("opened").toBool(); }) ||
        !driver.click(visibleItem(list, "addAccount")) ||
        !waitFor([&] { return (form = visibleItem(root, "addAccountView")) != nullptr; }))
        return "no add-account form " + driver.failure();
    QQuickItem* page = nullptr;
    if (!driver.type(visibleItem(form, "username"), "tova") ||
        !driver.type(visibleItem(form, "password"), "s3cret") || !driver.click(visibleItem(form, "signIn")) ||
        !waitFor([&] { return (page = visibleItem(form, "twoFactorPage")) != nullptr; }) ||
        !driver.type(visibleItem(page, "twoFactorCode"), "246810") ||
        !driver.click(visibleItem(form, "confirm")) ||
        !waitFor([&] { return !visibleItem(root, "addAccountView"); }))
        return "two-factor login " + driver.failure();
    report("two-factor login");

    const QString failure = SchedulerTest::schedulePhotoPost(driver, root, drivenPhoto, "Quay at dusk");
    if (!failure.isEmpty())
        return failure;
    report("post created");

    const MenuBar bar(window);
    QObject* menu = bar.open("toolsMenu");
    QQuickItem* preferences = nullptr;
    if (!menu || !bar.click(MenuBar::item(menu, "Preferences...")) ||
        !waitFor([&] { return (preferences = visibleItem(root, "settingsView")) != nullptr; }) ||
        !driver.click(visibleItem(preferences, "proxyTab")) ||
        !waitFor([&] { return SchedulerTest::visibleItemWithText(preferences, "title", "tova") != nullptr; }))
        return "no Preferences › Proxy " + driver.failure();
    return QString();
}

enum class DrivenSteps
{
    SchedulePost,
    EveryFeature,
    Session
};

// Runs inside the program's application object: once its main window is
// shown, the steps above; a failed step ends the run.
void driveOnceShown(DrivenSteps steps)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(100);
    QObject::connect(
        poll, &QTimer::timeout, poll,
        [poll, steps]
        {
            QQuickView* window = SchedulerTest::mainWindow();
            if (!window || !window->isExposed())
                return;
            poll->stop();
            poll->deleteLater();
            const QString failure = steps == DrivenSteps::EveryFeature ? useEveryFeature(window)
                                    : steps == DrivenSteps::Session    ? useASession(window)
                                                                       : schedulePostThroughTheWindow(window);
            std::fprintf(stderr, "driver: %s\n", failure.isEmpty() ? "done" : qPrintable(failure));
            if (!failure.isEmpty())
                QCoreApplication::exit(3);
        });
    poll->start();
}

} // namespace WiringTest

namespace SchedulerTest
{

namespace
{

// The program's own start, its message centre asking at once instead of
// half a minute after the start.
int runWithOptions(char* program, const Scheduler::RunOptions& given)
{
    char* arguments[] = {program, nullptr};
    Scheduler::RunOptions options = given;
    options.messages.firstDownload = std::chrono::milliseconds(500);
    return Scheduler::run(1, arguments, options);
}

// The update check and the network probe, which a normal run makes ten
// seconds and a minute after its start, within a second of it.
void askServicesSoon(Scheduler::RunOptions& options)
{
    options.firstUpdateCheck = std::chrono::milliseconds(500);
    options.reachabilityPeriod = std::chrono::seconds(1);
}

} // namespace

// Nobody at its window: the update check and the network probe come at once too.
int runProgram(char* program)
{
    Scheduler::RunOptions options;
    askServicesSoon(options);
    return runWithOptions(program, options);
}

// The program's own start, with a person at its window: a post scheduled,
// with "features" every feature that asks an address, or with "session" a
// session's moments (useASession).
int runDrivenProgram(int argc, char** argv)
{
    WiringTest::drivenPhoto = QString::fromLocal8Bit(argv[2]);
    static WiringTest::DrivenSteps steps = WiringTest::DrivenSteps::SchedulePost;
    const char* mode = argc > 3 ? argv[3] : "";
    if (std::strcmp(mode, "features") == 0)
        steps = WiringTest::DrivenSteps::EveryFeature;
    if (std::strcmp(mode, "session") == 0)
        steps = WiringTest::DrivenSteps::Session;
    qAddPreRoutine([] { WiringTest::driveOnceShown(steps); });
    Scheduler::RunOptions options;
    options.timing = windowTiming();
    // A failing login is checked again within the session's stretch, and
    // the post its proxy refused is sent again soon after the proxy goes,
    // not at the end of its minute.
    if (steps == WiringTest::DrivenSteps::Session)
    {
        options.timing.account.invalidCheck = 300;
        options.timing.postRetryPause = std::chrono::seconds(1);
    }
    if (steps == WiringTest::DrivenSteps::EveryFeature)
        askServicesSoon(options);
    return runWithOptions(argv[0], options);
}

} // namespace SchedulerTest

// The program's own start with every key of "Endpoints" on one recording
// loopback server, each under its own path: what a normal run asks by
// itself arrives there, each from its own key, and so does what each
// feature asks once a person uses it. The engine's settings documents are a
// byte over their cap: each is asked once, and loading goes on at once with
// the built-ins.
class EndpointsRoadTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyAskedAtStartReachesItsRequest()
    {
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        server.on("GET", "/messageFeed/",
                  velquor::testkit::Reply::withBody("<?xml version=\"1.0\"?><messages></messages>"));
        const char* const documents[] = {"/internalSettings/", "/restrictionSettings/"};
        for (const char* document : documents)
            server.on("GET", document, velquor::testkit::Reply::generated((1 << 20) + 1));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        {
            QSettings settings(SchedulerTest::programSettings(home.path()), QSettings::IniFormat);
            SchedulerTest::pointEndpointsAt(settings, server);
        }
        QProcess program;
        SchedulerTest::startProgram(program, home.path(), {"--program"}, {},
                                    QCoreApplication::applicationFilePath());
        QVERIFY(program.waitForStarted());

        // The path each request came to, by the key that named it.
        const auto asked = [&server](const char* key) { return SchedulerTest::askedThrough(server, key); };
        QStringList missing;
        // The update check and the network probe come within a second of the start.
        const bool askedOrEnded = QTest::qWaitFor(
            [&]
            {
                missing.clear();
                for (auto* key = Feedback::endpointKeysBegin(); key != Feedback::endpointKeysEnd(); ++key)
                    if (key->use == Feedback::EndpointKey::AtStart && !asked(key->name))
                        missing << key->name;
                return missing.isEmpty() || program.state() == QProcess::NotRunning;
            },
            3 * SchedulerTest::kTimeout);
        // Past the settings, loading reaches the cache cleanup, which a first
        // start leaves to the next; a retry of either document alone would
        // take 55 s.
        const bool loaded = QTest::qWaitFor(
            [&]
            {
                return SchedulerTest::logsContain(home.path(), "Cache cleanup left to the next run") ||
                       program.state() == QProcess::NotRunning;
            },
            SchedulerTest::kTimeout);
        const bool ranOn = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        QStringList targets;
        for (const auto& request : server.requests())
            targets << QString::fromStdString(request.method + " " + request.target);
        QVERIFY2(askedOrEnded && missing.isEmpty(),
                 qPrintable("never asked: " + missing.join(", ") + "\nrequests:\n" + targets.join("\n") +
                            "\n" + QString::fromUtf8(program.readAll()).right(4000)));
        // The feed comes from its own key, not from a page of the site.
        QVERIFY2(!targets.join("\n").contains("/static/app/messages/"), qPrintable(targets.join("\n")));
        QVERIFY2(loaded && ranOn,
                 qPrintable("loading did not go past the settings\nrequests:\n" + targets.join("\n")));
        for (const char* document : documents)
            QCOMPARE(targets.filter(QStringLiteral("GET ") + document).size(), 1);
    }

    // The program of the test itself with a person's steps on its window:
    // scheduling a post sends the editor's "AddPost" hit to the collector of
    // its key.
    void schedulingAPostSendsItsHitToTheCollector()
    {
        SchedulerTest::Home home;
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        // The engine's settings documents, answered at once: loading waits
        // for them before the login screen shows.
        for (const char* document : {"/internalSettings/", "/restrictionSettings/"})
            server.on("GET", document, velquor::testkit::Reply::withBody("{}"));
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::testkit::InstagramStandInProfiles profiles(site);
        SchedulerTest::addSiteUser(site, login, profiles, "erin");
        QTemporaryDir files;
        const QString photo = files.filePath("quay.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo));
        {
            QSettings settings;
            for (auto* key = Feedback::endpointKeysBegin(); key != Feedback::endpointKeysEnd(); ++key)
                settings.setValue(Feedback::endpointSetting(key->name),
                                  QString::fromStdString(server.url("/" + std::string(key->name) + "/")));
            settings.setValue("Agreement/eula_v1", true);
        }
        // Instagram is the stand-in.
        SchedulerTest::writeSiteSettings(site, profiles);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {"--driven-program", photo});
        QVERIFY(program.waitForStarted());

        const std::string collector = "/" + std::string(Feedback::Endpoint::analyticsCollector) + "/";
        const auto hit = [&]
        {
            for (const auto& request : server.requests())
                if (request.target.compare(0, collector.size(), collector) == 0 &&
                    request.target.find("ec=AddPost") != std::string::npos)
                    return request.target;
            return std::string();
        };
        const bool sentOrEnded =
            QTest::qWaitFor([&] { return !hit().empty() || program.state() == QProcess::NotRunning; },
                            4 * SchedulerTest::kTimeout);
        const std::string sent = hit();
        const QString ended = program.state() == QProcess::NotRunning
                                  ? QStringLiteral("the program ended with %1\n").arg(program.exitCode())
                                  : QString();
        const QString output = QString::fromUtf8(program.readAll());
        const int step = output.lastIndexOf("driver: ");
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        QStringList targets;
        for (const auto& request : server.requests())
            targets << QString::fromStdString(request.method + " " + request.target);
        QVERIFY2(sentOrEnded && !sent.empty(),
                 qPrintable("no AddPost hit\n" + ended + output.mid(step, output.indexOf('\n', step) - step) +
                            "\n" + output.right(1000) + "\nrequests:\n" + targets.join("\n")));
        // A photo with a caption.
        QVERIFY2(sent.find("ea=Photo") != std::string::npos, sent.c_str());
    }

    // The program of the test itself with a person using every feature that
    // asks an address (and, where no control offers one, the object start-up
    // built for it): each key of "Endpoints" reaches a request of its own.
    // Addresses are each under their own path of one recording server;
    // Instagram's origin is the site stand-in (an origin has no path), the
    // support mailbox is named after its key and relayed there by the stand-in
    // mail program, and the analytics property is the id the collector's hits
    // carry. A key that reaches nothing fails.
    void everyKeyReachesItsRequestWhenItsFeatureIsUsed()
    {
        SchedulerTest::Home home;
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        for (const char* document : {"/internalSettings/", "/restrictionSettings/"})
            server.on("GET", document, velquor::testkit::Reply::withBody("{}"));
        server.on("GET", "/messageFeed/",
                  velquor::testkit::Reply::withBody("<?xml version=\"1.0\"?><messages></messages>"));
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::testkit::InstagramStandInProfiles profiles(site);
        SchedulerTest::addSiteUser(site, login, profiles, "erin");
        QTemporaryDir files;
        const QString photo = files.filePath("quay.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo));
        QVERIFY(QDir().mkpath(files.filePath("bin")));

        namespace key = Feedback::Endpoint;
        const std::string trackingId = "UA-" + std::string(key::analyticsProperty);
        const auto pathOf = [](const char* name) { return "/" + std::string(name) + "/"; };
        {
            QSettings settings;
            for (auto* entry = Feedback::endpointKeysBegin(); entry != Feedback::endpointKeysEnd(); ++entry)
                settings.setValue(Feedback::endpointSetting(entry->name),
                                  QString::fromStdString(server.url(pathOf(entry->name))));
            settings.setValue(Feedback::endpointSetting(key::supportMail),
                              QString(key::supportMail) + "@127.0.0.1");
            settings.setValue(Feedback::endpointSetting(key::analyticsProperty),
                              QString::fromStdString(trackingId));
            settings.setValue("Agreement/eula_v1", true);
        }
        // Instagram is the stand-in.
        SchedulerTest::writeSiteSettings(site, profiles);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        env.insert("VELQUOR_TEST_MAIL_RELAY", QString::fromStdString(server.url("/")));
        // No launcher of the desktop: no mail program unless the stand-in's.
        env.insert("PATH", files.filePath("bin"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {"--driven-program", photo, "features"});
        QVERIFY(program.waitForStarted());

        const auto asked = [&server](const std::string& prefix, const std::string& part = std::string())
        {
            for (const auto& request : server.requests())
                if (request.target.compare(0, prefix.size(), prefix) == 0 &&
                    request.target.find(part) != std::string::npos)
                    return true;
            return false;
        };
        const auto proven = [&](const char* name)
        {
            // The login the person sent.
            if (name == std::string(key::instagram))
            {
                for (const auto& request : site.server().requests())
                    if (request.method == "POST")
                        return true;
                return false;
            }
            if (name == std::string(key::analyticsProperty))
                return asked(pathOf(key::analyticsCollector), "tid=" + trackingId + "&");
            return asked(pathOf(name));
        };
        QStringList missing;
        const bool provenOrEnded = QTest::qWaitFor(
            [&]
            {
                missing.clear();
                for (auto* entry = Feedback::endpointKeysBegin(); entry != Feedback::endpointKeysEnd();
                     ++entry)
                    if (!proven(entry->name))
                        missing << entry->name;
                return missing.isEmpty() || program.state() == QProcess::NotRunning;
            },
            10 * SchedulerTest::kTimeout);
        const QString ended = program.state() == QProcess::NotRunning
                                  ? QStringLiteral("the program ended with %1\n").arg(program.exitCode())
                                  : QString();
        const QString output = QString::fromUtf8(program.readAll());
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        QStringList targets;
        for (const auto& request : server.requests())
            targets << QString::fromStdString(request.method + " " + request.target).left(200);
        // The driver's lines may land inside the program's own.
        QStringList steps;
        for (int at = output.indexOf("driver: "); at >= 0; at = output.indexOf("driver: ", at + 1))
            steps << output.mid(at, output.indexOf('\n', at) - at);
        QVERIFY2(provenOrEnded && missing.isEmpty(),
                 qPrintable("never asked: " + missing.join(", ") + "\n" + ended + steps.join("\n") + "\n" +
                            output.right(3000) + "\nrequests:\n" + targets.join("\n")));
    }
};

SCHEDULER_TEST(EndpointsRoadTest)

#include "Wiring_test.moc"
