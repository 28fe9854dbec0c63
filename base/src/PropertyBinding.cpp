/*
 * Keeps a property of one object in step with a property of another, in one direction or both. The
 * constructor subscribes to the observed ends and copies the first value. Later changes arrive in
 * one of the two propertyChanged() slots, which work out the end that changed and call
 * updateDestination() or updateSource(). Each copy passes through the converter, and reset() cuts
 * both ends loose.
 */
#include <Base/PropertyBinding.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include <Base/NotifyObject.h>
#include <Base/SignalBlocker.h>

namespace Base
{

PropertyBinding::PropertyBinding(QObject* destination, const QString& destinationProperty, QObject* source,
                                 const QString& sourceProperty, Mode mode, PropertyValueConverter* converter,
                                 QObject* parent)
    : QObject(parent), m_source(source), m_destination(destination), m_sourceProperty(sourceProperty),
      m_destinationProperty(destinationProperty), m_mode(mode), m_converter(converter)
{
    Q_ASSERT(source && destination);
    // The default converter is a child of the binding and goes with it; one passed in is not
    // reparented here.
    if (!m_converter)
        m_converter = new PropertyValueConverter(this);

    connect(m_source, &QObject::destroyed, this, &PropertyBinding::reset);
    connect(m_destination, &QObject::destroyed, this, &PropertyBinding::reset);

    if (m_mode == TwoWay || m_mode == OneWay)
    {
        observe(m_source, m_sourceProperty);
        updateDestination();
    }
    if (m_mode == TwoWay || m_mode == OneWayToSource)
    {
        observe(m_destination, m_destinationProperty);
        // A two-way binding skips this first copy, because the source's value has already been
        // written to the destination.
        if (m_mode == OneWayToSource)
            updateSource();
    }
}

PropertyBinding::~PropertyBinding()
{
    reset();
}

// Prefers the property's own notify signal and falls back on NotifyObject's general one. An object
// offering neither gets no connection, so its later changes go unnoticed.
void PropertyBinding::observe(QObject* object, const QString& property)
{
    const QMetaObject* const meta = object->metaObject();
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    if (index >= 0 && meta->property(index).hasNotifySignal())
    {
        // The slot is found by its exact signature. Having no parameters, it can be connected to a
        // notify signal with any arguments, which is why the handler has to ask sender() who
        // changed.
        static const QMetaMethod slot =
            staticMetaObject.method(staticMetaObject.indexOfSlot("propertyChanged()"));
        connect(object, meta->property(index).notifySignal(), this, slot);
    }
    else if (auto* notifyObject = qobject_cast<NotifyObject*>(object))
    {
        connect(notifyObject, &NotifyObject::propertyChanged, this,
                qOverload<const PropertyChangedSignalArgs&>(&PropertyBinding::propertyChanged));
    }
}

bool PropertyBinding::updateDestination() const
{
    if (m_mode == OneWayToSource || !m_destination)
        return false;
    const SignalBlocker blocker(m_destination);
    QVariant value = m_source->property(m_sourceProperty.toLatin1().constData());
    if (m_converter)
        value = m_converter->convert(m_destination, m_destinationProperty, value);
    // An invalid value, from the property or from the converter, leaves the destination untouched.
    if (!value.isValid())
        return false;
    m_destination->setProperty(m_destinationProperty.toLatin1().constData(), value);
    return true;
}

bool PropertyBinding::updateSource() const
{
    if (m_mode == OneWay || !m_source)
        return false;
    QVariant value = m_destination->property(m_destinationProperty.toLatin1().constData());
    if (m_converter)
        value = m_converter->convertBack(m_source, m_sourceProperty, value);
    if (!value.isValid())
        return false;
    m_source->setProperty(m_sourceProperty.toLatin1().constData(), value);
    return true;
}

void PropertyBinding::propertyChanged()
{
    QObject* const emitter = sender();
    if (!emitter)
        return;
    if (emitter == m_source)
        updateDestination();
    else if (emitter == m_destination)
        updateSource();
}

void PropertyBinding::propertyChanged(const PropertyChangedSignalArgs& args)
{
    QObject* const emitter = args.sender();
    if (!emitter)
        return;
    // One signal serves all properties of a NotifyObject, so the name must match as well as the
    // emitter.
    if (emitter == m_source && args.property() == m_sourceProperty)
        updateDestination();
    else if (emitter == m_destination && args.property() == m_destinationProperty)
        updateSource();
}

void PropertyBinding::reset()
{
    // Lets the destructor call this again after an earlier reset.
    if (!m_source || !m_destination)
        return;
    disconnect(m_source, nullptr, this, nullptr);
    disconnect(m_destination, nullptr, this, nullptr);
    m_source = nullptr;
    m_destination = nullptr;
    m_sourceProperty.clear();
    m_destinationProperty.clear();
}

} // namespace Base
