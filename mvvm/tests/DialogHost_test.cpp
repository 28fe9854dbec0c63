/*
 * Tests the dialog host by showing small QML documents and examining the windows that result.
 * showDialog returns a number and not the window, so helpers compare the application's top-level
 * views before and after a call to find the new one. A modal call returns only after its dialog
 * has closed, so those tests act from inside the dialog's own event loop. Windows, the remembered
 * main-window placement and the stored settings outlive a single call, and the fixture clears them
 * after each of its tests. A last test covers the icon converter on its own.
 */
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "Base/Qml/ImageProvider.h"
#include "KitTestSupport.h"
#include "Mvvm/Qml/Dialog.h"
#include "Mvvm/Qml/FilenameToIconConverter.h"
#include "Mvvm/Qml/MetaTypeInit.h"

namespace Mvvm
{
namespace Qml
{
namespace
{

using Gui::test::kTimeout;
using Gui::test::qmlFile;

// A view model with an image provider, as the main window model has.
class ProviderViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickImageProvider* emojiProvider READ emojiProvider CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    // The 4 x 4 size matters: a view that loads this picture reports it as its source size, which
    // shows where the picture came from.
    ProviderViewModel() : provider_(Qt::KeepAspectRatio)
    {
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        provider_.updatePixmap(QStringLiteral("smile"), pixmap);
    }
    // The provider is a member of the model, while a QQmlEngine takes ownership of the providers
    // added to it. A view's engine therefore needs a provider of its own.
    QQuickImageProvider* emojiProvider() { return &provider_; }
    QString name() const { return QStringLiteral("model"); }

private:
    Base::Qml::ImageProvider provider_;
};

// The views the host created and still has.
QList<QQuickView*> hostViews()
{
    // This covers every top-level QQuickView of the application, hidden ones included, so a window
    // left by an earlier step is in the list too.
    QList<QQuickView*> views;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* view = qobject_cast<QQuickView*>(window))
            views.append(view);
    return views;
}

// The view that show created; null when none.
QQuickView* newView(const std::function<void()>& show)
{
    // The difference of the two lists is the new window. This suits calls that return while the
    // window exists; after a modal call the view may already be deleted.
    const QList<QQuickView*> before = hostViews();
    show();
    for (QQuickView* view : hostViews())
        if (!before.contains(view))
            return view;
    return nullptr;
}

// Shows a floating or main window and hands back its view.
QQuickView* showFloating(const QByteArray& qml, int type = Dialog::FloatingDialog, bool hide = false)
{
    // The counter gives each call its own file name, View1.qml, View2.qml and so on, so two
    // windows in one test do not share a document.
    static int counter = 0;
    const QString file = qmlFile(QStringLiteral("View%1.qml").arg(++counter), qml);
    return newView([&] { Dialog::showDialog(file, QVariant(), type, nullptr, hide); });
}

class DialogHostTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The views are deleted and not closed, because a close can be vetoed by the root and a
        // closed main window may stay alive. They go before the remembered values are reset, so
        // none is left to record its placement afterwards.
        for (QQuickView* view : hostViews())
            delete view;
        Dialog::setMainWindowRect(QRect());
        Dialog::setMainWindowMaximized(false);
        QSettings().remove("Dialog");
    }
};

const QByteArray kPlain = "import QtQuick 2.0\nItem { width: 300; height: 200 }\n";

TEST_F(DialogHostTest, ViewWithoutMembersGetsTheDefaultDecorations)
{
    // Starting at -1 shows that the 0 below was returned by the call: the plain root declares no
    // dialogResult.
    int result = -1;
    QQuickView* view =
        newView([&] { result = Dialog::showDialog(qmlFile("Plain.qml", kPlain), Dialog::FloatingDialog); });
    EXPECT_EQ(0, result);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    const Qt::WindowFlags flags = view->flags();
    for (Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint, Qt::WindowFullscreenButtonHint})
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    // The window type is a value within the masked bits and not a single flag. Qt::Tool shares
    // bits with Qt::Window and Qt::Dialog, so the whole masked value is compared.
    EXPECT_NE(Qt::Tool, flags & Qt::WindowType_Mask);
    // A floating window carries no marker.
    EXPECT_FALSE(view->property("dialogType").isValid());
    EXPECT_EQ(QSize(300, 200), view->size());
}

