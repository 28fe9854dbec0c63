#pragma once

// The display scale of the primary screen in percent, from its logical DPI.

#include <QObject>

namespace Gui
{
namespace Win
{

class WinScale : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint16 scale READ scale CONSTANT)

public:
    explicit WinScale(QObject* parent = nullptr);

    // Read anew each time; 0 when there is no screen or its DPI is not one
    // of the known steps.
    static quint16 scale();
    // 96 -> 100, 120 -> 125, ... 384 -> 400; any other DPI -> 0.
    static quint16 scaleForDpi(int dpi);
};

} // namespace Win
} // namespace Gui
