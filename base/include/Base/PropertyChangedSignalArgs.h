/*
 * Carries one property change as a value: the constructor copies the name and both variants, and
 * the getters only hand out copies.
 */
#pragma once

#include <QString>
#include <QVariant>

#include <Base/SignalArgs.h>

namespace Base
{

// A property change announced by name, with the new and the old value.
class PropertyChangedSignalArgs : public SignalArgs
{
    Q_GADGET

public:
    // Qt's meta type system needs a default constructor; such a record has an empty name and two
    // invalid variants.
    PropertyChangedSignalArgs() = default;
    PropertyChangedSignalArgs(QObject* sender, const QString& property, const QVariant& value,
                              const QVariant& oldValue)
        : SignalArgs(sender), m_property(property), m_value(value), m_oldValue(oldValue)
    {
    }

    QString property() const { return m_property; }
    QVariant value() const { return m_value; }
    QVariant oldValue() const { return m_oldValue; }

private:
    QString m_property;
    QVariant m_value;
    QVariant m_oldValue;
};

} // namespace Base

// Has to stand at global scope, since the macro specialises a Qt template.
Q_DECLARE_METATYPE(Base::PropertyChangedSignalArgs)
