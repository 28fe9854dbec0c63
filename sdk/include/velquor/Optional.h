#pragma once

// The SDK's optional value: an absent argument or result without a sentinel.

#include <boost/optional.hpp>

namespace velquor
{

template <class T> using Optional = boost::optional<T>;

} // namespace velquor
