// The publication editor in a real window (scripts/lib/with-xvfb) on the real engine and
// the site stand-in, pressing only what is drawn: dates typed as people type
// them, the calendar opened from a field near the window's bottom, the
// question before typed work is thrown away, the wheel over the photo, and
// what a closed editor leaves behind. Each case but the last runs in the program's first window size and in
// one as large as the screen; the pictures go to VELQUOR_SHOTS_DIR. Below it, what a person has to see: the
// calendar's next month, the pop-ups, the new post, the week after a new window size, Ctrl+W after a click on
// the week.
#include <algorithm>
#include <memory>

#include <QElapsedTimer>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <Base/Transform.h>
#include <Notification/UserNotificationCenter.h>
#include <velquor/testkit/InstagramStandInPlaces.h>

#include "EditorFixtures.h"
#include "MainWindowScene.h"
#include "Scheduler/Clock.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "XScreen.h"

namespace
{

using SchedulerTest::kTimeout;
using SchedulerTest::visibleItem;
using SchedulerTest::visibleItemWithText;

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A calendar cell's "key": the day with its month counted from 0.
int dayKey(const QDate& date)
{
    return date.year() * 10000 + (date.month() - 1) * 100 + date.day();
}

// The main window at the given size, "anna" logged in on its first login
// screen, with the editor's own steps.
struct EditorWindow : SchedulerTest::MainWindowScene
{
    // The editor with the photo chosen in the file dialog.
    QQuickItem* openEditorWithPhoto(const QString& photo)
    {
        QQuickItem* editor = nullptr;
        const QString failure = SchedulerTest::openEditorWithPhoto(driver, root(), photo, editor);
        if (!failure.isEmpty())
            qWarning("%s", qPrintable(failure));
        // The form places the photo when it next lays out.
        return failure.isEmpty() && activate() && driver.settle(visibleItem(editor, "cropArea")) ? editor
                                                                                                 : nullptr;
    }

    ViewModel::AddPublicationViewModel& editorModel() const { return *accounts->addPublicationViewModel(); }

    // The empty editor from the week's add button.
    QQuickItem* openEditor()
    {
        QQuickItem* editor = nullptr;
        if (!driver.click(item("addButton")) ||
            !QTest::qWaitFor([&] { return (editor = item("addPublicationView")) != nullptr; }, kTimeout) ||
            !driver.settle(editor))
            return nullptr;
        return editor;
    }
    bool editorClosed()
    {
        return QTest::qWaitFor([&] { return !item("addPublicationView") && !item("sideBar"); }, kTimeout);
    }

    // The calendar once it shows and has laid out; null when it does not.
    QQuickItem* shownCalendar()
    {
        QQuickItem* calendar = nullptr;
        return QTest::qWaitFor([&] { return (calendar = item("calendar")) != nullptr; }, kTimeout) &&
                       driver.settle(calendar)
                   ? calendar
                   : nullptr;
    }
    // The date field shows the day, the editor holds it and the calendar
    // has closed.
    bool holdsDay(QQuickItem* field, const QDate& date)
    {
        return QTest::qWaitFor(
            [&]
            {
                return field->property("text").toString() == date.toString("dd.MM.yyyy") &&
                       editorModel().date().date() == date && !item("calendar");
            },
            kTimeout);
    }

    // One notch of the wheel over the middle of the item's part inside the
    // window, with those modifiers and buttons. A plain notch answers once
    // the editor's form has scrolled and stands still again (it starts
    // moving a moment later); one that zooms the photo answers at once.
    bool wheel(QQuickItem* over, QQuickItem* editor, int angle,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons buttons = Qt::NoButton)
    {
        return wheelOn(form(editor), over, angle, modifiers, buttons);
    }
    // The same over any flickable.
    bool wheelOn(QQuickItem* scroller, QQuickItem* over, int angle,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const qreal before = scroller->property("contentY").toReal();
        const QPointF at = wheelPoint(over);
        QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angle), buttons,
                          modifiers, Qt::NoScrollPhase, false);
        // A device's own clock, as the flick's speed is reckoned by it.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        event.setTimestamp(static_cast<ulong>(clock.elapsed() + 100000));
        QGuiApplication::sendEvent(window.data(), &event);
        if (modifiers != Qt::NoModifier || buttons != Qt::NoButton)
            return true;
        return QTest::qWaitFor(
            [&] {
                return scroller->property("contentY").toReal() != before &&
                       !scroller->property("moving").toBool();
            },
            kTimeout);
    }
    QPointF wheelPoint(QQuickItem* over) const
    {
        const QRectF shown = sceneRect(over).intersected(QRectF(QPointF(0, 0), window->size()));
        return shown.center();
    }
    // The flickable that scrolls the editor's form.
    static QQuickItem* form(QQuickItem* editor)
    {
        for (QQuickItem* parent = visibleItem(editor, "dateField"); parent; parent = parent->parentItem())
            if (parent->inherits("QQuickFlickable"))
                return parent;
        return nullptr;
    }
};

const char* const kDiscardQuestion = "Discard this publication?";

} // namespace

// What the window classes below share: a real screen, a photo, the two
// window sizes.
class EditorWindowCases : public QObject
{
    Q_OBJECT

protected:
    QTemporaryDir files_;
    QString photo_;

    static void sizes()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x650") << QSize(1024, 650);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    // The window at the row's size with the editor open from the week's add
    // button, empty or with that photo; null when a step failed.
    static QQuickItem* editorAtRowSize(EditorWindow& scene, const QString& photo = QString())
    {
        QFETCH(QSize, size);
        if (!scene.open(size))
            return nullptr;
        return photo.isEmpty() ? scene.openEditor() : scene.openEditorWithPhoto(photo);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under scripts/lib/with-xvfb");
        photo_ = files_.filePath("harbour.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo_));
    }
};

class EditorWindowTest : public EditorWindowCases
{
    Q_OBJECT

    // One window for every case, resized to each row's size. A case that
    // failed may leave it anywhere, so the next one gets a new window.
    std::unique_ptr<EditorWindow> shared_;

