#pragma once

// Posts dated a moment ahead in tests that wait for them to be published.

#include <algorithm>
#include <chrono>

namespace velquor
{
namespace testkit
{

// Adds something dated a short lead ahead, as add(time) does, and returns
// what add returns. The adder refuses (an empty result) a time already past,
// and preparing the photos can outlast a short lead on a loaded machine: the
// lead then doubles and the addition is tried again, up to 16 s ahead.
template <class Add>
auto addAhead(Add add, std::chrono::milliseconds lead = std::chrono::seconds(1))
    -> decltype(add(std::chrono::system_clock::now()))
{
    auto added = add(std::chrono::system_clock::now() + lead);
    while (!added && lead < std::chrono::seconds(16))
    {
        lead = std::max<std::chrono::milliseconds>(2 * lead, std::chrono::seconds(1));
        added = add(std::chrono::system_clock::now() + lead);
    }
    return added;
}

} // namespace testkit
} // namespace velquor
