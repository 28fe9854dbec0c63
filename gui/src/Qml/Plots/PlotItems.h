/*
 * Declares the painted Qt Quick items of a date chart, with a Plot as the shared source of model,
 * scale and mesh settings. The items derived from PlotChild hold a guarded pointer to their parent
 * Plot, read it through its getters and hear of changes through its signals. When the parent
 * changes, followParent drops the old connections, and connectPlot wires up the new plot. The
 * concrete items keep their own colours and expose them to QML as properties with change signals.
 * DashedLine stands apart: it has no link to a plot and knows only its own properties.
 */
#pragma once

// The chart items: a Plot holds the model, paints the mesh and decides the
// vertical scale; Lines, an XDateLegend and a YLegend are its direct
// children; a DashedLine is a vertical marker.

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickPaintedItem>
#include <QSharedPointer>
#include <QVector>

#include "Gui/Qml/Plots/DatePlotModel.h"

namespace Gui
{
namespace Qml
{
namespace Plots
{

// The properties without WRITE can only change from inside the plot, so QML learns of a new value
// range or block count through the NOTIFY signals alone. The model type is spelled with its full
// namespace because moc records property types as text.
class Plot : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(
        Gui::Qml::Plots::DatePlotModel* plotData READ plotData WRITE setPlotData NOTIFY plotDataChanged)
    Q_PROPERTY(ScaleMode scaleMode READ scaleMode WRITE setScaleMode NOTIFY scaleModeChanged)
    Q_PROPERTY(int plotLeftOffset READ plotLeftOffset CONSTANT)
    Q_PROPERTY(int plotBottomOffset READ plotBottomOffset CONSTANT)
    Q_PROPERTY(QColor mainMeshColor READ mainMeshColor WRITE setMainMeshColor NOTIFY mainMeshColorChanged)
    Q_PROPERTY(QColor secondaryMeshColor READ secondaryMeshColor WRITE setSecondaryMeshColor NOTIFY
                   secondaryMeshColorChanged)
    Q_PROPERTY(
        int meshIntervalSize READ meshIntervalSize WRITE setMeshIntervalSize NOTIFY meshIntervalSizeChanged)
    Q_PROPERTY(
        int meshIdentionSize READ meshIdentionSize WRITE setMeshIdentionSize NOTIFY meshIdentionSizeChanged)
    Q_PROPERTY(double verticalScale READ verticalScale WRITE setVerticalScale NOTIFY verticalScaleChanged)
    Q_PROPERTY(int blockHeight READ blockHeight WRITE setBlockHeight NOTIFY blockHeightChanged)
    Q_PROPERTY(int verticalBlocksCount READ verticalBlocksCount NOTIFY verticalBlocksCountChanged)
    Q_PROPERTY(int plotMinValue READ plotMinValue NOTIFY plotMinValueChanged)
    Q_PROPERTY(int plotMaxValue READ plotMaxValue NOTIFY plotMaxValueChanged)
    Q_PROPERTY(double fadeX READ fadeX WRITE setFadeX NOTIFY fadeXChanged)
    Q_PROPERTY(QColor fadeColor READ fadeColor WRITE setFadeColor NOTIFY fadeColorChanged)

public:
    // The numbers are visible to QML and to code that passes the mode as an int, so a new mode
    // should get a new value rather than shift these two.
    enum ScaleMode
    {
        AbsoluteScale = 0,
        RelativeScale = 1
    };
    // Puts the names into the meta-object, so that QML can use them for scaleMode; the macro has
    // to come after the enum it registers.
    Q_ENUM(ScaleMode)

    explicit Plot(QQuickItem* parent = nullptr);

