/*
 * Keeps a range with two ends and, in a second class, a single value with movable bounds, and
 * reports changes through signals. Setters ignore a change below a shared tolerance of 0.1, so a
 * control that writes back the value it was just given starts no new round of signals. A range end
 * that sits at its bound counts as no limit.
 */
#include "Gui/RangeModel.h"

#include <algorithm>
#include <cmath>

namespace Gui
{

namespace
{

const double kTolerance = 0.1;

bool same(double a, double b)
{
    return std::fabs(a - b) < kTolerance;
}

} // namespace

RangeModel::RangeModel(double min, double max, bool maxDefined, QObject* parent)
    : QObject(parent), m_min(min), m_max(max), m_maxDefined(maxDefined), m_left(min), m_right(max)
{
}

void RangeModel::setLeftValue(double value)
{
    if (same(value, m_left))
        return;
    m_left = std::max(value, m_min);
    emit leftValueChanged();
    emit setChanged();
}

void RangeModel::setRightValue(double value)
{
    if (same(value, m_right))
        return;
    m_right = std::min(value, m_max);
    emit rightValueChanged();
    emit setChanged();
}

bool RangeModel::isSet() const
{
    return !same(m_right, m_max) || !same(m_left, m_min);
}

void RangeModel::fromValues(double left, double right)
{
    setLeftValue(std::max(m_min, left));
    setRightValue(std::min(right, m_max));
}

std::pair<boost::optional<double>, boost::optional<double>> RangeModel::range() const
{
    std::pair<boost::optional<double>, boost::optional<double>> limits;
    // An end within 0.5 of its bound gives no limit: with a minimum of 0, a left value of 0.5
    // yields none and 0.6 yields 0.6.
    if (m_left > m_min + 0.5)
        limits.first = m_left;
    if (m_right < m_max - 0.5)
        limits.second = m_right;
    return limits;
}

void RangeModel::reset()
{
    // Both fields are written before a signal goes out, so a slot never sees one end reset and the
    // other not, and setChanged fires once.
    m_left = m_min;
    m_right = m_max;
    emit leftValueChanged();
    emit rightValueChanged();
    emit setChanged();
}

SliderModel::SliderModel(double min, double max, double value, QObject* parent)
    : QObject(parent), m_min(min), m_max(max), m_value(value)
{
}

void SliderModel::setValue(double value)
{
    if (same(m_value, value))
        return;
    m_value = value;
    emit valueChanged();
}

void SliderModel::setMin(double min)
{
    if (same(m_min, min))
        return;
    m_min = min;
    emit minChanged();
    // A raised minimum pushes the value up: minimum 7 with value 5 makes the value 7, announced
    // after the new bound.
    if (m_min > m_value && !same(m_value, m_min))
    {
        m_value = m_min;
        emit valueChanged();
    }
}

void SliderModel::setMax(double max)
{
    if (same(m_max, max))
        return;
    m_max = max;
    emit maxChanged();
    if (m_value > m_max && !same(m_value, m_max))
    {
        m_value = m_max;
        emit valueChanged();
    }
}

} // namespace Gui
