#include <Base/SignalBlocker.h>

namespace Base
{

SignalBlocker::SignalBlocker(QObject* object) : m_object(object)
{
    if (m_object)
        m_object->blockSignals(true);
}

SignalBlocker::~SignalBlocker()
{
    if (m_object)
        m_object->blockSignals(false);
}

} // namespace Base
