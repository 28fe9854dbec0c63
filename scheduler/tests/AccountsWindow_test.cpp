// The accounts screen in a real window (xvfb-run): start-up's road in this
// process against the site stand-in, driven by the object names of the
// views as a user would: typing, clicking, waiting for what shows, up to a
// photo post scheduled from the week and posted on the stand-in. Pictures
// of each step go to VELQUOR_SHOTS_DIR.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <Base/NotifyList.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>

#include "EditorFixtures.h"
#include "Scheduler/Clock.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using SchedulerTest::mainWindow;

// The first visible item of that name in the visual tree below `parent`.
QQuickItem* visibleItem(QQuickItem* parent, const char* name)
{
    if (!parent || !parent->isVisible())
        return nullptr;
    for (QQuickItem* child : parent->childItems())
    {
        if (!child->isVisible())
            continue;
        if (child->objectName() == QLatin1String(name))
            return child;
        if (QQuickItem* found = visibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Chooses `file` in the next widget file dialog, from inside the nested loop
// that runs it.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString& file) : file_(file)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this,
                         [this]
                         {
                             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                             if (!dialog || !dialog->isVisible())
                                 return;
                             timer_.stop();
                             dialog->selectFile(file_);
                             static_cast<QDialog*>(dialog)->accept();
                             answered_ = true;
                         });
        timer_.start();
    }
    bool answered() const { return answered_; }

private:
    QString file_;
    QTimer timer_;
    bool answered_ = false;
};

} // namespace

class AccountsWindowTest : public QObject
{
    Q_OBJECT

    QString shots_;
    QQuickView* window_ = nullptr;
    int shot_ = 0;

    // Waits until a few frames were drawn after `ready`, then keeps one.
    bool shot(const QString& name, const std::function<bool()>& ready)
    {
        if (!QTest::qWaitFor(ready, SchedulerTest::kTimeout))
            return false;
        int frames = 0;
        const auto connection =
            QObject::connect(window_, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        const bool drawn = QTest::qWaitFor(
            [&]
            {
                window_->update();
                return frames >= 15;
            },
            SchedulerTest::kTimeout);
        QObject::disconnect(connection);
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shots_).arg(++shot_, 2, 10, QLatin1Char('0')).arg(name);
        return drawn && window_->grabWindow().save(file);
    }

    // Scrolls the nearest flickable above `item` so that the item sits in its
    // middle, as a user scrolls to a field below the window's edge.
    static void reveal(QQuickItem* item)
    {
        for (QQuickItem* parent = item ? item->parentItem() : nullptr; parent; parent = parent->parentItem())
        {
            auto* content = parent->property("contentItem").value<QQuickItem*>();
            if (!parent->property("contentY").isValid() || !content)
                continue;
            const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = qMax<qreal>(0, parent->property("contentHeight").toReal() - parent->height());
            parent->setProperty("contentY",
                                qBound<qreal>(0, top + item->height() / 2 - parent->height() / 2, most));
            return;
        }
    }

    bool click(QQuickItem* item)
    {
        if (!item)
            return false;
        reveal(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }

    bool type(QQuickItem* field, const QString& text)
    {
        if (!field || !click(field))
            return false;
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(window_, c.toLatin1());
        return true;
    }

    // The week's add button opens the editor; a JPEG from the file dialog,
    // a caption, the next minute at least a quarter minute ahead (the editor's
    // clock pinned 2 s before it, the engine posting on the real one), then
    // the cell turns Posted once the stand-in took the configure request.
    void schedulePhotoFromTheWeek(QQuickItem* root, ViewModel::AccountsViewModel& accounts,
                                  const QString& photo,
                                  velquor::testkit::InstagramStandInPublishing& publishing)
    {
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime slot(now.date(), QTime(now.time().hour(), now.time().minute()));
        slot = slot.addSecs(now.secsTo(slot.addSecs(60)) < 15 ? 120 : 60);
        Scheduler::Clock::pin(slot.addSecs(-2));

        QVERIFY(click(visibleItem(root, "addButton")));
        QQuickItem* editor = nullptr;
        QVERIFY(shot("editor-open",
                     [&] { return (editor = visibleItem(root, "addPublicationView")) != nullptr; }));
        {
            FileDialogAnswer answer(photo);
            QVERIFY(click(visibleItem(editor, "dropBox")));
            QVERIFY(QTest::qWaitFor([&] { return answer.answered(); }, SchedulerTest::kTimeout));
        }
        QVERIFY(shot("editor-photo", [&] { return visibleItem(editor, "cropArea") != nullptr; }));
        QQuickItem* caption = visibleItem(editor, "captionArea");
        QVERIFY(caption);
        // The frame holds the text area that takes the keys.
        QVERIFY(type(caption->property("textArea").value<QQuickItem*>(), "Harbour at dawn #sea"));
        QQuickItem* time = visibleItem(editor, "timeField");
        QVERIFY(click(time));
        QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : slot.toString("hh:mm"))
            QTest::keyClick(window_, c.toLatin1());
        auto* viewModel = accounts.addPublicationViewModel();
        QVERIFY(shot("editor-filled",
                     [&] { return viewModel->date() == slot && viewModel->isCreateAvailable(); }));
        QVERIFY(click(visibleItem(editor, "createButton")));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "addPublicationView"); },
                                SchedulerTest::kTimeout));

        QQuickItem* cell = nullptr;
        QVERIFY(shot("week-scheduled", [&] { return (cell = visibleItem(root, "captionText")) != nullptr; }));
        QCOMPARE(cell->property("text").toString(), QString("Harbour at dawn #sea"));
        // Up to the slot's minute on the real clock, then the posting itself.
        const int bound = int(QDateTime::currentDateTime().msecsTo(slot)) + SchedulerTest::kTimeout;
        QVERIFY(QTest::qWaitFor([&] { return publishing.configures().size() == 1; }, bound));
        QVERIFY(shot("week-posted",
                     [&]
                     {
                         QQuickItem* icon = visibleItem(root, "stateIcon");
                         return icon && icon->parentItem()->property("postedState").toBool();
                     }));
        Scheduler::Clock::pin(QDateTime());
    }