TEST_F(DialogHostTest, RootMembersConfigureTheWindow)
{
    QQuickView* view =
        showFloating("import QtQuick 2.0\n"
                     "Item { width: 300; height: 200\n"
                     "  property string dialogTitle: \"Settings\"\n"
                     "  property string dialogFilePath: \"/tmp/a.txt\"\n"
                     "  property int dialogMinWidth: 100\n"
                     "  property int dialogMinHeight: 90\n"
                     "  property int dialogMaxWidth: 900\n"
                     "  property int dialogMaxHeight: 800\n"
                     "  property bool dialogMinimizeButton: false\n"
                     "  property int dialogResult: 5\n"
                     "  property string dialogWindowFlags: \"Qt::Tool | Qt::FramelessWindowHint\"\n"
                     "}\n");
    ASSERT_TRUE(view);
    EXPECT_EQ("Settings", view->title());
    EXPECT_EQ("/tmp/a.txt", view->filePath());
    EXPECT_EQ(QSize(100, 90), view->minimumSize());
    EXPECT_EQ(QSize(900, 800), view->maximumSize());
    // The root switches off the minimise button alone; the maximise button checked next shows that
    // the other defaults remain.
    EXPECT_FALSE(view->flags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(view->flags().testFlag(Qt::WindowMaximizeButtonHint));
    // Only the tool type is read from the text.
    EXPECT_EQ(Qt::Tool, view->flags() & Qt::WindowType_Mask);
    EXPECT_FALSE(view->flags().testFlag(Qt::FramelessWindowHint));

    // The title follows the root.
    view->rootObject()->setProperty("dialogTitle", "Proxy");
    // The title's change signal reaches onTitleChanged by a direct connection, so the window has
    // its new title when setProperty returns and no wait is needed.
    EXPECT_EQ("Proxy", view->title());
    // A floating window answers at once with the root's result.
    EXPECT_EQ(5, Dialog::showDialog(qmlFile("Result.qml", "import QtQuick 2.0\n"
                                                          "Item { property int dialogResult: 5 }\n"),
                                    Dialog::FloatingDialog));
}

TEST_F(DialogHostTest, FixedSizeWindowFollowsTheRootAndKeepsAskedForButtons)
{
    QQuickView* fixed = showFloating("import QtQuick 2.0\n"
                                     "Item { width: 320; height: 240\n"
                                     "  property bool dialogResizable: false\n"
                                     "}\n");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(QSize(320, 240), fixed->minimumSize());
    EXPECT_EQ(QSize(320, 240), fixed->maximumSize());
    EXPECT_FALSE(fixed->flags().testFlag(Qt::WindowFullscreenButtonHint));
    // Each setter emits its own change signal and so resizes the window once: 320 x 240 becomes
    // 400 x 240, then 400 x 260. The bounds open and close again both times.
    fixed->rootObject()->setWidth(400);
    fixed->rootObject()->setHeight(260);
    EXPECT_EQ(QSize(400, 260), fixed->minimumSize());
    EXPECT_EQ(QSize(400, 260), fixed->maximumSize());
    EXPECT_EQ(QSize(400, 260), fixed->size());

    QQuickView* withButton = showFloating("import QtQuick 2.0\n"
                                          "Item { width: 320; height: 240\n"
                                          "  property bool dialogResizable: false\n"
                                          "  property bool dialogFullScreenButton: true\n"
                                          "}\n");
    ASSERT_TRUE(withButton);
    EXPECT_TRUE(withButton->flags().testFlag(Qt::WindowFullscreenButtonHint));
    // Asking for the full-screen button leaves the window fixed: its two bounds are still equal.
    EXPECT_EQ(withButton->minimumSize(), withButton->maximumSize());
}

TEST_F(DialogHostTest, FullScreenStateFollowsTheRoot)
{
    QQuickView* view = showFloating("import QtQuick 2.0\n"
                                    "Item { width: 300; height: 200\n"
                                    "  property bool dialogFullScreen: true\n"
                                    "}\n");
    ASSERT_TRUE(view);
    // The window system may apply a state change later, so the state is polled and not read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->windowState() == Qt::WindowFullScreen; }, kTimeout));
    // The change signal leads to onViewFullScreenChanged, which calls showNormal for a false
    // value.
    view->rootObject()->setProperty("dialogFullScreen", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->windowState() == Qt::WindowNoState; }, kTimeout));
}