    // Gives a bare pointer without a share in the ownership: it is valid only while some shared
    // pointer holds the model. C++ code that keeps the model for longer should take model()
    // instead.
    DatePlotModel* plotData() const { return m_model.data(); }
    // A null model is ignored; a model no shared pointer owns gives no data.
    void setPlotData(DatePlotModel* model);
    // Returns a copy of the shared pointer, so the caller's model stays alive even if the plot is
    // given another one meanwhile. It is null until a model has been set.
    QSharedPointer<DatePlotModel> model() const { return m_model; }
    // A model whose lines are complete.
    bool hasPreparedModel() const { return m_model && m_model->isPrepared(); }
    ScaleMode scaleMode() const { return m_scaleMode; }
    void setScaleMode(ScaleMode mode);
    // This offset and the bottom one are CONSTANT properties: QML bindings do not watch them, so a
    // value that could vary at run time would need a NOTIFY signal.
    int plotLeftOffset() const { return 54; }
    int plotBottomOffset() const { return 25; }
    QColor mainMeshColor() const { return m_mainMeshColor; }
    void setMainMeshColor(const QColor& color);
    QColor secondaryMeshColor() const { return m_secondaryMeshColor; }
    void setSecondaryMeshColor(const QColor& color);
    int meshIntervalSize() const { return m_meshIntervalSize; }
    void setMeshIntervalSize(int size);
    int meshIdentionSize() const { return m_meshIdentionSize; }
    void setMeshIdentionSize(int size);
    double verticalScale() const { return m_verticalScale; }
    void setVerticalScale(double scale);
    int blockHeight() const { return m_blockHeight; }
    void setBlockHeight(int height);
    // No member stores the count, so it is worked out on each call. Whatever changes its inputs
    // has to lead to verticalBlocksCountChanged, or QML bindings keep showing the old count.
    int verticalBlocksCount() const;
    int plotMinValue() const { return m_plotMinValue; }
    int plotMaxValue() const { return m_plotMaxValue; }
    double fadeX() const { return m_fadeX; }
    void setFadeX(double x);
    QColor fadeColor() const { return m_fadeColor; }
    void setFadeColor(const QColor& color);
    // 300 ms unless a test shortens it.
    void setAnimationDuration(int milliseconds) { m_animation.setDuration(milliseconds); }

    Q_INVOKABLE void animatedSetVerticalScale(double value);

    // The step for r values per mesh row (r >= 1): a power of ten, grown by
    // the increment of its decimal order while below r.
    static int stepFor(double r);
    // The increment of a decimal order: 1, 5, 10, 50, 100, ...
    static qint64 stepIncrement(int order);

    // With Qt's threaded render loop this runs on the render thread while the GUI thread is
    // blocked. Reading members is fine here, but changing properties or emitting signals belongs
    // in the GUI thread's methods.
    void paint(QPainter* painter) override;

signals:
    void plotDataChanged();
    void scaleModeChanged();
    void mainMeshColorChanged();
    void secondaryMeshColorChanged();
    void meshIntervalSizeChanged();
    void meshIdentionSizeChanged();
    void blockHeightChanged();
    void verticalScaleChanged();
    void verticalBlocksCountChanged();
    void plotMaxValueChanged();
    void plotMinValueChanged();
    void fadeXChanged();
    void fadeColorChanged();

private slots:
    void redraw();

protected:
    // QML calls this once the initial property values are assigned, so work that depends on
    // several properties together can rely on them from here on. An override has to call the base
    // version.
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void restartScale();
    void rescale();
    void rescaleAbsolute();
    void rescaleRelative();

