// Pictures of the scheduler's windows for the developer to look at, taken
// on a real (Xvfb) screen: VELQUOR_SHOTS_DIR=<folder> scripts/lib/with-xvfb
// 1600x1000x24 scheduler_tests ShotsTest. Skipped without the folder; not
// part of the label.
#include <QLinearGradient>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <atomic>

#include <Base/NotifyList.h>
#include <Base/Qml/ImageProvider.h>
#include <Gui/ListModelWithIndex.h>
#include <Gui/Translator.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/ProxySettingsViewModel.h>
#include <TandrelBase/ViewModel/ProxyViewModel.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <velquor/instagramcommunity/scheduling/ImageTransform.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/TestCertificates.h>

#include "EditorFixtures.h"
#include "Scheduler/Agreement/AgreementView.h"
#include "Scheduler/Clock.h"
#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "WindowSteps.h"
#include <TandrelBase/ViewModel/AddAccountViewModel.h>

namespace
{

using SchedulerTest::mainWindow;

// Shows MainView.qml for the model as the program does; the window once exposed.
QQuickView* showMainWindow(ViewModel::MainViewModel& main)
{
    // The import paths and the context property are static settings of Dialog, so they go in
    // before showDialog, which loads the QML that needs them.
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
        Mvvm::Qml::Dialog::addImportPath(path);
    Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
    Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", &main, Mvvm::Qml::Dialog::MainWindow);
    QQuickView* window = mainWindow();
    // Null stands for both failures, no main window found or a window not exposed in time, so a
    // caller checks one pointer. The test for null comes first because the lambda uses the window.
    return window && QTest::qWaitFor([window] { return window->isExposed(); }, SchedulerTest::kTimeout)
               ? window
               : nullptr;
}

// Lets animations end: waits until the scene has settled after `ready`.
bool settle(QQuickWindow* window, const std::function<bool()>& ready)
{
    // `ready` is polled first, and if it stays false until the timeout the scene is not waited for
    // at all. Callers that have no condition of their own pass a lambda returning true and get
    // just the wait for animations.
    return QTest::qWaitFor(ready, SchedulerTest::kTimeout) && SchedulerTest::WindowDriver(window).settle();
}

// What the proxy page reads of an account card.
class ProxyCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString picture READ picture CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::ProxyViewModel* proxyViewModel READ proxyViewModel CONSTANT)

public:
    // The card makes its own ProxyViewModel for the account; username() goes back through that
    // view model to the account, so the card keeps no second copy of the name.
    explicit ProxyCard(const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
        : proxy_(QSharedPointer<TandrelBase::ViewModel::ProxyViewModel>::create(account))
    {
    }
    QString username() const { return QString::fromStdString(proxy_->account()->userName()); }
    QString picture() const { return QStringLiteral("qrc:/image/application-icon-50x50.png"); }
    TandrelBase::ViewModel::ProxyViewModel* proxyViewModel() const { return proxy_.data(); }

private:
    QSharedPointer<TandrelBase::ViewModel::ProxyViewModel> proxy_;
};

// The first item below `root` that has the property, with its value when given.
QQuickItem* itemWith(QQuickItem* root, const char* property, const QVariant& value = QVariant())
{
    // Depth first: a child is tested before its own children, and both before the next sibling.
    // The root itself is not tested. The walk follows the visual tree, which can differ from the
    // QObject tree that findChild searches.
    for (QQuickItem* child : root->childItems())
    {
        // An item without such a property answers with an invalid QVariant and is passed over. An
        // invalid `value` means that having the property is enough. An item that has the property
        // with another value is still searched below.
        const QVariant found = child->property(property);
        if (found.isValid() && (!value.isValid() || found == value))
            return child;
        if (QQuickItem* deeper = itemWith(child, property, value))
            return deeper;
    }
    return nullptr;
}