    // The shared window at the row's size with no editor open: shown and
    // logged in the first time, later its open editor closed by its cross
    // (discarded when that asks).
    EditorWindow* sharedAtRowSize()
    {
        QFETCH(QSize, size);
        if (!shared_)
        {
            shared_ = std::make_unique<EditorWindow>();
            return shared_->open(size) ? shared_.get() : nullptr;
        }
        EditorWindow& scene = *shared_;
        if (QQuickItem* editor = scene.item("addPublicationView"))
        {
            if (!scene.driver.click(visibleItem(editor, "closeButton")) ||
                !QTest::qWaitFor([&]
                                 { return !scene.item("addPublicationView") || scene.item("dialogButton"); },
                                 kTimeout) ||
                (scene.item("dialogButton") && !(scene.asked(kDiscardQuestion) && scene.answer("Discard"))) ||
                !scene.editorClosed())
                return nullptr;
        }
        scene.window->resize(size);
        return QTest::qWaitFor([&] { return scene.window->size() == size; }, kTimeout) && scene.activate()
                   ? &scene
                   : nullptr;
    }
    // The same with the editor open from the week's add button, empty or
    // with that photo.
    QQuickItem* sharedEditorAtRowSize(const QString& photo = QString())
    {
        EditorWindow* scene = sharedAtRowSize();
        if (!scene)
            return nullptr;
        return photo.isEmpty() ? scene->openEditor() : scene->openEditorWithPhoto(photo);
    }

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed())
            shared_.reset();
    }
    void cleanupTestCase() { shared_.reset(); }

    void typedDates_data() { sizes(); }
    // Dates typed into the editor's date field key by key after a click into
    // it: what the field shows, the date the editor then holds (its time
    // kept), and the words under a date that cannot be.
    void typedDates()
    {
        // The editor's window of dates starts on the day its rows were
        // written for, whatever the day they run on: a date the window
        // refuses keeps the focus in the field and changes what follows.
        Scheduler::Clock::pin(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
        const auto unpin = qScopeGuard([] { Scheduler::Clock::pin(QDateTime()); });
        QQuickItem* editor = sharedEditorAtRowSize();
        QVERIFY(editor);
        EditorWindow& scene = *shared_;
        QQuickItem* field = visibleItem(editor, "dateField");
        QVERIFY(field);
        const QTime time = scene.editorModel().date().time();

        const QDate today = QDate::currentDate();
        const auto coming = [&](int day, int month)
        {
            const QDate date(today.year(), month, day);
            return date < today ? date.addYears(1) : date;
        };
        const QDate next = coming(17, 12);
        const QDate tomorrow = today.addDays(1);
        const QString notADate = "Enter the date as dd.mm.yyyy.";
        struct Row
        {
            QString keys;
            QString text;
            // Null: the editor keeps the date it held.
            QDate date;
            QString words;
        };
        const Row rows[] = {
            {"171226", "17.12.2026", {2026, 12, 17}, {}},
            {"17122026", "17.12.2026", {2026, 12, 17}, {}},
            {"17.12.2026", "17.12.2026", {2026, 12, 17}, {}},
            // The field added the century: two digits are the year in it.
            {"171220", "17.12.2020", {2020, 12, 17}, {}},
            {"1712\t", next.toString("dd.MM.yyyy"), next, {}},
            {"29022028", "29.02.2028", {2028, 2, 29}, {}},
            {tomorrow.toString("ddMMyyyy"), tomorrow.toString("dd.MM.yyyy"), tomorrow, {}},
            {"5", "05.", {}, {}},
            {"05.1", "05.1", {}, {}},
            {"31042027", "31.04.2027", {}, notADate},
            {"29022027", "29.02.2027", {}, notADate},
            // Refused keys: a day past 31, a month past 12, digits past the
            // year, letters.
            {"32", "3", {}, {}},
            {"0513", "05.1", {}, {}},
            {"1712202678", "17.12.2026", {2026, 12, 17}, {}},
            {"ab", "", {}, {}},
            // Left: a day and month take the year in which that day comes
            // next; a day alone stays, and the words say how a date is typed.
            {"05.1\t", coming(5, 1).toString("dd.MM.yyyy"), coming(5, 1), {}},
            {"5\t", "05.", {}, notADate},
        };
        for (const Row& row : rows)
        {
            const QString keys = QString(row.keys).replace('\t', "+Tab");
            const QDate before = scene.editorModel().date().date();
            QVERIFY2(scene.driver.retype(field, row.keys), qPrintable(keys));
            QVERIFY2(
                QTest::qWaitFor([&] { return field->property("text").toString() == row.text; }, kTimeout),
                qPrintable(keys + " shows " + field->property("text").toString()));
            const QDateTime held = scene.editorModel().date();
            QVERIFY2(held.date() == (row.date.isNull() ? before : row.date) && held.time() == time,
                     qPrintable(keys + " holds " + held.toString(Qt::ISODate)));
            QQuickItem* words = visibleItem(editor, "dateTimeMessage");
            if (!row.words.isEmpty())
                QVERIFY2(words && words->property("text").toString() == row.words, qPrintable(keys));
            QVERIFY(scene.shot("date-" + keys));
        }
    }

    void calendarNearTheBottom_data() { sizes(); }
    // With a photo the form is scrolled by the wheel until the date field
    // stands near the window's bottom: the calendar opens where all of it
    // shows, clear of the field and of the words under it, and every day of
    // the next month is picked by a click at its drawn place.
    void calendarNearTheBottom()
    {
        QFETCH(QSize, size);
        QQuickItem* editor = sharedEditorAtRowSize(photo_);
        QVERIFY(editor);
        EditorWindow& scene = *shared_;
        QQuickItem* field = visibleItem(editor, "dateField");
        const qreal bottom = size.height() - 8;
        for (int notch = 0; notch < 40 && sceneRect(field).bottom() > bottom; ++notch)
            QVERIFY(scene.wheel(editor, editor, -120));
        QVERIFY(sceneRect(field).bottom() <= bottom);

        QQuickItem* calendar = nullptr;
        const auto opened = [&] { return (calendar = scene.shownCalendar()) != nullptr; };
        const QRectF window(QPointF(0, 0), QSizeF(size));
        const auto placedWell = [&]
        {
            const QRectF shown = sceneRect(calendar);
            QQuickItem* words = visibleItem(editor, "dateTimeMessage");
            return window.contains(shown) && !shown.intersects(sceneRect(field)) &&
                   (!words || !shown.intersects(sceneRect(words)));
        };
        QVERIFY(scene.driver.click(field));
        QVERIFY(opened());
        // No room under the field: the calendar once opened there, cut off.
        QVERIFY(size.height() - sceneRect(field).bottom() < calendar->height());
        const auto where = [&]
        {
            const QRectF shown = sceneRect(calendar), at = sceneRect(field);
            return QStringLiteral("calendar %1,%2 %3x%4, field %5-%6")
                .arg(shown.x())
                .arg(shown.y())
                .arg(shown.width())
                .arg(shown.height())
                .arg(at.top())
                .arg(at.bottom());
        };
        QVERIFY2(placedWell(), qPrintable(where()));
        QVERIFY(scene.shot("calendar-near-bottom"));

        // A date that cannot be: its words show, the calendar stays clear.
        QVERIFY(scene.driver.retype(field, "31042027"));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(editor, "dateTimeMessage") != nullptr; }, kTimeout));
        QVERIFY(opened());
        QVERIFY(scene.driver.settle(calendar));
        QVERIFY2(placedWell(), qPrintable(where()));
        QVERIFY(scene.shot("calendar-with-words"));

        // Every day still to come in this month.
        const QDate today = QDate::currentDate();
        const QDate first = today.addDays(1 - today.day());
        for (int day = today.day(); day <= first.daysInMonth(); ++day)
        {
            const QDate date = first.addDays(day - 1);
            if (day > today.day())
            {
                QVERIFY(scene.driver.click(field));
                QVERIFY(opened());
            }
            // The grid makes the month's cells when it next lays out.
            QQuickItem* cell = nullptr;
            QVERIFY2(
                QTest::qWaitFor(
                    [&]
                    {
                        return (cell = visibleItem(calendar, qPrintable(QStringLiteral("day%1").arg(day)))) &&
                               cell->property("key").toInt() == dayKey(date);
                    },
                    kTimeout),
                qPrintable(date.toString()));
            QVERIFY2(window.contains(sceneRect(cell)), qPrintable(date.toString()));
            QVERIFY2(placedWell(), qPrintable(date.toString() + ": " + where()));
            QVERIFY(scene.driver.click(cell));
            QVERIFY2(scene.holdsDay(field, date),
                     qPrintable(date.toString() + " shows " + field->property("text").toString()));
        }
    }

    void discardQuestion_data() { sizes(); }
    // An untouched editor closes at once on Escape and on its cross. With a
    // photo and a caption: Escape in the date field closes the calendar,
    // then asks; "Keep editing" keeps everything and the keys where they
    // were; the cross, a click beside the editor (on the accounts) and
    // Cancel ask too; "Discard" closes, and the next editor is empty.
    void discardQuestion()
    {
        QFETCH(QSize, size);
        QVERIFY(sharedAtRowSize());
        EditorWindow& scene = *shared_;

        QVERIFY(scene.openEditor());
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(scene.editorClosed());
        QVERIFY(!scene.item("dialogButton"));
        QQuickItem* editor = scene.openEditor();
        QVERIFY(editor);
        QVERIFY(scene.driver.click(visibleItem(editor, "closeButton")));
        QVERIFY(scene.editorClosed());
        QVERIFY(!scene.item("dialogButton"));

        editor = scene.openEditorWithPhoto(photo_);
        QVERIFY(editor);
        auto* caption = visibleItem(editor, "captionArea")->property("textArea").value<QQuickItem*>();
        // Scrolled into view by the wheel, as a person does.
        for (int notch = 0; notch < 20 && sceneRect(caption).center().y() > size.height() - 20; ++notch)
            QVERIFY(scene.wheel(editor, editor, -120));
        QVERIFY(scene.driver.type(caption, "Harbour at dawn"));
        QVERIFY(QTest::qWaitFor(
            [&] { return scene.editorModel().addPostViewModel()->caption() == "Harbour at dawn"; },
            kTimeout));
        QQuickItem* field = visibleItem(editor, "dateField");
        const QString date = field->property("text").toString();
        QVERIFY(scene.driver.click(field));
        QVERIFY(QTest::qWaitFor([&] { return scene.item("calendar") != nullptr; }, kTimeout));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("calendar"); }, kTimeout));
        QVERIFY(scene.item("addPublicationView"));
        QVERIFY(!scene.item("dialogButton"));

        const auto kept = [&]
        {
            return scene.item("addPublicationView") == editor && visibleItem(editor, "cropArea") &&
                   caption->property("text").toString() == "Harbour at dawn" &&
                   scene.editorModel().addPostViewModel()->caption() == "Harbour at dawn" &&
                   field->property("text").toString() == date;
        };
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(scene.asked(kDiscardQuestion));
        QVERIFY(scene.item("dialogButton", "Discard"));
        QVERIFY(scene.shot("discard-question"));
        QVERIFY(scene.answer("Keep editing"));
        QVERIFY(kept());
        QVERIFY(QTest::qWaitFor([&] { return scene.window->activeFocusItem() == field; }, kTimeout));

        // Escape answers the question with "Keep editing".
        QVERIFY(scene.driver.click(visibleItem(editor, "closeButton")));
        QVERIFY(scene.asked(kDiscardQuestion));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("dialogButton"); }, kTimeout));
        QVERIFY(kept());

        // The accounts lie under the editor's veil: a click there asks.
        QVERIFY(scene.driver.clickOver(scene.item("accountList")));
        QVERIFY(scene.asked(kDiscardQuestion));
        QVERIFY(scene.answer("Keep editing"));
        QVERIFY(kept());

        QVERIFY(scene.driver.click(visibleItem(editor, "cancelButton")));
        QVERIFY(scene.asked(kDiscardQuestion));
        QVERIFY(scene.answer("Discard"));
        QVERIFY(scene.editorClosed());
        editor = scene.openEditor();
        QVERIFY(editor);
        QVERIFY(visibleItem(editor, "dropBox"));
        QCOMPARE(scene.editorModel().addPostViewModel()->caption(), QString());
    }

    void wheelOverThePhoto_data() { sizes(); }
    // The wheel over the photo scrolls the form; with Ctrl held, or while
    // the photo is held, it zooms the photo and the form stays.
    void wheelOverThePhoto()
    {
        QQuickItem* editor = sharedEditorAtRowSize(photo_);
        QVERIFY(editor);
        EditorWindow& scene = *shared_;
        QQuickItem* crop = visibleItem(editor, "cropArea");
        QQuickItem* photo = visibleItem(crop, "cropPhoto");
        QQuickItem* form = EditorWindow::form(editor);
        QVERIFY(form);
        QVERIFY(QTest::qWaitFor([&] { return photo->width() > 0; }, kTimeout));
        const qreal width = photo->width();
        const qreal most = form->property("contentHeight").toReal() - form->height();
        if (most <= 0)
        {
            QVERIFY(scene.shot("wheel-nothing-to-scroll"));
            QSKIP("the whole form shows in this window: nothing to scroll");
        }

        QVERIFY(scene.wheel(crop, editor, -120));
        const qreal scrolled = form->property("contentY").toReal();
        QVERIFY(scrolled > 0);
        QCOMPARE(photo->width(), width);
        QVERIFY(scene.shot("wheel-over-photo"));

        QVERIFY(scene.wheel(crop, editor, 120, Qt::ControlModifier));
        QVERIFY(QTest::qWaitFor([&] { return photo->width() > width; }, kTimeout));
        QCOMPARE(form->property("contentY").toReal(), scrolled);
        const qreal zoomed = photo->width();

        const QPoint held = scene.wheelPoint(crop).toPoint();
        QTest::mousePress(scene.window, Qt::LeftButton, Qt::NoModifier, held);
        QVERIFY(scene.wheel(crop, editor, 120, Qt::NoModifier, Qt::LeftButton));
        QVERIFY(QTest::qWaitFor([&] { return photo->width() > zoomed; }, kTimeout));
        QTest::mouseRelease(scene.window, Qt::LeftButton, Qt::NoModifier, held);
        QCOMPARE(form->property("contentY").toReal(), scrolled);

        // Back to the top over the photo.
        for (int notch = 0; notch < 20 && form->property("contentY").toReal() > 0; ++notch)
            QVERIFY(scene.wheel(crop, editor, 120));
        QCOMPARE(form->property("contentY").toReal(), 0.0);
    }

    void closedEditorLeavesNothing_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QSize>("size");
        QTest::newRow("post created") << true << QSize(1024, 650);
        QTest::newRow("photo discarded") << false << QSize(1024, 650);
    }
    // The editor opened from the add button with a photo from the file
    // dialog, then closed by Create or by its cross and Discard: its draft's
    // picture leaves the provider, what only the editor's script held is
    // collected, and Qt Quick's picture cache keeps no picture the editor
    // showed, each without waiting for the engine's own collection or the
    // cache's expiry.
    void closedEditorLeavesNothing()
    {
        QFETCH(bool, create);
        QVERIFY(sharedAtRowSize());
        EditorWindow& scene = *shared_;
        QQuickItem* editor = scene.openEditorWithPhoto(photo_);
        QVERIFY(editor);
        QQmlEngine* engine = qmlEngine(editor);
        QVERIFY(engine);

        const QString draft = scene.editorModel().addPostViewModel()->photoDraft()->imagePath();
        const QString draftId = draft.section('/', -1);
        QQuickImageProvider* drafts = scene.main->photoDraftProvider();
        const auto draftHeld = [&]
        {
            QSize size;
            return !drafts->requestPixmap(draftId, &size, QSize()).isNull();
        };
        QVERIFY2(draftHeld(), qPrintable(draft));

        // Planted last among the editor's objects, so it is the newest
        // entry the cache keeps once the editor is gone.
        const QUrl picture = QUrl::fromLocalFile(files_.filePath("mark.png"));
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(8, 8), picture.toLocalFile()));
        QQmlComponent plantedImage(engine);
        plantedImage.setData("import QtQuick 2.15\nImage { asynchronous: true; property var held }", QUrl());
        QObject* planted =
            plantedImage.createWithInitialProperties({{"source", picture}}, qmlContext(editor));
        QVERIFY2(planted, qPrintable(plantedImage.errorString()));
        planted->setParent(editor);
        qobject_cast<QQuickItem*>(planted)->setParentItem(editor);
        QVERIFY(QTest::qWaitFor([&] { return planted->property("status").toInt() == 1; }, kTimeout));
        auto* scriptOnly = new QObject;
        QQmlEngine::setObjectOwnership(scriptOnly, QQmlEngine::JavaScriptOwnership);
        planted->setProperty("held", QVariant::fromValue<QObject*>(scriptOnly));
        const QPointer<QObject> collected = scriptOnly;

        // A fresh asynchronous load is still loading as it is made; one the
        // cache serves is ready at once.
        QQmlComponent probeImage(engine);
        probeImage.setData("import QtQuick 2.15\nImage { asynchronous: true }", QUrl());
        const auto servedFromCache = [&]
        {
            std::unique_ptr<QObject> probe(probeImage.createWithInitialProperties({{"source", picture}}));
            return probe && probe->property("status").toInt() == 1;
        };
        QVERIFY(servedFromCache());

        if (create)
        {
            QQuickItem* createButton = nullptr;
            QVERIFY(QTest::qWaitFor(
                [&]
                { return (createButton = visibleItem(editor, "createButton")) && createButton->isEnabled(); },
                kTimeout));
            QVERIFY(scene.driver.click(createButton));
        }
        else
        {
            QVERIFY(scene.driver.click(visibleItem(editor, "closeButton")));
            QVERIFY(scene.asked(kDiscardQuestion));
            QVERIFY(scene.answer("Discard"));
        }
        QVERIFY(scene.editorClosed());
        if (create)
            QVERIFY(QTest::qWaitFor([&] { return scene.count("SchedulingPosts") == 1; }, kTimeout));

        QVERIFY(!draftHeld());
        QVERIFY2(QTest::qWaitFor([&] { return collected.isNull(); }, kTimeout),
                 "what only the closed editor's script held is still there");
        QVERIFY2(QTest::qWaitFor([&] { return !servedFromCache(); }, kTimeout),
                 "the picture cache still serves a picture of the closed editor");
    }
};

