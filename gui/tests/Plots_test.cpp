/*
 * Checks how a plot picks its vertical scale from the data, and how a chart in a window paints,
 * highlights and labels that data. model() builds the data; PlotScaleTest hands it to a bare Plot,
 * while ChartViewTest loads a QML scene around it and has to render frames before painted points
 * can be read. Scale changes are animated, so tests that compare scaled numbers first wait in
 * settledScale() or settle(). Simulated mouse moves reach the line's processHover() through the
 * scene's MouseArea.
 */
#include <cmath>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Base/Transform.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "Gui/Qml/Plots/DatePlotModel.h"
#include "KitTestSupport.h"
#include "Qml/Plots/PlotItems.h"

namespace Gui
{
namespace Qml
{
namespace Plots
{
namespace
{

using test::kTimeout;

// UTC has no daylight saving, so three days after the start is exactly 3 * 86400 seconds, which
// matches the spacing in model().
const QDateTime kStart(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);

// Three lines of `size` points a day apart; line 0 holds values, the others zeros.
QSharedPointer<ActivityPlotModel> model(const QList<int>& values, int size = -1, qint64 spacing = 86400)
{
    // A size of its own lets a test announce more points than it adds: model(kNine.mid(0, 8), 9)
    // makes a model for nine points and fills in eight per line.
    if (size < 0)
        size = values.size();
    // Nine points have eight gaps, so the end lies size - 1 spacings after the start, on the last
    // point.
    auto result =
        QSharedPointer<ActivityPlotModel>::create(size, kStart, kStart.addSecs(spacing * (size - 1)));
    for (int line = 0; line < 3; ++line)
    {
        QList<DatePoint> points;
        for (int i = 0; i < values.size(); ++i)
            points.append(DatePoint{line == 0 ? values[i] : values.first(), kStart.addSecs(spacing * i)});
        result->addData(line, points);
    }
    return result;
}

TEST(PlotScale, StepRuleTable)
{
    // A value that already is a step stays, others go up: 100 over 7 rows is about 14.3 and gives
    // 15. Rounding down would leave the largest value above the top row.
    const std::pair<double, int> cases[] = {{14.3, 15}, {4.29, 5}, {230, 230},
                                            {10, 10},   {1, 1},    {1e7, 10000000}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Plot::stepFor(c.first)) << c.first;
    // The increments grow by 5 and by 2 in turn: 1, 5, 10, 50, 100 and so on.
    const std::pair<int, qint64> increments[] = {{0, 1},   {1, 5},    {2, 10},   {3, 50},    {4, 100},
                                                 {5, 500}, {6, 1000}, {7, 5000}, {8, 10000}, {9, 50000}};
    for (const auto& c : increments)
        EXPECT_EQ(c.second, Plot::stepIncrement(c.first)) << c.first;
}

// A plot 235 px high with 30 px rows: 7 rows over 210 px.
class PlotScaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plot_.setSize(QSizeF(754, 235));
        plot_.setBlockHeight(30);
        plot_.setAnimationDuration(1);
    }

    // The plot gets only the raw pointer, so the caller holds the shared one until its checks are
    // done.
    void show(const QSharedPointer<DatePlotModel>& data, Plot::ScaleMode mode)
    {
        plot_.setScaleMode(mode);
        plot_.setPlotData(data.data());
    }

    // Runs the event loop until the scale has changed at least once and the animation has stopped.
    // Without the count, the scale left from the previous case could pass for the new one.
    double settledScale()
    {
        QSignalSpy changed(&plot_, &Plot::verticalScaleChanged);
        // The animation ends on its end value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0 && !animating(); }, kTimeout));
        return plot_.verticalScale();
    }

    // Finds the animation among the plot's child objects; a plot without one counts as standing
    // still.
    bool animating() const
    {
        auto* animation = plot_.findChild<QPropertyAnimation*>();
        return animation && animation->state() == QAbstractAnimation::Running;
    }

