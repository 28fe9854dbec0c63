/*
 * Stores the points of a plot's three lines and finds their extremes. Points arrive through
 * addData one line at a time, and isPrepared turns true once each line has m_size points.
 */
#include "Gui/Qml/Plots/DatePlotModel.h"

#include <algorithm>
#include <limits>

namespace Gui
{
namespace Qml
{
namespace Plots
{

DatePlotModel::DatePlotModel(const QDateTime& startDate, const QDateTime& lastDate, QObject* parent)
    : QObject(parent), m_startDate(startDate), m_lastDate(lastDate)
{
}

// The base model drops the points; ActivityPlotModel has its own version that stores them.
void DatePlotModel::addData(int, const QList<DatePoint>&) {}

ActivityPlotModel::ActivityPlotModel(int size, const QDateTime& startDate, const QDateTime& lastDate,
                                     QObject* parent)
    : DatePlotModel(startDate, lastDate, parent), m_size(size)
{
}

DatePoint ActivityPlotModel::data(int lineIndex, int index) const
{
    // An index outside the lines or their points gives the value -1 with an invalid date.
    if (lineIndex < 0 || lineIndex > 2 || index < 0 || index >= m_lines[lineIndex].size())
        return DatePoint{-1, QDateTime()};
    return m_lines[lineIndex].at(index);
}

int ActivityPlotModel::max() const
{
    // Starting at the smallest int lets any point replace it; without points this start value
    // itself is returned.
    int result = std::numeric_limits<int>::min();
    for (const auto& line : m_lines)
        for (const DatePoint& point : line)
            result = std::max(result, point.value);
    return result;
}

int ActivityPlotModel::min() const
{
    int result = std::numeric_limits<int>::max();
    for (const auto& line : m_lines)
        for (const DatePoint& point : line)
            result = std::min(result, point.value);
    return result;
}

bool ActivityPlotModel::isPrepared() const
{
    return std::all_of(std::begin(m_lines), std::end(m_lines),
                       [this](const QList<DatePoint>& line) { return line.size() == m_size; });
}

void ActivityPlotModel::addData(int lineIndex, const QList<DatePoint>& points)
{
    // Replaces the line's earlier points instead of appending to them.
    if (lineIndex >= 0 && lineIndex <= 2)
        m_lines[lineIndex] = points;
}

} // namespace Plots
} // namespace Qml
} // namespace Gui