SCHEDULER_TEST(EditorWindowTest)

namespace
{

// The drawn box of the shown pop-up, menu or drop-down of that name, found
// among the objects of the drawn items (a card's menu belongs to a card made
// by a repeater); null while none shows.
QQuickItem* shownPopup(QQuickItem* parent, const QLatin1String& name)
{
    for (QObject* child : parent->children())
    {
        if (child->objectName() != name || !child->property("visible").toBool())
            continue;
        if (child->inherits("QQuickPopup"))
        {
            auto* content = child->property("contentItem").value<QQuickItem*>();
            return content ? content->parentItem() : nullptr;
        }
        if (auto* item = qobject_cast<QQuickItem*>(child))
            return item;
    }
    for (QQuickItem* child : parent->childItems())
        if (QQuickItem* found = shownPopup(child, name))
            return found;
    return nullptr;
}
QQuickItem* shownPopup(QQuickWindow* window, const char* name)
{
    return shownPopup(window->contentItem(), QLatin1String(name));
}

// The window's tooltip once it shows that text.
bool tooltipSays(QQuickItem* root, const QString& text)
{
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
        if (QString::fromLatin1(item->metaObject()->className()).startsWith("Tooltip_QMLTYPE") &&
            item->isVisible() && item->opacity() > 0 && item->property("text").toString() == text)
            return true;
    return false;
}

// The calendar's cell of that day, of the shown month or beside it.
QQuickItem* calendarCell(QQuickItem* parent, const QDate& date)
{
    const int key = dayKey(date);
    for (QQuickItem* child : parent->childItems())
    {
        if (!child->isVisible())
            continue;
        if (child->property("key").toInt() == key && child->property("valid").isValid())
            return child;
        if (QQuickItem* found = calendarCell(child, date))
            return found;
    }
    return nullptr;
}

// The week's card showing that caption (its area takes the clicks).
QQuickItem* weekCard(QQuickItem* root, const QString& caption)
{
    for (QQuickItem* up = visibleItemWithText(root, "captionText", caption); up; up = up->parentItem())
        for (QQuickItem* child : up->childItems())
            if (child->objectName() == QLatin1String("cellMouseArea"))
                return child;
    return nullptr;
}

// The time drawn on the week's card with that caption; empty without one.
QString cardTime(QQuickItem* root, const QString& caption)
{
    QQuickItem* area = weekCard(root, caption);
    QQuickItem* time = area ? visibleItem(area->parentItem(), "timeText") : nullptr;
    return time ? time->property("text").toString() : QString();
}

// A time of day as a 12-hour clock writes it ("9:05 pm"), or as a 24-hour
// one with its hours of one digit padded or not ("09:05", "9:05").
QString clockText(const QTime& time, bool twelveHours, bool paddedHours = false)
{
    const int hours = twelveHours ? (time.hour() + 11) % 12 + 1 : time.hour();
    const QString text = QStringLiteral("%1:%2")
                             .arg(hours, paddedHours ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(time.minute(), 2, 10, QLatin1Char('0'));
    return twelveHours ? text + (time.hour() < 12 ? " am" : " pm") : text;
}

// The week's days as the view shows them: which rows are in sight and how
// far it is scrolled.
struct ShownWeek
{
    QQuickItem* days;

    qreal contentY() const { return days->property("contentY").toReal(); }
    qreal spare() const { return days->property("contentHeight").toReal() - days->height(); }
    QQuickItem* day(int n) const { return visibleItem(days, qPrintable(QStringLiteral("day%1").arg(n))); }
    bool inSight(const QQuickItem* item) const { return item && sceneRect(days).contains(sceneRect(item)); }
    // Scrolled within the days: nothing above the first, no band below the last.
    bool withinTheDays() const { return contentY() >= 0 && contentY() <= std::max<qreal>(0, spare()); }
    // Scrolled no further than the row of day `shown` needs, in whole days:
    // the first day shown starts at the view's top, and the one above it
    // could not show together with that row.
    bool leastScroll(int shown) const
    {
        if (contentY() == 0)
            return true;
        const QQuickItem* row = day(shown);
        for (int n = 1; n < 7; ++n)
            if (day(n)->y() + day(n)->height() > contentY())
                return day(n)->y() == contentY() &&
                       day(n - 1)->y() + days->height() < row->y() + row->height();
        return false;
    }
    // The row of day `shown` whole in sight, the view scrolled as little as that needs.
    bool showsFromTheFirstDay(int shown) const
    {
        return inSight(day(shown)) && withinTheDays() && leastScroll(shown);
    }
    QString placed() const
    {
        return QStringLiteral("scrolled to %1 of %2 over %3 px")
            .arg(contentY())
            .arg(spare())
            .arg(days->height());
    }
};

// A place search answering three cafés.
std::string threeCafes()
{
    std::string places;
    for (int n = 1; n <= 3; ++n)
        places += std::string(n > 1 ? "," : "") + R"({"position":)" + std::to_string(n) +
                  R"(,"place":{"title":"Café )" + std::to_string(n) +
                  R"(","subtitle":"Linden 1","location":)"
                  R"({"pk":")" +
                  std::to_string(7100 + n) + R"(","name":"Café )" + std::to_string(n) +
                  R"(","address":"Linden 1","lat":52.52,"lng":13.405,"facebook_places_id":88000)" +
                  std::to_string(n) + "}}}";
    return R"({"users":[],"places":[)" + places + R"(],"hashtags":[],"status":"ok"})";
}

} // namespace

