#pragma once

#include <functional>

#include <QObject>

namespace Base
{

// A command a view model hands to QML: QML reads enabled and calls trigger().
class Action : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    explicit Action(QObject* parent = nullptr);
    explicit Action(std::function<void()> handler, QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void enabledChanged();
    void triggered();

public slots:
    // Runs the handler, then emits triggered(); nothing while disabled.
    void trigger();

private:
    bool m_enabled = true;
    std::function<void()> m_handler;
};

} // namespace Base
