/*
 * A small key-value store: setting a key again replaces its value, and reading an absent key gives
 * an invalid QVariant without adding it.
 */
#include <Base/Qml/SignalReturnValue.h>

namespace Base
{
namespace Qml
{

SignalReturnValue::SignalReturnValue(QObject* parent)
    : QObject(parent), m_values(QSharedPointer<QMap<QString, QVariant>>::create())
{
}

void SignalReturnValue::set(const QString& key, const QVariant& value)
{
    m_values->insert(key, value);
}

QVariant SignalReturnValue::get(const QString& key) const
{
    return m_values->value(key);
}

void SignalReturnValue::reset()
{
    m_values->clear();
}

} // namespace Qml
} // namespace Base
