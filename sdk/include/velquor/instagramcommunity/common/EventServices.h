#pragma once

// What the event log and the statistics need of the engine besides the
// basics: an account's event log, word of its new activity, the statistics'
// clock, and the records an event names (which the events may not see).

#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/EngineBasics.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
struct Event;
struct EventParties;
class LabeledTimingEvents;

class EventServices : public virtual EngineBasics
{
public:
    // The account's persisted event log.
    virtual LabeledTimingEvents& events(const boost::shared_ptr<Account>& account) = 0;
    // Calls onUpdated on the engine main thread whenever the account's activity
    // feed brings something new; nothing for an account without a context.
    virtual void watchActivity(const boost::shared_ptr<Account>& account,
                               const boost::function<void()>& onUpdated) = 0;
    // The statistics' current second: the Core's statsClock option, else
    // time().
    virtual long statsNow() const = 0;
    // The stored keys of the event's user and post.
    virtual EventParties eventParties(const Event& event) const = 0;
    // Names in the event the account's user of that id and, when a code is
    // given, its post of that code: an event read back from the log.
    virtual void nameEventParties(Event& event, const boost::shared_ptr<Account>& account,
                                  const std::string& userId,
                                  const boost::optional<std::string>& photoCode) = 0;

protected:
    ~EventServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
