/*
 * Bundles a property's name with its new and old values and the emitting object into one signal
 * argument.
 */
#include <Base/NotifyObject.h>

namespace Base
{

NotifyObject::NotifyObject(QObject* parent) : QObject(parent) {}

void NotifyObject::emitPropertyChanged(const QString& property, const QVariant& value,
                                       const QVariant& oldValue)
{
    emit propertyChanged(PropertyChangedSignalArgs(this, property, value, oldValue));
}

} // namespace Base
