/*
 * Centres a widget over another window of the application or on the primary screen. The first way
 * picks a reference window and reports false when it finds none, so that a caller can turn to the
 * second.
 */
#include "Gui/Window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace Gui
{
namespace Window
{

namespace
{

// The frame of the window a dialog belongs over; null when there is none.
QRect referenceFrame()
{
    // The order ranks the candidates: the active widget window, the focus window, a modal window,
    // a main window, and last a window that is merely visible.
    if (QWidget* active = QApplication::activeWindow())
        return active->frameGeometry();
    if (QWindow* focus = QGuiApplication::focusWindow())
        return focus->frameGeometry();
    if (QWindow* modal = QGuiApplication::modalWindow())
        return modal->frameGeometry();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QMainWindow"))
            return top->frameGeometry();
    for (QWindow* top : QGuiApplication::topLevelWindows())
        if (top->isVisible())
            return top->frameGeometry();
    return QRect();
}

} // namespace

bool centerInActiveWindow(QWidget* widget, bool useSizeHint)
{
    // The size hint serves a widget that has not been laid out yet, whose frame size is not final.
    const QSize size = useSizeHint ? widget->sizeHint() : widget->frameGeometry().size();
    const QRect frame = referenceFrame();
    if (frame.isNull())
        return false;
    // Frame centre on frame centre, wherever the widget stood before.
    const QPoint centre = frame.center();
    // A frame centre at (500, 400) and a size of 200 by 100 put the corner at (400, 350).
    widget->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    return true;
}

void centerInDesktop(QWidget* widget, bool force)
{
    const QRect frame = widget->frameGeometry();
    // Without force, a widget that lies wholly on one screen stays put; one that straddles two is
    // moved.
    if (!force)
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->geometry().contains(frame))
                return;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect desktop = primary->geometry();
    widget->move(desktop.x() + (desktop.width() - frame.width()) / 2,
                 desktop.y() + (desktop.height() - frame.height()) / 2);
}

} // namespace Window
} // namespace Gui