// A root that answers for itself and keeps count: asked grows with each dialogCanClose call,
// closedCalls with each dialogClosed call. While allowClose is false it refuses to close.
const QByteArray kGuarded = "import QtQuick 2.0\n"
                            "Item { width: 300; height: 200\n"
                            "  property bool allowClose: false\n"
                            "  property int asked: 0\n"
                            "  property int closedCalls: 0\n"
                            "  signal dialogCloseRequested()\n"
                            "  function dialogCanClose() { asked += 1; return allowClose }\n"
                            "  function dialogClosed() { closedCalls += 1 }\n"
                            "}\n";

TEST_F(DialogHostTest, CanCloseVetoesEveryWayOfClosing)
{
    // The QPointer becomes null when the window is deleted, so the test can check for survival
    // without touching a dead object.
    QPointer<QQuickView> view = showFloating(kGuarded);
    ASSERT_TRUE(view);
    QQuickItem* root = view->rootObject();
    // The key events below are meant for a window that is on screen, so the test waits until it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data(), kTimeout));

    view->close(); // the title bar's button
    QMetaObject::invokeMethod(root, "dialogCloseRequested");
    QTest::keyClick(view.data(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(view.data(), Qt::Key_F4, Qt::ControlModifier);
    // Four attempts must ask exactly four times: a higher count would mean that one attempt asks
    // twice, a lower one that some attempt never reached the question.
    EXPECT_EQ(4, root->property("asked").toInt());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(0, root->property("closedCalls").toInt());
    // Pending deleteLater calls are carried out now. If a refused close had scheduled the window
    // for deletion, the pointer would be null on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view);

    root->setProperty("allowClose", true);
    // Both spies are in place before the key press, because hiding and even deletion can happen
    // while it is handled. Their counts stay readable after the window and its root are gone.
    QSignalSpy destroyed(view.data(), &QObject::destroyed);
    QSignalSpy closed(root, SIGNAL(closedCallsChanged()));
    // The key acts on its press; the window may be gone before a release.
    QTest::keyPress(view.data(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(1, closed.count());
    // The signal may have come already, in which case wait() would look for a second one and time
    // out; hence the count is tested first.
    ASSERT_TRUE(destroyed.count() == 1 || destroyed.wait(kTimeout));
}

TEST_F(DialogHostTest, CloseKeyClosesAnUnguardedWindow)
{
    // The plain root has no dialogCanClose, so callRoot returns false and the close goes ahead.
    // Each key gets a fresh window, since the first one is deleted.
    for (const auto key : {Qt::Key_W, Qt::Key_F4})
    {
        QPointer<QQuickView> view = showFloating(kPlain);
        ASSERT_TRUE(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data(), kTimeout));
        QTest::keyPress(view.data(), key, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, kTimeout));
    }
}

TEST_F(DialogHostTest, ModalDialogReturnsItsResultWhenItCloses)
{
    // The root stores 7 when its window is application modal and 8 otherwise, so the result also
    // tells which modality was set. Qt.callLater delays the close request until the event loop
    // runs again, after the show event has been handled.
    const QString file =
        qmlFile("Modal.qml", "import QtQuick 2.0\n"
                             "Item { width: 200; height: 100\n"
                             "  property int dialogResult: 0\n"
                             "  signal dialogCloseRequested()\n"
                             "  function dialogShowed() {\n"
                             "    dialogResult = windowContext.modality === Qt.ApplicationModal ? 7 : 8\n"
                             "    Qt.callLater(dialogCloseRequested) }\n"
                             "}\n");
    EXPECT_EQ(7, Dialog::showDialog(file, Dialog::ApplicationModalDialog));
    // Shown and waited for even when asked to stay hidden.
    EXPECT_EQ(8, Dialog::showDialog(file, QVariant(), Dialog::WindowModalDialog, nullptr, true));
    // A closed view is removed by deleteLater, so the list of views may take a turn of the event
    // loop to become empty.
    EXPECT_TRUE(QTest::qWaitFor([] { return hostViews().isEmpty(); }, kTimeout));
}

// A modal view is a dialog of the window it belongs to: typed so, transient
// for it, with a close button alone (the view may ask for more), centred on
// it, and widened for its title in the bold application font with room for
// a title bar's icon and buttons, its root spanning the wider window. Read
// from inside the dialog's own loop, then closed.
TEST_F(DialogHostTest, ModalDialogIsCentredOnItsWindowAndFitsItsTitle)
{
    QQuickView* parent = showFloating(kPlain);
    ASSERT_TRUE(parent);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The parent is set near a corner of the screen, where its centre differs from the centre of a
    // larger screen. Centring on the wrong one would then show.
    parent->setGeometry(QRect(screen.topLeft() + QPoint(30, 20), QSize(400, 300)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return parent->geometry().topLeft() == screen.topLeft() + QPoint(30, 20); }, kTimeout));
    // The root below is only 120 wide, so the title's room and not the root decides the width of
    // the window.
    const QString title = QStringLiteral("A title far wider than the box");
    const QString file = qmlFile("Titled.qml", "import QtQuick 2.0\n"
                                               "Item { width: 120; height: 90\n"
                                               "  property string dialogTitle: \"" +
                                                   title.toUtf8() +
                                                   "\"\n"
                                                   "  property bool dialogResizable: false }\n");
    // The values are copied while the dialog is open, as its view can be gone when showDialog
    // returns. If the probe never finds the dialog, read stays false and the test stops there.
    struct
    {
        bool read = false;
        Qt::WindowFlags flags;
        const QWindow* transientParent = nullptr;
        QRect geometry;
        int rootWidth = 0;
    } seen;
    QTimer probe;
    // The timer keeps firing inside the dialog's own loop, which is the only place where this test
    // can reach the open window.
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &probe,
                     [&]
                     {
                         for (QQuickView* view : hostViews())
                         {
                             if (view == parent || !view->isVisible())
                                 continue;
                             // The probe stops before anything else, so it cannot fire again once
                             // the dialog is being closed.
                             probe.stop();
                             seen.read = true;
                             seen.flags = view->flags();
                             seen.transientParent = view->transientParent();
                             seen.geometry = view->geometry();
                             seen.rootWidth = int(view->rootObject()->width());
                             view->close();
                             return;
                         }
                     });
    probe.start();
    // This call blocks until the probe has closed the dialog.
    Dialog::showDialog(file, QVariant(), Dialog::ApplicationModalDialog, parent);
    ASSERT_TRUE(seen.read);
    EXPECT_EQ(Qt::Dialog, seen.flags & Qt::WindowType_Mask);
    EXPECT_EQ(parent, seen.transientParent);
    EXPECT_TRUE(seen.flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(seen.flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(seen.flags.testFlag(Qt::WindowMaximizeButtonHint));
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    // 48 is the smallest margin titleRoom leaves on a side. A tall font gives more, so the width
    // is checked as a lower bound.
    EXPECT_GE(seen.geometry.width(), QFontMetrics(bold).horizontalAdvance(title) + 2 * 48);
    EXPECT_EQ(seen.geometry.width(), seen.rootWidth);
    // The title affects the width alone; the height stays as the root asked.
    EXPECT_EQ(90, seen.geometry.height());
    // Centres are whole pixels, so an odd difference in size can leave them one pixel apart.
    // manhattanLength adds the horizontal and vertical distance, and the sum may be at most 1.
    EXPECT_LE((seen.geometry.center() - parent->geometry().center()).manhattanLength(), 1);
}

TEST_F(DialogHostTest, ContextPropertiesReachTheView)
{
    Dialog::addContextProperty("themeContext", "tandrel");
    Dialog::addContextProperty("answer", 41);
    // The same name is added twice with different values. The result of 42 below shows that the
    // later value replaces the earlier one.
    Dialog::addContextProperty("answer", 42);
    ProviderViewModel model;
    // The document reads each name through a property of its root: the two added properties, the
    // model as dataContext and the window as windowContext. A missing name would leave its
    // property without the expected value.
    const QString file = qmlFile("Context.qml", "import QtQuick 2.0\n"
                                                "Item { property int dialogResult: answer\n"
                                                "  property string theme: themeContext\n"
                                                "  property string model: dataContext.name\n"
                                                "  property var window: windowContext }\n");
    int result = -1;
    QQuickView* view = newView([&] { result = Dialog::showDialog(file, &model, Dialog::FloatingDialog); });
    EXPECT_EQ(42, result);
    ASSERT_TRUE(view);
    EXPECT_EQ("tandrel", view->rootObject()->property("theme").toString());
    EXPECT_EQ("model", view->rootObject()->property("model").toString());
    EXPECT_EQ(view, view->rootObject()->property("window").value<QObject*>());
}

TEST_F(DialogHostTest, EachViewGetsItsOwnImageProviders)
{
    ProviderViewModel model;
    const QByteArray qml = "import QtQuick 2.0\n"
                           "Image { source: \"image://emojiProvider/smile\" }\n";
    QQuickView* first = nullptr;
    QQuickView* second = nullptr;
    const QString file = qmlFile("Provider.qml", qml);
    // Both views use the same file and the same model, so any sharing of a provider between them
    // would show in the comparisons below.
    for (QQuickView** view : {&first, &second})
    {
        *view = newView([&] { Dialog::showDialog(file, &model, Dialog::FloatingDialog); });
        ASSERT_TRUE(*view);
    }
    ASSERT_NE(first, second);
    QQmlImageProviderBase* a = first->engine()->imageProvider("emojiProvider");
    QQmlImageProviderBase* b = second->engine()->imageProvider("emojiProvider");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Each engine deletes the providers it owns. One object held by two engines, or by an engine
    // and the model, would be deleted more than once.
    EXPECT_NE(a, b);
    EXPECT_NE(static_cast<QQmlImageProviderBase*>(model.emojiProvider()), a);
    // Status 1 is Image.Ready. The picture may load after the view has been shown, so the status
    // is polled.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first->rootObject()->property("status").toInt() == 1; }, kTimeout));
    // This is the size of the pixmap from the model, so the view's separate provider serves the
    // same picture.
    EXPECT_EQ(QSize(4, 4), first->rootObject()->property("sourceSize").toSize());
}

TEST_F(DialogHostTest, UnloadableViewLogsAndLeavesNoWindow)
{
    Gui::test::LogCapture log;
    // All top-level windows are counted, not just views, so any kind of window left behind by a
    // failed load is noticed.
    const int windows = QGuiApplication::topLevelWindows().size();
    // The document has a syntax error. Although the type is modal, the call must return 0 and not
    // wait for a dialog that can never be closed.
    EXPECT_EQ(0, Dialog::showDialog(qmlFile("Broken.qml", "import QtQuick 2.0\nItem { width: }\n"),
                                    Dialog::ApplicationModalDialog));
    EXPECT_EQ(0, Dialog::showDialog(QStringLiteral("qrc:/no/such/View.qml"), Dialog::MainWindow));
    EXPECT_EQ(windows, QGuiApplication::topLevelWindows().size());
    const std::vector<std::string> errors = log.messages("app_Gui", 4);
    // This must be an ASSERT: front() on an empty vector is undefined, so the test has to end here
    // when nothing was logged.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_NE(std::string::npos, errors.front().find("Broken.qml"));
}

TEST_F(DialogHostTest, ShowMainWindowBringsBackHiddenMainWindowsOnly)
{
    // Both windows are created hidden, so their visibility after showMainWindow depends on their
    // type alone.
    QQuickView* main = showFloating(kPlain, Dialog::MainWindow, true);
    QQuickView* floating = showFloating(kPlain, Dialog::FloatingDialog, true);
    ASSERT_TRUE(main);
    ASSERT_TRUE(floating);
    // This marker is what isMainWindow reads in the event filter; a floating window has none.
    EXPECT_EQ(Dialog::MainWindow, main->property("dialogType").toInt());
    EXPECT_FALSE(main->isVisible());
    Dialog::showMainWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(floating->isVisible());
}

TEST_F(DialogHostTest, MainWindowHiddenWhileTheApplicationKeepsRunningStays)
{
    QPointer<QQuickView> main = showFloating(kPlain, Dialog::MainWindow);
    ASSERT_TRUE(main);
    // The tests' application does not quit on the last window: a tray icon's setting.
    main->close();
    // Any scheduled deletion is carried out before the pointer is checked. The Hide branch of the
    // event filter must not have scheduled one, because the application keeps running without
    // windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isVisible());
    Dialog::showMainWindow();
    EXPECT_TRUE(main->isVisible());
}

// --- main-window placement ----------------------------------------------------

QPoint centredOnPrimary(const QSize& size)
{
    // QRect centres round down to whole pixels. On a 1920 x 1080 screen at the origin the centre
    // is (959, 539), and for 1024 x 650 it is (511, 324), which gives the corner (448, 215).
    return QGuiApplication::primaryScreen()->geometry().center() - QRect(QPoint(0, 0), size).center();
}

const QByteArray kMain = "import QtQuick 2.0\nItem { width: 1024; height: 650 }\n";

TEST_F(DialogHostTest, MainWindowWithoutStoredRectangleIsCentred)
{
    QQuickView* main = showFloating(kMain, Dialog::MainWindow);
    ASSERT_TRUE(main);
    EXPECT_EQ(centredOnPrimary(QSize(1024, 650)), main->framePosition());
    // The literal position holds only for this screen size and origin; other screens rely on the
    // computed check above.
    if (QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, 1920, 1080))
    {
        EXPECT_EQ(QPoint(448, 215), main->framePosition());
    }
}

TEST_F(DialogHostTest, MainWindowRectangleRoundTripsThroughTheSettings)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Position and size both differ from what a centred 1024 x 650 window would have, so the
    // default placement cannot pass for the stored one.
    const QRect placed(screen.topLeft() + QPoint(40, 30), QSize(500, 400));
    {
        // The block plays a first run of the program: its host is gone at the closing brace,
        // before the second run begins.
        Dialog host;
        QPointer<QQuickView> main = showFloating(kMain, Dialog::MainWindow);
        ASSERT_TRUE(main);
        main->setGeometry(placed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->geometry() == placed; }, kTimeout));
        main->close();
        EXPECT_EQ(placed, Dialog::mainWindowRect());
    }
    // With the remembered rectangle emptied, the one found after the next Dialog is made has to
    // come from the settings.
    Dialog::setMainWindowRect(QRect());
    Dialog reader;
    EXPECT_EQ(placed, Dialog::mainWindowRect());
    QQuickView* again = showFloating(kMain, Dialog::MainWindow);
    ASSERT_TRUE(again);
    // The root asks for 1024 x 650, so a 500 x 400 window shows that the stored size wins over the
    // root's own.
    EXPECT_EQ(placed, again->geometry());
}

