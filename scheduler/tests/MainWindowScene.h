#pragma once

// The main window of a fresh home on the site stand-in, shown as start-up
// shows it (its catalogue loaded, the screens' short delays), driven by
// what is drawn; the engine's database read with sqlite3 as the program
// left it.

#include <functional>
#include <memory>

#include <QPointer>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QTranslator>

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/InstagramStandInPublishing.h>

#include "TestSupport.h"
#include "WindowSteps.h"

class QQuickItem;
class QQuickView;

namespace Notification
{
class UserNotificationCenter;
}
namespace ViewModel
{
class AccountsViewModel;
class MainViewModel;
class SettingsViewModel;
} // namespace ViewModel

namespace SchedulerTest
{

struct MainWindowScene
{
    // A later run unless told: the first one shows its hint over the week.
    // "anna" and "bert" have accounts on the stand-in, password "s3cret".
    explicit MainWindowScene(int runCount = 3);
    ~MainWindowScene();

    // The host keeps a hidden main window; it goes before its view model,
    // and the engine with the settings after it, as at the end of a run.
    void close();

    // The window shown (at that size when given) and the keyboard in it.
    bool show(const QSize& size = QSize());
    // The window takes the keyboard, as a desktop gives it to the window a
    // person works in (also back from a closed file dialog); its shortcuts
    // live only then.
    bool activate();
    // Shown, and "anna" logged in on the first login screen.
    bool open(const QSize& size = QSize());
    // Name and password typed on the first login screen, then Sign In.
    bool logIn(const QString& name);

    // Null once the window is gone (a close that ended the run).
    QQuickItem* root() const;
    QQuickItem* item(const char* name) const;
    QQuickItem* item(const char* name, const QString& text) const;

    // The drawn in-app notification with that title.
    QQuickItem* notification(const QString& title) const;

    // The question of the message dialog, once it shows with its buttons.
    bool asked(const QString& title);
    // Presses a button of the message dialog and waits until it is gone.
    bool answer(const QString& text);

    // The window's picture once `ready` holds and the scene has settled, into
    // VELQUOR_SHOTS_DIR (a folder of its own in the temporary one unless set).
    bool shot(
        const QString& name, const std::function<bool()>& ready = [] { return true; });

    // One count from the engine's database in the home; -1 without one.
    int count(const QString& table) const;

    int runCount;
    // The account screens' delays the next show() hands the settings.
    TandrelBase::ViewModel::Timing timing = windowTiming();
    QTranslator catalogue;
    Home home;
    velquor::testkit::InstagramStandIn site;
    velquor::testkit::InstagramStandInLogin login{site};
    velquor::testkit::InstagramStandInProfiles profiles{site};
    velquor::testkit::InstagramStandInPublishing publishing{site};
    QSharedPointer<Notification::UserNotificationCenter> centre;
    QSharedPointer<ViewModel::SettingsViewModel> settings;
    std::unique_ptr<ViewModel::MainViewModel> main;
    ViewModel::AccountsViewModel* accounts = nullptr;
    QPointer<QQuickView> window;
    WindowDriver driver;
};

} // namespace SchedulerTest
