/*
 * Checks the small types of the Gui library one by one: an indexed list model, two value curves,
 * DPI scaling, version data, range and slider models, the cursor override, window centring, QML
 * registration and tooltips. Most tests watch which signals a setter sends, in which order and how
 * often, since bindings depend on that. The tests on windows, cursors and tooltips work on state
 * shared by the whole application, such as the active window or the override cursor, so each of
 * them has to leave it as it was found. Only the tooltip tests share a fixture, which loads a
 * scene and then moves the mouse over it.
 */
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QDialog>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include "Gui/About.h"
#include "Gui/ListModelWithIndex.h"
#include "Gui/MetaTypeInit.h"
#include "Gui/Qml/GlobalCursorShape.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "Gui/Qml/RangeFunction.h"
#include "Gui/RangeModel.h"
#include "Gui/SortFilterModel.h"
#include "Gui/Win/WinScale.h"
#include "Gui/Window.h"
#include "KitTestSupport.h"
#include "Qml/TooltipArea.h"

namespace Gui
{
namespace
{

using test::kTimeout;

// The names of the signals an object emitted, in order.
template <class T> struct Emitted
{
    // Filled by the connections, which hold the address of this object. It must therefore stay
    // where it is and outlive the last signal of the watched object.
    QStringList names;
    // The lambda takes no arguments, so a signal of any signature can be watched.
    template <class Signal> void watch(T* object, Signal signal, const QString& name)
    {
        QObject::connect(object, signal, [this, name] { names.append(name); });
    }
};

// Read the names from the object passed in: the connections write to that one, and a copy gets no
// further names.
Emitted<ListModelWithIndex> watchList(ListModelWithIndex& model, Emitted<ListModelWithIndex>& emitted)
{
    emitted.watch(&model, &ListModelWithIndex::indexChanged, "index");
    emitted.watch(&model, &ListModelWithIndex::listChanged, "list");
    emitted.watch(&model, &ListModelWithIndex::variantListChanged, "variantList");
    emitted.watch(&model, &ListModelWithIndex::valueChanged, "value");
    return emitted;
}

TEST(ListModelWithIndex, IndexOutsideTheRowsChangesNothing)
{
    ListModelWithIndex model({"a", "b", "c"});
    // -1 stands for no row, and the value is then an invalid QVariant.
    EXPECT_EQ(-1, model.index());
    EXPECT_FALSE(model.value().isValid());
    model.setIndex(1);
    Emitted<ListModelWithIndex> emitted;
    watchList(model, emitted);
    // One past the end, below -1, and the row already selected: each is ignored without a signal.
    for (int bad : {3, -2, 1})
        model.setIndex(bad);
    EXPECT_TRUE(emitted.names.isEmpty());
    EXPECT_EQ("b", model.value().toString());

    // -1 is accepted, unlike -2, and clears the selection.
    model.setIndex(-1);
    EXPECT_EQ(QStringList({"index", "value"}), emitted.names);
    EXPECT_FALSE(model.value().isValid());
}

TEST(ListModelWithIndex, NewRowsSelectTheFirstAndSignalOnlyWhatChanged)
{
    ListModelWithIndex model({"a", "b", "c"});
    model.setIndex(1);
    Emitted<ListModelWithIndex> emitted;
    watchList(model, emitted);
    // Equal rows count as no change, so row 1 stays selected.
    model.setList({"a", "b", "c"});
    EXPECT_TRUE(emitted.names.isEmpty());

    model.setList({"x", "y"});
    // The rows are announced before the index, so whoever reacts to the new index already finds
    // the new rows. Row 1 becomes row 0, hence the index and value signals.
    EXPECT_EQ(QStringList({"list", "variantList", "index", "value"}), emitted.names);
    EXPECT_EQ(0, model.index());

    // Coming from row 0 the row number stays: no index signals, though the value is new.
    emitted.names.clear();
    model.setList({"p", "q"});
    EXPECT_EQ(QStringList({"list", "variantList"}), emitted.names);
    EXPECT_EQ("p", model.value().toString());

    emitted.names.clear();
    // An empty list has no first row to select, so the index goes from 0 to -1.
    model.setList({});
    EXPECT_EQ(QStringList({"list", "variantList", "index", "value"}), emitted.names);
    EXPECT_EQ(-1, model.index());
}

TEST(ListModelWithIndex, ListIsEveryRowAsText)
{
    const ListModelWithIndex model({1, "two", 3.5});
    // Numbers become text through their QVariant, while variantList() keeps one entry per row.
    EXPECT_EQ(QStringList({"1", "two", "3.5"}), model.list());
    EXPECT_EQ(3, model.variantList().size());
}

// The input runs from 0 to 100 and the output from a to b: 10 + (110 - 10) * 50 / 100 = 60.
TEST(Curves, LinearFuncMapsAndReverses)
{
    Qml::LinearFunc linear(10, 110);
    EXPECT_DOUBLE_EQ(60, linear.map(50));
    EXPECT_DOUBLE_EQ(50, linear.reverse(60));
}

TEST(Curves, SlowGrowthHyperboleRunsFromAToBAndReversesItsMap)
{
    Qml::SlowGrowthHyperbole curve(0, 1, 1);
    // With c = 1 these numbers fit 1 / (m - x) + n. At 0 that is 1 / 100.990195 - 0.00990195 = 0,
    // at 100 it is 1 / 0.990195 - 0.00990195 = 1, and at 50 only about 0.0097, so nearly all the
    // growth comes at the end.
    EXPECT_NEAR(100.990195, curve.m(), 1e-6);
    EXPECT_NEAR(-0.00990195, curve.n(), 1e-8);
    EXPECT_NEAR(0, curve.map(0), 1e-12);
    EXPECT_NEAR(1, curve.map(100), 1e-9);
    EXPECT_NEAR(0.0097, curve.map(50), 1e-4);

    // The ranges cover a wide one, one that does not start at 0 and one that crosses zero, with c
    // above and below 1.
    const double curves[][3] = {{0, 1, 1}, {1, 10000, 1}, {5, 500, 3}, {-20, 20, 0.5}};
    for (const auto& abc : curves)
    {
        Qml::SlowGrowthHyperbole shaped(abc[0], abc[1], abc[2]);
        Qml::LinearFunc linear(abc[0], abc[1]);
        for (double x : {0.0, 1.0, 25.0, 50.0, 99.0, 100.0})
        {
            SCOPED_TRACE(testing::Message() << abc[0] << " " << abc[1] << " " << abc[2] << " x=" << x);
            // The hyperbola gets a looser tolerance than the line. It is nearly flat at small x,
            // so a tiny rounding error in the mapped value becomes a larger one in x.
            EXPECT_NEAR(x, shaped.reverse(shaped.map(x)), 1e-6);
            EXPECT_NEAR(x, linear.reverse(linear.map(x)), 1e-9);
        }
    }
}

TEST(Curves, SettersIgnoreDifferencesBelowEpsilonAndRecomputeTheCurve)
{
    Qml::SlowGrowthHyperbole curve(0, 1, 1);
    QSignalSpy a(&curve, &Qml::SlowGrowthHyperbole::aChanged);
    curve.setA(0);
    // A quarter of epsilon is far too small to count as a change, while 1e-10 below is well above
    // epsilon and is signalled.
    curve.setA(std::numeric_limits<double>::epsilon() / 4);
    EXPECT_EQ(0, a.count());
    curve.setA(1e-10);
    EXPECT_EQ(1, a.count());

    curve.setA(10);
    curve.setB(20);
    // Checked after both setters, since each of them recomputes the curve and only the pair gives
    // the range 10 to 20.
    EXPECT_NEAR(10, curve.map(0), 1e-9);
    EXPECT_NEAR(20, curve.map(100), 1e-9);
    QSignalSpy c(&curve, &Qml::SlowGrowthHyperbole::cChanged);
    const double pole = curve.m();
    curve.setC(4);
    EXPECT_EQ(1, c.count());
    // A larger c moves the pole m closer to 100, but it has to stay beyond it: a pole within 0 to
    // 100 would make map() divide by zero there.
    EXPECT_LT(curve.m(), pole);
    EXPECT_GT(curve.m(), 100);
}

TEST(WinScale, KnownDpiStepsOnly)
{
    // The scale is a percentage of 96 DPI: 120 * 100 / 96 = 125. A DPI that is not in the table
    // gives 0 and is not rounded to a neighbour, so 106 does not become 100 or 125.
    const std::pair<int, int> cases[] = {{96, 100},  {120, 125}, {144, 150}, {168, 175},
                                         {192, 200}, {216, 225}, {240, 250}, {288, 300},
                                         {384, 400}, {106, 0},   {72, 0},    {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Win::WinScale::scaleForDpi(c.first)) << c.first;
    // The test screen runs at its platform's DPI.
    EXPECT_EQ(Win::WinScale::scaleForDpi(
                  static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchX()))),
              Win::WinScale::scale());
}

// On X11 screens of a given DPI (see CMakeLists.txt); offscreen there is nothing to expect.
TEST(WinScale, PrimaryScreen)
{
    // The expected percentage comes from the environment, so the same test can run on screens of
    // different DPI. When it is unset, the test reports itself as skipped instead of passing.
    const QByteArray expected = qgetenv("VELQUOR_EXPECTED_SCALE");
    if (expected.isEmpty())
        GTEST_SKIP() << "runs on an X11 screen of a set DPI";
    EXPECT_EQ(expected.toInt(), Win::WinScale::scale())
        << QGuiApplication::primaryScreen()->logicalDotsPerInchX();
}

TEST(About, VersionCarriesTheStage)
{
    const About beta(QStringLiteral("beta"));
    EXPECT_EQ("1.0.1 beta", beta.version());
    // Without a stage the version has no trailing space.
    EXPECT_EQ("1.0.1", About().version());
    EXPECT_EQ("kit-tests", beta.name());
    EXPECT_EQ("Velquor Test", beta.company());
    EXPECT_EQ(QString::number(QDate::currentDate().year()), beta.years());
    // Through QVariant, as QML reads it.
    const QVariant value = QVariant::fromValue(beta);
    // Finding the same type id by name shows that the type is registered under its full name.
    EXPECT_EQ(QMetaType::type("Gui::About"), value.userType());
}

TEST(RangeModel, ValuesWithinTheToleranceChangeNothing)
{
    RangeModel model(0, 1000, true);
    QSignalSpy left(&model, &RangeModel::leftValueChanged);
    QSignalSpy set(&model, &RangeModel::setChanged);
    // 0.05 is too close to the current 0 to count as a change.
    model.setLeftValue(0.05);
    EXPECT_EQ(0, left.count());
    // -20 is far enough from 0 to be taken as a change, but it is clamped back to 0. The signals
    // are sent although the value ends where it was.
    model.setLeftValue(-20);
    EXPECT_EQ(0, model.leftValue());
    EXPECT_EQ(1, left.count());
    EXPECT_EQ(1, set.count());
    EXPECT_FALSE(model.isSet());

    // Near a bound the two answers differ: 0.3 below the maximum already makes isSet() true, but
    // range() still leaves that end open. At 0.6 below, range() reports it as well.
    model.setRightValue(999.7);
    EXPECT_TRUE(model.isSet());
    EXPECT_FALSE(model.range().second);
    model.setRightValue(999.4);
    ASSERT_TRUE(model.range().second);
    EXPECT_DOUBLE_EQ(999.4, *model.range().second);
    // The left end still sits on its bound, so it has no limit to report.
    EXPECT_FALSE(model.range().first);
    model.setLeftValue(0.6);
    EXPECT_TRUE(model.range().first);
}

TEST(RangeModel, FromValuesClampsAndResetSignalsAlways)
{
    RangeModel model(0, 1000, false);
    QSignalSpy set(&model, &RangeModel::setChanged);
    // Both values are clamped to the bounds, where the model already stands, so nothing is
    // signalled.
    model.fromValues(-5, 5000);
    EXPECT_EQ(0, set.count());
    EXPECT_FALSE(model.isSet());
    model.fromValues(10, 20);
    // One signal for each end that moved, not one for the whole call.
    EXPECT_EQ(2, set.count());
    EXPECT_EQ(10, model.leftValue());
    EXPECT_EQ(20, model.rightValue());

    QStringList order;
    QObject::connect(&model, &RangeModel::leftValueChanged, [&] { order << "left"; });
    QObject::connect(&model, &RangeModel::rightValueChanged, [&] { order << "right"; });
    QObject::connect(&model, &RangeModel::setChanged, [&] { order << "set"; });
    // The first call has something to undo and the second has not, yet both send the same three
    // signals.
    model.reset();
    model.reset();
    EXPECT_EQ(QStringList({"left", "right", "set", "left", "right", "set"}), order);
    EXPECT_FALSE(model.isSet());
}

TEST(SliderModel, BoundsDragTheValueAlong)
{
    SliderModel model(0, 100, 10);
    QStringList order;
    QObject::connect(&model, &SliderModel::minChanged, [&] { order << "min"; });
    QObject::connect(&model, &SliderModel::maxChanged, [&] { order << "max"; });
    QObject::connect(&model, &SliderModel::valueChanged, [&] { order << "value"; });
    // The value 10 would now lie below the minimum, so it is raised to 20. The bound is announced
    // before the value.
    model.setMin(20);
    EXPECT_EQ(QStringList({"min", "value"}), order);
    EXPECT_EQ(20, model.value());
    order.clear();
    model.setMin(20.05);
    EXPECT_TRUE(order.isEmpty());
    // setValue() does not clamp: 500 is kept although the maximum is 100. Only moving a bound
    // pulls the value back in, here to 90.
    model.setValue(500);
    EXPECT_EQ(500, model.value());
    model.setMax(90);
    EXPECT_EQ(QStringList({"value", "max", "value"}), order);
    EXPECT_EQ(90, model.value());
}

TEST(GlobalCursorShape, OverridesNest)
{
    Qml::GlobalCursorShape cursor;
    // An override left behind by an earlier test would make the comparisons below meaningless.
    ASSERT_EQ(nullptr, QGuiApplication::overrideCursor());
    cursor.setGlobalCursorShape(Qt::ClosedHandCursor);
    cursor.setGlobalCursorShape(Qt::WaitCursor);
    EXPECT_EQ(Qt::WaitCursor, QGuiApplication::overrideCursor()->shape());
    // Overrides form a stack, so a restore brings back the cursor set before. Every set needs its
    // own restore, or the application keeps the last shape.
    cursor.restoreCursorShape();
    EXPECT_EQ(Qt::ClosedHandCursor, QGuiApplication::overrideCursor()->shape());
    cursor.restoreCursorShape();
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}

TEST(Window, CentresOverTheActiveWindowWhereverTheWidgetStood)
{
    QWidget main;
    main.setGeometry(100, 100, 400, 300);
    main.show();
    QApplication::setActiveWindow(&main);
    // Activation comes from the window system and may take a while. Until then there is no active
    // window to centre over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, kTimeout));
    const QPoint centre = main.frameGeometry().center();

    for (const QPoint start : {QPoint(0, 0), QPoint(700, 500)})
    {
        QDialog dialog;
        dialog.resize(100, 50);
        dialog.move(start);
        EXPECT_TRUE(Window::centerInActiveWindow(&dialog, false));
        // Half of the 100 by 50 dialog is taken off the centre. Both start positions must give the
        // same result.
        EXPECT_EQ(QPoint(centre.x() - 50, centre.y() - 25), dialog.pos()) << start.x();
    }
}

TEST(Window, WithoutAnyWindowNothingMoves)
{
    QDialog dialog;
    dialog.move(30, 40);
    // With no active window the call returns false and leaves the position alone.
    EXPECT_FALSE(Window::centerInActiveWindow(&dialog, true));
    EXPECT_EQ(QPoint(30, 40), dialog.pos());

    // Off every screen it goes to the middle of the primary one; on a screen it stays.
    dialog.resize(200, 100);
    Window::centerInDesktop(&dialog, false);
    EXPECT_EQ(QPoint(30, 40), dialog.pos());
    // Far outside any screen, so this time the dialog has to move.
    dialog.move(-5000, -5000);
    Window::centerInDesktop(&dialog, false);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(QPoint(screen.x() + (screen.width() - 200) / 2, screen.y() + (screen.height() - 100) / 2),
              dialog.pos());
}

TEST(Registration, KitTypesReachQmlAndTheMetaTypeSystem)
{
    // QMetaType::type() returns UnknownType for a name nobody registered. Some types are listed
    // both with and without their namespace, because a name is looked up as written.
    for (const char* name :
         {"Gui::About", "AdvancedFilters*", "BasicFilters*", "Gui::AdvancedFilters*",
          "Gui::FilterDescription", "Gui::ListModelWithIndex*", "Gui::RangeSliderModel", "Gui::RangeModel*",
          "Gui::SliderModel*", "Gui::Sorter*", "Gui::SortFilterModel*", "Gui::Translator*",
          "Gui::Qml::Plots::DatePoint", "Gui::Qml::Plots::HighlightedPoint",
          "Gui::Qml::Plots::Plot::ScaleMode", "Gui::Qml::Plots::ActivityPlotModel::Activities"})
        EXPECT_NE(QMetaType::UnknownType, QMetaType::type(name)) << name;
    // The name the filter views use denotes the filter base.
    EXPECT_EQ(&Filter::staticMetaObject, QMetaType::metaObjectForType(QMetaType::type("Gui::Filter *")));
    // RangeSliderModel is a second name for the pointer type RangeModel*, so both lead to the same
    // id.
    EXPECT_EQ(QMetaType::type("Gui::RangeSliderModel"), qMetaTypeId<Gui::RangeModel*>());

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The scene uses each registered type once, so a missing registration makes create() fail. The
    // cursor is set and restored in the same handler, which leaves the override stack as it was.
    component.setData("import QtQuick 2.0\n"
                      "import velquor.gui 1.1\n"
                      "import velquor.gui.plots 1.0 as Plots\n"
                      "Item {\n"
                      "  property int scale: WinScale.scale\n"
                      "  property real mapped: curve.map(50)\n"
                      "  LinearFunc { id: curve; a: 10; b: 110 }\n"
                      "  SlowGrowthHyperbole { a: 0; b: 1; c: 1 }\n"
                      "  TooltipArea { text: \"hint\" }\n"
                      "  Plots.Plot { Plots.Line {} Plots.XDateLegend {} Plots.YLegend {} }\n"
                      "  Plots.DashedLine {}\n"
                      "  Component.onCompleted: { GlobalCursorShape.setGlobalCursorShape(Qt.WaitCursor);\n"
                      "                           GlobalCursorShape.restoreCursorShape() }\n"
                      "}\n",
                      QUrl());
    // The caller owns what create() returns. The object is declared after the engine and the
    // component, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // LinearFunc with a = 10 and b = 110 maps 50 to 60, now called from QML.
    EXPECT_DOUBLE_EQ(60, object->property("mapped").toDouble());
    EXPECT_EQ(Win::WinScale::scale(), object->property("scale").toInt());

    QQmlComponent uncreatable(&engine);
    uncreatable.setData("import velquor.base 1.0\nListModelWithIndex {}\n", QUrl());
    // These types are known to QML but cannot be made there, so create() returns null and the
    // error carries the registered message.
    EXPECT_EQ(nullptr, std::unique_ptr<QObject>(uncreatable.create()));
    // Compared character by character, so the text has to match the registration exactly,
    // apostrophe included.
    EXPECT_TRUE(uncreatable.errorString().contains("Cant'create ListModelWithIndex!"));
    QQmlComponent model(&engine);
    model.setData("import velquor.gui.plots 1.0\nActivityPlotModel {}\n", QUrl());
    EXPECT_EQ(nullptr, std::unique_ptr<QObject>(model.create()));
    EXPECT_TRUE(model.errorString().contains("Can't create ActivityPlotModel!"));
}

// A QML scene with one tooltip area filling it.
class TooltipAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view_.setSource(QUrl(test::qmlFile("Tooltip.qml", "import QtQuick 2.0\nimport velquor.gui 1.0\n"
                                                          "Item { width: 200; height: 100\n"
                                                          "  TooltipArea { objectName: \"area\"; "
                                                          "anchors.fill: parent; text: \"Schedule\" } }\n")));
        view_.show();
        // Mouse moves are only sent once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_, kTimeout));
        area_ = view_.rootObject()->findChild<Qml::TooltipArea*>("area");
        ASSERT_TRUE(area_);
    }

    // The tooltip belongs to the application and not to the scene, so one left open would still be
    // visible in the next test.
    void TearDown() override { QToolTip::hideText(); }

    QQuickView view_;
    // Owned by the scene in view_.
    Qml::TooltipArea* area_ = nullptr;
};