// The offscreen platform maximises as a window manager does. A maximised
// main window keeps its normal rectangle for un-maximising, stays maximised
// when shown again (a second start, the tray), and comes back maximised
// from the settings.
TEST_F(DialogHostTest, MaximisedMainWindowComesBackMaximised)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a platform that maximises without a window manager";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed(screen.topLeft() + QPoint(40, 30), QSize(500, 400));
    // The flag can be set before the window has grown. Requiring more than the placed width of 500
    // also waits for the new geometry.
    const auto maximized = [](QQuickView* view)
    { return view->windowStates().testFlag(Qt::WindowMaximized) && view->width() > 500; };
    {
        Dialog host;
        QPointer<QQuickView> main = showFloating(kMain, Dialog::MainWindow);
        ASSERT_TRUE(main);
        main->setGeometry(placed);
        // Followed as the window moves, before any close.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog::mainWindowRect() == placed; }, kTimeout));
        main->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return maximized(main); }, kTimeout));
        Dialog::showMainWindow();
        // A wrongly requested return to normal size could arrive as a later event, so pending
        // events are handled before the state is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(maximized(main));
        main->close();
        // The remembered rectangle is still the normal one: the larger maximised geometry must not
        // replace it.
        EXPECT_EQ(placed, Dialog::mainWindowRect());
        EXPECT_TRUE(Dialog::mainWindowMaximized());
    }
    // Both remembered values are reset, so the rectangle and the maximised state read below must
    // come from the settings.
    Dialog::setMainWindowRect(QRect());
    Dialog::setMainWindowMaximized(false);
    Dialog reader;
    EXPECT_EQ(placed, Dialog::mainWindowRect());
    EXPECT_TRUE(Dialog::mainWindowMaximized());
    QPointer<QQuickView> again = showFloating(kMain, Dialog::MainWindow);
    ASSERT_TRUE(again);
    EXPECT_TRUE(QTest::qWaitFor([&] { return maximized(again); }, kTimeout));
    // Un-maximised by hand, its state goes with it.
    again->showNormal();
    // The window must have left the maximised state before it is placed, or the new geometry would
    // not be its normal one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->windowStates() == Qt::WindowNoState; }, kTimeout));
    again->setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog::mainWindowRect() == placed; }, kTimeout));
    again->close();
    EXPECT_EQ(placed, Dialog::mainWindowRect());
    EXPECT_FALSE(Dialog::mainWindowMaximized());
}

