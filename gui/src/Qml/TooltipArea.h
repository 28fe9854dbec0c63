#pragma once

// A hover area that shows its text as a tool tip once the mouse has rested
// on it for a second.

#include <QQuickItem>
#include <QTimer>

namespace Gui
{
namespace Qml
{

class TooltipArea : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)

public:
    explicit TooltipArea(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool containsMouse() const { return m_containsMouse; }
    // The rest before the tool tip shows; 1000 ms unless a test shortens it.
    void setDelay(int milliseconds) { m_hoverTimer.setInterval(milliseconds); }

signals:
    void textChanged();
    void containsMouseChanged();

public slots:
    void timeout();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    QString m_text;
    bool m_containsMouse = false;
    // A child, so that tests can see whether a tool tip is pending.
    QTimer m_hoverTimer{this};
};

} // namespace Qml
} // namespace Gui
