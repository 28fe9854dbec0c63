#pragma once

// The times of the events of one label, counted in memory. TimingEventsDb
// hands every change to its callbacks (which persist it) before it changes
// memory, so memory never holds an event that failed to persist.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class User;
class Photo;

struct Event
{
    // Seconds since 1970-01-01 UTC.
    std::int64_t time = 0;
    boost::shared_ptr<User> user;
    boost::shared_ptr<Photo> photo;
};

// What the event log stores of the user and the post an event names; empty
// where it names none.
struct EventParties
{
    std::string userId;
    std::string userName;
    std::string photoId;
    std::string photoCode;
};

class TimingEvents
{
public:
    virtual ~TimingEvents();

    virtual void registerEvent(const Event& event) = 0;
    virtual void registerEvent(Event&& event) = 0;
    // The events t with from <= t <= to.
    virtual std::int64_t count(long from, long to) const = 0;
    // The earliest and latest time; both unchanged when there is none.
    virtual void available(long& from, long& to) const = 0;
    // events in ascending time order.
    virtual void merge(const std::vector<Event>& events) = 0;
    virtual void merge(std::vector<Event>&& events) = 0;
    // Removes, per event, the first time not earlier than the event's.
    virtual void drop(const std::vector<Event>& events) = 0;
    virtual void drop(std::vector<Event>&& events) = 0;
    // Sets the event's time to the latest stored one of its user.
    virtual bool lookup(Event& event) const = 0;

    void registerEvent();
    void registerEvent(long time);
    void registerEvent(long time, const boost::shared_ptr<User>& user);
    void registerEvent(long time, const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo);
};

class TimingEventsImpl : public TimingEvents
{
public:
    // times must be in ascending order.
    explicit TimingEventsImpl(const std::vector<std::int64_t>& times);
    explicit TimingEventsImpl(std::vector<std::int64_t>&& times);
    ~TimingEventsImpl() override;

    using TimingEvents::registerEvent;
    void registerEvent(const Event& event) override;
    void registerEvent(Event&& event) override;
    std::int64_t count(long from, long to) const override;
    void available(long& from, long& to) const override;
    void merge(const std::vector<Event>& events) override;
    void merge(std::vector<Event>&& events) override;
    void drop(const std::vector<Event>& events) override;
    void drop(std::vector<Event>&& events) override;
    bool lookup(Event& event) const override;

private:
    void insert(std::int64_t time);

    std::vector<std::int64_t> times;
    mutable std::mutex mutex;
};

class TimingEventsDb : public TimingEvents
{
public:
    typedef boost::function<void(const Event&)> RegisterCallback;
    typedef boost::function<void(const std::vector<Event>&)> BatchCallback;
    typedef boost::function<bool(Event&)> LookupCallback;

    TimingEventsDb(std::vector<std::int64_t>&& times, const RegisterCallback& onRegister,
                   const BatchCallback& onMerge, const BatchCallback& onDrop, const LookupCallback& onLookup);
    TimingEventsDb(const std::vector<std::int64_t>& times, const RegisterCallback& onRegister,
                   const BatchCallback& onMerge, const BatchCallback& onDrop, const LookupCallback& onLookup);
    ~TimingEventsDb() override;

    using TimingEvents::registerEvent;
    void registerEvent(const Event& event) override;
    void registerEvent(Event&& event) override;
    std::int64_t count(long from, long to) const override;
    void available(long& from, long& to) const override;
    void merge(const std::vector<Event>& events) override;
    void merge(std::vector<Event>&& events) override;
    void drop(const std::vector<Event>& events) override;
    void drop(std::vector<Event>&& events) override;
    bool lookup(Event& event) const override;

private:
    TimingEventsImpl store;
    RegisterCallback onRegister;
    BatchCallback onMerge;
    BatchCallback onDrop;
    LookupCallback onLookup;
};

} // namespace instagramcommunity
} // namespace velquor
