#pragma once

// Whole records for binding and reading: a fusion sequence, a std::tuple or
// a structure adapted with BOOST_FUSION_ADAPT_STRUCT maps its elements to
// consecutive parameters or columns.

#include <cstddef>
#include <type_traits>
#include <utility>

#include <boost/fusion/adapted/std_tuple.hpp>
#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>

namespace velquor
{
namespace sqlite
{

// Field numbers of a record, in the order they map to parameters or
// columns: fields<1, 2, 3, 0>() binds field 1 first and the key last.
template <int... Numbers> struct fields
{
    static constexpr int count = sizeof...(Numbers);
};

namespace details
{

template <class T>
struct is_record : boost::fusion::traits::is_sequence<
                       typename std::remove_cv<typename std::remove_reference<T>::type>::type>
{
};

template <class T> constexpr int record_size()
{
    return boost::fusion::result_of::size<
        typename std::remove_cv<typename std::remove_reference<T>::type>::type>::value;
}

} // namespace details
} // namespace sqlite
} // namespace velquor
