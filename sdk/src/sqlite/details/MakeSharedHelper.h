#pragma once

// The layer's objects have protected constructors: they are made only by
// their owners, always as shared objects. This derivation lets
// boost::make_shared reach those constructors.

#include <utility>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace sqlite
{
namespace details
{

template <class T> class MakeSharedHelper : public T
{
public:
    template <class... Args> explicit MakeSharedHelper(Args&&... args) : T(std::forward<Args>(args)...) {}
};

template <class T, class... Args> boost::shared_ptr<T> makeShared(Args&&... args)
{
    return boost::make_shared<MakeSharedHelper<T>>(std::forward<Args>(args)...);
}

} // namespace details
} // namespace sqlite
} // namespace velquor
