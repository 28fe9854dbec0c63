#pragma once

// Objects made only through their create functions have non-public
// constructors; this derivation lets boost::make_shared reach them.

#include <utility>

#include <boost/make_shared.hpp>

namespace velquor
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
} // namespace velquor
