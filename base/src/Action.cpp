/*
 * An action calls its optional handler and then emits triggered(), as long as it is enabled.
 */
#include <Base/Action.h>

#include <utility>

namespace Base
{

Action::Action(QObject* parent) : QObject(parent) {}

Action::Action(std::function<void()> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

void Action::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void Action::trigger()
{
    // Tested once, before the handler: one that disables the action is still followed by
    // triggered().
    if (!m_enabled)
        return;
    if (m_handler)
        m_handler();
    emit triggered();
}

} // namespace Base
