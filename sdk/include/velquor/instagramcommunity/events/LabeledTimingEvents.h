#pragma once

// Events under text labels, one timing-events store per label key. The
// account log persists every change in the event log and forwards it to the
// engine-wide log, which keeps every account's events in memory only.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/events/TimingEvents.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class EventServices;

class LabeledTimingEvents
{
public:
    virtual void registerEvent(const std::string& label, const Event& event) = 0;
    virtual void registerEvent(const std::string& label, Event&& event) = 0;
    // Both bounds included.
    virtual std::int64_t count(const std::string& label, long from, long to) const = 0;
    virtual void available(const std::string& label, long& from, long& to) const = 0;
    // Returns how many events were added or removed.
    virtual std::int64_t merge(const std::string& label, const std::vector<Event>& events) = 0;
    virtual std::int64_t drop(const std::string& label, const std::vector<Event>& events) = 0;
    // The second of the user's latest event, or -1.
    virtual std::int64_t lookup(const std::string& label, boost::shared_ptr<User> user) const = 0;
    virtual ~LabeledTimingEvents();

    void registerEvent(const std::string& label);
    void registerEvent(const std::string& label, long time);
    void registerEvent(const std::string& label, const boost::shared_ptr<User>& user);
    void registerEvent(const std::string& label, long time, const boost::shared_ptr<User>& user);
    void registerEvent(const std::string& label, const boost::shared_ptr<User>& user,
                       const boost::shared_ptr<Photo>& photo);
    void registerEvent(const std::string& label, long time, const boost::shared_ptr<User>& user,
                       const boost::shared_ptr<Photo>& photo);

    // The last d up to now.
    std::int64_t count(const std::string& label, std::chrono::nanoseconds d) const;
    std::int64_t count(const std::string& label, std::chrono::system_clock::time_point a,
                       std::chrono::system_clock::time_point b) const;
};

class LabeledTimingEventsBase : public LabeledTimingEvents
{
public:
    using LabeledTimingEvents::count;
    using LabeledTimingEvents::registerEvent;

    void registerEvent(const std::string& label, const Event& event) override;
    void registerEvent(const std::string& label, Event&& event) override;
    std::int64_t count(const std::string& label, long from, long to) const override;
    void available(const std::string& label, long& from, long& to) const override;
    std::int64_t merge(const std::string& label, const std::vector<Event>& events) override;
    std::int64_t drop(const std::string& label, const std::vector<Event>& events) override;
    std::int64_t lookup(const std::string& label, boost::shared_ptr<User> user) const override;
    ~LabeledTimingEventsBase() override;

    // Empty when no store can be had.
    virtual boost::shared_ptr<TimingEvents> timingEvents(long long key) const = 0;
    boost::shared_ptr<TimingEvents> timingEvents(const std::string& label) const;

protected:
    typedef boost::container::flat_map<long long, boost::shared_ptr<TimingEvents>> Stores;
};

class LabeledTimingEventsImpl : public LabeledTimingEventsBase
{
public:
    static boost::shared_ptr<LabeledTimingEventsImpl>
    create(const boost::shared_ptr<EventServices>& services, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<LabeledTimingEvents>& parent, long windowBegin, long windowEnd);

    LabeledTimingEventsImpl(const boost::shared_ptr<EventServices>& services,
                            const boost::shared_ptr<Account>& account,
                            const boost::shared_ptr<LabeledTimingEvents>& parent, long windowBegin,
                            long windowEnd);
    ~LabeledTimingEventsImpl() override;

    using LabeledTimingEventsBase::count;
    using LabeledTimingEventsBase::registerEvent;
    using LabeledTimingEventsBase::timingEvents;

    void registerEvent(const std::string& label, const Event& event) override;
    void registerEvent(const std::string& label, Event&& event) override;
    // Adds the events not stored yet; 0 when the batch was rolled back.
    std::int64_t merge(const std::string& label, const std::vector<Event>& events) override;
    // Removes the stored events of the span the list does not hold; 0 when
    // the batch was rolled back.
    std::int64_t drop(const std::string& label, const std::vector<Event>& events) override;
    boost::shared_ptr<TimingEvents> timingEvents(long long key) const override;

private:
    boost::weak_ptr<EventServices> services;
    boost::weak_ptr<Account> account;
    long windowBegin;
    long windowEnd;
    mutable Stores stores;
    // Held while a store is found or built, before the connection's lock.
    mutable std::mutex storesMutex;
    boost::shared_ptr<LabeledTimingEvents> parent;
};

class LabeledTimingEventsGlobal : public LabeledTimingEventsBase
{
public:
    static boost::shared_ptr<LabeledTimingEventsGlobal>
    create(const boost::shared_ptr<EventServices>& services, long windowBegin, long windowEnd);

    LabeledTimingEventsGlobal(const boost::shared_ptr<EventServices>& services, long windowBegin,
                              long windowEnd);
    ~LabeledTimingEventsGlobal() override;

    using LabeledTimingEventsBase::timingEvents;
    boost::shared_ptr<TimingEvents> timingEvents(long long key) const override;

private:
    boost::weak_ptr<EventServices> services;
    long windowBegin;
    long windowEnd;
    mutable Stores stores;
    mutable std::mutex storesMutex;
};

} // namespace instagramcommunity
} // namespace velquor