// What a person has to see in the window: the calendar paged to the next
// month by its arrows, every pop-up whole inside the window when it opens
// near the bottom, the week showing today and the publication just made, and
// from its first day again at a new window size; Ctrl+W after a click on the
// week. In a real window (xvfb-run), pressing only what is drawn.
class WindowSightTest : public EditorWindowCases
{
    Q_OBJECT

    // The editor's form wheeled until the item's bottom stands within a
    // notch of the window's bottom.
    // The wheel turns over the caption's counter once it shows, never over
    // the caption or a field, which keep the wheel.
    static bool nearTheBottom(EditorWindow& scene, QQuickItem* editor, QQuickItem* item)
    {
        const qreal bottom = scene.window->height() - 8;
        const QRectF window(QPointF(0, 0), scene.window->size());
        for (int notch = 0; notch < 40 && sceneRect(item).bottom() > bottom; ++notch)
        {
            QQuickItem* counter = visibleItem(editor, "captionCounter");
            QQuickItem* over = window.contains(sceneRect(counter).center()) ? counter : editor;
            if (!scene.wheel(over, editor, -120))
            {
                QQuickItem* form = EditorWindow::form(editor);
                qWarning("the form did not scroll under %s: at %g of %g, the field's bottom at %g",
                         qPrintable(velquor::test::describe(over)), form->property("contentY").toReal(),
                         form->property("contentHeight").toReal() - form->height(), sceneRect(item).bottom());
                return false;
            }
        }
        return sceneRect(item).bottom() <= bottom;
    }

