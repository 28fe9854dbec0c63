// The window driver on a small scene: a click answers whether an enabled
// control took it, keys typed only into a field the click gave the keyboard
// (not through a veil or past a modal pop-up), and a click on a page sliding
// in lands once it stands.
#include "WindowDriver.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include "KitTestSupport.h"

namespace velquor
{
namespace test
{
namespace
{

// A field to type into, buttons enabled and disabled (one on a card that
// takes presses itself), a bare rectangle, a veil that can cover them, a
// modal pop-up beside the field, and a stack that slides a second field in.
const char* const kScene = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
Item {
    width: 400; height: 300
    property alias veiled: veil.visible
    property alias stack: stack
    property int clicks: 0
    property int cardClicks: 0
    TextField { objectName: "name"; x: 20; y: 20; width: 200 }
    Button { objectName: "enabled"; x: 20; y: 70; width: 80; height: 40; onClicked: ++clicks }
    Button { objectName: "disabled"; x: 110; y: 70; width: 80; height: 40; enabled: false; onClicked: ++clicks }
    Rectangle { objectName: "bare"; x: 200; y: 70; width: 60; height: 40; color: "teal" }
    MouseArea {
        x: 270; y: 70; width: 110; height: 40
        onClicked: ++cardClicks
        Button { objectName: "onCard"; x: 10; width: 90; height: 40; enabled: false; onClicked: ++clicks }
    }
    Rectangle {
        id: veil; objectName: "veil"; anchors.fill: parent; color: "#80000000"; visible: false
        MouseArea { anchors.fill: parent }
    }
    Popup {
        objectName: "popup"; x: 250; y: 20; width: 120; height: 80; modal: true; focus: true
        closePolicy: Popup.NoAutoClose
        TextField { objectName: "inside"; width: 100 }
    }
    StackView {
        id: stack; x: 20; y: 120; width: 360; height: 160
        initialItem: Item {}
    }
    Component {
        id: page
        Item { TextField { objectName: "later"; width: 200 } }
    }
    function slideIn() { stack.push(page) }
    function showPopup() { findPopup().open() }
    function findPopup() {
        for (var i = 0; i < data.length; ++i)
            if (data[i].objectName === "popup")
                return data[i]
        return null
    }
}
)";

class WindowDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view_.setSource(QUrl(Gui::test::qmlFile("DriverScene.qml", kScene)));
        ASSERT_EQ(view_.status(), QQuickView::Ready) << view_.errors().value(0).toString().toStdString();
        view_.show();
        view_.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        driver_.setWindow(&view_);
    }

    QQuickItem* item(const char* name) const { return visibleItem(view_.contentItem(), name); }
    QString text(const char* name) const
    {
        return view_.rootObject()->findChild<QQuickItem*>(name)->property("text").toString();
    }

    QQuickView view_;
    WindowDriver driver_;
};

TEST_F(WindowDriverTest, AClickAnswersWhetherAnEnabledControlTookIt)
{
    ASSERT_TRUE(driver_.click(item("enabled"))) << driver_.failure().toStdString();
    EXPECT_EQ(view_.rootObject()->property("clicks").toInt(), 1);

    // A disabled button alone, a rectangle that takes no press, and a
    // disabled button on a card that took the press itself.
    for (const char* name : {"disabled", "bare", "onCard"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(driver_.click(item(name)));
        EXPECT_TRUE(driver_.failure().contains(QLatin1String(name))) << driver_.failure().toStdString();
    }
    EXPECT_EQ(view_.rootObject()->property("clicks").toInt(), 1);
    EXPECT_EQ(view_.rootObject()->property("cardClicks").toInt(), 1);
}

TEST_F(WindowDriverTest, KeysGoOnlyWhereTheClickGaveTheKeyboard)
{
    ASSERT_TRUE(driver_.type(item("name"), "anna"));
    EXPECT_EQ(text("name"), "anna");

    // The veil takes the click: nothing is typed, and the failure names the
    // field and what has the keyboard.
    view_.rootObject()->setProperty("veiled", true);
    EXPECT_FALSE(driver_.type(item("name"), "bert"));
    EXPECT_EQ(text("name"), "anna");
    EXPECT_TRUE(driver_.failure().contains("\"name\"")) << driver_.failure().toStdString();
    EXPECT_FALSE(driver_.retype(item("name"), "bert"));
    EXPECT_EQ(text("name"), "anna");
    view_.rootObject()->setProperty("veiled", false);

    // A modal pop-up keeps the keyboard: the click on the field behind it
    // only closes it, and its own field keeps what it had.
    QMetaObject::invokeMethod(view_.rootObject(), "showPopup");
    ASSERT_TRUE(QTest::qWaitFor([this] { return item("inside") != nullptr; }, WindowDriver::kTimeout));
    EXPECT_FALSE(driver_.type(item("name"), "carl"));
    EXPECT_EQ(text("name"), "anna");
    EXPECT_EQ(text("inside"), "");
}

TEST_F(WindowDriverTest, AClickOnAPageSlidingInLandsOnceItStands)
{
    QMetaObject::invokeMethod(view_.rootObject(), "slideIn");
    auto* stack = view_.rootObject()->property("stack").value<QQuickItem*>();
    ASSERT_TRUE(stack->property("busy").toBool());
    QQuickItem* later = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (later = item("later")) != nullptr; }, WindowDriver::kTimeout));
    ASSERT_TRUE(driver_.type(later, "dora")) << driver_.failure().toStdString();
    EXPECT_FALSE(stack->property("busy").toBool());
    EXPECT_EQ(later->property("text").toString(), "dora");
}

} // namespace
} // namespace test
} // namespace velquor
