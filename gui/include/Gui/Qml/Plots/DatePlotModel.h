#pragma once

// Data of the chart items: lines of dated values, all of one length.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>

#include "Base/InheritableEnableSharedFromThis.h"

namespace Gui
{
namespace Qml
{
namespace Plots
{

class DatePoint
{
    Q_GADGET
    Q_PROPERTY(int value MEMBER value CONSTANT)
    Q_PROPERTY(QDateTime date MEMBER date CONSTANT)

public:
    int value = 0;
    QDateTime date;
};

// The point a line highlights under the mouse, in the line item's coordinates.
class HighlightedPoint
{
    Q_GADGET
    Q_PROPERTY(QPointF point MEMBER point CONSTANT)
    Q_PROPERTY(int value MEMBER value CONSTANT)
    Q_PROPERTY(QDateTime date MEMBER date CONSTANT)

public:
    QPointF point;
    int value = 0;
    QDateTime date;
};

// Owned through a QSharedPointer before it is given to a Plot: the plot takes
// its own strong reference from the model's self-reference.
class DatePlotModel : public QObject, public Base::InheritableEnableSharedFromThis<DatePlotModel>
{
    Q_OBJECT
    Q_PROPERTY(QDateTime startDate READ startDate CONSTANT)
    Q_PROPERTY(QDateTime lastDate READ lastDate CONSTANT)
    Q_PROPERTY(qint64 duration READ duration CONSTANT)
    Q_PROPERTY(int size READ size CONSTANT)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)
    Q_PROPERTY(int min READ min NOTIFY minChanged)
    Q_PROPERTY(int max READ max NOTIFY maxChanged)

public:
    enum TimeIntervals
    {
        Week = 604800,
        Day = 86400,
        Hour = 3600,
        Minute = 60
    };
    Q_ENUM(TimeIntervals)

    DatePlotModel(const QDateTime& startDate, const QDateTime& lastDate, QObject* parent = nullptr);

    QDateTime startDate() const { return m_startDate; }
    QDateTime lastDate() const { return m_lastDate; }
    // Seconds from startDate to lastDate.
    qint64 duration() const { return m_startDate.secsTo(m_lastDate); }

    // Points per line.
    virtual int size() const = 0;
    virtual int lineCount() const = 0;
    virtual DatePoint data(int lineIndex, int index) const = 0;
    virtual int max() const = 0;
    virtual int min() const = 0;
    // Every line holds size() points.
    virtual bool isPrepared() const = 0;
    virtual void addData(int lineIndex, const QList<DatePoint>& points);

signals:
    void minChanged();
    void maxChanged();
    void lineCountChanged();

private:
    QDateTime m_startDate;
    QDateTime m_lastDate;
};

// Three lines: follows, likes and comments. Filled before it is handed to a
// plot: adding data announces nothing.
class ActivityPlotModel : public DatePlotModel
{
    Q_OBJECT

public:
    enum Activities
    {
        Following = 0,
        Liking = 1,
        Commenting = 2
    };
    Q_ENUM(Activities)

    ActivityPlotModel(int size, const QDateTime& startDate, const QDateTime& lastDate,
                      QObject* parent = nullptr);

    int size() const override { return m_size; }
    int lineCount() const override { return 3; }
    // Value -1 and an invalid date for a line or index that does not exist.
    DatePoint data(int lineIndex, int index) const override;
    int max() const override;
    int min() const override;
    bool isPrepared() const override;
    // Replaces the points of line 0, 1 or 2; other lines are ignored.
    void addData(int lineIndex, const QList<DatePoint>& points) override;

private:
    int m_size;
    QList<DatePoint> m_lines[3];
};

} // namespace Plots
} // namespace Qml
} // namespace Gui

Q_DECLARE_METATYPE(Gui::Qml::Plots::DatePoint)
Q_DECLARE_METATYPE(Gui::Qml::Plots::HighlightedPoint)
