/*
 * Drives the main window for tests: it waits for named items, types and clicks through a
 * WindowDriver, and answers the modal windows that come up. Steps build on each other:
 * scheduleNextMinute pins the editor's clock and calls schedulePhotoPost, which calls
 * openEditorWithPhoto, which keeps a FileDialogAnswer alive around the click that opens the file
 * dialog. Steps that return a string give an empty one on success and otherwise name the step that
 * failed. The settings writers and the account helper belong before the program starts, since they
 * prepare the addresses and the user that the steps rely on. MenuBar finds menus by object name
 * and their entries by text.
 */
#include "WindowSteps.h"

#include <functional>

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointF>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/TestCertificates.h>

#include "Scheduler/Clock.h"
#include "TestSupport.h"

namespace SchedulerTest
{

namespace
{

QString describeWidget(QWidget* widget)
{
    QString text =
        QString::fromLatin1(widget->metaObject()->className()) + " \"" + widget->windowTitle() + '"';
    if (auto* box = qobject_cast<QMessageBox*>(widget))
        text += ": " + box->text();
    return text;
}

// reject() ends a dialog's exec() loop as a refusal, so the code that opened it goes on as if the
// person had cancelled.
void closeWidget(QWidget* widget)
{
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    else
        widget->close();
}

} // namespace

// The path is made absolute because answer() compares it with the absolute path the dialog
// reports. The polling starts here, so the object has to exist before the click that opens the
// dialog, and one object answers one dialog.
FileDialogAnswer::FileDialogAnswer(const QString& file) : file_(QFileInfo(file).absoluteFilePath())
{
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
    timer_.start();
    // A timer does not fire again while its own slot runs: this one
    // watches the nested loop of accept().
    guard_.setInterval(20);
    QObject::connect(&guard_, &QTimer::timeout, this, [this] { refuseOthers(); });
}

// The first reason is kept, since later ones are often its consequences. answered_ is set as well,
// so that whoever waits on answered() stops at a failure too and then reads failure().
void FileDialogAnswer::fail(const QString& why)
{
    if (failure_.isEmpty())
        failure_ = why;
    answered_ = true;
}

// Types the path into the dialog's name field and accepts only when the
// dialog reads that file. Any other modal window (the dialog's own "file not
// found" box among them) is a failure: it is closed at once, and so is the
// file dialog, so that the run goes on instead of hanging.
void FileDialogAnswer::answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    // No visible modal window yet: the timer keeps running and looks again 20 ms later.
    if (!modal || !modal->isVisible())
        return;
    timer_.stop();
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog)
    {
        fail("a modal window instead of the file dialog: " + describeWidget(modal));
        closeWidget(modal);
        return;
    }
    dialog_ = dialog;
    // This is the object name of the name field in Qt's own widget dialog; a dialog without that
    // field ends as a failure.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
    {
        fail("the file dialog has no name field");
        dialog->reject();
        return;
    }
    name->setText(file_);
    // The dialog's own reading of the text is compared before accepting, so a wrong file is never
    // handed to the program.
    const QStringList selected = dialog->selectedFiles();
    if (selected.size() != 1 || QFileInfo(selected.first()).absoluteFilePath() != file_)
    {
        fail("the file dialog reads " + selected.join(", ") + " for " + file_);
        dialog->reject();
        return;
    }
    // Started before accept(), which may block in a message box of its own: started after it, the
    // guard could not close that box. It then runs until this object is destroyed.
    guard_.start();
    // QFileDialog's override is protected; the dialog's own check runs.
    static_cast<QDialog*>(dialog)->accept();
    // dialog_ is a QPointer and turns null if accepting deleted the dialog, so the plain pointer
    // must not be used from here on.
    if (dialog_ && dialog_->isVisible())
    {
        fail(failure_.isEmpty() ? QStringLiteral("the file dialog stayed open after accepting") : failure_);
        dialog_->reject();
    }
    answered_ = true;
}

// Anything modal but the file dialog, after it was answered.
void FileDialogAnswer::refuseOthers()
{
    // Runs every 20 ms, so several boxes in a row are closed one after another while failure()
    // keeps the first. Once the file dialog is deleted, dialog_ is null and any visible modal
    // window counts as a further one.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == dialog_.data())
        return;
    fail("a further modal window: " + describeWidget(modal));
    closeWidget(modal);
}

