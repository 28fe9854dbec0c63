#pragma once

// Driving the real main window as a person does: finding what is drawn by
// its object name, clicking its centre in scene coordinates once it stands
// still, typing keys to the window. Also the settings that start-up reads
// to reach the site stand-in on loopback, and the screens' short delays.

#include <QDateTime>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <Qt>

#include <TandrelBase/ViewModel/Timing.h>

class QQuickItem;
class QQuickView;
class QQuickWindow;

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

// The first visible item of that name in the visual tree below `parent`
// (popups live in the window's overlay, below its content item).
QQuickItem* visibleItem(QQuickItem* parent, const char* name);

// The first visible item of that name whose "text" reads `text`.
QQuickItem* visibleItemWithText(QQuickItem* parent, const char* name, const QString& text);

class WindowDriver
{
public:
    void setWindow(QQuickView* window) { window_ = window; }
    QQuickView* window() const { return window_; }

    // Waits until no stack view above the item moves its pages (it takes
    // no clicks meanwhile), scrolls it into view and clicks its centre.
    bool click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
    // Clicks the field, then types the text to the window key by key.
    bool type(QQuickItem* field, const QString& text);
    // Waits until the window has drawn that many more frames (a screen
    // settles its form on showing).
    bool drawn(int frames);
    // The same for any window, a dialog's among them.
    static bool framesDrawn(QQuickWindow* window, int frames);

    static bool settled(QQuickItem* item);
    // Scrolls the nearest flickable above `item` so that the item sits in
    // its middle, as a user scrolls to a field below the window's edge.
    static void reveal(QQuickItem* item);

private:
    QQuickView* window_ = nullptr;
};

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

// A person's steps on the main window. Each answers empty when it went
// through, else the step that did not.
// The first account, `user` with password "s3cret", logged in on its screen.
QString logIn(WindowDriver& driver, QQuickItem* root, const QString& user);
// A new post's editor opened from the week, with the photo chosen.
QString openEditorWithPhoto(WindowDriver& driver, QQuickItem* root, const QString& photo,
                            QQuickItem*& editor);
// A photo post with that caption scheduled from the week at the editor's
// own proposal, or at the moment given (typed into the date and time
// fields), the editor closed again.
QString schedulePhotoPost(WindowDriver& driver, QQuickItem* root, const QString& photo,
                          const QString& caption, const QDateTime& at = QDateTime());

// Start-up's settings: the site's address by name, reached on loopback.
void writeSiteSettings(const velquor::testkit::InstagramStandIn& site,
                       const velquor::testkit::InstagramStandInProfiles& profiles);

// The account screens' delays for a window on the stand-in: a login check
// every second, the loading cover at once.
TandrelBase::ViewModel::Timing windowTiming();

// A plain account of that name on the stand-in, password "s3cret", with
// its profile.
void addSiteUser(velquor::testkit::InstagramStandIn& site, velquor::testkit::InstagramStandInLogin& login,
                 velquor::testkit::InstagramStandInProfiles& profiles, const char* name);

} // namespace SchedulerTest