    Plot plot_;
};

TEST_F(PlotScaleTest, AbsoluteScaleEndsOnARoundValue)
{
    EXPECT_EQ(7, plot_.verticalBlocksCount());
    // The scale is 210 px over the plotted range. For 100 the row step is 15, the top 7 * 15 = 105
    // and the scale 210 / 105 = 2. For 5 the step cannot go below 1, so the top is 7. A billion
    // needs 142857143 per row, which goes up to 142860000.
    const struct
    {
        int max;
        int plotMax;
        double scale;
    } cases[] = {{100, 105, 2.0},
                 {5, 7, 30.0},
                 {70, 70, 3.0},
                 // Beyond a million per row the steps keep their pattern.
                 {70000000, 70000000, 210.0 / 70000000},
                 {1000000000, 1000020000, 210.0 / 1000020000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.max);
        const auto data = model({0, c.max / 2, c.max});
        show(data, Plot::AbsoluteScale);
        EXPECT_DOUBLE_EQ(c.scale, settledScale());
        EXPECT_EQ(c.plotMax, plot_.plotMaxValue());
        EXPECT_EQ(0, plot_.plotMinValue());
    }
}

TEST_F(PlotScaleTest, RelativeScaleFitsTheDataRange)
{
    // The lower end is a multiple of the step, which can force a larger step. For 99 to 134 a step
    // of 5 would run from 95 to 130 and miss the top, so 6 is used: 96 to 138, scale 210 / 42 = 5.
    // Flat data at 50 still gets a range of 5, so the scale stays finite.
    const struct
    {
        int min;
        int max;
        int plotMin;
        int plotMax;
        double scale;
    } cases[] = {{100, 130, 100, 135, 6.0}, {99, 134, 96, 138, 5.0}, {50, 50, 50, 55, 42.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.min);
        const auto data = model({c.min, c.max, c.min});
        show(data, Plot::RelativeScale);
        EXPECT_DOUBLE_EQ(c.scale, settledScale());
        EXPECT_EQ(c.plotMin, plot_.plotMinValue());
        EXPECT_EQ(c.plotMax, plot_.plotMaxValue());
    }
}

TEST_F(PlotScaleTest, KeepsItsModelAgainstNullAndAnimatesForReal)
{
    // Long enough that the animation is still running when it is checked right after show().
    plot_.setAnimationDuration(300);
    const auto data = model({0, 50, 100});
    show(data, Plot::AbsoluteScale);
    EXPECT_TRUE(animating());
    EXPECT_DOUBLE_EQ(2.0, settledScale());
    // Null leaves the current model in place, unlike the unowned model below, which clears it.
    plot_.setPlotData(nullptr);
    EXPECT_EQ(data.data(), plot_.plotData());

    // A model that no shared pointer owns gives the plot no data.
    ActivityPlotModel loose(3, kStart, kStart.addDays(2));
    plot_.setPlotData(&loose);
    EXPECT_EQ(nullptr, plot_.plotData());
}

// A chart in a window: plot, line with hover, legends.
class ChartViewTest : public ::testing::Test
{
protected:
    // lineExtras goes inside the braces of Line after its last property, so it has to begin with a
    // semicolon. Each call builds a new scene; pointers into the one before must be looked up
    // again.
    void load(const QSharedPointer<DatePlotModel>& data, const QString& lineExtras = QString())
    {
        data_ = data;
        // Set before the source is loaded, because the plotData binding looks the name up while
        // the scene is created. The context does not own the model; data_ keeps it alive.
        view_.rootContext()->setContextProperty("chartModel", data.data());
        // The MouseArea covers the same rectangle as the line, so its mouse positions are line
        // positions. It finds the line as the first child of the first child, so Plot must stay
        // first in the Item and Line first in the Plot.
        view_.setSource(QUrl(test::qmlFile(
            "Chart.qml",
            QStringLiteral(
                "import QtQuick 2.0\nimport velquor.gui.plots 1.0\n"
                "Item { width: 754; height: 235\n"
                "  Plot { objectName: \"plot\"; anchors.fill: parent; blockHeight: 30\n"
                "    plotData: chartModel; mainMeshColor: \"#cccccc\"; secondaryMeshColor: \"#888888\"\n"
                "    Line { objectName: \"line\"; x: 54; width: 700; height: 210; lineColor: \"#2060c0\"\n"
                "      underLineEnabled: true; underLineColor: \"#402060c0\" %1 }\n"
                "    XDateLegend { objectName: \"dates\"; x: 54; y: 210; width: 700; height: 25 }\n"
                "    YLegend { objectName: \"values\"; width: 54; height: 210 }\n"
                "  }\n"
                "  MouseArea { x: 54; width: 700; height: 210; hoverEnabled: true\n"
                "    onPositionChanged: { line.processHover(Qt.point(mouse.x, mouse.y)) }\n"
                "    property var line: parent.children[0].children[0] }\n"
                "}\n")
                .arg(lineExtras)
                .toUtf8())));
        ASSERT_EQ(QQuickView::Ready, view_.status());
        plot_ = view_.rootObject()->findChild<Plot*>("plot");
        line_ = view_.rootObject()->findChild<Line*>("line");
        ASSERT_TRUE(plot_ && line_);
        plot_->setAnimationDuration(1);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_, kTimeout));
    }

