/*
 * Maps a position from 0 to 100 onto the range a to b and back, along a straight line or a
 * hyperbola. Setters signal only changes that assign accepts. The hyperbola's map and reverse rely
 * on two derived coefficients, which recalculate must refresh after a, b or c changes.
 */
#include "Gui/Qml/RangeFunction.h"

#include <cmath>
#include <limits>

namespace Gui
{
namespace Qml
{

namespace
{

// Stores value and reports whether it differs from the old one by at least
// the double epsilon.
bool assign(double& field, double value)
{
    // A NaN fails this comparison, so it is stored and reported as a change.
    if (std::fabs(field - value) < std::numeric_limits<double>::epsilon())
        return false;
    field = value;
    return true;
}

} // namespace

RangeFunction::RangeFunction(QObject* parent) : QObject(parent) {}

LinearFunc::LinearFunc(double a, double b, QObject* parent) : RangeFunction(parent), m_a(a), m_b(b) {}

double LinearFunc::map(double x) const
{
    return m_a + (m_b - m_a) * x / 100;
}

double LinearFunc::reverse(double y) const
{
    // Needs a and b to differ: with 20 and 70, y = 45 gives 50.
    return (y - m_a) * 100 / (m_b - m_a);
}

void LinearFunc::setA(double a)
{
    if (assign(m_a, a))
        emit aChanged();
}

void LinearFunc::setB(double b)
{
    if (assign(m_b, b))
        emit bChanged();
}

SlowGrowthHyperbole::SlowGrowthHyperbole(double a, double b, double c, QObject* parent)
    : RangeFunction(parent), m_a(a), m_b(b), m_c(c)
{
    recalculate();
}

void SlowGrowthHyperbole::recalculate()
{
    const double s = std::sqrt(1 / m_c + 25);
    const double span = m_b - m_a;
    // Chosen so that map(0) = a and map(100) = b; a positive c keeps the pole m_m above 100. For a
    // = 0, b = 100, c = 1/24: s = 7, m_m = 120, m_n = -20, and map(50) is about 14.3.
    m_m = 10 * span / (m_c * (5 * m_a - 5 * m_b + s * span));
    m_n = (5 * m_a + 5 * m_b - s * span) / 10;
}

double SlowGrowthHyperbole::map(double x) const
{
    return (m_b - m_a) / ((m_m - x) * m_c) + m_n;
}

double SlowGrowthHyperbole::reverse(double y) const
{
    return m_m - (m_b - m_a) / ((y - m_n) * m_c);
}

void SlowGrowthHyperbole::setA(double a)
{
    if (!assign(m_a, a))
        return;
    emit aChanged();
    recalculate();
}

void SlowGrowthHyperbole::setB(double b)
{
    if (!assign(m_b, b))
        return;
    emit bChanged();
    recalculate();
}

void SlowGrowthHyperbole::setC(double c)
{
    if (!assign(m_c, c))
        return;
    emit cChanged();
    recalculate();
}

} // namespace Qml
} // namespace Gui
