// The forms of the window as a person meets them, in a real window (Xvfb)
// on the real engine and the site stand-in, pressing and typing only where
// things are drawn: the keyboard alone through the login form, the editor
// and Preferences; Enter and Escape in the questions, panes and pop-ups;
// the add-account card after a visit to its proxy page; the location box
// with text no place was chosen for; the week's first day; white marks on a
// light photo, the log-out question and the Preferences tabs, pictured at
// 1024x650 and 1920x1080.
#include <cmath>
#include <functional>
#include <optional>

#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <Gui/Translator.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandInPlaces.h>

#include "EditorFixtures.h"
#include "MainWindowScene.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using SchedulerTest::kTimeout;
using SchedulerTest::visibleItem;
using SchedulerTest::visibleItemWithText;

bool formsWait(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, kTimeout);
}

// The nearest named item up from the item that has the keys.
QString focusName(QQuickWindow* window)
{
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
        if (!item->objectName().isEmpty())
            return item->objectName();
    return QStringLiteral("(nothing)");
}

// Tab pressed until the keys come back to the first control they reached:
// the controls on the way, in order.
QStringList tabWalk(QQuickWindow* window)
{
    QStringList names;
    const QQuickItem* first = nullptr;
    for (int i = 0; i < 60; ++i)
    {
        QTest::keyClick(window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        const QQuickItem* item = window->activeFocusItem();
        if (item && item == first)
            break;
        if (!first)
            first = item;
        names << focusName(window);
    }
    return names;
}

// Tab pressed until the control of that name has the keys.
bool tabTo(QQuickWindow* window, const QString& name)
{
    for (int i = 0; i < 60 && focusName(window) != name; ++i)
    {
        QTest::keyClick(window, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    return focusName(window) == name;
}

using SchedulerTest::drawnRect;

double luminance(QRgb colour)
{
    const auto channel = [](int value)
    {
        const double s = value / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The contrast of white marks drawn in `rect` (text, an icon's outline)
// with the lightest pixel of the ring just around it, where what lies
// behind them shows.
double whiteContrastAround(const QImage& image, const QRectF& rect)
{
    const QRect ring = rect.toAlignedRect().adjusted(-1, -1, 1, 1);
    double lightest = 0;
    const auto look = [&](int x, int y)
    {
        if (image.rect().contains(x, y))
            lightest = std::max(lightest, luminance(image.pixel(x, y)));
    };
    for (int x = ring.left(); x <= ring.right(); ++x)
    {
        look(x, ring.top());
        look(x, ring.bottom());
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y)
    {
        look(ring.left(), y);
        look(ring.right(), y);
    }
    return 1.05 / (lightest + 0.05);
}

// Legible text in the usual sense: 4.5 to 1 at least.
constexpr double kLegible = 4.5;

struct FormsWindow : SchedulerTest::MainWindowScene
{
    using MainWindowScene::MainWindowScene;

    // The window's picture at 1024x650 and at the whole 1920x1080 screen,
    // once `ready` holds in each; `before` runs at each size first.
    bool shots(
        const QString& name, const std::function<bool()>& ready, const std::function<void()>& before = [] {})
    {
        const QSize first = window->size();
        bool saved = true;
        for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
        {
            window->resize(size);
            saved = saved && formsWait([&] { return window->size() == size; }) && driver.settle();
            before();
            saved = saved && shot(name, ready);
        }
        window->resize(first);
        return saved && formsWait([&] { return window->size() == first; });
    }

    // The light photo, made once.
    QString lightPhoto(int width, int height)
    {
        const QString path = files.filePath(QStringLiteral("light-%1x%2.jpg").arg(width).arg(height));
        if (!QFile::exists(path))
            SchedulerTest::writeImage(
                SchedulerTest::twoColourImage(width, height, QColor(252, 252, 250), QColor(242, 244, 246)),
                path);
        return path;
    }

    // An item of the menu bar's menu, clicked where it is drawn.
    bool menuItem(const char* menuName, const QString& text)
    {
        const SchedulerTest::MenuBar bar(window);
        QObject* menu = bar.open(menuName);
        QQuickItem* entry = menu ? SchedulerTest::MenuBar::item(menu, text) : nullptr;
        return entry && entry->isVisible() && bar.click(entry);
    }

    // Whether the Help menu, opened and closed again, shows the developer's
    // entry; unset when the menu did not open or close.
    std::optional<bool> helpShowsDataDirectory()
    {
        const SchedulerTest::MenuBar bar(window);
        QObject* menu = bar.open("helpMenu");
        if (!menu)
            return std::nullopt;
        QQuickItem* entry = SchedulerTest::MenuBar::item(menu, "Show Data Directory");
        const bool shown = entry && entry->isVisible();
        if (!bar.dismiss(menu))
            return std::nullopt;
        return shown;
    }

    // The editor of a new post, opened from the week with the light photo.
    QQuickItem* editorWithPhoto()
    {
        QQuickItem* editor = nullptr;
        const QString failure =
            SchedulerTest::openEditorWithPhoto(driver, root(), lightPhoto(800, 800), editor);
        if (!failure.isEmpty())
            qWarning("%s", qPrintable(failure));
        return failure.isEmpty() ? editor : nullptr;
    }

    QTemporaryDir files;
    // Places by name for the location box; none is called as typed below.
    velquor::testkit::InstagramStandInPlaces places{site, 52.5200, 13.4050, 1500, 20};
};

} // namespace

class FormFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under xvfb-run");
    }

    // The login form takes the first keys in its first field and Tab walks
    // all its controls; three Alts with the focus there turn developer mode
    // on only with no key between them; the editor's controls, past the
    // caption, and Enter in the Time box creates; Preferences' controls,
    // Space choosing a tab and Escape closing it. Ctrl+W, whatever holds the
    // focus, closes the editor (asking first), Preferences and About, and on
    // the login screen the window, which ends the run as a close does.
    void keyboardAloneThroughLoginEditorAndPreferences()
    {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        FormsWindow scene;
        QVERIFY(scene.show());
        QQuickItem* screen = nullptr;
        QVERIFY(formsWait([&] { return (screen = scene.item("addAccountScreen")) != nullptr; }));
        QVERIFY(scene.driver.settle());
        QCOMPARE(focusName(scene.window), QString("username"));

        // Alt, Alt, B, Alt: the B goes into the field, and breaks the count.
        QQuickItem* username = visibleItem(screen, "username");
        for (const Qt::Key key : {Qt::Key_Alt, Qt::Key_Alt, Qt::Key_B, Qt::Key_Alt})
            QTest::keyClick(scene.window, key, Qt::NoModifier);
        QCOMPARE(username->property("text").toString(), QString("b"));
        QCOMPARE(scene.helpShowsDataDirectory(), std::optional<bool>(false));
        QVERIFY(scene.driver.click(username));
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Alt, Qt::Key_Alt, Qt::Key_Alt})
            QTest::keyClick(scene.window, key, Qt::NoModifier);
        QCOMPARE(scene.helpShowsDataDirectory(), std::optional<bool>(true));
        QVERIFY(scene.driver.click(username));
        QCOMPARE(focusName(scene.window), QString("username"));
        QCOMPARE(username->property("text").toString(), QString());

        scene.driver.keys("anna\ts3cret");
        QCOMPARE(visibleItem(screen, "username")->property("text").toString(), QString("anna"));
        QCOMPARE(visibleItem(screen, "password")->property("text").toString(), QString("s3cret"));
        QCOMPARE(tabWalk(scene.window).join(", "),
                 QStringLiteral("signIn, proxySettings, copyrightLink, privacyLink, username, password"));
        QVERIFY(tabTo(scene.window, "signIn"));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(
            formsWait([&] { return !scene.item("addAccountScreen") && scene.item("currentAccountState"); }));

        // The editor, its photo chosen: every control in reading order, the
        // caption left by Tab without a tab character in it.
        QQuickItem* editor = scene.editorWithPhoto();
        QVERIFY(editor);
        QVERIFY(scene.driver.settle());
        const QStringList walked = tabWalk(scene.window);
        const QStringList controls{"postTab",        "storyTab",      "locationButton", "fitButton",
                                   "rotateButton",   "replaceButton", "captionArea",    "emojiButton",
                                   "templateButton", "locationField", "mapButton",      "dateField",
                                   "timeField",      "cancelButton",  "createButton",   "closeButton"};
        QVERIFY2(walked.size() == controls.size(), qPrintable(walked.join(", ")));
        // Where the walk begins depends on where the keys were: the order
        // from the first control on is the drawn one.
        const int begin = walked.indexOf("postTab");
        QVERIFY2(begin >= 0, qPrintable(walked.join(", ")));
        QCOMPARE((walked.mid(begin) + walked.mid(0, begin)).join(", "), controls.join(", "));
        QVERIFY(!visibleItem(editor, "captionArea")->property("text").toString().contains('\t'));
        // Enter in the Time box creates, at the editor's proposal.
        QVERIFY(tabTo(scene.window, "timeField"));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(formsWait([&] { return !scene.item("addPublicationView") && !scene.item("sideBar"); }));
        QVERIFY(formsWait([&] { return scene.count("SchedulingPosts") == 1; }));

        // Ctrl+W with the caption being typed asks before the work goes.
        editor = scene.editorWithPhoto();
        QVERIFY(editor);
        QVERIFY(scene.driver.type(visibleItem(editor, "captionArea"), "Quay"));
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(scene.asked("Discard this publication?"));
        QVERIFY(scene.answer("Discard"));
        QVERIFY(formsWait([&] { return !scene.item("addPublicationView") && !scene.item("sideBar"); }));

        // Preferences: its tabs, its closing button and the general tab's
        // controls that can be used.
        QVERIFY(scene.menuItem("toolsMenu", "Preferences..."));
        QQuickItem* settings = nullptr;
        QVERIFY(formsWait([&] { return (settings = scene.item("settingsView")) != nullptr; }));
        QVERIFY(scene.driver.settle());
        QStringList expected{"generalTab", "schedulingTab", "proxyTab", "closeButton"};
        for (const char* name :
             {"traySwitch", "autostartSwitch", "preventSleepSwitch", "languageBox", "betaSwitch"})
            if (QQuickItem* control = visibleItem(settings, name); control && control->isEnabled())
                expected << name;
        QVERIFY(expected.contains("languageBox"));
        const QStringList inSettings = tabWalk(scene.window);
        QVERIFY2(inSettings.size() == expected.size(), qPrintable(inSettings.join(", ")));
        const int first = inSettings.indexOf("generalTab");
        QVERIFY2(first >= 0, qPrintable(inSettings.join(", ")));
        QCOMPARE((inSettings.mid(first) + inSettings.mid(0, first)).join(", "), expected.join(", "));
        // Space on a tab shows it; Escape closes the pane.
        QVERIFY(tabTo(scene.window, "schedulingTab"));
        QTest::keyClick(scene.window, Qt::Key_Space);
        QVERIFY(formsWait([&] { return visibleItem(settings, "priorityBox") != nullptr; }));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(formsWait([&] { return !scene.item("settingsView"); }));

        // Ctrl+W closes Preferences, and only Preferences: the post waits,
        // yet nothing asks about quitting.
        QVERIFY(scene.menuItem("toolsMenu", "Preferences..."));
        QVERIFY(formsWait([&] { return scene.item("settingsView") != nullptr; }));
        QVERIFY(scene.driver.settle());
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(formsWait([&] { return !scene.item("settingsView"); }));
        QVERIFY(scene.driver.settle());
        QVERIFY(!scene.item("dialogButton"));
        QVERIFY(scene.window && scene.window->isVisible());

        // About, a window of its own that runs its own event loop while it
        // shows: from inside that loop, once it has the keyboard, Ctrl+W to
        // it closes it (a guard closes it otherwise, so the run goes on).
        QPointer<QWindow> about;
        bool pressed = false;
        bool guarded = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout,
                         [&]
                         {
                             if (!about)
                             {
                                 for (QWindow* shown : QGuiApplication::topLevelWindows())
                                     if (shown->isExposed() && shown->title().startsWith("About "))
                                         (about = shown)->requestActivate();
                             }
                             else if (QGuiApplication::focusWindow() == about && !pressed)
                             {
                                 pressed = true;
                                 velquor::test::keyClickThatMayClose(about, Qt::Key_W, Qt::ControlModifier);
                             }
                         });
        presser.start(10);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout,
                         [&]
                         {
                             guarded = true;
                             if (about)
                                 about->close();
                         });
        guard.start(kTimeout);
        QVERIFY(scene.menuItem("helpMenu", "About"));
        QVERIFY(formsWait([&] { return (pressed || guarded) && (!about || !about->isVisible()); }));
        presser.stop();
        guard.stop();
        QVERIFY(pressed && !guarded);
        QVERIFY(scene.window && scene.window->isVisible());
        QVERIFY(scene.activate());

        // Logged out, back on the login screen with the keys in its first
        // field: Ctrl+W closes the window, and the run ends as a close ends
        // it.
        QVERIFY(scene.driver.click(scene.item("moreButton")));
        QVERIFY(formsWait([&] { return scene.item("logOutItem") != nullptr; }));
        QVERIFY(scene.driver.click(scene.item("logOutItem")));
        QVERIFY(scene.asked("Are you sure you want to log out of anna?"));
        QVERIFY(scene.answer("Log Out"));
        QVERIFY(formsWait([&] { return scene.item("addAccountScreen") != nullptr; }));
        QVERIFY(scene.driver.settle());
        QCOMPARE(focusName(scene.window), QString("username"));
        QSignalSpy ending(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(
            0, [&] { velquor::test::keyClickThatMayClose(scene.window, Qt::Key_W, Qt::ControlModifier); });
        QTimer::singleShot(kTimeout, [] { QCoreApplication::exit(2); });
        QCOMPARE(QGuiApplication::exec(), 0);
        QCOMPARE(ending.size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!scene.window);
    }

    // Enter takes the main button, the safe one, in the questions that
    // would lose work: removing a post, discarding an edit, quitting,
    // logging out. The log-out question shows the program's mark, not a
    // cross, and offers Cancel as its filled button.
    void enterTakesTheSafeAnswer()
    {
        FormsWindow scene;
        QVERIFY(scene.open());
        const QString failure = SchedulerTest::schedulePhotoPost(
            scene.driver, scene.root(), scene.lightPhoto(800, 800), "Harbour at dawn");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(formsWait([&] { return scene.count("SchedulingPosts") == 1; }));
        const auto filled = [&](const QString& text)
        {
            QQuickItem* button = scene.item("dialogButton", text);
            return button && QString(button->metaObject()->className()).startsWith("PrimaryButton");
        };

        // Remove: Enter keeps the post.
        QQuickItem* caption = nullptr;
        QVERIFY(
            formsWait([&] { return (caption = scene.item("captionText", "Harbour at dawn")) != nullptr; }));
        QQuickItem* card = nullptr;
        for (QQuickItem* up = caption; up && !card; up = up->parentItem())
            card = visibleItem(up, "cellMouseArea");
        QVERIFY(scene.driver.click(card, Qt::RightButton));
        QVERIFY(formsWait([&] { return scene.item("deleteItem") != nullptr; }));
        QVERIFY(scene.driver.click(scene.item("deleteItem")));
        QVERIFY(scene.asked("Are you sure that you want to remove this publication?"));
        QVERIFY(filled("Cancel"));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(formsWait([&] { return !scene.item("dialogButton"); }));
        QCOMPARE(scene.count("SchedulingPosts"), 1);

        // Discard: Enter keeps editing.
        QQuickItem* editor = scene.editorWithPhoto();
        QVERIFY(editor);
        QVERIFY(scene.driver.click(visibleItem(editor, "cancelButton")));
        QVERIFY(scene.asked("Discard this publication?"));
        QVERIFY(filled("Keep editing"));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(formsWait([&] { return !scene.item("dialogButton"); }));
        QVERIFY(scene.item("addPublicationView"));
        QVERIFY(scene.driver.click(visibleItem(editor, "cancelButton")));
        QVERIFY(scene.asked("Discard this publication?"));
        QVERIFY(scene.answer("Discard"));
        QVERIFY(formsWait([&] { return !scene.item("addPublicationView") && !scene.item("sideBar"); }));

        // Quit: Enter stays.
        QTest::keyClick(scene.window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(scene.asked("Are you sure that you want to quit?"));
        QVERIFY(filled("Cancel"));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(formsWait([&] { return !scene.item("dialogButton"); }));
        QVERIFY(scene.window && scene.window->isVisible());

        // Log out: Enter stays logged in.
        QVERIFY(scene.driver.click(scene.item("moreButton")));
        QVERIFY(formsWait([&] { return scene.item("logOutItem") != nullptr; }));
        QVERIFY(scene.driver.click(scene.item("logOutItem")));
        QVERIFY(scene.asked("Are you sure you want to log out of anna?"));
        QVERIFY(filled("Cancel"));
        QVERIFY(!filled("Log Out"));
        QQuickItem* icon = scene.item("dialogIcon");
        QVERIFY(!icon || icon->property("source").toUrl() == QUrl("qrc:/image/tandrel.png"));
        QVERIFY(scene.shots("log-out-question",
                            [&] { return scene.item("dialogButton", "Log Out") != nullptr; }));
        QTest::keyClick(scene.window, Qt::Key_Return);
        QVERIFY(formsWait([&] { return !scene.item("dialogButton"); }));
        QCOMPARE(scene.accounts->accountCount(), 1);
        QCOMPARE(scene.count("SchedulingPosts"), 1);
    }

    // Escape closes the account switcher, and the Places pane back to the
    // editor; a click on the pane's empty list stays in the pane.
    void escapeClosesTheTopmostAndThePaneKeepsItsClicks()
    {
        FormsWindow scene;
        QVERIFY(scene.open());
        QQuickItem* list = scene.item("accountList");
        QVERIFY(scene.driver.click(visibleItem(list, "currentAccount")));
        QVERIFY(formsWait([&] { return visibleItem(list, "dropDown") != nullptr; }));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(formsWait([&] { return !visibleItem(list, "dropDown"); }));

        QQuickItem* editor = scene.editorWithPhoto();
        QVERIFY(editor);
        QVERIFY(scene.driver.click(visibleItem(editor, "mapButton")));
        QQuickItem* picker = nullptr;
        QVERIFY(formsWait([&] { return (picker = scene.item("customLocationPickerView")) != nullptr; }));
        QQuickItem* empty = visibleItem(picker, "manualPage");
        QVERIFY(empty && visibleItem(picker, "manualPlaceholder"));
        QVERIFY(scene.driver.clickOver(empty));
        QVERIFY(scene.driver.settle());
        QVERIFY(scene.item("customLocationPickerView"));
        QVERIFY(!scene.item("dialogButton"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(formsWait(
            [&] { return !scene.item("customLocationPickerView") && scene.item("addPublicationView"); }));
        QVERIFY(scene.driver.settle());
        QVERIFY(scene.item("addPublicationView"));
    }

    // The username and password typed on the first login card are still
    // there after a visit to its proxy page; the port's words there stay
    // clear of the "Port" caption.
    void addAccountCardKeepsWhatWasTypedOverAProxyVisit()
    {
        FormsWindow scene;
        QVERIFY(scene.show());
        QQuickItem* screen = nullptr;
        QVERIFY(formsWait([&] { return (screen = scene.item("addAccountScreen")) != nullptr; }));
        QVERIFY(scene.driver.type(visibleItem(screen, "username"), "anna"));
        QVERIFY(scene.driver.type(visibleItem(screen, "password"), "s3cret"));
        QVERIFY(scene.driver.click(visibleItem(screen, "proxySettings")));
        QQuickItem* page = nullptr;
        QVERIFY(formsWait([&] { return (page = visibleItem(screen, "proxyPage")) != nullptr; }));
        QVERIFY(scene.driver.type(visibleItem(page, "port"), "99999"));
        QQuickItem* message = nullptr;
        QVERIFY(formsWait([&] { return (message = visibleItem(page, "portMessage")) != nullptr; }));
        QVERIFY(scene.driver.settle(message));
        QQuickItem* caption = visibleItemWithText(page, "rowCaption", "Port");
        QVERIFY(caption);
        QVERIFY2(!drawnRect(message).intersects(drawnRect(caption)), "the port's words cover its caption");
        QVERIFY(drawnRect(page).contains(drawnRect(message)));
        QVERIFY(scene.driver.click(visibleItem(page, "cancel")));
        QVERIFY(
            formsWait([&] { return !visibleItem(screen, "proxyPage") && visibleItem(screen, "username"); }));
        QCOMPARE(visibleItem(screen, "username")->property("text").toString(), QString("anna"));
        QCOMPARE(visibleItem(screen, "password")->property("text").toString(), QString("s3cret"));
        QVERIFY(visibleItem(screen, "signIn")->isEnabled());
        QVERIFY(scene.shots("add-account-after-proxy-visit",
                            [&] { return visibleItem(screen, "username") != nullptr; }));
        QVERIFY(scene.driver.click(visibleItem(screen, "signIn")));
        QVERIFY(formsWait([&] { return scene.accounts->accountCount() == 1; }));
    }

    // Text in the location box that no place was chosen for keeps Create
    // off and says so under the box; its mark's words fit in the window;
    // the text stays when the keys leave the box and after Escape, until
    // the keys clear it.
    void unresolvedLocationKeepsCreateOff()
    {
        FormsWindow scene;
        QVERIFY(scene.open());
        QQuickItem* editor = scene.editorWithPhoto();
        QVERIFY(editor);
        QQuickItem* create = visibleItem(editor, "createButton");
        QVERIFY(formsWait([&] { return create->isEnabled(); }));
        QQuickItem* field = visibleItem(editor, "locationField");
        QVERIFY(scene.driver.type(field, "Cafe Nowhere"));
        QVERIFY(formsWait([&] { return field->property("errorState").toBool(); }));
        QVERIFY(!create->isEnabled());
        QQuickItem* words = nullptr;
        QVERIFY(formsWait([&] { return (words = visibleItem(editor, "locationMessage")) != nullptr; }));
        QVERIFY(scene.driver.settle(words));
        QVERIFY(drawnRect(words).top() >= drawnRect(field).bottom());
        // Saving drops nothing without a word: a click on Create does not
        // schedule.
        QVERIFY(scene.driver.clickOver(create));
        QVERIFY(scene.driver.settle());
        QVERIFY(scene.item("addPublicationView"));
        QCOMPARE(scene.count("SchedulingPosts"), 0);

        // The mark's words, under the pointer, whole inside the window.
        QQuickItem* mark = field->property("stateHandler").value<QQuickItem*>();
        QVERIFY(mark && mark->isVisible());
        QVERIFY(scene.driver.settle(mark));
        QTest::mouseMove(scene.window,
                         mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
        QQuickItem* tip = nullptr;
        QVERIFY(formsWait(
            [&]
            {
                tip = scene.item("windowTooltip");
                return tip && tip->opacity() == 1 &&
                       tip->property("text").toString() ==
                           QLatin1String("Impossible to find any suggestions");
            }));
        QVERIFY2(QRectF(QPointF(0, 0), scene.window->size()).contains(drawnRect(tip)),
                 "the tooltip is cut at the window's edge");

        // Leaving the box keeps the text with its mark and words, and Create
        // stays off.
        QVERIFY(tabTo(scene.window, "dateField"));
        QVERIFY(scene.driver.settle());
        QCOMPARE(field->property("text").toString(), QString("Cafe Nowhere"));
        QVERIFY(field->property("errorState").toBool());
        QVERIFY(visibleItem(editor, "locationMessage"));
        QVERIFY(!create->isEnabled());
        // The date's calendar, which the Tab opened, closed by Escape.
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(formsWait([&] { return !scene.item("calendar"); }));

        // Cleared by the keys, the box is out of error and Create comes on.
        QVERIFY(scene.driver.retype(field, QString()));
        QVERIFY(formsWait([&] { return !field->property("errorState").toBool() && create->isEnabled(); }));
        QVERIFY(!visibleItem(editor, "locationMessage"));

        // Escape with no list open asks about the whole publication at
        // once; kept, the box still holds its text, in error.
        QVERIFY(scene.driver.type(field, "zzzq"));
        QVERIFY(formsWait([&] { return field->property("errorState").toBool(); }));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(scene.asked("Discard this publication?"));
        QCOMPARE(field->property("text").toString(), QString("zzzq"));
        QVERIFY(scene.answer("Keep editing"));
        QVERIFY(scene.driver.settle());
        QCOMPARE(field->property("text").toString(), QString("zzzq"));
        QVERIFY(field->property("errorState").toBool());
        QVERIFY(!create->isEnabled());
    }

    // With English chosen, the week still starts on the region's first day.
    void weekStartsOnTheRegionsFirstDay()
    {
        FormsWindow scene;
        // English chosen in an earlier run, as start-up reads it.
        QSettings().setValue("locale", "en");
        Gui::Translator::initialize(QStringLiteral("quillmoor"), QString(),
                                    QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../translation"));
        QVERIFY(Gui::Translator::instance()->currentLanguage() == QLatin1String("en"));
        QVERIFY(scene.open());
        // What makes the case: the language's own default week differs.
        QVERIFY(QLocale().firstDayOfWeek() != QLocale::system().firstDayOfWeek());
        QQuickItem* day = nullptr;
        QVERIFY(formsWait([&] { return (day = scene.item("day0")) != nullptr; }));
        QCOMPARE(day->property("day").toDateTime().date().dayOfWeek(),
                 int(QLocale::system().firstDayOfWeek()));
    }

    // White marks on a light photo stand on a dark plate: the story card's
    // time, and in the editor a part's number and its Replace and Delete
    // buttons.
    void whiteMarksAreLegibleOnALightPhoto()
    {
        FormsWindow scene;
        QVERIFY(scene.open());
        QVERIFY(scene.driver.click(scene.item("storiesTab")));
        QVERIFY(scene.driver.click(scene.item("addButton")));
        QQuickItem* editor = nullptr;
        QVERIFY(formsWait([&] { return (editor = scene.item("addStoryView")) != nullptr; }));
        {
            SchedulerTest::FileDialogAnswer answer(scene.lightPhoto(540, 960));
            QVERIFY(scene.driver.click(visibleItem(editor, "storyCell0")));
            QVERIFY(formsWait([&] { return answer.answered(); }));
            QVERIFY2(answer.failure().isEmpty(), qPrintable(answer.failure()));
        }
        QQuickItem* cell = visibleItem(editor, "storyCell0");
        QVERIFY(
            formsWait([&] { return visibleItem(cell, "cellPicture") && visibleItem(cell, "partNumber"); }));
        QVERIFY(scene.driver.settle(cell));
        QTest::mouseMove(scene.window,
                         cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 3)).toPoint());
        QQuickItem* buttons = nullptr;
        QVERIFY(formsWait([&] { return (buttons = visibleItem(cell, "hoverButtons")) != nullptr; }));
        QVERIFY(scene.driver.settle(buttons));
        QImage picture = scene.window->grabWindow();
        const double number = whiteContrastAround(picture, drawnRect(visibleItem(cell, "partNumber")));
        QVERIFY2(number >= kLegible, qPrintable(QString("part number %1").arg(number)));
        for (const char* name : {"replaceButton", "deleteButton"})
        {
            const double icon = whiteContrastAround(picture, drawnRect(visibleItem(buttons, name)));
            QVERIFY2(icon >= kLegible, qPrintable(QString("%1 %2").arg(name).arg(icon)));
        }

        QQuickItem* create = visibleItem(scene.item("addPublicationView"), "createButton");
        QVERIFY(formsWait([&] { return create->isEnabled(); }));
        QVERIFY(scene.driver.click(create));
        QVERIFY(formsWait([&] { return !scene.item("addPublicationView") && !scene.item("sideBar"); }));
        QQuickItem* time = nullptr;
        QVERIFY(formsWait([&] { return (time = scene.item("timeText")) != nullptr; }));
        const auto reveal = [&] { SchedulerTest::WindowDriver::reveal(scene.item("timeText")); };
        reveal();
        QVERIFY(scene.driver.settle(time));
        picture = scene.window->grabWindow();
        const double card = whiteContrastAround(picture, drawnRect(time));
        QVERIFY2(card >= kLegible, qPrintable(QString("story time %1").arg(card)));
        QVERIFY(scene.shots(
            "story-card-on-a-light-photo", [&] { return scene.item("timeText") != nullptr; }, reveal));
    }

    // The Preferences tabs' labels stand on one line.
    void preferencesTabLabelsLineUp()
    {
        FormsWindow scene;
        QVERIFY(scene.open());
        QVERIFY(scene.menuItem("toolsMenu", "Preferences..."));
        QQuickItem* settings = nullptr;
        QVERIFY(formsWait([&] { return (settings = scene.item("settingsView")) != nullptr; }));
        QVERIFY(scene.driver.settle());
        QList<qreal> lines;
        for (const char* name : {"generalTab", "schedulingTab", "proxyTab"})
        {
            QQuickItem* label = visibleItem(visibleItem(settings, name), "tabLabel");
            QVERIFY2(label, name);
            lines << drawnRect(label).bottom();
        }
        QCOMPARE(lines.at(1), lines.at(0));
        QCOMPARE(lines.at(2), lines.at(0));
        QVERIFY(scene.shots("preferences-tabs", [&] { return scene.item("settingsView") != nullptr; }));
    }

    // A default proxy saved in an earlier run that takes the connection and
    // never answers holds the start at the maker's settings. Preferences ›
    // Proxy, opened by its menu meanwhile, shows that proxy with its address
    // and on, says the accounts are still loading, and lists the account
    // once they are loaded. Pictures of both moments.
    void proxyPreferencesWhileLoading()
    {
        // Takes connections into its backlog, never reads or answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        silent.pauseAccepting();
        const QString port = QString::number(silent.serverPort());
        FormsWindow scene;
        QVERIFY(scene.open());
        scene.settings->context()->connectionSettings()->setProxy(SchedulerTest::loopbackHttpProxy(port));
        scene.close();
        QSettings().setValue("Endpoints/internalSettings", "https://settings.test/internal.json");

        QVERIFY(scene.show());
        QVERIFY(scene.menuItem("toolsMenu", "Preferences..."));
        QQuickItem* settings = nullptr;
        QVERIFY(formsWait([&] { return (settings = scene.item("settingsView")) != nullptr; }));
        QVERIFY(scene.driver.click(visibleItem(settings, "proxyTab")));
        QQuickItem* header = nullptr;
        QVERIFY(formsWait(
            [&] {
                return (header = visibleItem(visibleItem(settings, "defaultProxy"), "proxyHeader")) !=
                       nullptr;
            }));
        QVERIFY(scene.driver.settle());
        const QString status = visibleItem(header, "status")
                                   ? visibleItem(header, "status")->property("text").toString()
                                   : QString();
        const bool on = visibleItem(header, "switch")->property("checked").toBool();
        const bool said = visibleItem(settings, "accountsLoading") != nullptr;
        QVERIFY(scene.shot("proxy-preferences-while-loading"));
        QVERIFY2(scene.accounts->initializationStatus() != ViewModel::AccountsViewModel::InitializedStatus,
                 "the start was not held: nothing shown while loading");
        QCOMPARE(status, QStringLiteral("127.0.0.1:") + port);
        QVERIFY(on);
        QVERIFY(said);

        // Let the start go on: the proxy now refuses.
        silent.close();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return scene.accounts->initializationStatus() ==
                       ViewModel::AccountsViewModel::InitializedStatus;
            },
            240000));
        QVERIFY(formsWait([&] { return visibleItemWithText(settings, "title", "anna") != nullptr; }));
        QVERIFY(!visibleItem(settings, "accountsLoading"));
        QVERIFY(scene.shot("proxy-preferences-loaded"));
        QSettings().remove("Endpoints/internalSettings");
    }
};

SCHEDULER_TEST(FormFaultsTest)

#include "FormFaults_test.moc"