namespace
{

// Events are processed during the wait, so the window keeps working; false means that kTimeout
// passed first.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kTimeout);
}

} // namespace

QString logIn(WindowDriver& driver, QQuickItem* root, const QString& user)
{
    QQuickItem* screen = nullptr;
    // The condition assigns `screen` as it checks, so the item found is ready for the steps below.
    if (!waitFor([&] { return (screen = visibleItem(root, "addAccountScreen")) != nullptr; }))
        return "no login screen";
    // The form shows under the loading cover, which takes every click until
    // the engine has loaded: a person waits for it to go, and so does this.
    if (!waitFor([&] { return !visibleItem(root, "loadingCover"); }))
        return "the loading cover stayed";
    if (!driver.type(visibleItem(screen, "username"), user) ||
        !driver.type(visibleItem(screen, "password"), "s3cret") ||
        !driver.click(visibleItem(screen, "signIn")))
        return "login form: " + driver.failure();
    // Both are needed: the login screen gone and the account's state shown in its place.
    if (!waitFor(
            [&]
            { return !visibleItem(root, "addAccountScreen") && visibleItem(root, "currentAccountState"); }))
        return "not logged in";
    return QString();
}

// `editor` is an output: it is set while waiting for the view, and keeps the caller's value if the
// first click already fails.
QString openEditorWithPhoto(WindowDriver& driver, QQuickItem* root, const QString& photo, QQuickItem*& editor)
{
    if (!driver.click(visibleItem(root, "addButton")) ||
        !waitFor([&] { return (editor = visibleItem(root, "addPublicationView")) != nullptr; }))
        return "no editor " + driver.failure();
    {
        // Created before the click, because the dialog may run its loop inside that click. The end
        // of the block destroys it and stops its timers, so modal windows of later steps are left
        // alone.
        FileDialogAnswer answer(photo);
        if (!driver.click(visibleItem(editor, "dropBox")) || !waitFor([&] { return answer.answered(); }))
            return "no file dialog " + driver.failure();
        if (!answer.failure().isEmpty())
            return "file dialog: " + answer.failure();
    }
    if (!waitFor([&] { return visibleItem(editor, "cropArea") != nullptr; }))
        return "photo not taken";
    return QString();
}

namespace
{

// The field's text replaced by those keys, until it reads `shown`.
bool retype(WindowDriver& driver, QQuickItem* field, const QString& keys, const QString& shown)
{
    // Sending the keys is not enough: the field formats them itself, so the text it finally shows
    // is checked.
    return driver.retype(field, keys) && waitFor([&] { return field->property("text").toString() == shown; });
}

} // namespace

