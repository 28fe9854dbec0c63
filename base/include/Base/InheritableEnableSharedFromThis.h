#pragma once

#include <QEnableSharedFromThis>
#include <QSharedPointer>

namespace Base
{

// Carries the one weak self-reference of an object, set when the object is
// first put into a QSharedPointer.
class MultipleInheritableEnableSharedFromThis
    : public QEnableSharedFromThis<MultipleInheritableEnableSharedFromThis>
{
public:
    virtual ~MultipleInheritableEnableSharedFromThis() = default;
};

// Lets each class of a hierarchy derive from InheritableEnableSharedFromThis<Self>
// and still share the single self-reference through the virtual base. A class
// whose base also derives from it picks its own version with
// `using Base::InheritableEnableSharedFromThis<Self>::sharedFromThis;`.
template <class T>
class InheritableEnableSharedFromThis : public virtual MultipleInheritableEnableSharedFromThis
{
public:
    // Null when no shared pointer owns the object or the object is not a T.
    QSharedPointer<T> sharedFromThis()
    {
        return qSharedPointerDynamicCast<T>(MultipleInheritableEnableSharedFromThis::sharedFromThis());
    }
    QSharedPointer<const T> sharedFromThis() const
    {
        return qSharedPointerDynamicCast<const T>(MultipleInheritableEnableSharedFromThis::sharedFromThis());
    }
};

} // namespace Base