    QSharedPointer<DatePlotModel> m_model;
    ScaleMode m_scaleMode = AbsoluteScale;
    QColor m_mainMeshColor = Qt::white;
    QColor m_secondaryMeshColor = Qt::white;
    int m_meshIntervalSize = 3;
    int m_meshIdentionSize = 3;
    int m_blockHeight = 1;
    double m_verticalScale = 0.0;
    int m_plotMinValue = 0;
    // The largest int: until a range is computed, the plot reports 0 to 2147483647.
    int m_plotMaxValue = 2147483647;
    // Starts below 0, the smallest x inside an item.
    double m_fadeX = -1.0;
    QColor m_fadeColor = Qt::white;
    // A child, so that tests can see whether it runs.
    QPropertyAnimation m_animation{this};
};

// The base of the items that follow their parent plot.
class PlotChild : public QQuickPaintedItem
{
    Q_OBJECT

public:
    // A parent given here is set by the QQuickItem base while the derived class does not exist
    // yet, so neither the itemChange override nor connectPlot of the final class can be reached at
    // that point.
    explicit PlotChild(QQuickItem* parent = nullptr);

protected:
    // Null when the item has no plot as its parent, and also after the plot is destroyed, so
    // callers have to check it.
    Plot* plot() const { return m_plot.data(); }
    // Qt reports a new visual parent through this hook; that is the moment at which the followed
    // plot has to be exchanged.
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // Connects to the new parent plot's signals.
    virtual void connectPlot(Plot* plot) = 0;
    // Drops the previous plot's connections and takes the parent if it is a plot.
    void followParent();

private:
    // QPointer clears itself when the plot is deleted, so a child that outlives its plot holds no
    // dangling pointer.
    QPointer<Plot> m_plot;
    // Handles of the links to the current plot, added through track(). They belong to one plot at
    // a time and are dropped with it.
    QList<QMetaObject::Connection> m_connections;

protected:
    // Every connection made in connectPlot should pass through here. One left out would survive a
    // change of parent, and the old plot would go on triggering this item.
    void track(const QMetaObject::Connection& connection) { m_connections.append(connection); }
};

// Reads the model through the parent plot and holds no pointer to it, so a plot that switches
// models needs no change to the line's own properties. The highlight is read-only for QML: it
// comes out of processHover and is announced by highlightChanged.
class Line : public PlotChild
{
    Q_OBJECT
    Q_PROPERTY(int lineIndex READ lineIndex WRITE setLineIndex NOTIFY lineIndexChanged)
    Q_PROPERTY(
        bool underLineEnabled READ underLineEnabled WRITE setUnderLineEnabled NOTIFY underLineEnabledChaned)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(QColor underLineColor READ underLineColor WRITE setUnderLineColor NOTIFY underLineColorChanged)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY startDateChanged)
    Q_PROPERTY(
        QString tooltipTemplate READ tooltipTemplate WRITE setTooltipTemplate NOTIFY tooltipTemplateChanged)
    Q_PROPERTY(
        Gui::Qml::Plots::HighlightedPoint highlightedPoint READ highlightedPoint NOTIFY highlightChanged)

public:
    explicit Line(QQuickItem* parent = nullptr);

    int lineIndex() const { return m_lineIndex; }
    void setLineIndex(int index);
    bool underLineEnabled() const { return m_underLineEnabled; }
    void setUnderLineEnabled(bool enabled);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    QColor underLineColor() const { return m_underLineColor; }
    void setUnderLineColor(const QColor& color);
    QDateTime startDate() const { return m_startDate; }
    void setStartDate(const QDateTime& date);
    QString tooltipTemplate() const { return m_tooltipTemplate; }
    void setTooltipTemplate(const QString& text);
    HighlightedPoint highlightedPoint() const { return m_highlighted; }
    // The points drawn by the last paint.
    QVector<QPointF> paintedPoints() const { return m_painted; }

    // Highlights the point whose cell lies under the mouse.
    Q_INVOKABLE void processHover(QPoint mouse);

    // Not const: it leaves the drawn points in m_painted, which paintedPoints() hands out as a
    // copy.
    void paint(QPainter* painter) override;

signals:
    void lineIndexChanged();
    // The spelling has to match the NOTIFY clause of underLineEnabled; renaming it means changing
    // both, along with handlers named after the signal.
    void underLineEnabledChaned();
    void lineColorChanged();
    void underLineColorChanged();
    void startDateChanged();
    void tooltipTemplateChanged();
    void highlightChanged();
    // For views; the item never emits it.
    void removeHighlight();

private slots:
    void redraw();

protected:
    void connectPlot(Plot* plot) override;

private:
    // The model when the parent plot has a prepared one with enough points to draw.
    QSharedPointer<DatePlotModel> drawableModel() const;
    // Takes the model by reference, so the caller has to hold the shared pointer from
    // drawableModel() for the length of the call and check it for null first.
    QPointF position(const DatePlotModel& model, int index, const DatePoint& point) const;