QString schedulePhotoPost(WindowDriver& driver, QQuickItem* root, const QString& photo,
                          const QString& caption, const QDateTime& at, TimeKeys keys)
{
    QQuickItem* editor = nullptr;
    const QString failure = openEditorWithPhoto(driver, root, photo, editor);
    if (!failure.isEmpty())
        return failure;
    QQuickItem* captionArea = visibleItem(editor, "captionArea");
    if (!captionArea || !driver.type(captionArea->property("textArea").value<QQuickItem*>(), caption))
        return "caption: " + driver.failure();
    // Digits only: the fields add the dots, the century and the colon. On a
    // 12-hour clock the half of the day is chosen from the list by keys, or
    // follows the hours typed in the 24-hour form.
    QQuickItem* amPm = visibleItem(editor, "amPmBox");
    // For 15:05 on a 12-hour clock, "03:05 pm" is cut to "03:05"; without the am/pm box it is
    // "15:05". The keys are then "0305", or "1505" with TwentyFourHours, but the field must show
    // `hours` in both cases.
    const QString hours = amPm ? at.toString("hh:mm ap").left(5) : at.toString("hh:mm");
    const QString typed =
        keys == TimeKeys::TwentyFourHours ? at.toString("hhmm") : QString(hours).remove(':');
    QQuickItem* timeField = visibleItem(editor, "timeField");
    // An invalid `at` skips the date, time and am/pm steps, which leaves the editor's own
    // proposal. For 7 March 2026 the keys are "070326" and the field must show "07.03.2026".
    if (at.isValid() &&
        !retype(driver, visibleItem(editor, "dateField"), at.toString("ddMMyy"), at.toString("dd.MM.yyyy")))
        return "date: " + driver.failure();
    if (at.isValid() && !retype(driver, timeField, typed, hours))
        return QStringLiteral("time: %1 typed, \"%2\" shown, \"%3\" expected %4")
            .arg(typed, timeField->property("text").toString(), hours, driver.failure());
    const bool pm = at.time().hour() >= 12;
    if (at.isValid() && amPm && keys == TimeKeys::RegionsClock)
    {
        const auto* list = amPm->property("popup").value<QObject*>();
        if (!driver.click(amPm) || !list || !waitFor([&] { return list->property("opened").toBool(); }))
            return "am/pm list: " + driver.failure();
        // The keys go to the window, not to an item, hence the wait for the open list. Entry 0 is
        // am and entry 1 is pm, so a single step is enough.
        QTest::keyClick(driver.window(), pm ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(driver.window(), Qt::Key_Return);
    }
    // Checked for both ways of typing: after "1505" the box must have moved to pm without any
    // choice from the list.
    if (at.isValid() && amPm &&
        !waitFor([&] { return amPm->property("currentIndex").toInt() == (pm ? 1 : 0); }))
        return QStringLiteral("am/pm: \"%1\" shown with %2")
            .arg(amPm->property("currentText").toString(), typed);
    QQuickItem* create = nullptr;
    // The button may be shown before it is enabled. If it stays off, the editor's three message
    // properties are joined, so whichever holds the reason reaches the report.
    if (!waitFor([&] { return (create = visibleItem(editor, "createButton")) && create->isEnabled(); }))
        return "create unavailable: " + editor->property("blockedReason").toString() +
               editor->property("dateTimeMessage").toString() + editor->property("warningText").toString();
    // Closed once the side bar's veil has faded too: until then it takes
    // the next click.
    if (!driver.click(create) ||
        !waitFor([&] { return !visibleItem(root, "addPublicationView") && !visibleItem(root, "sideBar"); }))
        return "not scheduled " + driver.failure();
    return QString();
}

QDateTime scheduleNextMinute(WindowDriver& driver, QQuickItem* root, const QString& photo,
                             const QString& caption)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    // At 10:04:30 the next minute is 30 s away, so the slot is 10:05; at 10:04:50 only 10 s are
    // left, so it is 10:06. Seconds are dropped first because the editor's fields take whole
    // minutes. Past 23:59 the date moves on with the slot.
    const QDateTime slot = minute.addSecs(now.secsTo(minute.addSecs(60)) < 15 ? 120 : 60);
    // Pinned two seconds before the slot, the editor still sees it as lying ahead, however long
    // the typing takes.
    Scheduler::Clock::pin(slot.addSecs(-2));
    const QString failure = schedulePhotoPost(driver, root, photo, caption, slot);
    // Done before the failure is looked at, so a failed step does not leave the clock pinned for
    // what follows.
    Scheduler::Clock::pin(QDateTime());
    if (!failure.isEmpty())
        qWarning("%s", qPrintable(failure));
    return failure.isEmpty() ? slot : QDateTime();
}

void writeSiteSettings(const velquor::testkit::InstagramStandIn& site,
                       const velquor::testkit::InstagramStandInProfiles& profiles)
{
    QSettings settings;
    settings.setValue("Endpoints/instagram",
                      QString::fromStdString(velquor::testkit::InstagramStandIn::url("")));
    settings.setValue(
        "Network/connectTo",
        QStringList{
            QString::fromStdString(velquor::testkit::InstagramStandIn::host() + "=" + site.connectTo()),
            QString::fromStdString(velquor::testkit::InstagramStandInProfiles::pictureHost() + "=" +
                                   profiles.pictureConnectTo())});
    settings.setValue("Network/extraCaFile",
                      QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
    // Nothing the window asks leaves this machine: a service no test pointed
    // at a loopback server of its own is refused at once.
    closeUnsetOutsideServices(settings);
}

namespace
{

std::string mapTilePng()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor("#e4eed6"));
    // Only the top row and the left column are darkened: side by side, each seam then gets one
    // line, one pixel wide, instead of two.
    for (int i = 0; i < 256; ++i)
    {
        tile.setPixelColor(i, 0, QColor("#c8d7b5"));
        tile.setPixelColor(0, i, QColor("#c8d7b5"));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    // PNG data contains zero bytes; this conversion goes by length and keeps them.
    return bytes.toStdString();
}

} // namespace

