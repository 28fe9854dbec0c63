#pragma once

// Helpers the two action queues share: the clock in nanoseconds and the
// reports the queues make up themselves.

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/instagramcommunity/actions/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// Nanoseconds since the epoch on the wall clock.
inline std::int64_t queueNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// a - b, saturating instead of overflowing.
inline std::int64_t saturatingDifference(std::int64_t a, std::int64_t b)
{
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return result;
}

// A report about the action with its user and post.
inline ActionResult queueReport(const boost::shared_ptr<InstagramAction>& action, ActionResultStatus status,
                                const boost::system::error_code& error = boost::system::error_code())
{
    return ActionResult(action ? action->user() : boost::shared_ptr<User>(),
                        action ? action->photo() : boost::shared_ptr<Photo>(), status, error);
}

// Removes entries from the front until one with an action is removed; the
// entries without one go unreported.
template <class Element> boost::optional<Element> takeFirstValid(std::deque<Element>& queue)
{
    while (!queue.empty())
    {
        Element entry = std::move(queue.front());
        queue.pop_front();
        if (entry.action)
            return entry;
    }
    return boost::none;
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
