#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>

namespace Base
{

// Common base of the framework's signal argument records: a weak reference to
// the emitter, so a record copied into a queued call never dangles.
class SignalArgs
{
    Q_GADGET

public:
    SignalArgs(QObject* sender = nullptr) : m_sender(sender) {}

    // The emitter while it exists, otherwise null.
    QObject* sender() const { return m_sender.data(); }

private:
    QPointer<QObject> m_sender;
};

} // namespace Base

Q_DECLARE_METATYPE(Base::SignalArgs)