    // Renders until the line has drawn at its final scale.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                auto* animation = plot_->findChild<QPropertyAnimation*>();
                // A scale of 0 means nothing has been scaled yet, even if the animation is at
                // rest.
                const bool done =
                    plot_->verticalScale() > 0 && animation->state() != QAbstractAnimation::Running;
                // Grabbing renders a frame. It happens on each poll, finished or not, so the scene
                // goes on drawing while the animation runs.
                view_.grabWindow();
                return done;
            },
            kTimeout));
        view_.grabWindow();
    }

    // The mouse arrives beside the point, then moves onto it: entering alone
    // reports no position.
    void hover(const QPoint& point)
    {
        QTest::mouseMove(&view_, point + QPoint(-1, 1));
        QTest::mouseMove(&view_, point);
    }

    QQuickView view_;
    QSharedPointer<DatePlotModel> data_;
    Plot* plot_ = nullptr;
    Line* line_ = nullptr;
};

const QList<int> kNine = {10, 40, 20, 60, 30, 80, 50, 90, 70};

QList<int> repeated(int count, int value)
{
    return QVector<int>(count, value).toList();
}

// With x = 260 the mouse is in cell 260 / 100 = 2, which belongs to point 3 with the value 60.
TEST_F(ChartViewTest, HoverHighlightsTheNearestCell)
{
    load(model(kNine));
    settle();
    ASSERT_EQ(9, line_->paintedPoints().size());
    // Cells of 100 px: point k (inner) at (k - 0.5) * 100.
    EXPECT_EQ(0, line_->paintedPoints()[0].x());
    EXPECT_EQ(250, line_->paintedPoints()[3].x());
    EXPECT_EQ(699, line_->paintedPoints()[8].x());

    QSignalSpy highlight(line_, &Line::highlightChanged);
    hover(QPoint(54 + 260, 100));
    // The signal may already have come during the mouse move, and wait() only notices new ones, so
    // the count is looked at first.
    ASSERT_TRUE(highlight.count() > 0 || highlight.wait(kTimeout));
    const HighlightedPoint point = line_->highlightedPoint();
    EXPECT_EQ(250, point.point.x());
    EXPECT_EQ(60, point.value);
    EXPECT_EQ(kStart.addDays(3), point.date);
    // An inner point sits in the middle of its rounded corner, between its neighbours' heights.
    const double y = line_->paintedPoints()[3].y();
    // y grows downwards. The neighbours 20 and 30 are lower than 60, so the middle of the rounded
    // corner lies below the point itself.
    EXPECT_GT(point.point.y(), y);

    // Far right: the last inner cell, not the end point.
    hover(QPoint(54 + 699, 100));
    // Waits for the value, since the spy already holds signals from the first hover. x = 699 falls
    // in cell 6, so point 7 with 90 is chosen and not point 8 with 70.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_->highlightedPoint().value == 90; }, kTimeout));
}

