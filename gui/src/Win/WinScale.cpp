/*
 * Turns the dots per inch of the primary screen into a scaling percentage, with 0 when there is no
 * screen or no matching step.
 */
#include "Gui/Win/WinScale.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "Base/Logger.h"
#include "Gui/LogChannel.h"

namespace Gui
{
namespace Win
{

WinScale::WinScale(QObject* parent) : QObject(parent) {}

quint16 WinScale::scaleForDpi(int dpi)
{
    static const struct
    {
        int dpi;
        quint16 percent;
    } steps[] = {{96, 100},  {120, 125}, {144, 150}, {168, 175}, {192, 200},
                 {216, 225}, {240, 250}, {288, 300}, {384, 400}};
    // 96 dpi is 100 percent, so 120 gives 125. The match is exact: 110 gives 0.
    for (const auto& step : steps)
        if (step.dpi == dpi)
            return step.percent;
    return 0;
}

quint16 WinScale::scale()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
    {
        static const Base::Logger<LogChannel, WinScale> logger;
        logger.write(QStringLiteral("GetDpiForMonitor not found"), Base::Log::ErrorLevel);
        return 0;
    }
    // Rounded, since a reading of 119.99 would otherwise be cut to 119 and match no step.
    return scaleForDpi(static_cast<int>(std::lround(screen->logicalDotsPerInchX())));
}

} // namespace Win
} // namespace Gui