private slots:
    void initTestCase()
    {
        shots_ = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        if (shots_.isEmpty())
            shots_ = QDir::temp().filePath(QStringLiteral("accounts-window-shots"));
        QDir().mkpath(shots_);
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under xvfb-run");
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

        // Start-up's settings: the site's address by name, reached on loopback.
        {
            QSettings settings;
            settings.setValue("Endpoints/instagram",
                              QString::fromStdString(velquor::testkit::InstagramStandIn::url("")));
            settings.setValue(
                "Network/connectTo",
                QStringList{QString::fromStdString(velquor::testkit::InstagramStandIn::host() + "=" +
                                                   site.connectTo()),
                            QString::fromStdString(velquor::testkit::InstagramStandInProfiles::pictureHost() +
                                                   "=" + profiles.pictureConnectTo())});
            settings.setValue(
                "Network/extraCaFile",
                QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
            settings.setValue("Timing/loginCheck", 1000);
            settings.setValue("Timing/loadingCover", 0);
        }
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        const auto centre = Notification::UserNotificationCenter::initialize();
        Notification::UserNotificationCenter::registerQmlTypes();
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->setNetworkEndpoints(endpoints);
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
            QVERIFY(window_);
            QObject* rootObject = window_->rootObject();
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

            // A second account from the menu's action: the checkpoint page.
            QMetaObject::invokeMethod(rootObject, "showAddAccount");
            QQuickItem* form = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (form = visibleItem(root, "addAccountView")) != nullptr; },
                                    SchedulerTest::kTimeout));
            QVERIFY(type(visibleItem(form, "username"), "cora"));
            QVERIFY(type(visibleItem(form, "password"), "s3cret"));
            QVERIFY(click(visibleItem(form, "signIn")));
            QVERIFY(shot("checkpoint", [&] { return visibleItem(form, "checkPointSelectPage") != nullptr; }));
            QVERIFY(click(visibleItem(form, "back")));
            QVERIFY(QTest::qWaitFor([&] { return visibleItem(form, "loginPage") != nullptr; },
                                    SchedulerTest::kTimeout));

            // Bert is added, then his session ends on the site: his card turns
            // invalid while Anna's stays valid.
            auto* flow = accounts->addAccountViewModel();
            flow->add();
            flow->setUsername("bert");
            flow->setPassword("s3cret");
            flow->signIn();
            QVERIFY(QTest::qWaitFor([&] { return accounts->accountCount() == 2; }, SchedulerTest::kTimeout));
            QVERIFY(QTest::qWaitFor([&] { return !visibleItem(root, "addAccountView"); },
                                    SchedulerTest::kTimeout));
            QSharedPointer<TandrelBase::ViewModel::AccountViewModel> bert;
            for (const auto& card : accounts->cards())
                if (card->username() == "bert")
                    bert = card;
            QVERIFY(bert);
            site.endSession(bert->token().toStdString());
            accounts->setCurrent(bert.data());
            QVERIFY(shot("second-account-invalid",
                         [&] {
                             return bert->tokenState() ==
                                    TandrelBase::ViewModel::AccountViewModel::InvalidTokenState;
                         }));
            QQuickItem* list = visibleItem(root, "accountList");
            QVERIFY(list);
            QMetaObject::invokeMethod(list, "open");
            QVERIFY(shot("two-accounts", [&] { return list->property("opened").toBool(); }));
            // The host keeps a closed main window; it goes before its view model.
            window_->close();
            delete window_;
            window_ = nullptr;
        }
        settings.reset();
    }
};

SCHEDULER_TEST(AccountsWindowTest)

#include "AccountsWindow_test.moc"
