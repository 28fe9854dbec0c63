/*
 * Checks how a screen object follows a window: which changes it announces, which pixel ratio it
 * reports, and when it stops watching. Real windows are used but never shown, and Qt's own change
 * signals are emitted by hand instead of moving anything. Announcements are recorded in order as
 * short words and taken away between steps.
 */
#include <Base/Qml/Screen.h>

#include <memory>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

using Base::Qml::Screen;

class ScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&screen, &Screen::windowChanged, [this] { events << "window"; });
        QObject::connect(&screen, &Screen::devicePixelRatioChanged, [this] { events << "ratio"; });
    }

    // Swapping empties the record, so a check sees just what was announced since the last take.
    QStringList take()
    {
        QStringList taken;
        taken.swap(events);
        return taken;
    }

    Screen screen;
    QStringList events;
};

TEST_F(ScreenTest, FollowsTheWindowSetOnce)
{
    EXPECT_EQ(screen.window(), nullptr);
    EXPECT_EQ(screen.devicePixelRatio(), qGuiApp->devicePixelRatio());
    screen.setWindow(nullptr);
    EXPECT_TRUE(take().isEmpty());

    QWindow window;
    screen.setWindow(&window);
    EXPECT_EQ(take(), QStringList({"window", "ratio"}));
    screen.setWindow(&window);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(screen.window(), &window);
    ASSERT_NE(window.screen(), nullptr);
    EXPECT_EQ(screen.devicePixelRatio(), window.screen()->devicePixelRatio());

    screen.setWindow(nullptr);
    EXPECT_EQ(take(), QStringList({"window", "ratio"}));
    EXPECT_EQ(screen.devicePixelRatio(), qGuiApp->devicePixelRatio());
    // The old screen is no longer watched.
    emit window.screen()->geometryChanged(QRect(0, 0, 10, 10));
    emit window.screenChanged(window.screen());
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(ScreenTest, ScreenAndGeometryChangesAnnounceTheRatioAgain)
{
    QWindow window;
    screen.setWindow(&window);
    take();
    QScreen* const current = window.screen();

    // Announced even though the ratio stays the same.
    emit current->geometryChanged(current->geometry());
    emit current->virtualGeometryChanged(current->virtualGeometry());
    EXPECT_EQ(take(), QStringList({"ratio", "ratio"}));

    // A screen change looks the screen up again and rewires exactly once.
    emit window.screenChanged(current);
    EXPECT_EQ(take(), QStringList({"ratio"}));
    // A connection left over from before the screen change would add a second ratio here.
    emit current->geometryChanged(current->geometry());
    EXPECT_EQ(take(), QStringList({"ratio"}));
}

TEST_F(ScreenTest, DestroyedWindowIsDroppedSilently)
{
    auto window = std::make_unique<QWindow>();
    screen.setWindow(window.get());
    take();
    // Fetched now because the window cannot be asked once it is gone; the screen belongs to the
    // application and stays.
    QScreen* const last = window->screen();
    window.reset();
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(screen.window(), nullptr);
    // Unlike setWindow(nullptr), losing the window by destruction keeps its last screen: the ratio
    // still matches it, and its geometry changes are still announced.
    EXPECT_EQ(screen.devicePixelRatio(), last->devicePixelRatio());
    emit last->geometryChanged(last->geometry());
    EXPECT_EQ(take(), QStringList({"ratio"}));
}

} // namespace
