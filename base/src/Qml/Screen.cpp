#include <Base/Qml/Screen.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace Base
{
namespace Qml
{

Screen::Screen(QObject* parent) : QObject(parent) {}

QWindow* Screen::window() const
{
    return m_window.data();
}

void Screen::setWindow(QWindow* window)
{
    if (window == m_window.data())
        return;
    if (m_window)
        disconnect(m_window.data(), &QWindow::screenChanged, this, &Screen::resetScreen);
    m_window = window;
    if (window)
        connect(window, &QWindow::screenChanged, this, &Screen::resetScreen);
    emit windowChanged();
    resetScreen();
}

double Screen::devicePixelRatio() const
{
    if (m_screen)
        return m_screen->devicePixelRatio();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return application->devicePixelRatio();
    return 1.0;
}

void Screen::resetScreen()
{
    if (m_screen)
    {
        disconnect(m_screen.data(), &QScreen::geometryChanged, this, &Screen::updateProperties);
        disconnect(m_screen.data(), &QScreen::virtualGeometryChanged, this, &Screen::updateProperties);
        m_screen.clear();
    }
    if (m_window)
    {
        m_screen = m_window->screen();
        if (m_screen)
        {
            connect(m_screen.data(), &QScreen::geometryChanged, this, &Screen::updateProperties);
            connect(m_screen.data(), &QScreen::virtualGeometryChanged, this, &Screen::updateProperties);
        }
    }
    emit devicePixelRatioChanged();
}

void Screen::updateProperties()
{
    emit devicePixelRatioChanged();
}

} // namespace Qml
} // namespace Base
