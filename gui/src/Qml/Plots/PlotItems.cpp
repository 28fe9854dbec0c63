/*
 * Paints a date plot from cooperating Qt Quick items. The Plot holds the shared model, chooses a
 * value range for the whole blocks that fit its height and animates verticalScale towards it. Each
 * change of that scale repaints the lines, which turn values into pixels with the plot's scale and
 * lowest value, while the legends read their dates and values from the same plot. A PlotChild
 * finds its plot through its parent item and stays idle under any other parent. Hovering depends
 * on the points cached by the last Line::paint.
 */
#include "Qml/Plots/PlotItems.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "Base/Transform.h"

namespace Gui
{
namespace Qml
{
namespace Plots
{

namespace
{

const double kEpsilon = std::numeric_limits<double>::epsilon();

// Returns true only when the field really changed. The setters emit their signals on that
// condition, which keeps two-way bindings from triggering each other endlessly.
template <class T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Overload resolution prefers this plain function for double fields. The tolerance is absolute and
// tiny, so above 2 it amounts to an exact comparison.
bool assign(double& field, double value)
{
    if (std::fabs(field - value) < kEpsilon)
        return false;
    field = value;
    return true;
}

// Dashes of `dash` with gaps of `gap` over length, the remainder ending in a
// shorter dash (and gap) so the pattern ends exactly at the line's end.
QVector<qreal> dashPattern(double length, int dash, int gap)
{
    QVector<qreal> pattern;
    const int period = dash + gap;
    if (period <= 0 || length <= 0)
        return pattern;
    // Whole periods come first. Length 29 with dash 4 and gap 2 has period 6 and 4 pairs, which
    // cover 24.
    const int pairs = static_cast<int>(std::floor(length / period));
    for (int i = 0; i < pairs; ++i)
        pattern << dash << gap;
    // A fraction of a pixel is dropped. In the example 5 pixels remain, giving a dash of 4 and a
    // gap of 1; for length 25 only 1 remains, giving a dash of 1 and a gap of 0. Entries are added
    // in pairs because Qt expects an even number of them.
    const int remainder = static_cast<int>(std::trunc(std::fmod(length, period)));
    if (remainder > 0)
    {
        if (dash < remainder)
            pattern << dash << remainder - dash;
        else
            pattern << remainder << 0;
    }
    return pattern;
}

QPen dashedPen(const QColor& color, const QVector<qreal>& pattern)
{
    // Qt measures dash patterns in pen widths, so width 1 makes the entries count as pixels. A
    // wider pen would stretch the pattern.
    QPen pen(color, 1);
    if (pattern.isEmpty())
        return pen;
    // A pattern of one dash and no gap draws nothing in Qt; it is solid.
    bool gaps = false;
    // Odd positions hold the gaps.
    for (int i = 1; i < pattern.size(); i += 2)
        gaps = gaps || pattern[i] > 0;
    if (gaps)
        pen.setDashPattern(pattern);
    return pen;
}

// The point `distance` along a -> b; the midpoint when the segment is shorter
// than two corners.
QPointF along(const QPointF& a, const QPointF& b, double distance)
{
    const QPointF delta = b - a;
    const double length = std::hypot(delta.x(), delta.y());
    // The factor 2 keeps the corners at both ends of a segment from overlapping: with distance 10,
    // a segment of length 50 is cut at 10, one of length 15 at 7.5. The second test avoids
    // dividing by zero when both points coincide.
    if (length < 2 * std::fabs(distance) || length <= 0)
        return (a + b) / 2;
    return a + delta * (distance / length);
}

const double kCorner = 10;

// Joins the points with straight segments and replaces each inner corner by a quadratic curve that
// starts kCorner before the point and ends kCorner after it. The point itself is only the control
// point, so the path passes near it; processHover corrects for this.
QPainterPath roundedPath(const QVector<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (int i = 0; i + 1 < points.size(); ++i)
    {
        // For i = 0 the control point equals the current position, so this first curve is a
        // straight piece.
        path.quadTo(points[i], along(points[i], points[i + 1], kCorner));
        path.lineTo(along(points[i + 1], points[i], kCorner));
    }
    path.lineTo(points.last());
    return path;
}

QFont legendFont(int pixelSize)
{
    QFont font = QGuiApplication::font();
    // Qt rejects pixel sizes of 0 and below, hence the lower limit.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

} // namespace

// --- Plot ------------------------------------------------------------------

Plot::Plot(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // The animation writes through the property name, so it runs setVerticalScale and its signal
    // at each step. Renaming the property would stop the scaling without a compile error.
    m_animation.setTargetObject(this);
    m_animation.setPropertyName("verticalScale");
    m_animation.setDuration(300);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    // The block count is computed from the height and block height on demand, so its change signal
    // has to be forwarded from both.
    connect(this, &QQuickItem::heightChanged, this, &Plot::verticalBlocksCountChanged);
    connect(this, &QQuickItem::heightChanged, this, &Plot::redraw);
    connect(this, &Plot::blockHeightChanged, this, &Plot::verticalBlocksCountChanged);
    connect(this, &Plot::blockHeightChanged, this, &Plot::redraw);
}

void Plot::setPlotData(DatePlotModel* model)
{
    // A null model is ignored and the present one stays.
    if (!model)
        return;
    // Without this, a replaced model that lives on elsewhere would keep restarting the animation.
    if (m_model)
        disconnect(m_model.data(), nullptr, this, nullptr);
    // Sharing ownership keeps the model alive while it is plotted. The object must already be held
    // by a QSharedPointer; otherwise the result is null, which the check below covers.
    m_model = model->sharedFromThis();
    emit plotDataChanged();
    if (m_model)
    {
        connect(m_model.data(), &DatePlotModel::minChanged, this, &Plot::redraw);
        connect(m_model.data(), &DatePlotModel::maxChanged, this, &Plot::redraw);
    }
    restartScale();
    update();
}

void Plot::setScaleMode(ScaleMode mode)
{
    if (!assign(m_scaleMode, mode))
        return;
    emit scaleModeChanged();
    // Moves on from the present scale, whereas redraw starts again from 0.
    rescale();
    update();
}

void Plot::setMainMeshColor(const QColor& color)
{
    if (!assign(m_mainMeshColor, color))
        return;
    emit mainMeshColorChanged();
    update();
}

void Plot::setSecondaryMeshColor(const QColor& color)
{
    if (!assign(m_secondaryMeshColor, color))
        return;
    emit secondaryMeshColorChanged();
    update();
}

void Plot::setMeshIntervalSize(int size)
{
    if (!assign(m_meshIntervalSize, size))
        return;
    emit meshIntervalSizeChanged();
    update();
}

void Plot::setMeshIdentionSize(int size)
{
    if (!assign(m_meshIdentionSize, size))
        return;
    emit meshIdentionSizeChanged();
    update();
}

void Plot::setVerticalScale(double scale)
{
    // The plot's own painting does not depend on the scale; the lines follow it.
    if (assign(m_verticalScale, scale))
        emit verticalScaleChanged();
}

void Plot::setBlockHeight(int height)
{
    if (!assign(m_blockHeight, height))
        return;
    emit blockHeightChanged();
    rescale();
    update();
}

int Plot::verticalBlocksCount() const
{
    if (m_blockHeight <= 0)
        return 0;
    // Counts whole blocks only: 130 usable pixels with blocks of 40 give 3. A height well below
    // the bottom offset gives a negative count, so callers test for <= 0.
    return static_cast<int>(std::trunc(height() - plotBottomOffset())) / m_blockHeight;
}

void Plot::setFadeX(double x)
{
    if (!assign(m_fadeX, x))
        return;
    emit fadeXChanged();
    update();
}

void Plot::setFadeColor(const QColor& color)
{
    if (!assign(m_fadeColor, color))
        return;
    emit fadeColorChanged();
    update();
}

void Plot::animatedSetVerticalScale(double value)
{
    // Starting at the present scale lets a new target take over in mid-animation without a jump.
    m_animation.stop();
    m_animation.setStartValue(m_verticalScale);
    m_animation.setEndValue(value);
    m_animation.start();
}

qint64 Plot::stepIncrement(int order)
{
    // 1, 5, 10, 50, 100, ...: the pattern goes on past the orders a chart
    // normally needs instead of ending.
    if (order <= 0)
        return 1;
    // Even orders give 1, 10, 100 and odd ones 5, 50, 500; order 3 starts with 5 and is multiplied
    // by 10 once, giving 50.
    qint64 increment = order % 2 == 0 ? 1 : 5;
    for (int i = 0; i < order / 2; ++i)
        increment *= 10;
    return increment;
}

// Rounds r up to a readable step: begins at the power of ten below it and adds increments until r
// is reached. For 37.5 the order is 1 and the increment 5, so 10, 15, ... ends at 40. r must be
// positive, since the logarithm of 0 has no finite value.
int Plot::stepFor(double r)
{
    const int order = static_cast<int>(std::floor(std::log10(r)));
    const qint64 increment = stepIncrement(order);
    qint64 step = 1;
    for (int i = 0; i < order; ++i)
        step *= 10;
    while (step < r)
        step += increment;
    // The sum is built in 64 bits and capped, so a large r cannot overflow the int result.
    return static_cast<int>(std::min<qint64>(step, std::numeric_limits<int>::max()));
}

void Plot::redraw()
{
    restartScale();
    update();
}

void Plot::restartScale()
{
    // Writes the field directly so that the signal goes out even when the scale is already 0. The
    // lines drop to the base and grow again as rescale animates.
    m_verticalScale = 0;
    emit verticalScaleChanged();
    rescale();
}

void Plot::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Bindings may have set the model and sizes in any order during creation, so listeners are
    // told again and the scale is computed once all initial values are in place.
    emit plotDataChanged();
    rescale();
}

void Plot::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // The growth animation plays again whenever the plot becomes visible.
    if (change == ItemVisibleHasChanged && value.boolValue)
        restartScale();
}

// Chooses the range and animates the scale. Without height or a prepared model it changes nothing,
// so after restartScale the scale waits at 0 for a later call.
void Plot::rescale()
{
    if (height() < kEpsilon || !hasPreparedModel())
        return;
    if (m_scaleMode == AbsoluteScale)
        rescaleAbsolute();
    else
        rescaleRelative();
}

void Plot::rescaleAbsolute()
{
    const int blocks = verticalBlocksCount();
    if (blocks <= 0)
        return;
    const int max = m_model->max();
    const double r = static_cast<double>(max) / blocks;
    // With a maximum of 150 over 4 blocks, r is 37.5, the step 40 and the plot's top value 160.
    // Blocks of 30 pixels then give a target of 120 / 160 = 0.75 pixels per unit.
    const qint64 step = r < 1 ? 1 : stepFor(r);
    m_plotMaxValue = static_cast<int>(std::min<qint64>(step * blocks, std::numeric_limits<int>::max()));
    // When the maximum is 0 the target is 0, which keeps the line flat on the base.
    const double target = max != 0 ? double(m_blockHeight) * blocks / m_plotMaxValue : 0;
    emit plotMaxValueChanged();
    animatedSetVerticalScale(target);
}

void Plot::rescaleRelative()
{
    const int blocks = verticalBlocksCount();
    if (blocks <= 0)
        return;
    const qint64 min = m_model->min();
    const qint64 max = m_model->max();
    // At least 5 units are spanned, so flat data gives neither a logarithm of 0 nor a division by
    // 0.
    const qint64 span = std::max<qint64>(max - min, 5);
    const double f = static_cast<double>(span) / blocks;
    const double g = std::log10(f);
    const double H = double(m_blockHeight) * blocks;
    double integral = 0;
    double target = 0;
    // True when f is a power of ten or below 1; the data's own limits then serve as the range.
    // Flat data at 7 over 5 blocks gives f = 1 and the range 7 to 12.
    if (!(std::modf(g, &integral) > 0))
    {
        m_plotMinValue = static_cast<int>(min);
        m_plotMaxValue = static_cast<int>(max == min ? min + span : max);
        target = H / span;
    }
    else
    {
        const qint64 increment = stepIncrement(static_cast<int>(std::floor(g)));
        qint64 step = stepFor(f);
        // Starts at the multiple of the step at or below the minimum, rounding down for negative
        // values too.
        qint64 base = static_cast<qint64>(std::floor(double(min) / step)) * step;
        // Aligning the base downwards can leave the maximum above the top. For 40 to 205 over 4
        // blocks, step 45 from base 0 ends at 180, so the step grows to 50. That ends at 200, and
        // moving the base to 10 gives the range 10 to 210.
        while (base + blocks * step < max)
        {
            const qint64 shift = ((max - (base + blocks * step)) / increment + 1) * increment;
            // The slack is what the blocks cover beyond the data. A shift smaller than the slack
            // keeps the base below the minimum, and since it exceeds the missing height it also
            // ends the loop.
            if (blocks * step - span > shift)
                base += shift;
            else
            {
                step += increment;
                base = (min / step) * step;
            }
        }
        m_plotMinValue = static_cast<int>(base);
        m_plotMaxValue = static_cast<int>(base + blocks * step);
        target = H / (blocks * step);
    }
    // The range is announced before the scale moves, so the value legend shows the new numbers
    // while the lines still grow.
    emit plotMinValueChanged();
    emit plotMaxValueChanged();
    animatedSetVerticalScale(target);
}

void Plot::paint(QPainter* painter)
{
    if (!hasPreparedModel())
        return;
    const int blocks = verticalBlocksCount();
    const int bottom = static_cast<int>(std::trunc(height())) - plotBottomOffset();
    const int plotWidth = static_cast<int>(std::trunc(width())) - plotLeftOffset();
    const int top = bottom - m_blockHeight * blocks;
    // Painted first so that the mesh stays visible on top of the faded part.
    if (m_fadeX > plotLeftOffset())
    {
        painter->setPen(m_fadeColor);
        painter->setBrush(m_fadeColor);
        painter->drawRect(QRectF(QPointF(plotLeftOffset(), top), QPointF(m_fadeX, bottom)));
        painter->setBrush(Qt::NoBrush);
    }
    painter->setRenderHints(QPainter::TextAntialiasing | QPainter::Antialiasing);
    painter->setPen(QPen(m_secondaryMeshColor, 1, Qt::SolidLine));
    painter->drawLine(QPointF(plotLeftOffset(), bottom), QPointF(plotLeftOffset() + plotWidth, bottom));
    // The mesh lines start 2 pixels right of the edge, so the pattern is fitted to the width less
    // 2.
    painter->setPen(
        dashedPen(m_mainMeshColor, dashPattern(plotWidth - 2, m_meshIntervalSize, m_meshIdentionSize)));
    for (int i = 1; i <= blocks; ++i)
    {
        const double y = bottom - i * m_blockHeight;
        painter->drawLine(QPointF(plotLeftOffset() + 2, y), QPointF(plotLeftOffset() + plotWidth, y));
    }
}

// --- PlotChild ---------------------------------------------------------------

PlotChild::PlotChild(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PlotChild::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        followParent();
}

// Drops the connections to the former plot before looking at the new parent; otherwise that plot
// would go on repainting this item. It can be called repeatedly without doubling connections.
void PlotChild::followParent()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_plot = qobject_cast<Plot*>(parentItem());
    if (m_plot)
        connectPlot(m_plot);
    update();
}

// --- Line --------------------------------------------------------------------

Line::Line(QQuickItem* parent) : PlotChild(parent)
{
    // Called here and not in the PlotChild constructor because a virtual call made there would not
    // reach this class's connectPlot.
    followParent();
}

void Line::connectPlot(Plot* plot)
{
    // The plot's animation changes the scale step by step, and each step repaints the line.
    track(connect(plot, &Plot::verticalScaleChanged, this, &Line::redraw));
}

void Line::redraw()
{
    update();
}

void Line::setLineIndex(int index)
{
    if (assign(m_lineIndex, index))
        emit lineIndexChanged();
}

void Line::setUnderLineEnabled(bool enabled)
{
    if (!assign(m_underLineEnabled, enabled))
        return;
    emit underLineEnabledChaned();
    update();
}

void Line::setLineColor(const QColor& color)
{
    if (!assign(m_lineColor, color))
        return;
    emit lineColorChanged();
    update();
}

void Line::setUnderLineColor(const QColor& color)
{
    if (!assign(m_underLineColor, color))
        return;
    emit underLineColorChanged();
    update();
}

void Line::setStartDate(const QDateTime& date)
{
    if (!assign(m_startDate, date))
        return;
    emit startDateChanged();
    update();
}

void Line::setTooltipTemplate(const QString& text)
{
    if (assign(m_tooltipTemplate, text))
        emit tooltipTemplateChanged();
}

QSharedPointer<DatePlotModel> Line::drawableModel() const
{
    if (!plot() || !plot()->hasPreparedModel())
        return {};
    // This copy of the shared pointer keeps the model alive while the caller paints or hovers.
    QSharedPointer<DatePlotModel> model = plot()->model();
    // Cells are width / (size - 2) wide: a line needs its two ends and one inner point.
    if (model->size() < 3)
        return {};
    return model;
}

QPointF Line::position(const DatePlotModel& model, int index, const DatePoint& point) const
{
    const int n = model.size();
    // The first and last points sit on the edges and the inner ones in the middle of equal cells.
    // With 5 points on a width of 300 the step is 100 and x is 0, 50, 150, 250 and 299.
    const double step = width() / (n - 2);
    double x = 0;
    if (index == n - 1)
        x = width() - 1;
    else if (index > 0)
        x = (index - 0.5) * step;
    // y grows downwards, so the value is taken off the height: at height 100, scale 2 and lowest
    // value 10, the value 30 lands at 59.
    const double y = height() - plot()->verticalScale() * (point.value - plot()->plotMinValue()) - 1;
    return QPointF(x, y);
}

void Line::paint(QPainter* painter)
{
    const QSharedPointer<DatePlotModel> model = drawableModel();
    if (!model)
        return;
    painter->setRenderHints(QPainter::TextAntialiasing | QPainter::Antialiasing);
    painter->setPen(QPen(m_lineColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // Rebuilt on each painting and kept for processHover. Points before the start date are left
    // out, so positions in this list can differ from model indexes.
    m_painted.clear();
    for (int k = 0; k < model->size(); ++k)
    {
        const DatePoint point = model->data(m_lineIndex, k);
        if (!m_startDate.isValid() || point.date >= m_startDate)
            m_painted.append(position(*model, k, point));
    }
    const QPainterPath path = roundedPath(m_painted);
    painter->drawPath(path);
    if (m_underLineEnabled && !m_painted.isEmpty())
    {
        QPainterPath area;
        // The outline follows the line, drops to the bottom right corner and returns to below the
        // first point; filling closes the remaining side.
        area.moveTo(m_painted.first().x(), height());
        area.addPath(path);
        area.lineTo(width(), height());
        area.lineTo(m_painted.first().x(), height());
        area.setFillRule(Qt::OddEvenFill);
        painter->setPen(m_underLineColor);
        painter->setBrush(m_underLineColor);
        painter->drawPath(area);
    }
}

void Line::processHover(QPoint mouse)
{
    const QSharedPointer<DatePlotModel> model = drawableModel();
    if (!model)
        return;
    const int n = model->size();
    const double step = width() / (n - 2);
    // Reverses position() for the inner points: with 5 points on a width of 300, x = 170 gives
    // cell 1 and index 2, drawn at 150. Clamping to n - 3 means that the two edge points are not
    // picked.
    const int cell = static_cast<int>(std::lround((mouse.x() - step / 2) / step));
    const int k = std::max(0, std::min(cell, n - 3)) + 1;
    const DatePoint d = model->data(m_lineIndex, k);

    int m = k;
    if (m_startDate.isValid() && m_startDate >= model->startDate())
    {
        // Turns the model index into one for m_painted by subtracting the leading points that
        // paint skipped: index 3 with 2 skipped is painted point 1. This relies on dates in
        // ascending order.
        int first = 0;
        while (first < n && model->data(m_lineIndex, first).date < m_startDate)
            ++first;
        m = k - first;
        if (m < 0)
            return;
    }
    // The cache may be empty or shorter, for instance before the first painting.
    if (m >= m_painted.size())
        return;
    QPointF point = m_painted[m];
    if (m > 0 && m + 1 < m_painted.size())
    {
        const QPointF before = along(m_painted[m], m_painted[m - 1], kCorner);
        const QPointF after = along(m_painted[m], m_painted[m + 1], kCorner);
        // The middle of a quadratic curve is a quarter of each end plus half the control point,
        // which puts the marker on the rounded line. Ends at 60 and a point at 50 give 55.
        point.setY(before.y() / 4 + point.y() / 2 + after.y() / 4);
    }
    m_highlighted = HighlightedPoint{point, d.value, d.date};
    emit highlightChanged();
}

// --- DashedLine --------------------------------------------------------------

DashedLine::DashedLine(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void DashedLine::setLineColor(const QColor& color)
{
    if (!assign(m_lineColor, color))
        return;
    emit lineColorChanged();
    update();
}

void DashedLine::setDashIntervalSize(uint size)
{
    if (!assign(m_dashIntervalSize, size))
        return;
    emit dashIntervalSizeChanged();
    update();
}

void DashedLine::setDashIdentionSize(uint size)
{
    if (!assign(m_dashIdentionSize, size))
        return;
    emit dashIdentionSizeChanged();
    update();
}

void DashedLine::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The pattern is fitted to the item's height because the line runs from top to bottom.
    painter->setPen(dashedPen(m_lineColor, dashPattern(height(), static_cast<int>(m_dashIntervalSize),
                                                       static_cast<int>(m_dashIdentionSize))));
    painter->drawLine(QPointF(0, 0), QPointF(0, height()));
}

// --- XDateLegend -------------------------------------------------------------

XDateLegend::XDateLegend(QQuickItem* parent) : PlotChild(parent)
{
    // As in Line, connectPlot resolves to this class only from its own constructor on.
    followParent();
}

void XDateLegend::connectPlot(Plot* plot)
{
    track(connect(plot, &Plot::plotDataChanged, this, &XDateLegend::redraw));
}

void XDateLegend::redraw()
{
    update();
}

void XDateLegend::setLegendColor(const QColor& color)
{
    if (!assign(m_legendColor, color))
        return;
    update();
    emit legendColorChanged();
}

void XDateLegend::setLegendPixelSize(int size)
{
    if (!assign(m_legendPixelSize, size))
        return;
    update();
    emit legendPixelSizeChanged();
}

void XDateLegend::setLineColor(const QColor& color)
{
    if (!assign(m_lineColor, color))
        return;
    update();
    emit lineColorChanged();
}

// Places one date or time per label step, choosing longer steps for longer durations. Durations
// are in seconds, as they are passed to addSecs.
QVector<XDateLegend::Label> XDateLegend::labels() const
{
    QVector<Label> result;
    if (!plot() || !plot()->model())
        return result;
    const QSharedPointer<DatePlotModel> model = plot()->model();
    const qint64 d = model->duration();
    if (d <= 0)
        return result;
    qint64 labelStep = 345600;
    qint64 cell = DatePlotModel::Day;
    double margin = 0;
    if (d <= DatePlotModel::Day)
    {
        labelStep = 7200;
        cell = DatePlotModel::Hour;
        margin = width() * 1800 / d;
    }
    else if (d <= DatePlotModel::Week)
        labelStep = DatePlotModel::Day;
    else if (d <= 2 * DatePlotModel::Week)
        labelStep = 2 * DatePlotModel::Day;
    // Integer division drops an incomplete last step, so it gets no label.
    const qint64 count = d / labelStep;
    const double stepPx = width() * labelStep / d;
    const double cellPx = width() * cell / d;
    // Going back one cell makes each text name the last cell of its step: with steps of two Days
    // the first label shows the start plus one Day.
    QDateTime t = model->startDate().addSecs(-cell);
    for (qint64 i = 0; i < count; ++i)
    {
        t = t.addSecs(labelStep);
        const QDateTime local = t.toLocalTime();
        const QString text = labelStep >= DatePlotModel::Day
                                 ? Base::Transform::dateTimeToString(local, QStringLiteral("dd MMM"))
                                 : Base::Transform::timeToString(local);
        // Seven Days on 700 pixels have a step and cell of 100, so label 2 fills 200 to 300. With
        // two-Day steps of 200 pixels, the first box covers 100 to 200. The margin widens the box
        // on both sides for the hourly texts.
        const double x = std::min((i + 0.5) * stepPx, (i + 1) * stepPx - cellPx) - margin;
        result.append(
            Label{QRectF(x, 4, std::max(cellPx, stepPx - cellPx) + 2 * margin, height() - 4), text});
    }
    return result;
}

void XDateLegend::paint(QPainter* painter)
{
    painter->setPen(m_legendColor);
    painter->setFont(legendFont(m_legendPixelSize));
    for (const Label& label : labels())
        painter->drawText(label.box, Qt::AlignHCenter, label.text);
}

// --- YLegend -----------------------------------------------------------------

YLegend::YLegend(QQuickItem* parent) : PlotChild(parent)
{
    followParent();
}

void YLegend::connectPlot(Plot* plot)
{
    track(connect(plot, &Plot::plotDataChanged, this, &YLegend::redraw));
    // Both ends of the range shape the texts. Qt Quick merges several update() calls before a
    // frame into one repaint.
    track(connect(plot, &Plot::plotMinValueChanged, this, &YLegend::redraw));
    track(connect(plot, &Plot::plotMaxValueChanged, this, &YLegend::redraw));
}

void YLegend::redraw()
{
    update();
}

void YLegend::setLegendColor(const QColor& color)
{
    if (!assign(m_legendColor, color))
        return;
    update();
    emit legendColorChanged();
}

void YLegend::setLegendPixelSize(int size)
{
    if (!assign(m_legendPixelSize, size))
        return;
    update();
    emit legendPixelSizeChanged();
}

QStringList YLegend::labels() const
{
    QStringList result;
    if (!plot() || !plot()->hasPreparedModel())
        return result;
    const int blocks = plot()->verticalBlocksCount();
    if (blocks <= 0)
        return result;
    // Subtracting in 64 bits avoids overflow when the limits have opposite signs.
    const qint64 range = qint64(plot()->plotMaxValue()) - plot()->plotMinValue();
    // Raising the range to at least one unit per block keeps the logarithm below from seeing 0. A
    // range of 10 to 210 over 4 blocks gives 50, order 1 and five labels from 10 to 210.
    const qint64 per = std::max<qint64>(range, blocks) / blocks;
    const int order = static_cast<int>(std::floor(std::log10(double(per))));
    for (int i = 0; i <= blocks; ++i)
        result.append(
            Base::Transform::countToString(static_cast<int>(plot()->plotMinValue() + i * per), order));
    return result;
}

void YLegend::paint(QPainter* painter)
{
    if (!plot())
        return;
    const QFont font = legendFont(m_legendPixelSize);
    const QFontMetrics metrics(QGuiApplication::font());
    painter->setPen(m_legendColor);
    painter->setFont(font);
    const QStringList texts = labels();
    const int blockHeight = plot()->blockHeight();
    for (int i = 0; i < texts.size(); ++i)
    {
        QRect box = metrics.boundingRect(texts[i]);
        box.moveRight(static_cast<int>(width()) - 15);
        // Label 0 belongs to the lowest value and sits at the bottom; each further one is a block
        // height higher, the same spacing as the plot's mesh lines.
        box.moveTop(static_cast<int>(std::trunc(height())) - m_legendPixelSize / 2 - i * blockHeight -
                    box.height() / 2);
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, texts[i]);
    }
}

} // namespace Plots
} // namespace Qml
} // namespace Gui
