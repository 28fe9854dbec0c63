// The accounts screen in a real window (scripts/lib/with-xvfb), start-up's road in this
// process against the site stand-in: accounts added on the drawn forms (the
// first login's screen, the switcher's add row), a photo post scheduled in
// the drawn editor from the week and posted on the stand-in (the engine's
// posting clock moved to its minute), and a post whose place is typed, then
// framed on the map picker over loopback tiles (the map's zoom and centre
// set on the map item, not dragged). Controls are found by object name and
// clicked or typed into where they are drawn; a session is ended on the
// site itself. Pictures of each step go to VELQUOR_SHOTS_DIR.
#include <atomic>
#include <chrono>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/Model/MapEndpoints.h>
#include <TandrelBase/Model/Place.h>
#include <TandrelBase/ViewModel/LocationSuggestions.h>
#include <TandrelBase/ViewModel/LocationViewModel.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <nlohmann/json.hpp>

#include "EditorFixtures.h"
#include "Scheduler/Clock.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "WindowSteps.h"

namespace
{

using SchedulerTest::FileDialogAnswer;
using SchedulerTest::mainWindow;
using SchedulerTest::visibleItem;
using SchedulerTest::writeSiteSettings;

// Instagram's answer to a typed place name: `count` cafés near the field.
std::string cafeSearchReply(int count)
{
    nlohmann::json places = nlohmann::json::array();
    for (int n = 1; n <= count; ++n)
    {
        const std::string name = "Café No " + std::to_string(n);
        places.push_back({{"position", n},
                          {"place",
                           {{"title", name},
                            {"subtitle", "Linden " + std::to_string(n)},
                            {"location",
                             {{"pk", std::to_string(7000 + n)},
                              {"name", name},
                              {"address", "Linden " + std::to_string(n)},
                              {"lat", 52.52 + 0.001 * n},
                              {"lng", 13.405},
                              {"facebook_places_id", 880000 + n}}}}}});
    }
    return nlohmann::json{{"users", nlohmann::json::array()},
                          {"places", places},
                          {"hashtags", nlohmann::json::array()},
                          {"status", "ok"}}
        .dump();
}

// The moment the engine's post schedulers take for now: stopped where the
// test puts it, or the system clock while unset. Read on the engine's
// threads, set on the test's.
class PostingClock
{
public:
    std::chrono::system_clock::time_point now() const
    {
        const qint64 at = pinned_.load();
        return at ? std::chrono::system_clock::time_point(std::chrono::milliseconds(at))
                  : std::chrono::system_clock::now();
    }
    // An invalid moment lets the clock run.
    void pin(const QDateTime& moment) { pinned_.store(moment.isValid() ? moment.toMSecsSinceEpoch() : 0); }

private:
    std::atomic<qint64> pinned_{0};
};

// The program's settings with the engine posting by `clock`.
class PostingClockSettings : public ViewModel::SettingsViewModel
{
public:
    explicit PostingClockSettings(std::shared_ptr<PostingClock> clock)
        : ViewModel::SettingsViewModel(nullptr), clock_(std::move(clock))
    {
    }
    velquor::instagramcommunity::CoreOptions createCoreOptions() const override
    {
        auto options = ViewModel::SettingsViewModel::createCoreOptions();
        options.postingClock = [clock = clock_] { return clock->now(); };
        return options;
    }

private:
    std::shared_ptr<PostingClock> clock_;
};

} // namespace

class AccountsWindowTest : public QObject
{
    Q_OBJECT

    QString shots_;
    QQuickView* window_ = nullptr;
    const std::shared_ptr<PostingClock> postingClock_ = std::make_shared<PostingClock>();
    SchedulerTest::WindowDriver driver_;
    int shot_ = 0;

