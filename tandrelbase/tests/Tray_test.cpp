#include "TandrelBase/ViewModel/SettingsViewModel.h"

#include <cstdlib>

#include <QAction>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>

#include <gtest/gtest.h>

#include "FakeTray.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace ViewModel
{
namespace
{

using test::kTimeout;

class TraySettingsViewModel : public SettingsViewModel
{
public:
    using SettingsViewModel::SettingsViewModel;
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return nullptr; }
};

// Runs only where the test command set up the display and the bus it names:
// Qt decides once per process whether a tray exists.
class TrayTest : public ::testing::Test
{
protected:
    static bool is(const char* mode)
    {
        const char* value = std::getenv("VELQUOR_TRAY_TEST");
        return value && qstrcmp(value, mode) == 0;
    }

    void SetUp() override
    {
        test::clearSettings();
        centre_ = Notification::UserNotificationCenter::initialize();
        window_.setProperty("dialogType", 3); // the dialog host's main window
    }

    // The host registers before anything asks whether a tray exists.
    void serveWatcher()
    {
        ASSERT_TRUE(tray_.start());
        watcher_ = tray_.watcher();
    }

    // A call on the tray item, answered by this thread's event loop.
    bool callItem(const QString& service, const QString& method)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                              "org.kde.StatusNotifierItem", method);
        message << 5 << 5;
        QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, kTimeout);
        return QTest::qWaitFor([&] { return call.isFinished(); }, kTimeout) && !call.isError();
    }

    QSharedPointer<Notification::UserNotificationCenter> centre_;
    QWindow window_;
    velquor::test::FakeTray tray_;
    velquor::test::FakeStatusNotifierWatcher* watcher_ = nullptr;
};

TEST_F(TrayTest, WithATrayTheIconShowsItsMenuAndActivationShowsTheWindow)
{
    if (!is("watcher"))
        GTEST_SKIP() << "runs as shared-core tray test under scripts/lib/with-xvfb";
    serveWatcher();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    TraySettingsViewModel model(QSharedPointer<SoftwareUpdate::Manager>::create());
    EXPECT_TRUE(model.isSystemTrayAvailable());
    model.setStatusText("Posting 1 of 3");
    // Closing counts on the tray only once the icon shows in it.
    EXPECT_FALSE(model.isSystemTrayIconVisible());
    QSignalSpy shown(&model, &SettingsViewModel::systemTrayIconVisibleChanged);
    model.applyTrayIcon();
    EXPECT_TRUE(model.trayIcon()->isVisible());
    EXPECT_TRUE(model.isSystemTrayIconVisible());
    EXPECT_EQ(shown.count(), 1);
    // Closing the window leaves the application in the tray.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher_->items().isEmpty(); }, kTimeout));
    const QString service = watcher_->items().first();

    // The menu as the desktop reads it.
    const test::CommandResult layout =
        test::run("dbus-send", {"--session", "--print-reply", "--dest=" + service, "/MenuBar",
                                "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
    ASSERT_EQ(layout.exitCode, 0) << layout.err.toStdString();
    for (const QString text : {"Open tandrelbase-tests", "Posting 1 of 3", "Quit tandrelbase-tests"})
        EXPECT_TRUE(layout.out.contains('"' + text + '"')) << text.toStdString();

    QSignalSpy activated(model.trayIcon(), &QSystemTrayIcon::activated);
    ASSERT_TRUE(callItem(service, "ContextMenu"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, kTimeout));
    EXPECT_FALSE(window_.isVisible());
    ASSERT_TRUE(callItem(service, "Activate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.isVisible(); }, kTimeout));

    // The tray preference can be switched here; it hides the icon.
    QSignalSpy changed(&model, &SettingsViewModel::systemTrayIconVisibleChanged);
    model.setSystemTrayIconVisible(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.trayIcon()->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QSettings().value("Settings/systemTrayIconVisible"), QVariant(false));

    // For a person to look at: the menu as Qt draws it.
    const QByteArray screenshot = qgetenv("VELQUOR_TRAY_SCREENSHOT");
    if (!screenshot.isEmpty())
    {
        model.trayMenu()->popup(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(model.trayMenu()));
        ASSERT_TRUE(model.trayMenu()->grab().save(QString::fromLocal8Bit(screenshot)));
        model.trayMenu()->hide();
    }
}

TEST_F(TrayTest, WithoutATrayTheWindowShowsAndClosingQuits)
{
    if (!is("none"))
        GTEST_SKIP() << "runs as shared-core tray test under scripts/lib/with-xvfb";
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    TraySettingsViewModel model(QSharedPointer<SoftwareUpdate::Manager>::create());
    EXPECT_FALSE(model.isSystemTrayAvailable());
    model.applyTrayIcon();
    EXPECT_FALSE(model.trayIcon()->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    QSignalSpy changed(&model, &SettingsViewModel::systemTrayIconVisibleChanged);
    model.setSystemTrayIconVisible(false);
    EXPECT_EQ(changed.count(), 0);
    // Stored on (the default), it still reads off: closing must not count on it.
    EXPECT_FALSE(model.isSystemTrayIconVisible());
    EXPECT_FALSE(model.property("systemTrayIconVisible").toBool());
    model.setSystemTrayIconVisible(true);
    EXPECT_FALSE(model.isSystemTrayIconVisible());
    EXPECT_FALSE(QSettings().contains("Settings/systemTrayIconVisible"));
    EXPECT_FALSE(model.isHideOnStartup());
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

} // namespace
} // namespace ViewModel
} // namespace TandrelBase