// The first visible item of that name below `parent`.
QQuickItem* visibleNamed(QQuickItem* parent, const char* name)
{
    // A null parent gives an empty list and so a null result, which lets a caller pass on the
    // result of an earlier search unchecked.
    for (QQuickItem* child : parent ? parent->childItems() : QList<QQuickItem*>())
    {
        // A hidden item ends the search of its whole branch, so a name that exists in the scene
        // but is not shown yet counts as not found. The waits below rely on that to tell when a
        // page or message appears.
        if (!child->isVisible())
            continue;
        if (child->objectName() == QLatin1String(name))
            return child;
        if (QQuickItem* found = visibleNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The tests share nothing but folder_; each one builds its own Home, models and window. Grabbing
// needs an exposed window whose animations have ended, so most steps go through settle() before a
// picture is saved.
class ShotsTest : public QObject
{
    Q_OBJECT

    QString folder_;

private slots:
    void initTestCase()
    {
        folder_ = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        // A skip in initTestCase makes Qt Test leave out the remaining tests of the class, so the
        // others can use folder_ without testing it for empty.
        if (folder_.isEmpty())
            QSKIP("VELQUOR_SHOTS_DIR is not set");
        // mkpath makes missing parents too and succeeds when the folder is already there, so a
        // second run replaces the pictures of the same names.
        QDir().mkpath(folder_);
    }

    void mainWindowAndPanes()
    {
        // Home is declared first and therefore destroyed last, after the view models that work on
        // the settings and files in it.
        SchedulerTest::Home home;
        // The program's catalogue, as start-up loads it: the language box
        // lists what lies beside the program.
        Gui::Translator::initialize(QStringLiteral("quillmoor"), QString(),
                                    QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../translation"));
        // The accounts screen shows the in-app notifications, as start-up registers them.
        const auto centre = Notification::UserNotificationCenter::initialize();
        // The QML types have to be registered before showMainWindow() loads MainView.qml, because
        // their names are resolved during that load.
        Scheduler::registerStartupTypes();
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->restore();
        ViewModel::MainViewModel main(nullptr, settings, {});
        QQuickView* window = showMainWindow(main);
        QVERIFY(window);
        QObject* root = window->rootObject();
        QVERIFY(settle(window, [] { return true; }));
        QVERIFY(window->grabWindow().save(folder_ + "/main-window.png"));

        // findChild goes by objectName through the QObject tree and does not ask for visibility,
        // so the pane is found while it is still closed. visibleNamed() would miss it.
        QObject* pane = root->findChild<QObject*>("modalPane");
        QVERIFY(pane);
        QMetaObject::invokeMethod(root, "showPreferences");
        // Asked anew at each call, since the one pane shows the settings first and the help page
        // later; a pointer kept from the first page would be out of date.
        const auto loaded = [pane] { return pane->property("loaded").value<QObject*>(); };
        // Both conditions are needed: the pane can report itself open before its content is there,
        // and the picture would then show an empty frame.
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loaded(); }));
        QVERIFY(window->grabWindow().save(folder_ + "/settings-general.png"));
        // Tabs are chosen by index: 1 is the scheduling page pictured here, 2 the proxy page that
        // proxyTab() and windowFaults() use.
        loaded()->setProperty("currentTab", 1);
        QVERIFY(settle(window, [] { return true; }));
        QVERIFY(window->grabWindow().save(folder_ + "/settings-scheduling.png"));

        QMetaObject::invokeMethod(pane, "close");
        // The same pane is used again for the help page, so the wait is for it to leave the
        // screen. Opening it during its closing animation could mix the two pages.
        QVERIFY(settle(window, [pane] { return !pane->property("visible").toBool(); }));
        // Functions written in QML without argument types take QVariant arguments, so the empty
        // string is wrapped in one; a plain QString argument would not match the signature.
        QMetaObject::invokeMethod(root, "showFeedback", Q_ARG(QVariant, QString()));
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loaded(); }));
        QVERIFY(window->grabWindow().save(folder_ + "/help.png"));
        QMetaObject::invokeMethod(pane, "close");

        // The about box, as a window of its own.
        Mvvm::Qml::Dialog::showDialog("qrc:/gui/qml/velquor/gui/About.qml", QVariant::fromValue(main.about()),
                                      Mvvm::Qml::Dialog::FloatingDialog, window);
        // showDialog's result is not used here, so the box is looked up among the top-level
        // windows: a visible QQuickView other than the main window. If several matched, the last
        // one would be taken.
        QQuickView* about = nullptr;
        for (QWindow* candidate : QGuiApplication::topLevelWindows())
            if (candidate != window && candidate->isVisible() && qobject_cast<QQuickView*>(candidate))
                about = qobject_cast<QQuickView*>(candidate);
        QVERIFY(about);
        QVERIFY(settle(about, [about] { return about->isExposed(); }));
        QVERIFY(about->grabWindow().save(folder_ + "/about.png"));
        about->close();
        window->close();
    }

    // The settings' Proxy tab on a loaded engine with three accounts, and an
    // account's editor empty, filled, with the password shown, and after
    // saving a login without a password (not usable, so switched off).
    void proxyTab()
    {
        SchedulerTest::Home home;
        // Nothing the engine sends leaves this machine: the site and the
        // position services point at a closed loopback port.
        QSettings().setValue("Endpoints/ipGeolocation", "https://127.0.0.1:1/json");
        QSettings().setValue("Endpoints/ipGeolocationData", "https://127.0.0.1:1/geo.json");
        QSettings().setValue("Endpoints/instagram", "https://www.instagram.test");
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        // Order matters: the addresses are written to the settings above, read here, and handed to
        // the view model before restore().
        settings->setNetworkEndpoints(Scheduler::NetworkEndpoints::read());
        settings->restore();
        const auto engine = settings->context();
        // Maps the host name to the address to connect to in its place. The name ends in .test, a
        // domain reserved for testing, so public DNS does not resolve it either.
        engine->connectionSettings()->connectTo["www.instagram.test"] = "127.0.0.1:1";
        // The callback holds its own share of the flag, so a late report still has somewhere to
        // write after this function has returned. Being atomic, the flag may be set on one thread
        // and read on another.
        auto loaded = std::make_shared<std::atomic<bool>>(false);
        // The flag latches: with states 3, 10, 4 reported in turn it goes false, true, true. A
        // plain assignment could drop back to false between two looks of the wait below.
        engine->load([loaded](unsigned, velquor::instagramcommunity::CoreLoadingState state)
                     { *loaded = *loaded || int(state) >= 10; });
        // qWaitFor keeps the event loop running while it waits, which a blocking wait would not
        // do; the timeout turns a load that does not finish into a failed test.
        QVERIFY(QTest::qWaitFor([loaded] { return loaded->load(); }, SchedulerTest::kTimeout));
        ViewModel::MainViewModel main(nullptr, settings, {});
        const auto accounts = QSharedPointer<Base::NotifyList>::create();
        TandrelBase::ViewModel::ProxySettingsViewModel proxies(engine, accounts);
        proxies.onContextLoad();
        // Typed pointers to the same cards the list holds, so that the steps below can address an
        // account by position: 0 gets a proxy of its own, 1 is left as created, 2 is the one
        // edited on screen.
        QList<QSharedPointer<ProxyCard>> cards;
        for (const char* name : {"travel.notes", "city.bakery", "new.account"})
        {
            // The account is created and added to the engine before its card goes into the list,
            // so whatever reacts to the list finds an account the engine already has.
            const auto account = engine->createAccount(name);
            engine->addAccount(account);
            cards << QSharedPointer<ProxyCard>::create(account);
            accounts->append(cards.last());
        }
        auto* defaultProxy = proxies.defaultProxy();
        // The form collects the fields and setup() on its owner takes them over, which is why
        // setup() comes after the last field. The first card's own proxy below follows the same
        // steps.
        auto* form = defaultProxy->setupProxyViewModel();
        form->proxyTypeList()->setIndex(1);
        form->setHost("127.0.0.1");
        form->setPort("9");
        defaultProxy->setup();
        auto* own = cards[0]->proxyViewModel();
        own->setupProxyViewModel()->proxyTypeList()->setIndex(2);
        own->setupProxyViewModel()->setHost("127.0.0.1");
        own->setupProxyViewModel()->setPort("7");
        own->setupProxyViewModel()->setLogin("travel");
        own->setupProxyViewModel()->setPassword("s3cret-Pass");
        own->setup();
        proxies.currentAccountChanged(cards[0]);

        QQuickView* window = showMainWindow(main);
        QVERIFY(window);
        // Tall enough for an open editor below the rows; the pointer off
        // the rows, which show "Edit" under it.
        window->resize(1024, 940);
        QTest::mouseMove(window, QPoint(5, 600));
        QObject* root = window->rootObject();
        QObject* pane = root->findChild<QObject*>("modalPane");
        QMetaObject::invokeMethod(root, "showPreferences");
        // The cast gives null for content that is missing or is not an item, so the wait simply
        // continues until a usable page is there.
        const auto loadedPane = [pane]
        { return qobject_cast<QQuickItem*>(pane->property("loaded").value<QObject*>()); };
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loadedPane(); }));
        QQuickItem* settingsView = loadedPane();
        // The accounts screen hands its proxy settings over; here the test does.
        settingsView->setProperty("proxySettingsViewModel", QVariant::fromValue<QObject*>(&proxies));
        settingsView->setProperty("currentTab", 2);
        QVERIFY(settle(window, [] { return true; }));
        QVERIFY(window->grabWindow().save(folder_ + "/settings-proxy.png"));

        // itemWith() compares this variant with each item's accountViewModel, so the match is by
        // pointer: the row for this very card and not one with the same name.
        const QVariant newCard = QVariant::fromValue<QObject*>(cards[2].data());
        QQuickItem* row = itemWith(settingsView, "accountViewModel", newCard);
        QVERIFY(row);
        row->setProperty("opened", true);
        // The height tells when the row has unfolded: a closed row is at most 40 px high, as the
        // wait after saving checks, and one with its editor open is above 100.
        QVERIFY(settle(window, [row] { return row->height() > 100; }));
        QVERIFY(window->grabWindow().save(folder_ + "/proxy-editor-empty.png"));

        // The fields are set on the view model while the editor is open, so the picture also shows
        // that the editor follows changes made outside it.
        auto* third = cards[2]->proxyViewModel()->setupProxyViewModel();
        third->proxyTypeList()->setIndex(2);
        third->setHost("127.0.0.1");
        third->setPort("5");
        third->setLogin("bakery");
        third->setPassword("Pa55-word");
        QVERIFY(settle(window, [] { return true; }));
        QVERIFY(window->grabWindow().save(folder_ + "/proxy-editor-filled.png"));

        QQuickItem* reveal = row->findChild<QQuickItem*>("reveal");
        QVERIFY(reveal);
        // A click needs window coordinates, so the item's centre is mapped to the scene. A 24 by
        // 24 item whose corner lies at (300, 200) is clicked at (312, 212).
        const QPointF centre = reveal->mapToScene(QPointF(reveal->width() / 2, reveal->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // echoMode 0 is TextInput.Normal, the mode in which the characters are shown as typed.
        QVERIFY(
            settle(window, [row]
                   { return row->findChild<QQuickItem*>("password")->property("echoMode").toInt() == 0; }));
        QVERIFY(window->grabWindow().save(folder_ + "/proxy-editor-revealed.png"));

        // The login "bakery" stays and just the password is emptied, which gives the half-filled
        // pair that saving must accept but leave switched off; isEnabled() is checked below.
        third->setPassword("");
        QMetaObject::invokeMethod(row, "save");
        // Both are awaited because `opened` can change before the row has finished folding.
        // Reopening a half-folded row could satisfy the next height check too early.
        QVERIFY(settle(window, [row] { return !row->property("opened").toBool() && row->height() <= 40; }));
        row->setProperty("opened", true);
        QVERIFY(settle(window, [row] { return row->height() > 100; }));
        QVERIFY(!cards[2]->proxyViewModel()->isEnabled());
        QVERIFY(window->grabWindow().save(folder_ + "/proxy-editor-not-usable.png"));
        QMetaObject::invokeMethod(pane, "close");
        window->close();
    }

    // What a person meets when something is wrong, at the program's first
    // size and on a large screen: the login card with a wrong password, the
    // two-factor page with a wrong code, the editor with a past time and no
    // photo, the emoji picker open, a full day of the week, and the proxy
    // form with a port no proxy has.
    void windowFaults()
    {
        SchedulerTest::Home home;
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::testkit::StandInAccount anna;
        anna.userName = "anna";
        anna.password = "s3cret";
        // With this set, the right password leads on to the two-factor page instead of straight to
        // a signed-in account, so one account serves both login pictures.
        anna.twoFactor = true;
        login.addAccount(anna);
        {
            // The scope ends the QSettings object, whose destructor writes out pending changes,
            // before the endpoints are read below.
            QSettings settings;
            settings.setValue("Endpoints/instagram",
                              QString::fromStdString(velquor::testkit::InstagramStandIn::url("")));
            settings.setValue("Network/connectTo",
                              QStringList{QString::fromStdString(velquor::testkit::InstagramStandIn::host() +
                                                                 "=" + site.connectTo())});
            settings.setValue(
                "Network/extraCaFile",
                QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
            settings.setValue("Endpoints/ipGeolocation", "https://127.0.0.1:1/json");
            settings.setValue("Endpoints/ipGeolocationData", "https://127.0.0.1:1/geo.json");
        }
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        const auto centre = Notification::UserNotificationCenter::initialize();
        Scheduler::registerStartupTypes();
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->setNetworkEndpoints(endpoints);
        TandrelBase::ViewModel::Timing timing;
        timing.loadingCover = 0;
        settings->setTiming(timing);
        settings->restore();
        // The endpoints are used twice: the view model got them before restore(), and the engine's
        // connection settings get them here, ahead of the first sign-in.
        endpoints.applyTo(*settings->context()->connectionSettings());
        ViewModel::MainViewModel main(nullptr, settings, {});
        ViewModel::AccountsViewModel* accounts = main.accountsViewModel();
        QQuickView* window = showMainWindow(main);
        QVERIFY(window);
        window->resize(1024, 650);
        // The window's content item, not the QML root object, is the start of the searches: popups
        // live in an overlay beside the root object and would be missed below it.
        QQuickItem* root = window->contentItem();
        // Saves one state at both sizes, for example login-wrong-password-1024x650.png and
        // login-wrong-password-1920x1080.png. It gives false at the first size that does not get
        // ready or cannot be saved. On success the window is back at the first size for the next
        // step.
        const auto both = [&](const QString& name, const std::function<bool()>& ready)
        {
            for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
            {
                window->resize(size);
                // A resize takes effect later, through the window system, so the new size is part
                // of the condition. `ready` runs many times and at both sizes, so a callback that
                // changes something has to bear repetition.
                if (!settle(window, [&] { return window->size() == size && ready(); }))
                    return false;
                const QString file =
                    QString("%1/%2-%3x%4.png").arg(folder_, name).arg(size.width()).arg(size.height());
                if (!window->grabWindow().save(file))
                    return false;
            }
            window->resize(1024, 650);
            return true;
        };

        // Sign-in is driven through the view model, and the screen is watched just for the items
        // that should appear; the typing itself is not part of this test.
        auto* flow = accounts->addAccountViewModel();
        QVERIFY(QTest::qWaitFor([&] { return visibleNamed(root, "addAccountScreen") != nullptr; },
                                SchedulerTest::kTimeout));
        flow->setUsername("anna");
        flow->setPassword("guess");
        flow->signIn();
        QVERIFY(
            both("login-wrong-password", [&] { return visibleNamed(root, "passwordMessage") != nullptr; }));
        // The same flow goes on after the refusal: correcting the password and signing in again
        // has to reach the two-factor page without starting over.
        flow->setPassword("s3cret");
        flow->signIn();
        QVERIFY(QTest::qWaitFor([&] { return visibleNamed(root, "twoFactorPage") != nullptr; },
                                SchedulerTest::kTimeout));
        flow->setTwoFactorSms("111111");
        flow->twoFactorSignIn();
        QVERIFY(
            both("two-factor-wrong-code", [&] { return visibleNamed(root, "twoFactorMessage") != nullptr; }));
        flow->setTwoFactorSms("246810");
        flow->twoFactorSignIn();
        // The account has to be current and the sign-in screen gone; the steps below use the
        // current account and click on what lay behind that screen.
        QVERIFY(QTest::qWaitFor([&]
                                { return accounts->current() && !visibleNamed(root, "addAccountScreen"); },
                                SchedulerTest::kTimeout));

        // Nine posts tomorrow: more than one row of cards at the first size.
        namespace ic = velquor::instagramcommunity;
        // Tomorrow keeps all nine times in the future at whatever hour the test runs.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        // The posts are an hour apart in local time: n = 0 gives 09:00 and n = 8 gives 17:00.
        for (int n = 0; n < 9; ++n)
        {
            ic::PostParameters parameters;
            parameters.postingTime =
                ic::PostTime(std::chrono::seconds(QDateTime(tomorrow, QTime(9 + n, 0)).toSecsSinceEpoch()));
            ic::PublicationParameters publication;
            // Each photo has its own hue: n = 8 gives 320 and 340, still below the 360 at which
            // QColor's hue range ends.
            const QByteArray jpeg = SchedulerTest::jpegBytes(SchedulerTest::twoColourImage(
                400, 400, QColor::fromHsv(n * 40, 150, 220), QColor::fromHsv(n * 40 + 20, 200, 140)));
            publication.data = std::vector<unsigned char>(jpeg.cbegin(), jpeg.cend());
            publication.transform = ic::ImageTransform::createCropAuto(0);
            parameters.publications.push_back(publication);
            parameters.caption = "Harbour " + std::to_string(n + 1);
            // The cast gives null when the current account is not the scheduler's own account
            // class, so it is checked before the card is used.
            auto* card = qobject_cast<ViewModel::AccountViewModel*>(accounts->current());
            QVERIFY(card);
            const auto post = settings->context()->addScheduledPost(card->account(), parameters);
            QVERIFY(post);
            // Listed as the editor lists what it scheduled.
            card->scheduleViewModel()->addPublicaiton(ViewModel::PublicationViewModel::create(post));
        }
        QVERIFY(both("week-full-day",
                     [&]
                     {
                         // Dismissed inside the condition, because the popup may appear at any
                         // moment of the wait and would lie over the week.
                         QQuickItem* popup = visibleNamed(root, "firstRunPopup");
                         if (popup)
                             popup->setProperty("dismissed", true);
                         // Counted afresh at each poll. The walk also enters branches without a
                         // caption, since the captions lie at different depths; std::function is
                         // used because the lambda calls itself.
                         int cells = 0;
                         std::function<void(QQuickItem*)> count = [&](QQuickItem* item)
                         {
                             for (QQuickItem* child : item->childItems())
                             {
                                 if (child->isVisible() && child->objectName() == "captionText")
                                     ++cells;
                                 count(child);
                             }
                         };
                         count(root);
                         return cells >= 9;
                     }));

        // The editor: a time of this morning, no photo.
        Scheduler::Clock::pin(QDateTime(QDate::currentDate(), QTime(12, 0)));
        QQuickItem* add = visibleNamed(root, "addButton");
        QVERIFY(add);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
        QQuickItem* editor = nullptr;
        // The condition also stores what it finds, so once the wait has succeeded `editor` is the
        // visible view and needs no second search.
        QVERIFY(QTest::qWaitFor([&]
                                { return (editor = visibleNamed(root, "addPublicationView")) != nullptr; },
                                SchedulerTest::kTimeout));
        auto* publication = accounts->addPublicationViewModel();
        // Today's date with 09:30 is past because the clock is pinned to noon, whatever the real
        // hour.
        publication->setScheduleDate(QDate::currentDate());
        publication->setScheduleTime(QDateTime(QDate::currentDate(), QTime(9, 30)));
        QQuickItem* timeField = visibleNamed(editor, "timeField");
        QVERIFY(timeField);
        // The model was set directly, so the fields are given the same text by hand; the picture
        // then shows the values the message is about.
        timeField->setProperty("text", "09:30");
        visibleNamed(editor, "dateField")->setProperty("text", QDate::currentDate().toString("dd.MM.yyyy"));
        QVERIFY(both("editor-past-time-no-photo",
                     [&] { return visibleNamed(editor, "dateTimeMessage") != nullptr; }));
        // 18:30 lies after the pinned noon, so the time is valid again and the missing photo is
        // the one reason left for the command to be blocked.
        publication->setScheduleTime(QDateTime(QDate::currentDate(), QTime(18, 30)));
        timeField->setProperty("text", "18:30");
        // Scrolled to the end, where the command and its reason are.
        QVERIFY(both(
            "editor-no-photo",
            [&]
            {
                QQuickItem* reason = visibleNamed(editor, "createBlocked");
                // Climbs from the message to the nearest ancestor with a contentY, which is the
                // scrolling area around it. If the message is not shown the loop does not run and
                // the wait goes on.
                for (QQuickItem* up = reason ? reason->parentItem() : nullptr; up; up = up->parentItem())
                    if (up->property("contentY").isValid())
                    {
                        // The furthest scroll position is content height less visible height: 1500
                        // in 600 gives 900. Content that fits, say 400 in 600, would give -200 and
                        // is held at 0.
                        up->setProperty("contentY", qMax<qreal>(0, up->property("contentHeight").toReal() -
                                                                       up->height()));
                        break;
                    }
                return reason != nullptr;
            }));

        // The emoji picker from the caption's button, scrolled into view.
        QQuickItem* emoji = visibleNamed(editor, "emojiButton");
        QVERIFY(emoji);
        // Looked up by findChild because the picker is not on the screen yet; it opens with the
        // click below.
        QObject* picker = editor->findChild<QObject*>("emojiPicker");
        QVERIFY(picker);
        for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
        {
            window->resize(size);
            QVERIFY(settle(window, [&] { return window->size() == size; }));
            // Repeated for each size, since the layout and with it the button's place change. The
            // position is measured in the scrolled content, so it does not depend on how far the
            // view is scrolled already.
            for (QQuickItem* scroller = emoji->parentItem(); scroller; scroller = scroller->parentItem())
                if (auto* content = scroller->property("contentItem").value<QQuickItem*>();
                    content && scroller->property("contentY").isValid())
                {
                    const qreal most =
                        qMax<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
                    // Puts the button 150 px below the top edge where the range allows. With 700
                    // px of travel, a button at 650 scrolls to 500, one at 100 to 0 and one at 900
                    // to 700.
                    scroller->setProperty(
                        "contentY",
                        qBound<qreal>(0, emoji->mapToItem(content, QPointF(0, 0)).y() - 150, most));
                    break;
                }
            // The click point is worked out from the button's place on the screen, so the
            // scrolling has to come to rest first.
            QVERIFY(settle(window, [] { return true; }));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              emoji->mapToScene(QPointF(emoji->width() / 2, emoji->height() / 2)).toPoint());
            QVERIFY(settle(window, [&] { return picker->property("opened").toBool(); }));
            QVERIFY(window->grabWindow().save(
                QString("%1/emoji-picker-%2x%3.png").arg(folder_).arg(size.width()).arg(size.height())));
            QMetaObject::invokeMethod(picker, "close");
            // The picker has to be off the screen before the next round, or it could take the
            // click meant for the button.
            QVERIFY(settle(window, [&] { return !picker->property("visible").toBool(); }));
        }
        window->resize(1024, 650);
        // The pinned time is static and would outlast this test, so the noon set above is replaced
        // before the test goes on.
        Scheduler::Clock::pin(QDateTime());

        // The proxy form with 99999 typed.
        QObject* pane = window->rootObject()->findChild<QObject*>("modalPane");
        QMetaObject::invokeMethod(window->rootObject(), "showPreferences");
        const auto loadedPane = [pane]
        { return qobject_cast<QQuickItem*>(pane->property("loaded").value<QObject*>()); };
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loadedPane(); }));
        loadedPane()->setProperty("currentTab", 2);
        QQuickItem* proxyForm = nullptr;
        QVERIFY(settle(window, [&] { return (proxyForm = visibleNamed(root, "defaultProxy")) != nullptr; }));
        proxyForm->setProperty("opened", true);
        QQuickItem* port = nullptr;
        // The port field counts as visible once the form has been opened, so it is awaited and not
        // looked up directly.
        QVERIFY(settle(window, [&] { return (port = visibleNamed(proxyForm, "port")) != nullptr; }));
        // The click gives the field the focus; the keys after it go to the window, which passes
        // them to the focused item. Real key presses take the field's own input handling along,
        // which setting its text would bypass.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          port->mapToScene(QPointF(port->width() / 2, port->height() / 2)).toPoint());
        for (const char c : std::string("99999"))
            QTest::keyClick(window, c);
        // Port numbers end at 65535, so 99999 has the right number of digits but is out of range.
        QVERIFY(both("proxy-port-99999", [&] { return visibleNamed(proxyForm, "portMessage") != nullptr; }));
        QMetaObject::invokeMethod(pane, "close");
        window->close();
        // The view is deleted here, while the view models it shows still exist; those are
        // destroyed when the function returns.
        delete window;
    }

    void templates()
    {
        SchedulerTest::Home home;
        // The database is declared before the model that works on its caption storage and so
        // outlives it.
        const auto database = Model::ApplicationDatabase::create(home.path("app.db").toStdString());
        ViewModel::CaptionTemplatesViewModel model(database->captionStorage());
        QQuickView view;
        // This view has an engine of its own, so the paths and context properties that
        // showMainWindow() gives to Dialog are set on it again, before setSource() loads the QML
        // that uses them.
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view.engine()->addImportPath(path);
        view.rootContext()->setContextProperty("themeContext", "tandrel");
        view.rootContext()->setContextProperty("templates", &model);
        view.setColor(QColor("#f7f7f8"));
        view.setSource(QUrl::fromLocalFile(QFINDTESTDATA("qml/TemplatesShots.qml")));
        // A local file is loaded within setSource(), so the status is final here. value(0) gives
        // an empty error when the list has none, which keeps the message harmless on success.
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.resize(900, 680);
        view.show();
        QObject* popup = view.rootObject()->findChild<QObject*>("templatesPopup");
        QVERIFY(popup);
        QVERIFY(settle(&view, [&view] { return view.isExposed(); }));
        QMetaObject::invokeMethod(popup, "open");
        QVERIFY(settle(&view, [popup] { return popup->property("opened").toBool(); }));
        QVERIFY(view.grabWindow().save(folder_ + "/templates.png"));
    }

    // The publication panel on its post page with a photo and a caption,
    // its crop zoomed in and turned, and a story of seven parts; then with
    // photos loading.
    void editors()
    {
        SchedulerTest::Home home;
        // The folder and its pictures are removed on destruction; declared ahead of the models, it
        // is still there while they may be reading from it.
        QTemporaryDir files;
        // A new QImage holds undefined pixels; the gradient below covers the whole rectangle, so
        // none of them remain.
        QImage photo(1600, 1200, QImage::Format_RGB32);
        {
            // The scope ends the painter, and with it the painting on the image, before the photo
            // is written to disk.
            QPainter painter(&photo);
            QLinearGradient sky(0, 0, 0, 1200);
            sky.setColorAt(0, QColor("#f6a26b"));
            sky.setColorAt(1, QColor("#2d4f8a"));
            painter.fillRect(photo.rect(), sky);
            painter.setBrush(QColor("#ffe07a"));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(1100, 500), 160, 160);
            painter.fillRect(0, 850, 1600, 350, QColor("#1d2f4f"));
        }
        QVERIFY(SchedulerTest::writeImage(photo, files.filePath("harbour.jpg")));
        const auto database = Model::ApplicationDatabase::create(home.path("app.db").toStdString());
        ViewModel::CaptionTemplatesViewModel templates(database->captionStorage());
        // One provider is shared by both editors and the view, so the QML can ask one place for
        // the drafts of either.
        const auto provider = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
        ViewModel::AddPublicationViewModel publication(nullptr, &templates, provider);
        ViewModel::AddStoryViewModel story(provider);
        ViewModel::AddPostViewModel& post = *publication.addPostViewModel();
        publication.setScheduleDate(QDate::currentDate().addDays(1));
        publication.setScheduleTime(QDateTime(QDate::currentDate(), QTime(10, 30)));
        QVERIFY(SchedulerTest::setImage(post, files.filePath("harbour.jpg")));
        post.setCaption(QString::fromUtf8("Evening over the harbour \xF0\x9F\x8C\x85 #sunset #sea #harbour"));
        for (int part = 0; part < 7; ++part)
        {
            // Seven files, part0.png to part6.png, each added to the story as soon as it is
            // written. The hues run up to 270 and 290, so the parts can be told apart in the
            // picture.
            const QString name = files.filePath(QString("part%1.png").arg(part));
            QVERIFY(SchedulerTest::writeImage(
                SchedulerTest::twoColourImage(540, 960, QColor::fromHsv(part * 45, 160, 230),
                                              QColor::fromHsv(part * 45 + 20, 200, 150)),
                name));
            QVERIFY(SchedulerTest::setImage(story, name));
        }
        // A file that does not exist must be refused; the story keeps its seven parts for the
        // picture.
        QVERIFY(!story.dropUrl(2, QUrl::fromLocalFile(files.filePath("missing.jpg"))));

        // Declared after the models and the provider, the view is destroyed before them, so its
        // bindings do not outlive what they read.
        QQuickView view;
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view.engine()->addImportPath(path);
        // The engine takes ownership of a provider it is given and deletes it. The shared one
        // belongs to `provider`, so the engine gets a wrapper of its own around it.
        view.engine()->addImageProvider("photoDraftProvider",
                                        new Base::Qml::ProxyImageProvider(provider.data()));
        view.engine()->addImageProvider(Base::Qml::PhotoFileProvider::kName,
                                        new Base::Qml::PhotoFileProvider);
        view.rootContext()->setContextProperty("themeContext", "tandrel");
        view.rootContext()->setContextProperty("publicationEditor", &publication);
        view.rootContext()->setContextProperty("storyEditor", &story);
        view.setColor(QColor("#ffffff"));
        view.setSource(QUrl::fromLocalFile(QFINDTESTDATA("qml/EditorShots.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.resize(1240, 1000);
        view.show();
        QVERIFY(settle(&view, [&view] { return view.isExposed(); }));
        QVERIFY(view.grabWindow().save(folder_ + "/editors.png"));

        QObject* crop = view.rootObject()->findChild<QObject*>("cropArea");
        QVERIFY(crop);
        // The scale is read after the turn, so the zoom is 1.6 times whatever the turned crop
        // uses: 0.5 would become 0.8.
        QMetaObject::invokeMethod(crop, "rotate");
        QMetaObject::invokeMethod(crop, "zoomTo", Q_ARG(QVariant, crop->property("scale").toDouble() * 1.6),
                                  Q_ARG(QVariant, 260), Q_ARG(QVariant, 260));
        QVERIFY(settle(&view, [] { return true; }));
        QVERIFY(view.grabWindow().save(folder_ + "/editors-crop.png"));

        // Photos still loading: a replacement over the post's photo and over
        // a story part, a new part in the placeholder.
        {
            // The pool stays occupied while this object lives, which holds the new photos in their
            // loading state. The picture therefore has to be taken inside the scope.
            SchedulerTest::BusyPool pool;
            QVERIFY(pool.busy());
            // These calls return true although the photos are not loaded yet: accepting a file and
            // finishing its load are separate steps.
            QVERIFY(post.setImage(files.filePath("part0.png")));
            QVERIFY(story.dropUrl(0, QUrl::fromLocalFile(files.filePath("part1.png"))));
            QVERIFY(story.setImage(files.filePath("part2.png")));
            QVERIFY(settle(&view, [] { return true; }));
            QVERIFY(view.grabWindow().save(folder_ + "/editors-loading.png"));
        }
        // With the pool free again the loads can finish. They are awaited so that none is still
        // running when the models and the temporary folder go away.
        QVERIFY(SchedulerTest::waitLoaded(*post.photoDraft()));
        QVERIFY(SchedulerTest::waitLoaded(story));
    }

    void agreement()
    {
        SchedulerTest::Home home;
        QFile file(home.path("eula.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "END-USER LICENSE AGREEMENT\n\nPlease read this agreement carefully before using the "
            "application. By choosing Accept you agree to its terms.\n\n1. Use. You may install and use "
            "the application on computers you own.\n2. Accounts. You are responsible for the accounts "
            "you add.\n");
        // Closing writes out what QFile still buffers; the view opens the file by name and could
        // otherwise find it incomplete.
        file.close();
        Agreement::AgreementView view(file.fileName());
        view.show();
        // The agreement is a widget and not a Quick scene, so the plain exposure wait is used in
        // place of settle(), and grab() draws the widget itself.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grab().save(folder_ + "/agreement.png"));
    }
};

// The .moc include after this line belongs to ProxyCard and ShotsTest: classes with Q_OBJECT
// declared in a source file need their generated code included there.
SCHEDULER_TEST(ShotsTest)

#include "Shots_test.moc"
