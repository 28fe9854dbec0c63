#pragma once

// A person's steps on the real main window, taken with the shared window
// driver. Also the settings that start-up reads to reach the site stand-in
// on loopback, and the screens' short delays.

#include <QDateTime>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <Qt>

#include <TandrelBase/ViewModel/Timing.h>
#include <velquor/testkit/LoopbackServer.h>

#include "WindowDriver.h"

class QQuickItem;
class QQuickView;

namespace velquor
{
namespace testkit
{
class InstagramStandIn;
class InstagramStandInLogin;
class InstagramStandInProfiles;
} // namespace testkit
} // namespace velquor

namespace SchedulerTest
{

using velquor::test::visibleItem;
using velquor::test::visibleItemWithText;
using velquor::test::WindowDriver;

// Where `item` is drawn, in the scene's coordinates.
QRectF drawnRect(const QQuickItem* item);

// Chooses `file` in the next widget file dialog, from inside the nested loop
// that runs it.
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString& file);
    // The dialog was answered or given up on; failure() says which.
    bool answered() const { return answered_; }
    QString failure() const { return failure_; }

private:
    void fail(const QString& why);
    void answer();
    void refuseOthers();

    QString file_;
    QTimer timer_;
    QTimer guard_;
    QPointer<QFileDialog> dialog_;
    bool answered_ = false;
    QString failure_;
};

// The main window's menu bar and its menus, pressed where they are drawn.
class MenuBar
{
public:
    explicit MenuBar(QQuickView* window);

    // Opens the menu by pressing its title; the menu once open.
    QObject* open(const char* name) const;
    // Closes an open menu by pressing the bar's empty end; true once it is gone.
    bool dismiss(QObject* menu) const;
    // The menu's entry with that text, shown or not.
    static QQuickItem* item(QObject* menu, const QString& text);
    // Clicks an item of an open menu where it is drawn.
    bool click(QQuickItem* item) const { return driver_.click(item); }

private:
    mutable WindowDriver driver_;
    QQuickItem* bar_;
};

// A person's steps on the main window. Each answers empty when it went
// through, else the step that did not.
// The first account, `user` with password "s3cret", logged in on its screen.
QString logIn(WindowDriver& driver, QQuickItem* root, const QString& user);
// A new post's editor opened from the week, with the photo chosen.
QString openEditorWithPhoto(WindowDriver& driver, QQuickItem* root, const QString& photo,
                            QQuickItem*& editor);
// How a time is typed into the editor: in the region's clock (on a 12-hour
// clock the half of the day then chosen from the am/pm list), or as a
// 24-hour clock's four digits, which the field shows in the region's clock.
enum class TimeKeys
{
    RegionsClock,
    TwentyFourHours
};
// A photo post with that caption scheduled from the week at the editor's
// own proposal, or at the moment given (typed into the date and time
// fields), the editor closed again.
QString schedulePhotoPost(WindowDriver& driver, QQuickItem* root, const QString& photo,
                          const QString& caption, const QDateTime& at = QDateTime(),
                          TimeKeys keys = TimeKeys::RegionsClock);
// A photo post scheduled through the editor for the next minute at least a
// quarter minute ahead (the editor's clock pinned just before it, the
// engine posting on the real one); that minute, or an invalid one when the
// editor did not take it.
QDateTime scheduleNextMinute(WindowDriver& driver, QQuickItem* root, const QString& photo,
                             const QString& caption);

// Start-up's settings: the site's address by name, reached on loopback; the
// position and map services that nothing set yet at a closed loopback port.
void writeSiteSettings(const velquor::testkit::InstagramStandIn& site,
                       const velquor::testkit::InstagramStandInProfiles& profiles);

// The map's services on a loopback server: pale tiles with a darker edge
// (so that their grid shows) and a geocoder that finds nothing.
struct LoopbackMap
{
    LoopbackMap();
    // Points start-up's map addresses (tiles, their probe, geocoding,
    // places, routing) at the server.
    void writeSettings() const;

    velquor::testkit::LoopbackServer server{velquor::testkit::ServerOptions{true}};
};

// The account screens' delays for a window on the stand-in: a login check
// every second, the loading cover at once.
TandrelBase::ViewModel::Timing windowTiming();

// A plain account of that name on the stand-in, password "s3cret", with
// its profile.
void addSiteUser(velquor::testkit::InstagramStandIn& site, velquor::testkit::InstagramStandInLogin& login,
                 velquor::testkit::InstagramStandInProfiles& profiles, const char* name);

} // namespace SchedulerTest