TEST_F(ChartViewTest, LineStartsAtItsStartDate)
{
    // JavaScript counts months from 0, so this is noon on 2 March. The points of 1 and 2 March lie
    // before it, which leaves seven.
    load(model(kNine), QStringLiteral("; startDate: new Date(Date.UTC(2026, 2, 2, 12))"));
    settle();
    ASSERT_EQ(7, line_->paintedPoints().size());
    // The remaining points keep their places on the full width: point 2 stays at (2 - 0.5) * 100.
    EXPECT_EQ(150, line_->paintedPoints()[0].x());
    QSignalSpy highlight(line_, &Line::highlightChanged);
    hover(QPoint(54 + 160, 100));
    ASSERT_TRUE(highlight.count() > 0 || highlight.wait(kTimeout));
    EXPECT_EQ(20, line_->highlightedPoint().value);
    // The first painted point is an end: highlighted where it lies.
    EXPECT_EQ(line_->paintedPoints()[0], line_->highlightedPoint().point);
}

TEST_F(ChartViewTest, LegendsLabelDatesAndValues)
{
    QList<int> month = repeated(31, 0);
    month[30] = 100;
    load(model(month));
    settle();
    auto* dates = view_.rootObject()->findChild<XDateLegend*>("dates");
    auto* values = view_.rootObject()->findChild<YLegend*>("values");
    ASSERT_TRUE(dates && values);
    // 30 days: a label every 4 days.
    const auto labels = dates->labels();
    // The labels stand on days 3, 7, 11, 15, 19, 23 and 27, written in local time.
    ASSERT_EQ(7, labels.size());
    EXPECT_EQ(Base::Transform::dateTimeToString(kStart.addDays(3).toLocalTime(), "dd MMM"), labels[0].text);
    EXPECT_EQ(Base::Transform::dateTimeToString(kStart.addDays(27).toLocalTime(), "dd MMM"), labels[6].text);
    // 0 to 105 over 7 rows of 15.
    const QStringList texts = values->labels();
    // Seven rows have eight edges, both ends included.
    ASSERT_EQ(8, texts.size());
    EXPECT_EQ(Base::Transform::countToString(0, 1), texts[0]);
    EXPECT_EQ(Base::Transform::countToString(105, 1), texts[7]);

    // Ten hours: time labels every two hours.
    load(model(repeated(11, 5), -1, 3600));
    settle();
    dates = view_.rootObject()->findChild<XDateLegend*>("dates");
    ASSERT_TRUE(dates);
    const auto hours = dates->labels();
    // Hours 1, 3, 5, 7 and 9.
    ASSERT_EQ(5, hours.size());
    EXPECT_EQ(Base::Transform::timeToString(kStart.addSecs(3600).toLocalTime()), hours[0].text);
}

TEST_F(ChartViewTest, TooFewPointsOrAnUnpreparedModelPaintNothing)
{
    // Two points per line leave no inner cell to divide the width into.
    for (const auto& data : {model({10, 20}), model(kNine.mid(0, 8), 9)})
    {
        // The second model holds eight of its nine points per line, so it counts as unprepared.
        load(data);
        view_.grabWindow();
        EXPECT_TRUE(line_->paintedPoints().isEmpty());
        QSignalSpy highlight(line_, &Line::highlightChanged);
        // Called directly, with no mouse events in between, so the count can be checked at once.
        line_->processHover(QPoint(100, 100));
        EXPECT_EQ(0, highlight.count());
    }
}

} // namespace
} // namespace Plots
} // namespace Qml
} // namespace Gui
