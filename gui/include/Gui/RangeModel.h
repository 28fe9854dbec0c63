#pragma once

// The numbers behind the kit's two sliders: a range between fixed bounds and
// a single value with movable bounds. Values closer than 0.1 count as equal.

#include <utility>

#include <boost/optional.hpp>

#include <QObject>

namespace Gui
{

class RangeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double min READ min CONSTANT)
    Q_PROPERTY(double max READ max CONSTANT)
    Q_PROPERTY(bool maxDefined READ maxDefined CONSTANT)
    Q_PROPERTY(double leftValue READ leftValue WRITE setLeftValue NOTIFY leftValueChanged)
    Q_PROPERTY(double rightValue READ rightValue WRITE setRightValue NOTIFY rightValueChanged)
    Q_PROPERTY(bool set READ isSet NOTIFY setChanged)

public:
    // maxDefined false: the top of the range stands for an open upper end.
    RangeModel(double min, double max, bool maxDefined, QObject* parent = nullptr);

    double min() const { return m_min; }
    double max() const { return m_max; }
    bool maxDefined() const { return m_maxDefined; }
    double leftValue() const { return m_left; }
    double rightValue() const { return m_right; }
    // Not below min; not limited by the right value (the slider keeps them apart).
    void setLeftValue(double value);
    // Not above max.
    void setRightValue(double value);
    // The range differs from the full one.
    bool isSet() const;
    void fromValues(double left, double right);
    // The limits for a filter: a side within half a unit of its bound is open.
    std::pair<boost::optional<double>, boost::optional<double>> range() const;

    Q_INVOKABLE void reset();

signals:
    void leftValueChanged();
    void rightValueChanged();
    // With every change of either value.
    void setChanged();

private:
    double m_min;
    double m_max;
    bool m_maxDefined;
    double m_left;
    double m_right;
};

class SliderModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double min READ min NOTIFY minChanged)
    Q_PROPERTY(double max READ max NOTIFY maxChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    SliderModel(double min, double max, double value, QObject* parent = nullptr);

    double min() const { return m_min; }
    double max() const { return m_max; }
    double value() const { return m_value; }
    // Not limited to the bounds; moving a bound past the value drags it along.
    void setValue(double value);
    void setMin(double min);
    void setMax(double max);

signals:
    void minChanged();
    void maxChanged();
    void valueChanged();

private:
    double m_min;
    double m_max;
    double m_value;
};

} // namespace Gui