TEST_F(TooltipAreaTest, ShowsTheTextAfterTheMouseRests)
{
    // A short delay, so the test does not wait out the default second.
    area_->setDelay(50);
    QSignalSpy contains(area_, &Qml::TooltipArea::containsMouseChanged);
    QTest::mouseMove(&view_, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area_->containsMouse(); }, kTimeout));
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kTimeout));
    EXPECT_EQ("Schedule", QToolTip::text());

    // Outside the 200 by 100 scene, so the area sees the mouse leave.
    QTest::mouseMove(&view_, QPoint(500, 500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area_->containsMouse(); }, kTimeout));
    // One change on entering and one on leaving.
    EXPECT_EQ(2, contains.count());
}

TEST_F(TooltipAreaTest, LeavingBeforeTheDelayShowsNothing)
{
    // The real delay: a second.
    QSignalSpy contains(area_, &Qml::TooltipArea::containsMouseChanged);
    QTest::mouseMove(&view_, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area_->containsMouse(); }, kTimeout));
    QTest::mouseMove(&view_, QPoint(500, 500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area_->containsMouse(); }, kTimeout));
    // Text changes announce themselves once.
    QSignalSpy text(area_, &Qml::TooltipArea::textChanged);
    // The same text as in the scene sends nothing; only the second call counts.
    area_->setText("Schedule");
    area_->setText("Post");
    EXPECT_EQ(1, text.count());
    // Leaving stopped the delay: nothing is pending that could show it later.
    auto* timer = area_->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(1000, timer->interval());
    EXPECT_FALSE(QToolTip::isVisible());
}

} // namespace
} // namespace Gui