TEST_F(DialogHostTest, FixedSizeMainWindowStoresNothing)
{
    const QRect earlier(10, 10, 300, 300);
    // The setting is written before the Dialog is made, as if an earlier run had left it there.
    QSettings().setValue("Dialog/mainWindowRect", earlier);
    {
        Dialog host;
        QPointer<QQuickView> main = showFloating("import QtQuick 2.0\n"
                                                 "Item { width: 400; height: 300\n"
                                                 "  property bool dialogResizable: false }\n",
                                                 Dialog::MainWindow);
        ASSERT_TRUE(main);
        main->close();
        // Closing a fixed-size main window sets an empty QRect, which is not valid, in place of
        // the window's own geometry.
        EXPECT_FALSE(Dialog::mainWindowRect().isValid());
    }
    // The earlier run's rectangle stays in the settings.
    EXPECT_EQ(earlier, QSettings().value("Dialog/mainWindowRect").toRect());
}

TEST_F(DialogHostTest, StoredRectangleOnNoScreenCountsAsAbsent)
{
    // An empty rectangle united with another gives the other one, so the loop ends with the bounds
    // of all screens together.
    QRect far;
    for (QScreen* screen : QGuiApplication::screens())
        far = far.united(screen->geometry());
    // The rectangle starts 500 pixels past the right and bottom edges of those bounds, so it
    // cannot overlap a screen.
    const QRect gone(far.right() + 500, far.bottom() + 500, 1024, 650);
    QSettings().setValue("Dialog/mainWindowRect", gone);
    Dialog host;
    // The rectangle is loaded unchanged; it is set aside when the window is shown, as the centred
    // position below proves.
    EXPECT_EQ(gone, Dialog::mainWindowRect());
    QQuickView* main = showFloating(kMain, Dialog::MainWindow);
    ASSERT_TRUE(main);
    EXPECT_EQ(centredOnPrimary(QSize(1024, 650)), main->framePosition());
}