    // The pop-up of that name opens and lies wholly inside the window.
    static bool opensInside(EditorWindow& scene, const char* name, QQuickItem** box = nullptr)
    {
        QQuickItem* shown = nullptr;
        if (!QTest::qWaitFor([&] { return (shown = shownPopup(scene.window, name)) != nullptr; }, kTimeout) ||
            !scene.driver.settle(shown))
        {
            qWarning("%s did not open", name);
            return false;
        }
        if (box)
            *box = shown;
        const QRectF rect = sceneRect(shown);
        if (QRectF(QPointF(0, 0), scene.window->size()).contains(rect))
            return true;
        qWarning("%s at %g,%g %gx%g leaves the %dx%d window", name, rect.x(), rect.y(), rect.width(),
                 rect.height(), scene.window->width(), scene.window->height());
        return false;
    }
    static bool closed(EditorWindow& scene, const char* name)
    {
        return QTest::qWaitFor([&] { return !shownPopup(scene.window, name); }, kTimeout);
    }
    // Maximised by the window manager over the whole 1920x1080 screen.
    static bool maximize(EditorWindow& scene)
    {
        SchedulerTest::XScreen screen;
        screen.maximize(scene.window->winId());
        return QTest::qWaitFor(
            [&]
            {
                return scene.window->windowStates().testFlag(Qt::WindowMaximized) &&
                       scene.window->size() == QSize(1920, 1080);
            },
            kTimeout);
    }
    // The next day of that weekday after today, at 10:00 on the editor's clock.
    static QDate pinNext(Qt::DayOfWeek weekday)
    {
        QDate day = QDate::currentDate().addDays(1);
        while (day.dayOfWeek() != weekday)
            day = day.addDays(1);
        Scheduler::Clock::pin(QDateTime(day, QTime(10, 0)));
        return day;
    }

    // The program's first size, and the whole 1920x1080 screen as the
    // window manager maximises the window shown at a smaller size first.
    static void sizesToMaximised()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("1024x650") << QSize(1024, 650) << false;
        QTest::newRow("1920x1080 maximised") << QSize(1100, 700) << true;
    }

