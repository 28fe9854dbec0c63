// The publication editor in a real window (scripts/lib/with-xvfb) on the real engine and
// the site stand-in, pressing only what is drawn: dates typed as people type
// them, the calendar opened from a field near the window's bottom, the
// question before typed work is thrown away, and the wheel over the photo.
// Each case runs in the program's first window size and in one as large as
// the screen; the pictures go to VELQUOR_SHOTS_DIR.
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "EditorFixtures.h"
#include "MainWindowScene.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"

namespace
{

using SchedulerTest::kTimeout;
using SchedulerTest::visibleItem;

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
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

    // One notch of the wheel over the middle of the item's part inside the
    // window, with those modifiers and buttons. A plain notch answers once
    // the editor's form has scrolled and stands still again (it starts
    // moving a moment later); one that zooms the photo answers at once.
    bool wheel(QQuickItem* over, QQuickItem* editor, int angle,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QQuickItem* scroller = form(editor);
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

class EditorWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir files_;
    QString photo_;

    void sizes()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x650") << QSize(1024, 650);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under scripts/lib/with-xvfb");
        photo_ = files_.filePath("harbour.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo_));
    }

    void typedDates_data() { sizes(); }
    // Dates typed into the editor's date field key by key after a click into
    // it: what the field shows, the date the editor then holds (its time
    // kept), and the words under a date that cannot be.
    void typedDates()
    {
        QFETCH(QSize, size);
        EditorWindow scene;
        QVERIFY(scene.open(size));
        QQuickItem* editor = scene.openEditor();
        QVERIFY(editor);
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
        EditorWindow scene;
        QVERIFY(scene.open(size));
        QQuickItem* editor = scene.openEditorWithPhoto(photo_);
        QVERIFY(editor);
        QQuickItem* field = visibleItem(editor, "dateField");
        const qreal bottom = size.height() - 8;
        for (int notch = 0; notch < 40 && sceneRect(field).bottom() > bottom; ++notch)
            QVERIFY(scene.wheel(editor, editor, -120));
        QVERIFY(sceneRect(field).bottom() <= bottom);

        QQuickItem* calendar = nullptr;
        const auto opened = [&]
        {
            return QTest::qWaitFor([&] { return (calendar = scene.item("calendar")) != nullptr; },
                                   kTimeout) &&
                   scene.driver.settle(calendar);
        };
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
                               cell->property("key").toInt() ==
                                   date.year() * 10000 + (date.month() - 1) * 100 + day;
                    },
                    kTimeout),
                qPrintable(date.toString()));
            QVERIFY2(window.contains(sceneRect(cell)), qPrintable(date.toString()));
            QVERIFY2(placedWell(), qPrintable(date.toString() + ": " + where()));
            QVERIFY(scene.driver.click(cell));
            QVERIFY2(QTest::qWaitFor(
                         [&]
                         {
                             return field->property("text").toString() == date.toString("dd.MM.yyyy") &&
                                    scene.editorModel().date().date() == date && !scene.item("calendar");
                         },
                         kTimeout),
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
        EditorWindow scene;
        QVERIFY(scene.open(size));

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
        QFETCH(QSize, size);
        EditorWindow scene;
        QVERIFY(scene.open(size));
        QQuickItem* editor = scene.openEditorWithPhoto(photo_);
        QVERIFY(editor);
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
};

SCHEDULER_TEST(EditorWindowTest)

#include "EditorWindow_test.moc"