    // Waits until the scene has settled after `ready`, then keeps a picture.
    bool shot(const QString& name, const std::function<bool()>& ready)
    {
        if (!QTest::qWaitFor(ready, SchedulerTest::kTimeout))
            return false;
        const bool drawn = driver_.settle();
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shots_).arg(++shot_, 2, 10, QLatin1Char('0')).arg(name);
        return drawn && window_->grabWindow().save(file);
    }

    // The same picture again in a large window (the screen's size), then the
    // program's first size back.
    bool shotsAtBothSizes(const QString& name, const std::function<bool()>& ready)
    {
        return shot(name, ready) && largeShot(name, ready);
    }
    bool largeShot(const QString& name, const std::function<bool()>& ready)
    {
        const QSize first = window_->size();
        window_->resize(1600, 1000);
        const bool large = shot(name + "-large", [&] { return window_->height() == 1000 && ready(); });
        window_->resize(first);
        return large && QTest::qWaitFor([&] { return window_->size() == first; }, SchedulerTest::kTimeout);
    }

    bool click(QQuickItem* item) { return driver_.click(item); }
    bool type(QQuickItem* field, const QString& text) { return driver_.type(field, text); }

    // The switcher's list, opened by a click on the current account.
    QQuickItem* openAccountList(QQuickItem* root)
    {
        QQuickItem* list = visibleItem(root, "accountList");
        if (!click(visibleItem(list, "currentAccount")) ||
            !QTest::qWaitFor([&] { return list->property("opened").toBool(); }, SchedulerTest::kTimeout))
            return nullptr;
        return list;
    }

    // The add-account form, opened from the switcher's add row.
    QQuickItem* openAddAccountForm(QQuickItem* root)
    {
        QQuickItem* list = openAccountList(root);
        QQuickItem* form = nullptr;
        if (!list || !click(visibleItem(list, "addAccount")) ||
            !QTest::qWaitFor([&] { return (form = visibleItem(root, "addAccountView")) != nullptr; },
                             SchedulerTest::kTimeout))
            return nullptr;
        return form;
    }

    // The week's add button opens the editor; a JPEG from the file dialog,
    // a caption, the next minute (the editor's and the engine's posting
    // clocks stopped 2 s before it), then the engine's clock moved to that
    // minute once the post is in the week: the cell turns Posted once the
    // stand-in took the configure request. `beforeTime` runs in the filled
    // editor before the time is typed.
    void schedulePhotoFromTheWeek(QQuickItem* root, ViewModel::AccountsViewModel& accounts,
                                  const QString& photo,
                                  velquor::testkit::InstagramStandInPublishing& publishing,
                                  const std::function<void(QQuickItem*)>& beforeTime = {})
    {
        // The next minute, both clocks 2 s before it and stopped there. A
        // slot past midnight lands in another day's row (or week): the road
        // then waits for the new day.
        const auto nextSlot = [this]
        {
            const auto pick = []
            {
                const QDateTime now = QDateTime::currentDateTime();
                return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(60);
            };
            QDateTime slot = pick();
            if (slot.date() != QDate::currentDate())
            {
                const QDate day = slot.date();
                if (!QTest::qWaitFor([&] { return QDate::currentDate() == day; }, 180000))
                    qWarning("the day did not turn");
                slot = pick();
            }
            Scheduler::Clock::pin(slot.addSecs(-2));
            postingClock_->pin(slot.addSecs(-2));
            return slot;
        };
        const QDateTime slot = nextSlot();

        QVERIFY(click(visibleItem(root, "addButton")));
        QQuickItem* editor = nullptr;
        QVERIFY(shot("editor-open",
                     [&] { return (editor = visibleItem(root, "addPublicationView")) != nullptr; }));
        {
            FileDialogAnswer answer(photo);
            QVERIFY(click(visibleItem(editor, "dropBox")));
            QVERIFY(QTest::qWaitFor([&] { return answer.answered(); }, SchedulerTest::kTimeout));
            QVERIFY2(answer.failure().isEmpty(), qPrintable(answer.failure()));
        }
        QVERIFY(shot("editor-photo", [&] { return visibleItem(editor, "cropArea") != nullptr; }));
        QQuickItem* caption = visibleItem(editor, "captionArea");
        QVERIFY(caption);
        // The frame holds the text area that takes the keys.
        QVERIFY(type(caption->property("textArea").value<QQuickItem*>(), "Harbour at dawn #sea"));
        if (beforeTime)
        {
            beforeTime(editor);
            if (QTest::currentTestFailed())
                return;
        }
        // The editor proposes half an hour ahead, which is tomorrow late in
        // the evening: the date is typed too (digits; the field adds the dots
        // and the century).
        QQuickItem* date = visibleItem(editor, "dateField");
        QVERIFY(driver_.retype(date, slot.toString("ddMMyy")));
        QVERIFY(QTest::qWaitFor([&]
                                { return date->property("text").toString() == slot.toString("dd.MM.yyyy"); },
                                SchedulerTest::kTimeout));
        QVERIFY(driver_.retype(visibleItem(editor, "timeField"), slot.toString("hh:mm")));
        auto* viewModel = accounts.addPublicationViewModel();
        QVERIFY(shot("editor-filled",
                     [&] { return viewModel->date() == slot && viewModel->isCreateAvailable(); }));
        // Counted before the post exists: the engine's wait for the slot may
        // end, and the post go up, before the week shows it.
        const std::size_t configured = publishing.configures().size();
        QVERIFY(click(visibleItem(editor, "createButton")));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "addPublicationView"); },
                                SchedulerTest::kTimeout));

        QQuickItem* cell = nullptr;
        QVERIFY(shot("week-scheduled", [&] { return (cell = visibleItem(root, "captionText")) != nullptr; }));
        QCOMPARE(cell->property("text").toString(), QString("Harbour at dawn #sea"));
        // The slot's minute comes for the engine (its wait for the slot
        // ends within the 2 s it was armed for), then the posting itself:
        // preparing, uploading and configuring under the sanitizers on a
        // loaded machine has taken longer than one bound.
        postingClock_->pin(slot);
        QVERIFY(QTest::qWaitFor([&] { return publishing.configures().size() == configured + 1; },
                                3 * SchedulerTest::kTimeout));
        QVERIFY(shot("week-posted",
                     [&]
                     {
                         QQuickItem* icon = visibleItem(root, "stateIcon");
                         return icon && icon->parentItem()->property("postedState").toBool();
                     }));
        Scheduler::Clock::pin(QDateTime());
        postingClock_->pin(QDateTime());
    }