LoopbackMap::LoopbackMap()
{
    server.on("GET", "/tiles/*",
              velquor::testkit::Reply::withBody(mapTilePng()).header("Content-Type", "image/png"));
    server.on("GET", "/search*",
              velquor::testkit::Reply::withBody("[]").header("Content-Type", "application/json"));
}

// The addresses carry this server's port, so the object must outlive the program that reads them.
void LoopbackMap::writeSettings() const
{
    QSettings settings;
    for (const char* key : {"geocoding", "places", "routing"})
        settings.setValue(QStringLiteral("Endpoints/") + key,
                          QString::fromStdString(server.url("localhost", "")));
    settings.setValue("Endpoints/mapTiles", QString::fromStdString(server.url("localhost", "/tiles/")));
    settings.setValue("Endpoints/mapTileProbe", QString::fromStdString(server.url("")));
}

TandrelBase::ViewModel::Timing windowTiming()
{
    TandrelBase::ViewModel::Timing timing;
    timing.account.validCheck = 1000;
    timing.loadingCover = 0;
    return timing;
}

void addSiteUser(velquor::testkit::InstagramStandIn& site, velquor::testkit::InstagramStandInLogin& login,
                 velquor::testkit::InstagramStandInProfiles& profiles, const char* name)
{
    velquor::testkit::StandInAccount account;
    account.userName = name;
    account.password = "s3cret";
    login.addAccount(account);
    velquor::testkit::StandInProfile profile;
    // The result is dereferenced, so the site must already know the user: the account is added
    // first, through a login that belongs to the same site.
    profile.user = *site.user(name);
    profiles.addProfile(profile);
}

// Covers the item's own width and height, not children that reach beyond it.
QRectF drawnRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

namespace
{

QQuickItem* menuItemAt(QObject* container, int index)
{
    QQuickItem* item = nullptr;
    // Called by name, which serves the bar and its menus alike without their C++ types. `item`
    // stays null if the call fails or nothing is at that index.
    QMetaObject::invokeMethod(container, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

} // namespace

// The bar is looked up once, so the window's QML must be loaded by now. If it is not found, open()
// returns null.
MenuBar::MenuBar(QQuickView* window)
    : driver_(window), bar_(window->rootObject()->findChild<QQuickItem*>("menuBar"))
{
}

QObject* MenuBar::open(const char* name) const
{
    for (int i = 0; bar_ && i < bar_->property("count").toInt(); ++i)
    {
        QQuickItem* title = menuItemAt(bar_, i);
        auto* menu = title ? title->property("menu").value<QObject*>() : nullptr;
        if (!menu || menu->objectName() != QLatin1String(name))
            continue;
        if (!driver_.click(title))
            return nullptr;
        // "opened" turns true only when the opening transition has ended, so entries are not
        // clicked while the menu still moves.
        return QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, kTimeout) ? menu
                                                                                               : nullptr;
    }
    return nullptr;
}

bool MenuBar::dismiss(QObject* menu) const
{
    // Choosing an entry may already have closed the menu, and then nothing is pressed. Otherwise
    // the press lands 10 px from the bar's right end at half its height, for example at (1014, 15)
    // on a bar of 1024 by 30; no title may reach that far.
    if (menu->property("visible").toBool() && driver_.settle())
        QTest::mouseClick(driver_.window(), Qt::LeftButton, Qt::NoModifier,
                          bar_->mapToScene(QPointF(bar_->width() - 10, bar_->height() / 2)).toPoint());
    return QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); }, kTimeout);
}

QQuickItem* MenuBar::item(QObject* menu, const QString& text)
{
    // The text must match exactly, dots included, as in "Preferences...". An entry without a text
    // property reads as empty and is passed over.
    for (int i = 0; i < menu->property("count").toInt(); ++i)
        if (QQuickItem* entry = menuItemAt(menu, i); entry && entry->property("text").toString() == text)
            return entry;
    return nullptr;
}

} // namespace SchedulerTest