    int m_lineIndex = 0;
    bool m_underLineEnabled = false;
    QColor m_lineColor = Qt::black;
    QColor m_underLineColor = Qt::gray;
    // Default-constructed and therefore invalid until a start date is set.
    QDateTime m_startDate;
    QString m_tooltipTemplate;
    HighlightedPoint m_highlighted;
    QVector<QPointF> m_painted;
};

class DashedLine : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(
        uint dashIntervalSize READ dashIntervalSize WRITE setDashIntervalSize NOTIFY dashIntervalSizeChanged)
    Q_PROPERTY(
        uint dashIdentionSize READ dashIdentionSize WRITE setDashIdentionSize NOTIFY dashIdentionSizeChanged)

public:
    explicit DashedLine(QQuickItem* parent = nullptr);

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    uint dashIntervalSize() const { return m_dashIntervalSize; }
    void setDashIntervalSize(uint size);
    uint dashIdentionSize() const { return m_dashIdentionSize; }
    void setDashIdentionSize(uint size);

    void paint(QPainter* painter) override;

signals:
    void lineColorChanged();
    void dashIntervalSizeChanged();
    void dashIdentionSizeChanged();

private:
    QColor m_lineColor = Qt::black;
    // Unsigned, as is the size below: the type rules out negative sizes but not zero, and a
    // subtraction that mixes them with int can wrap to a huge number.
    uint m_dashIntervalSize = 2;
    uint m_dashIdentionSize = 2;
};

class XDateLegend : public PlotChild
{
    Q_OBJECT
    Q_PROPERTY(QColor legendColor READ legendColor WRITE setLegendColor NOTIFY legendColorChanged)
    Q_PROPERTY(
        int legendPixelSize READ legendPixelSize WRITE setLegendPixelSize NOTIFY legendPixelSizeChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)

public:
    explicit XDateLegend(QQuickItem* parent = nullptr);

    QColor legendColor() const { return m_legendColor; }
    void setLegendColor(const QColor& color);
    int legendPixelSize() const { return m_legendPixelSize; }
    void setLegendPixelSize(int size);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);

    // Pairs a text with the rectangle it is drawn in, so the layout can be examined without a
    // painter.
    struct Label
    {
        QRectF box;
        QString text;
    };
    // What paint draws.
    QVector<Label> labels() const;

    void paint(QPainter* painter) override;

signals:
    void legendColorChanged();
    void legendPixelSizeChanged();
    void lineColorChanged();

private slots:
    void redraw();

protected:
    void connectPlot(Plot* plot) override;

private:
    QColor m_legendColor = Qt::gray;
    int m_legendPixelSize = 10;
    QColor m_lineColor = Qt::gray;
};

// No member caches the texts, so labels() builds them anew from the plot on each call. The list
// runs upwards: its first entry is the lowest label.
class YLegend : public PlotChild
{
    Q_OBJECT
    Q_PROPERTY(QColor legendColor READ legendColor WRITE setLegendColor NOTIFY legendColorChanged)
    Q_PROPERTY(
        int legendPixelSize READ legendPixelSize WRITE setLegendPixelSize NOTIFY legendPixelSizeChanged)

public:
    explicit YLegend(QQuickItem* parent = nullptr);

    QColor legendColor() const { return m_legendColor; }
    void setLegendColor(const QColor& color);
    int legendPixelSize() const { return m_legendPixelSize; }
    void setLegendPixelSize(int size);

    // The texts paint draws, from the base line up.
    QStringList labels() const;

    void paint(QPainter* painter) override;

signals:
    void legendColorChanged();
    void legendPixelSizeChanged();
    // Declared for the views; never emitted.
    void mainMeshColorChanged();
    // No property of this class uses the mesh signals. The mesh colours and sizes belong to Plot,
    // so a listener has to connect to the signals of the same names there.
    void secondaryMeshColorChanged();
    void meshIntervalSizeChanged();
    void meshIdentionSizeChanged();

private slots:
    void redraw();

protected:
    void connectPlot(Plot* plot) override;

private:
    QColor m_legendColor = Qt::gray;
    int m_legendPixelSize = 10;
};

} // namespace Plots
} // namespace Qml
} // namespace Gui