private slots:
    void initTestCase()
    {
        shots_ = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        if (shots_.isEmpty())
            shots_ = QDir::temp().filePath(QStringLiteral("accounts-window-shots"));
        QDir().mkpath(shots_);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under scripts/lib/with-xvfb");
    }

    void loginTwoFactorCheckpointAndTwoAccounts()
    {
        SchedulerTest::Home home;
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::testkit::InstagramStandInProfiles profiles(site);
        velquor::testkit::InstagramStandInPublishing publishing(site);
        QTemporaryDir files;
        const QString photo = files.filePath("harbour.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo));
        for (const char* name : {"anna", "bert", "cora"})
        {
            velquor::testkit::StandInAccount account;
            account.userName = name;
            account.password = "s3cret";
            account.twoFactor = std::string(name) == "anna";
            if (std::string(name) == "cora")
                account.checkpoint = velquor::testkit::CheckpointMode::Choices;
            login.addAccount(account);
            velquor::testkit::StandInProfile profile;
            profile.user = *site.user(name);
            profile.user.fullName = std::string(name) == "anna" ? "Anna Lindqvist" : "Bert Okafor";
            profile.user.followers = 1200;
            profile.user.following = 300;
            profiles.addProfile(profile);
        }

        writeSiteSettings(site, profiles);
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        const auto centre = Notification::UserNotificationCenter::initialize();
        Scheduler::registerStartupTypes();
        QSharedPointer<ViewModel::SettingsViewModel> settings =
            QSharedPointer<PostingClockSettings>::create(postingClock_);
        settings->setNetworkEndpoints(endpoints);
        settings->setTiming(SchedulerTest::windowTiming());
        settings->restore();
        endpoints.applyTo(*settings->context()->connectionSettings());
        {
            ViewModel::MainViewModel main(nullptr, settings, {});
            ViewModel::AccountsViewModel* accounts = main.accountsViewModel();
            for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
                Mvvm::Qml::Dialog::addImportPath(path);
            Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
            Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", &main, Mvvm::Qml::Dialog::MainWindow);
            window_ = mainWindow();
            driver_.setWindow(window_);
            QVERIFY(window_);
            // The modal pane lives in the window's overlay, outside the root item.
            QQuickItem* root = window_->contentItem();

            // The first account: name, password, then the two-factor page.
            QQuickItem* screen = visibleItem(root, "addAccountScreen");
            QVERIFY(shot("first-login",
                         [&] { return (screen = visibleItem(root, "addAccountScreen")) != nullptr; }));
            QVERIFY(type(visibleItem(screen, "username"), "anna"));
            QVERIFY(type(visibleItem(screen, "password"), "s3cret"));
            QVERIFY(shot("first-login-typed",
                         [&] { return accounts->addAccountViewModel()->password() == "s3cret"; }));
            QVERIFY(click(visibleItem(screen, "signIn")));
            QQuickItem* twoFactor = nullptr;
            QVERIFY(shot("two-factor",
                         [&] { return (twoFactor = visibleItem(screen, "twoFactorPage")) != nullptr; }));
            QVERIFY(type(visibleItem(twoFactor, "twoFactorCode"), "246810"));
            QCOMPARE(accounts->addAccountViewModel()->twoFactorSms(), QString("246810"));
            // Return in the code field confirms, as the button does.
            QTest::keyClick(window_, Qt::Key_Return);
            // The card shows the account, its login valid.
            QVERIFY(shot("first-account-valid",
                         [&]
                         {
                             const auto* card = accounts->current();
                             return card && card->isAuthorizationKnown() &&
                                    card->tokenState() ==
                                        TandrelBase::ViewModel::AccountViewModel::ValidTokenState &&
                                    visibleItem(root, "currentAccountState") &&
                                    !visibleItem(root, "addAccountScreen");
                         }));
            QCOMPARE(visibleItem(root, "currentAccountState")->property("text").toString(), QString("@anna"));

            schedulePhotoFromTheWeek(root, *accounts, photo, publishing);

            // A second account from the switcher's add row: the checkpoint page.
            QQuickItem* form = openAddAccountForm(root);
            QVERIFY2(form, qPrintable("no add-account form opened: " + driver_.failure()));
            QVERIFY(type(visibleItem(form, "username"), "cora"));
            QVERIFY(type(visibleItem(form, "password"), "s3cret"));
            QVERIFY(click(visibleItem(form, "signIn")));
            QVERIFY(shot("checkpoint", [&] { return visibleItem(form, "checkPointSelectPage") != nullptr; }));
            QVERIFY(click(visibleItem(form, "back")));
            QVERIFY(QTest::qWaitFor([&] { return visibleItem(form, "loginPage") != nullptr; },
                                    SchedulerTest::kTimeout));

            // The form closed and opened afresh from the add row: Bert is
            // added and shown. Then his session ends on the site: his card
            // turns invalid while Anna's stays valid.
            QVERIFY(click(visibleItem(form, "close")));
            QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "addAccountView"); },
                                    SchedulerTest::kTimeout));
            form = openAddAccountForm(root);
            QVERIFY2(form, qPrintable("no add-account form opened: " + driver_.failure()));
            QCOMPARE(visibleItem(form, "username")->property("text").toString(), QString());
            QVERIFY(type(visibleItem(form, "username"), "bert"));
            QVERIFY(type(visibleItem(form, "password"), "s3cret"));
            QVERIFY(click(visibleItem(form, "signIn")));
            QVERIFY(QTest::qWaitFor([&] { return accounts->accountCount() == 2; }, SchedulerTest::kTimeout));
            QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "addAccountView"); },
                                    SchedulerTest::kTimeout));
            QSharedPointer<TandrelBase::ViewModel::AccountViewModel> anna;
            QSharedPointer<TandrelBase::ViewModel::AccountViewModel> bert;
            for (const auto& card : accounts->cards())
                (card->username() == "bert" ? bert : anna) = card;
            QVERIFY(bert && anna);
            QCOMPARE(accounts->current(), bert.data());
            QVERIFY(QTest::qWaitFor(
                [&]
                {
                    QQuickItem* name = visibleItem(root, "currentAccountState");
                    return name && name->property("text").toString() == "@bert";
                },
                SchedulerTest::kTimeout));
            site.endSession(bert->token().toStdString());
            QVERIFY(shot("second-account-invalid",
                         [&] {
                             return bert->tokenState() ==
                                    TandrelBase::ViewModel::AccountViewModel::InvalidTokenState;
                         }));
            QCOMPARE(anna->tokenState(), TandrelBase::ViewModel::AccountViewModel::ValidTokenState);
            // The switcher marks Bert, the current account, and not Anna below.
            QQuickItem* list = openAccountList(root);
            QVERIFY2(list, qPrintable(driver_.failure()));
            QVERIFY(shot("two-accounts", [&] { return visibleItem(list, "accountRow") != nullptr; }));
            QVERIFY(visibleItem(visibleItem(list, "currentAccount"), "invalidDot"));
            QVERIFY(!visibleItem(visibleItem(list, "accountRow"), "invalidDot"));
            // The host keeps a closed main window; it goes before its view model.
            window_->close();
            delete window_;
            window_ = nullptr;
        }
        settings.reset();
    }

    // A place typed in the editor ("caf": the recent one first, then
    // Instagram's), then framed on the map picker over loopback tiles and applied;
    // the posted configure request carries it. Also the Recent page and the
    // user's own position pane.
    void locationRoad()
    {
        SchedulerTest::Home home;
        velquor::testkit::InstagramStandIn site;
        velquor::testkit::InstagramStandInLogin login(site);
        velquor::testkit::InstagramStandInProfiles profiles(site);
        velquor::testkit::InstagramStandInPublishing publishing(site);
        velquor::testkit::InstagramStandInPlaces places(site, 52.5200, 13.4050, 1500, 200);
        places.setTopSearchReply(cafeSearchReply(9));
        const SchedulerTest::LoopbackMap map;
        QTemporaryDir files;
        const QString photo = files.filePath("square.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo));
        SchedulerTest::addSiteUser(site, login, profiles, "dora");

        writeSiteSettings(site, profiles);
        map.writeSettings();
        QVERIFY(TandrelBase::Model::MapEndpoints::configureNetwork());
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        const auto centre = Notification::UserNotificationCenter::initialize();
        Scheduler::registerStartupTypes();
        QSharedPointer<ViewModel::SettingsViewModel> settings =
            QSharedPointer<PostingClockSettings>::create(postingClock_);
        settings->setNetworkEndpoints(endpoints);
        settings->setTiming(SchedulerTest::windowTiming());
        settings->restore();
        endpoints.applyTo(*settings->context()->connectionSettings());
        {
            ViewModel::MainViewModel main(nullptr, settings, {});
            ViewModel::AccountsViewModel* accounts = main.accountsViewModel();
            // A place chosen in an earlier session.
            {
                TandrelBase::ViewModel::LocationContainerViewModel earlier;
                earlier.setAttachedLocation(
                    QSharedPointer<TandrelBase::ViewModel::LocationSuggestionViewModel>::create(
                        TandrelBase::Model::Place::create("6001", "Café Recent", "Old Square 1", 52.521,
                                                          13.41),
                        nullptr));
                accounts->locationPicker()->attachLocationViewModel(&earlier);
                accounts->locationPicker()->apply();
                QCOMPARE(earlier.text(), QString("Café Recent"));
            }
            for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
                Mvvm::Qml::Dialog::addImportPath(path);
            Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
            Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", &main, Mvvm::Qml::Dialog::MainWindow);
            window_ = mainWindow();
            driver_.setWindow(window_);
            QVERIFY(window_);
            QQuickItem* root = window_->contentItem();

            // Loaded without accounts: the first login on its screen.
            QQuickItem* screen = nullptr;
            // Drawn a few times first: the screen settles its form on showing.
            QVERIFY(shot("location-login",
                         [&] { return (screen = visibleItem(root, "addAccountScreen")) != nullptr; }));
            QVERIFY(type(visibleItem(screen, "username"), "dora"));
            QVERIFY(type(visibleItem(screen, "password"), "s3cret"));
            QVERIFY(QTest::qWaitFor([&] { return accounts->addAccountViewModel()->password() == "s3cret"; },
                                    SchedulerTest::kTimeout));
            QVERIFY(click(visibleItem(screen, "signIn")));
            QVERIFY(QTest::qWaitFor([&]
                                    { return accounts->current() && !visibleItem(root, "addAccountScreen"); },
                                    SchedulerTest::kTimeout));

            auto* post = accounts->addPublicationViewModel()->addPostViewModel();
            auto* picker = accounts->locationPicker();
            const auto placeSteps = [&](QQuickItem* editor)
            {
                QVERIFY(type(visibleItem(editor, "locationField"), "caf"));
                QQuickItem* list = nullptr;
                const auto listShown = [&]
                {
                    list = visibleItem(root, "locationSuggestions");
                    return list && list->property("rowCount").toInt() > 0;
                };
                QVERIFY(shot("location-suggestions", listShown));
                const auto* suggested = post->pickLocationViewModel()->suggestionList();
                // The one matching recent place, then six of Instagram's nine.
                QCOMPARE(suggested->count(), 7);
                // In the window, above or below the field, however small.
                const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
                QVERIFY2(shown.top() >= 0 && shown.bottom() <= window_->height(),
                         qPrintable(QString("list from %1 to %2 in a window %3 high")
                                        .arg(shown.top())
                                        .arg(shown.bottom())
                                        .arg(window_->height())));
                QCOMPARE(suggested->at<TandrelBase::ViewModel::LocationViewModel>(0)->title(),
                         QString("Café Recent"));
                QCOMPARE(suggested->at<TandrelBase::ViewModel::LocationViewModel>(1)->title(),
                         QString("Café No 1"));
                // The second row by keys, as a user picks it.
                QTest::keyClick(window_, Qt::Key_Down);
                QTest::keyClick(window_, Qt::Key_Down);
                QTest::keyClick(window_, Qt::Key_Return);
                QCOMPARE(post->locationContainer()->text(), QString("Café No 1"));
                QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "locationSuggestions"); },
                                        SchedulerTest::kTimeout));

                // The map picker lists the chosen place, selected; a scan of
                // the field's centre adds its neighbours as pins.
                QVERIFY(click(visibleItem(editor, "mapButton")));
                QQuickItem* pickerView = nullptr;
                QVERIFY(QTest::qWaitFor(
                    [&] { return (pickerView = visibleItem(root, "customLocationPickerView")) != nullptr; },
                    SchedulerTest::kTimeout));
                QCOMPARE(picker->manualList()->count(), 1);
                QVERIFY(picker->applyAvailable());
                QQuickItem* mapView = visibleItem(pickerView, "pickerMap");
                QVERIFY(mapView);
                mapView->setProperty("zoomLevel", 15);
                mapView->setProperty("coordinate", QVariant::fromValue(QGeoCoordinate(52.52, 13.405)));
                QVERIFY(QTest::qWaitFor([&] { return picker->searchAvailable(); }, SchedulerTest::kTimeout));
                // The search over the map's visible region as it stands.
                QVERIFY(click(visibleItem(pickerView, "searchButton")));
                const bool scanned = QTest::qWaitFor(
                    [&]
                    {
                        return picker->state() ==
                                   TandrelBase::ViewModel::CustomLocationPickerViewModel::DefaultState &&
                               picker->manualList()->count() > 5;
                    },
                    SchedulerTest::kTimeout);
                QVERIFY(shotsAtBothSizes("picker-manual", [&] { return map.server.requests().size() > 4; }));
                QVERIFY2(scanned, qPrintable(QString("state %1 rows %2 map requests %3 scans on site %4")
                                                 .arg(picker->state())
                                                 .arg(picker->manualList()->count())
                                                 .arg(map.server.requests().size())
                                                 .arg(places.coordinateQueries())));
                QVERIFY(click(visibleItem(pickerView, "recentTab")));
                QVERIFY(shotsAtBothSizes("picker-recent",
                                         [&] { return visibleItem(pickerView, "recentList") != nullptr; }));
                QVERIFY(!visibleItem(pickerView, "zoomButtons"));
                QVERIFY(click(visibleItem(pickerView, "manualTab")));
                QVERIFY(QTest::qWaitFor([&] { return picker->applyAvailable(); }, SchedulerTest::kTimeout));
                QVERIFY(click(visibleItem(pickerView, "applyButton")));
                QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "customLocationPickerView"); },
                                        SchedulerTest::kTimeout));
                QCOMPARE(post->locationContainer()->attachedLocationViewModel()->type(),
                         TandrelBase::Model::LocationTypeNamespace::ManualPlace);
                QCOMPARE(QString::fromStdString(post->place()->id()), QString("7001"));
            };
            // The picker replaces the editor in the side bar: open it again.
            schedulePhotoFromTheWeek(root, *accounts, photo, publishing, placeSteps);
            if (QTest::currentTestFailed())
                return;
            const std::string body = publishing.configures().back().body;
            QVERIFY2(body.find("geotag_enable=true") != std::string::npos, body.c_str());
            QVERIFY2(body.find("880001") != std::string::npos, body.c_str());

            // The user's own position, from the pin in a new post's editor.
            QVERIFY(click(visibleItem(root, "addButton")));
            QQuickItem* editor = nullptr;
            QVERIFY(QTest::qWaitFor([&]
                                    { return (editor = visibleItem(root, "addPublicationView")) != nullptr; },
                                    SchedulerTest::kTimeout));
            QVERIFY(click(visibleItem(editor, "locationButton")));
            QVERIFY(shotsAtBothSizes("user-location",
                                     [&] { return visibleItem(root, "userLocationPickerView") != nullptr; }));
            window_->close();
            delete window_;
            window_ = nullptr;
        }
        settings.reset();
    }
};

SCHEDULER_TEST(AccountsWindowTest)

#include "AccountsWindow_test.moc"