TEST_F(DialogHostTest, ViewsCreateTheHostFromQml)
{
    // The root of the inner document only carries the result. Shown as a floating dialog it
    // answers at once, so the property binding that calls showDialog gets 3 while the outer object
    // is being created.
    const QString inner = qmlFile("Inner.qml", "import QtQuick 2.0\nItem { property int dialogResult: 3 }\n");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick 2.0\nimport velquor.mvvm 1.0 as Mvvm\n"
                                 "Item {\n"
                                 "  property int icon: Mvvm.Dialog.QuestionIcon\n"
                                 "  property int button: Mvvm.Dialog.DestructiveButton\n"
                                 "  property int shown: dialog.showDialog(\"") +
                          inner.toUtf8() +
                          "\", Mvvm.Dialog.FloatingDialog)\n"
                          "  Mvvm.Dialog { id: dialog }\n"
                          "}\n",
                      QUrl());
    // create() hands the object to its caller. Declared after the engine, the pointer is destroyed
    // first, so the object never outlives the engine it belongs to.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // The numbers fix the values that QML sees for two of the enum's names; renumbering the enums
    // would break these checks.
    EXPECT_EQ(4, object->property("icon").toInt());
    EXPECT_EQ(2, object->property("button").toInt());
    EXPECT_EQ(3, object->property("shown").toInt());
    // Lookup by text needs the exact names given in registerTypes, with their full scope, and
    // finds them only after that function has run.
    EXPECT_NE(QMetaType::UnknownType, QMetaType::type("Mvvm::Qml::Dialog::IconType"));
    EXPECT_NE(QMetaType::UnknownType, QMetaType::type("Mvvm::Qml::Dialog::DialogType"));
    EXPECT_NE(QMetaType::UnknownType, QMetaType::type("QQuickImageProvider*"));
}

TEST(FilenameToIconConverter, ResourceAddressesBecomeIcons)
{
    const FilenameToIconConverter converter;
    QTemporaryDir folder;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::green);
    // A real file is needed, because the first check expects an icon that holds a picture.
    const QString path = folder.filePath("icon.png");
    ASSERT_TRUE(pixmap.save(path));
    // A plain path contains no qrc:/ and so passes through the replacement unchanged.
    const QIcon icon = converter.convert(nullptr, "icon", path).value<QIcon>();
    EXPECT_FALSE(icon.isNull());
    // The missing resource is judged by its pixmap, since an icon made from a file name need not
    // be null itself when the file does not exist.
    EXPECT_TRUE(converter.convert(nullptr, "icon", "qrc:/no/such.png").value<QIcon>().pixmap(16).isNull());
}

} // namespace
} // namespace Qml
} // namespace Mvvm

#include "DialogHost_test.moc"
