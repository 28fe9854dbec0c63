#pragma once

#include <QObject>
#include <QPointer>

class QScreen;
class QWindow;

namespace Base
{
namespace Qml
{

// Follows the screen a window is on and announces its device pixel ratio
// again whenever the window changes screens or that screen's geometry changes.
class Screen : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)

public:
    explicit Screen(QObject* parent = nullptr);

    QWindow* window() const;
    void setWindow(QWindow* window);
    // The followed screen's ratio; without one the application's, 1.0 without an application.
    double devicePixelRatio() const;

signals:
    void windowChanged();
    void devicePixelRatioChanged();

protected slots:
    void resetScreen();
    void updateProperties();

private:
    QPointer<QWindow> m_window;
    QPointer<QScreen> m_screen;
};

} // namespace Qml
} // namespace Base