private slots:
    void cleanup() { Scheduler::Clock::pin(QDateTime()); }

    void calendarPagesToNextMonth_data() { sizes(); }
    // The calendar's arrows say what they do, page the month and leave the
    // calendar open, also on a slow click; a day of the next month is picked
    // from its own page and from the greyed days after this month's end,
    // while the days before today stay refused.
    void calendarPagesToNextMonth()
    {
        EditorWindow scene;
        QQuickItem* editor = editorAtRowSize(scene);
        QVERIFY(editor);
        QQuickItem* field = visibleItem(editor, "dateField");
        QQuickItem* calendar = nullptr;
        const auto open = [&]
        { return scene.driver.click(field) && (calendar = scene.shownCalendar()) != nullptr; };
        const auto shows = [&](const QDate& month)
        {
            return QTest::qWaitFor(
                [&]
                {
                    QQuickItem* first = scene.item("calendar") ? visibleItem(calendar, "day1") : nullptr;
                    return first && first->property("key").toInt() == dayKey(month);
                },
                kTimeout);
        };
        const QDate today = QDate::currentDate();
        const QDate thisMonth(today.year(), today.month(), 1);
        const QDate nextMonth = thisMonth.addMonths(1);
        QVERIFY(open());
        QVERIFY(shows(thisMonth));
        QQuickItem* previous = visibleItem(calendar, "previousMonth");
        QQuickItem* next = visibleItem(calendar, "nextMonth");
        QVERIFY(previous && next);
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        QTest::mouseMove(scene.window, sceneRect(next).center().toPoint());
        QVERIFY(QTest::qWaitFor([&] { return tooltipSays(scene.root(), "Next month"); }, kTimeout));

        // Days before today and the last month's greyed days are refused.
        const QDateTime held = scene.editorModel().date();
        QVERIFY(calendarCell(calendar, today));
        for (const QDate& refused : {today.addDays(-1), thisMonth.addDays(-1)})
            if (QQuickItem* cell = calendarCell(calendar, refused))
            {
                QVERIFY(scene.driver.clickOver(cell));
                QVERIFY2(scene.item("calendar") && scene.editorModel().date() == held,
                         qPrintable(refused.toString()));
            }

        QVERIFY(scene.driver.click(next));
        QVERIFY2(shows(nextMonth), "the calendar closed or stayed on this month");
        QVERIFY(previous->isEnabled());
        QTest::mouseMove(scene.window, sceneRect(previous).center().toPoint());
        QVERIFY(QTest::qWaitFor([&] { return tooltipSays(scene.root(), "Previous month"); }, kTimeout));
        // A slow click: the button held for 150 ms, as a person may.
        QVERIFY(scene.driver.settle(previous));
        const QPoint at = sceneRect(previous).center().toPoint();
        QTest::mousePress(scene.window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(150);
        QTest::mouseRelease(scene.window, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY2(shows(thisMonth), "a slow click closed the calendar");

        // A day of the next month from its own page.
        QVERIFY(scene.driver.click(next));
        QVERIFY(shows(nextMonth));
        const QDate picked = nextMonth.addDays(9);
        QVERIFY(scene.driver.click(visibleItem(calendar, "day10")));
        QVERIFY2(scene.holdsDay(field, picked), qPrintable(field->property("text").toString()));
        // Opened again, it shows the picked day's month.
        QVERIFY(open());
        QVERIFY(shows(nextMonth));
        QVERIFY(scene.shot("calendar-next-month-picked"));

        // The greyed first days of the next month after this month's end.
        QVERIFY(scene.driver.click(previous));
        QVERIFY(shows(thisMonth));
        QQuickItem* greyed = calendarCell(calendar, nextMonth);
        QVERIFY2(greyed, "this month's page shows no day of the next");
        QVERIFY(scene.driver.click(greyed));
        QVERIFY2(scene.holdsDay(field, nextMonth), qPrintable(field->property("text").toString()));
    }

    void popupsOpenInsideTheWindow_data() { sizes(); }
    // The editor's pop-ups opened from fields wheeled near the window's
    // bottom (the caption's templates, emoji and edit menu, the calendar, the
    // place suggestions, closed alone by Escape, and on a 12-hour clock the
    // time's am/pm list), a week's card's menu in the last day's row, the
    // account's menu, the menu bar's menus and the account switcher: each
    // opens whole inside the window. On the way, the time the editor opened
    // at 20:59 proposes, and a typed time, read in the region's clock.
    void popupsOpenInsideTheWindow()
    {
        QFETCH(QSize, size);
        EditorWindow scene;
        velquor::testkit::InstagramStandInPlaces places(scene.site, 52.52, 13.405, 1500, 20);
        places.setTopSearchReply(threeCafes());
        QVERIFY(scene.open(size));
        QQuickItem* root = scene.root();

        // A post on the week's last day, an hour ahead at least.
        QDate last = ViewModel::PeriodFilter().weekStart(QDate::currentDate()).addDays(6);
        if (QDateTime(last, QTime(11, 0)) < QDateTime::currentDateTime().addSecs(3600))
            last = last.addDays(7);
        const QString failure = SchedulerTest::schedulePhotoPost(scene.driver, root, photo_, "Last light",
                                                                 QDateTime(last, QTime(11, 0)));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QQuickItem* days = scene.item("days");
        QVERIFY(days);
        for (int notch = 0; notch < 20 && days->property("contentY").toReal() <
                                              days->property("contentHeight").toReal() - days->height() - 1;
             ++notch)
            QVERIFY(scene.wheelOn(days, days, -120));
        QQuickItem* card = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (card = weekCard(root, "Last light")) != nullptr; }, kTimeout));
        QVERIFY(scene.driver.click(card, Qt::RightButton));
        QVERIFY(opensInside(scene, "cellMenu"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(closed(scene, "cellMenu"));

        QVERIFY(scene.driver.click(scene.item("moreButton")));
        QVERIFY(opensInside(scene, "moreMenu"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(closed(scene, "moreMenu"));

        QQuickItem* bar = scene.item("menuBar");
        QVERIFY(bar);
        for (int i = 0; i < bar->property("count").toInt(); ++i)
        {
            QQuickItem* title = nullptr;
            QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, i));
            QVERIFY(title);
            const QByteArray name = title->property("menu").value<QObject*>()->objectName().toLatin1();
            QVERIFY(scene.driver.click(title));
            QVERIFY(opensInside(scene, name.constData()));
            // Closed by a press on the bar's empty end, as the menu bar leaves
            // its titles after Escape.
            QVERIFY(scene.driver.settle());
            QTest::mouseClick(scene.window, Qt::LeftButton, Qt::NoModifier,
                              bar->mapToScene(QPointF(bar->width() - 10, bar->height() / 2)).toPoint());
            QVERIFY(closed(scene, name.constData()));
        }

        QQuickItem* current = visibleItem(scene.item("accountList"), "currentAccount");
        QVERIFY(scene.driver.click(current));
        QVERIFY(opensInside(scene, "dropDown"));
        QVERIFY(scene.driver.clickOver(current));
        QVERIFY(closed(scene, "dropDown"));

        // Opened at 20:59, the editor proposes 21:29 in the region's clock.
        Scheduler::Clock::pin(QDateTime(QDate::currentDate(), QTime(20, 59)));
        const bool twelveHours = Base::Transform::usingAmPmFormat();
        QQuickItem* editor = scene.openEditorWithPhoto(photo_);
        QVERIFY(editor);
        QQuickItem* time = visibleItem(editor, "timeField");
        QQuickItem* amPm = visibleItem(editor, "amPmBox");
        QCOMPARE(amPm != nullptr, twelveHours);
        QCOMPARE(time->property("text").toString(), QString(twelveHours ? "09:29" : "21:29"));
        if (amPm)
            QCOMPARE(amPm->property("currentText").toString(), QString("pm"));
        QCOMPARE(scene.editorModel().date().time(), QTime(21, 29));
        QQuickItem* caption = visibleItem(editor, "captionArea");
        QVERIFY(nearTheBottom(scene, editor, caption));
        // A press outside a pop-up closes it: the caption's text is clear of them.
        auto* text = caption->property("textArea").value<QQuickItem*>();
        QQuickItem* box = nullptr;
        QVERIFY(scene.driver.click(visibleItem(caption, "templateButton")));
        QVERIFY(opensInside(scene, "templatesPopup", &box));
        QVERIFY(box->height() > scene.window->height() - sceneRect(caption).bottom());
        QVERIFY(scene.shot("templates-near-bottom"));
        QVERIFY(scene.driver.clickOver(text));
        QVERIFY(closed(scene, "templatesPopup"));
        QVERIFY(scene.driver.click(visibleItem(caption, "emojiButton")));
        QVERIFY(opensInside(scene, "emojiPicker"));
        QVERIFY(scene.driver.clickOver(text));
        QVERIFY(closed(scene, "emojiPicker"));
        QVERIFY(scene.driver.click(text, Qt::RightButton));
        QVERIFY(opensInside(scene, "textMenu"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(closed(scene, "textMenu"));

        QQuickItem* date = visibleItem(editor, "dateField");
        QVERIFY(nearTheBottom(scene, editor, date));
        QVERIFY(scene.driver.click(date));
        QVERIFY(opensInside(scene, "datePicker"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(closed(scene, "datePicker"));

        // The place's field stands just above the date's.
        QQuickItem* location = visibleItem(editor, "locationField");
        QVERIFY(scene.driver.type(location, "caf"));
        QVERIFY(opensInside(scene, "locationSuggestions"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(closed(scene, "locationSuggestions"));
        // That Escape closed the list alone: the editor asks nothing.
        QVERIFY(scene.driver.settle());
        QVERIFY2(!scene.item("dialogButton"), "Escape on the place suggestions asked to discard the post");

        // A typed time in the region's clock, the proposal's half of the day
        // kept.
        QVERIFY(nearTheBottom(scene, editor, time));
        QVERIFY(scene.shot("editor-time"));
        QVERIFY(scene.driver.retype(time, twelveHours ? "1005" : "2205"));
        QVERIFY(QTest::qWaitFor([&] { return scene.editorModel().date().time() == QTime(22, 5); }, kTimeout));
        QCOMPARE(time->property("text").toString(), QString(twelveHours ? "10:05" : "22:05"));

        // On a 12-hour clock the time field's am/pm list, opened by a click
        // on its box beside the field's digits; "am" chosen from it by keys.
        if (amPm)
        {
            QVERIFY(nearTheBottom(scene, editor, amPm));
            QVERIFY2(scene.driver.click(amPm), qPrintable(scene.driver.failure()));
            QVERIFY(opensInside(scene, "comboPopup"));
            QVERIFY(scene.shot("am-pm-near-bottom"));
            QTest::keyClick(scene.window, Qt::Key_Up);
            QTest::keyClick(scene.window, Qt::Key_Return);
            QVERIFY(closed(scene, "comboPopup"));
            QVERIFY(
                QTest::qWaitFor([&] { return scene.editorModel().date().time() == QTime(10, 5); }, kTimeout));
            QCOMPARE(amPm->property("currentText").toString(), QString("am"));
            QCOMPARE(time->property("text").toString(), QString("10:05"));
        }
    }

    void newPublicationInSight_data() { sizesToMaximised(); }
    // On a Thursday the week opens with today in sight, scrolled no further
    // than that needs: no day above the view that could show, no blank band
    // below the last day; maximised, the whole week shows from its first
    // day. A post made for Friday through the editor shows its card, and so
    // does the card once it was edited after the person scrolled away. Then
    // two stories, each at the time the editor proposes, the second of three
    // parts just after the first: both are made.
    void newPublicationInSight()
    {
        QFETCH(QSize, size);
        QFETCH(bool, maximized);
        const QDate thursday = pinNext(Qt::Thursday);
        EditorWindow scene;
        QVERIFY(scene.open(size));
        QQuickItem* root = scene.root();
        ShownWeek week{nullptr};
        QVERIFY(QTest::qWaitFor([&] { return (week.days = scene.item("days")) != nullptr; }, kTimeout));
        QQuickItem* days = week.days;
        const auto inSight = [&](QQuickItem* item) { return week.inSight(item); };
        const auto contentY = [&] { return week.contentY(); };
        const auto withinTheDays = [&] { return week.withinTheDays(); };
        const auto placed = [&] { return week.placed(); };
        const int index = int(ViewModel::PeriodFilter().weekStart(thursday).daysTo(thursday));
        // Today in sight, at the whole screen from the week's first day.
        const auto todayShows = [&] { return scene.driver.settle() && week.showsFromTheFirstDay(index); };
        QVERIFY2(QTest::qWaitFor(todayShows, kTimeout), qPrintable(placed()));
        if (maximized)
        {
            QVERIFY(maximize(scene));
            QVERIFY2(QTest::qWaitFor(todayShows, kTimeout), qPrintable(placed()));
        }
        QVERIFY(scene.shot("week-at-start"));

        const QDateTime friday(thursday.addDays(1), QTime(12, 0));
        const qreal before = contentY();
        const QString failure =
            SchedulerTest::schedulePhotoPost(scene.driver, root, photo_, "Friday noon", friday);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QQuickItem* card = nullptr;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (card = weekCard(root, "Friday noon")) && scene.driver.settle() &&
                                inSight(card);
                     },
                     kTimeout),
                 card ? qPrintable(QStringLiteral("the card at %1, the days from %2 to %3")
                                       .arg(sceneRect(card).top())
                                       .arg(sceneRect(days).top())
                                       .arg(sceneRect(days).bottom()))
                      : "no card");
        QVERIFY2(withinTheDays(), qPrintable(placed()));
        // A card that showed where the view stood leaves it there.
        const qreal cardTop = sceneRect(card).top() - sceneRect(days).top() + contentY();
        if (cardTop >= before && cardTop + card->height() <= before + days->height())
            QVERIFY2(contentY() == before, qPrintable(placed()));
        QVERIFY(scene.shot("week-after-create"));

        // Scrolled back to Monday by the wheel, then the card edited.
        for (int notch = 0; notch < 20 && days->property("contentY").toReal() > 0; ++notch)
            QVERIFY(scene.wheelOn(days, days, 120));
        QVERIFY(scene.driver.click(card));
        QQuickItem* editor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (editor = scene.item("addPublicationView")) != nullptr; },
                                kTimeout));
        QQuickItem* time = visibleItem(editor, "timeField");
        QVERIFY(scene.driver.retype(time, "1330"));
        QVERIFY(
            QTest::qWaitFor([&] { return scene.editorModel().date() == friday.addSecs(5400); }, kTimeout));
        QQuickItem* save = visibleItem(editor, "createButton");
        QVERIFY(QTest::qWaitFor([&] { return save->isEnabled(); }, kTimeout));
        QVERIFY(scene.driver.click(save));
        QVERIFY(scene.editorClosed());
        QVERIFY(QTest::qWaitFor(
            [&] { return (card = weekCard(root, "Friday noon")) && scene.driver.settle() && inSight(card); },
            kTimeout));

        // A story of one part, then one of three a minute and a half later,
        // each made at the time the editor proposed for it.
        const QString part = files_.filePath("part.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(540, 960), part));
        QVERIFY(scene.driver.click(scene.item("storiesTab")));
        const auto storyAtProposal = [&](const QTime& now, int parts) -> QString
        {
            Scheduler::Clock::pin(QDateTime(thursday, now));
            QQuickItem* story = nullptr;
            if (!scene.driver.click(scene.item("addButton")) ||
                !QTest::qWaitFor([&] { return (story = scene.item("addStoryView")) != nullptr; }, kTimeout))
                return "no story editor " + scene.driver.failure();
            for (int i = 0; i < parts; ++i)
            {
                const QByteArray name = "storyCell" + QByteArray::number(i);
                SchedulerTest::FileDialogAnswer answer(part);
                if (!scene.driver.click(visibleItem(story, name.constData())) ||
                    !QTest::qWaitFor([&] { return answer.answered(); }, kTimeout) ||
                    !answer.failure().isEmpty() ||
                    !QTest::qWaitFor(
                        [&] {
                            return visibleItem(visibleItem(story, name.constData()), "cellPicture") !=
                                   nullptr;
                        },
                        kTimeout))
                    return "part " + QString::number(i) + ": " + scene.driver.failure() + answer.failure();
            }
            QQuickItem* view = scene.item("addPublicationView");
            QQuickItem* create = visibleItem(view, "createButton");
            if (!QTest::qWaitFor([&] { return create->isEnabled(); }, kTimeout))
                return "create unavailable at " + scene.editorModel().date().toString() + ": " +
                       view->property("warningText").toString() + view->property("blockedReason").toString();
            if (!scene.driver.click(create) || !scene.editorClosed())
                return "not scheduled " + scene.driver.failure();
            return QString();
        };
        QString made = storyAtProposal(QTime(20, 50, 10), 1);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        made = storyAtProposal(QTime(20, 51, 40), 3);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QVERIFY(QTest::qWaitFor([&] { return scene.count("SchedulingPosts") == 3; }, kTimeout));
    }

    void timesReadInTheRegionsClock_data() { sizesToMaximised(); }
    // Times read in the region's clock, which the program takes once from
    // the system (each region is a run of its own). A post made for 21:05
    // with its time typed as the 24-hour clock's digits: the editor's field
    // shows "09:05" with "pm" in a 12-hour region, "21:05" in a 24-hour
    // one, and the post's card in the drawn week "9:05 pm" or "21:05". At
    // the program's first size, a post made for the next minute too: its
    // card, and once the site has it, the drawn notice that it was posted.
    void timesReadInTheRegionsClock()
    {
        QFETCH(QSize, size);
        QFETCH(bool, maximized);
        const QString region = QLocale::system().name();
        QVERIFY2(region == "en_US" || region == "C", qPrintable("no clock known for the region " + region));
        const bool twelveHours = region == "en_US";
        EditorWindow scene;
        // The notice stays until it is read.
        scene.centre->setCloseDelay(10 * kTimeout);
        QVERIFY(scene.open(size));
        if (maximized)
            QVERIFY(maximize(scene));
        QQuickItem* root = scene.root();

        QDateTime due;
        if (!maximized)
        {
            due = SchedulerTest::scheduleNextMinute(scene.driver, root, photo_, "Next minute");
            QVERIFY(due.isValid());
            QVERIFY(QTest::qWaitFor([&] { return weekCard(root, "Next minute") != nullptr; }, kTimeout));
            QCOMPARE(cardTime(root, "Next minute"), clockText(due.time(), twelveHours));
        }

        const QDateTime evening(QDate::currentDate().addDays(QTime::currentTime() < QTime(20, 0) ? 0 : 1),
                                QTime(21, 5));
        const QString failure = SchedulerTest::schedulePhotoPost(
            scene.driver, root, photo_, "Evening", evening, SchedulerTest::TimeKeys::TwentyFourHours);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(QTest::qWaitFor([&] { return weekCard(root, "Evening") != nullptr; }, kTimeout));
        QCOMPARE(cardTime(root, "Evening"), QString(twelveHours ? "9:05 pm" : "21:05"));
        QVERIFY(scene.shot("week-evening-card"));

        if (!due.isValid())
            return;
        QQuickItem* notice = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (notice = scene.notification("Successfully published")) != nullptr; },
            int(QDateTime::currentDateTime().msecsTo(due)) + 3 * kTimeout));
        QCOMPARE(notice->property("descriptionText").toString(),
                 "Publication scheduled on " + clockText(due.time(), twelveHours, !twelveHours) +
                     " was posted on Instagram");
        QVERIFY(scene.shot("posted-notice"));
    }

    // On a Friday an empty week in a 1024x650 window shows from Wednesday,
    // as near Monday as Friday in sight allows. Wheeled down to Sunday, then
    // maximised by the window manager over the 1920x1080 screen, it shows
    // from Monday again with Friday in sight: a new size of the view places
    // the week anew, also after the person scrolled.
    void newSizeShowsTheWeekFromItsFirstDay()
    {
        const QDate friday = pinNext(Qt::Friday);
        EditorWindow scene;
        QVERIFY(scene.open(QSize(1024, 650)));
        ShownWeek week{nullptr};
        QVERIFY(QTest::qWaitFor([&] { return (week.days = scene.item("days")) != nullptr; }, kTimeout));
        const int index = int(ViewModel::PeriodFilter().weekStart(friday).daysTo(friday));
        const auto fridayShows = [&] { return scene.driver.settle() && week.showsFromTheFirstDay(index); };
        QVERIFY2(QTest::qWaitFor(fridayShows, kTimeout), qPrintable(week.placed()));
        QVERIFY2(week.contentY() > 0, "the 1024x650 window shows the whole week");
        QVERIFY(scene.shot("empty-week-friday"));

        for (int notch = 0; notch < 20 && week.contentY() < week.spare() - 1; ++notch)
            QVERIFY(scene.wheelOn(week.days, week.days, -120));
        QVERIFY2(week.inSight(week.day(6)), qPrintable(week.placed()));
        QVERIFY(scene.shot("empty-week-wheeled-to-sunday"));

        QVERIFY(maximize(scene));
        QVERIFY2(QTest::qWaitFor([&] { return fridayShows() && week.contentY() == 0; }, kTimeout),
                 qPrintable(week.placed()));
        QVERIFY(scene.shot("empty-week-maximised"));
    }

    // At 1024x650 with a post today, a click on today's row right of its
    // card asks for a new post that day: the editor opens. Ctrl+W closes the
    // editor and only it; the next Ctrl+W is the window's and asks before
    // the waiting post is left behind.
    void closeKeyAfterAClickOnTheWeek()
    {
        const QDate today = QDate::currentDate();
        Scheduler::Clock::pin(QDateTime(today, QTime(0, 5)));
        EditorWindow scene;
        QVERIFY(scene.open(QSize(1024, 650)));
        const QString failure = SchedulerTest::schedulePhotoPost(
            scene.driver, scene.root(), photo_, "Late today", QDateTime(today, QTime(23, 59)));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QQuickItem* card = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (card = weekCard(scene.root(), "Late today")) != nullptr; },
                                kTimeout));
        const int index = int(ViewModel::PeriodFilter().weekStart(today).daysTo(today));
        QQuickItem* row = visibleItem(scene.item("days"), qPrintable(QStringLiteral("day%1").arg(index)));
        QVERIFY(row);
        // The driver clicks the row's middle: right of its only card, level with it.
        QVERIFY(scene.driver.settle(row));
        QVERIFY(sceneRect(row).center().x() > sceneRect(card).right() &&
                sceneRect(row).center().y() > sceneRect(card).top() &&
                sceneRect(row).center().y() < sceneRect(card).bottom());
        QVERIFY2(scene.driver.click(row), qPrintable(scene.driver.failure()));
        QQuickItem* editor = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (editor = scene.item("addPublicationView")) != nullptr; },
                                kTimeout));
        QVERIFY(scene.driver.settle(editor));
        QVERIFY(scene.shot("editor-from-todays-row"));

        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY2(scene.editorClosed(), "Ctrl+W left the editor open");
        QVERIFY(scene.driver.settle());
        QVERIFY2(!scene.item("dialogButton"), "Ctrl+W on the editor asked more than closing it");
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(scene.asked("Are you sure that you want to quit?"));
        QVERIFY(scene.shot("quit-question-after-a-click-on-the-week"));
        QVERIFY(scene.answer("Cancel"));
        QVERIFY(scene.window && scene.window->isVisible());
    }
};

SCHEDULER_TEST(WindowSightTest)

#include "EditorWindow_test.moc"
