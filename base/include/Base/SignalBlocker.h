#pragma once

#include <QObject>
#include <QPointer>

namespace Base
{

// Silences one object's signals for a scope. Blockers do not nest: the first
// one to end unblocks the object, whatever its state was before.
class SignalBlocker
{
public:
    explicit SignalBlocker(QObject* object);
    virtual ~SignalBlocker();

    SignalBlocker(const SignalBlocker&) = delete;
    SignalBlocker& operator=(const SignalBlocker&) = delete;

private:
    QPointer<QObject> m_object;
};

} // namespace Base
