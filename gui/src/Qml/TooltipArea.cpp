/*
 * Shows a tooltip at the cursor once the mouse has stayed over the item for a second. Entering
 * starts a single-shot timer, and leaving stops it before it can fire.
 */
#include "Qml/TooltipArea.h"

#include <QCursor>
#include <QToolTip>

namespace Gui
{
namespace Qml
{

TooltipArea::TooltipArea(QQuickItem* parent) : QQuickItem(parent)
{
    // Off by default in QQuickItem; without it the hover handlers are not called.
    setAcceptHoverEvents(true);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(1000);
    connect(&m_hoverTimer, &QTimer::timeout, this, &TooltipArea::timeout);
}

void TooltipArea::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void TooltipArea::timeout()
{
    // The text is read only now, so a change during the wait still counts.
    QToolTip::showText(QCursor::pos(), m_text);
}

void TooltipArea::hoverEnterEvent(QHoverEvent* event)
{
    m_hoverTimer.start();
    m_containsMouse = true;
    emit containsMouseChanged();
    QQuickItem::hoverEnterEvent(event);
}

void TooltipArea::hoverLeaveEvent(QHoverEvent* event)
{
    m_hoverTimer.stop();
    m_containsMouse = false;
    emit containsMouseChanged();
    QQuickItem::hoverLeaveEvent(event);
}

} // namespace Qml
} // namespace Gui
