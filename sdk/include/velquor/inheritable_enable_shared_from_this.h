#pragma once

// shared_from_this() for classes that reach it through several bases.
//
// Every inheritable_enable_shared_from_this<T> derives virtually from one
// MultipleInheritableEnableSharedFromThis, which holds the object's single
// weak self reference; so a class may derive from AsyncContext and from
// inheritable_enable_shared_from_this of itself. Such a class must say which
// shared_from_this() it means (a using-declaration), since every base
// offers one.

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{

class MultipleInheritableEnableSharedFromThis
    : public boost::enable_shared_from_this<MultipleInheritableEnableSharedFromThis>
{
public:
    virtual ~MultipleInheritableEnableSharedFromThis() = default;
};

template <class T>
class inheritable_enable_shared_from_this : public virtual MultipleInheritableEnableSharedFromThis
{
public:
    // Throws boost::bad_weak_ptr when no shared pointer owns the object (not
    // yet, or no longer); empty when the object is not a T.
    boost::shared_ptr<T> shared_from_this()
    {
        return boost::dynamic_pointer_cast<T>(MultipleInheritableEnableSharedFromThis::shared_from_this());
    }

    boost::shared_ptr<const T> shared_from_this() const
    {
        return boost::dynamic_pointer_cast<const T>(
            MultipleInheritableEnableSharedFromThis::shared_from_this());
    }
};

} // namespace velquor
