/*
 * Keeps event times in memory and answers how many fall into an interval. The short
 * registerEvent() forms in TimingEvents build an Event and pass it to registerEvent(Event&&),
 * which TimingEventsImpl and TimingEventsDb each implement. TimingEventsImpl holds a sorted vector
 * of times behind a mutex and drops the user and photo. TimingEventsDb wraps such a store and
 * calls a callback before each change, so if the callback throws, the store stays unchanged.
 */
#include <velquor/instagramcommunity/events/TimingEvents.h>

#include <algorithm>
#include <ctime>

namespace velquor
{
namespace instagramcommunity
{

TimingEvents::~TimingEvents() = default;

void TimingEvents::registerEvent()
{
    registerEvent(static_cast<long>(std::time(nullptr)));
}

void TimingEvents::registerEvent(long time)
{
    registerEvent(time, boost::shared_ptr<User>(), boost::shared_ptr<Photo>());
}

void TimingEvents::registerEvent(long time, const boost::shared_ptr<User>& user)
{
    registerEvent(time, user, boost::shared_ptr<Photo>());
}

void TimingEvents::registerEvent(long time, const boost::shared_ptr<User>& user,
                                 const boost::shared_ptr<Photo>& photo)
{
    Event event;
    event.time = time;
    event.user = user;
    event.photo = photo;
    registerEvent(std::move(event));
}

// The times must already be in ascending order, because they are not sorted here and every later
// search is binary.
TimingEventsImpl::TimingEventsImpl(const std::vector<std::int64_t>& times) : times(times) {}

TimingEventsImpl::TimingEventsImpl(std::vector<std::int64_t>&& times) : times(std::move(times)) {}

TimingEventsImpl::~TimingEventsImpl() = default;

void TimingEventsImpl::insert(std::int64_t time)
{
    std::lock_guard<std::mutex> lock(mutex);
    // An append when in order; an older time (given explicitly, a racing
    // registrar, a clock set back) still keeps the vector sorted.
    times.insert(std::upper_bound(times.begin(), times.end(), time), time);
}

void TimingEventsImpl::registerEvent(const Event& event)
{
    insert(event.time);
}

void TimingEventsImpl::registerEvent(Event&& event)
{
    insert(event.time);
}

// Both ends are included and duplicates count separately: with times 5, 5 and 8, count(5, 8) is 3
// and count(6, 7) is 0. Callers with half-open ranges pass their end minus one.
std::int64_t TimingEventsImpl::count(long from, long to) const
{
    if (to < from)
        return 0;
    std::lock_guard<std::mutex> lock(mutex);
    const auto first = std::lower_bound(times.begin(), times.end(), static_cast<std::int64_t>(from));
    const auto last = std::upper_bound(first, times.end(), static_cast<std::int64_t>(to));
    return static_cast<std::int64_t>(last - first);
}

void TimingEventsImpl::available(long& from, long& to) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Without events the arguments are left untouched, so callers must preset them to the values
    // they want for that case.
    if (times.empty())
        return;
    from = static_cast<long>(times.front());
    to = static_cast<long>(times.back());
}

// Adds a batch in a single pass instead of one search and shift for each event. The batch must
// itself be in ascending order, since inplace_merge needs both halves sorted: 3, 7 and a batch of
// 5, 9 become 3, 5, 7, 9.
void TimingEventsImpl::merge(const std::vector<Event>& events)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Kept as an index and not as an iterator, because growing the vector would invalidate an
    // iterator.
    const std::size_t middle = times.size();
    // Grown by doubling: an exact reserve copied the whole store at every batch.
    if (times.capacity() < times.size() + events.size())
        times.reserve(std::max(times.size() + events.size(), 2 * times.capacity()));
    for (const Event& event : events)
        times.push_back(event.time);
    std::inplace_merge(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle), times.end());
}

void TimingEventsImpl::merge(std::vector<Event>&& events)
{
    // Only the times are copied out, so there is nothing to gain from moving the events.
    merge(static_cast<const std::vector<Event>&>(events));
}

void TimingEventsImpl::drop(const std::vector<Event>& events)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const Event& event : events)
    {
        const auto at = std::lower_bound(times.begin(), times.end(), event.time);
        if (at != times.end())
            times.erase(at);
    }
}

void TimingEventsImpl::drop(std::vector<Event>&& events)
{
    drop(static_cast<const std::vector<Event>&>(events));
}

// The store has only times, so it cannot supply an event's user or photo: it reports failure and
// sets the time to -1.
bool TimingEventsImpl::lookup(Event& event) const
{
    event.time = -1;
    return false;
}

TimingEventsDb::TimingEventsDb(std::vector<std::int64_t>&& times, const RegisterCallback& onRegister,
                               const BatchCallback& onMerge, const BatchCallback& onDrop,
                               const LookupCallback& onLookup)
    : store(std::move(times)), onRegister(onRegister), onMerge(onMerge), onDrop(onDrop), onLookup(onLookup)
{
}

TimingEventsDb::TimingEventsDb(const std::vector<std::int64_t>& times, const RegisterCallback& onRegister,
                               const BatchCallback& onMerge, const BatchCallback& onDrop,
                               const LookupCallback& onLookup)
    : store(times), onRegister(onRegister), onMerge(onMerge), onDrop(onDrop), onLookup(onLookup)
{
}

TimingEventsDb::~TimingEventsDb() = default;

// The callback runs outside the store's mutex, so it may call count() without a deadlock, but it
// will not see the new event yet.
void TimingEventsDb::registerEvent(const Event& event)
{
    onRegister(event);
    store.registerEvent(event);
}

void TimingEventsDb::registerEvent(Event&& event)
{
    // The callback must come before the move, while the event is still whole.
    onRegister(event);
    store.registerEvent(std::move(event));
}

std::int64_t TimingEventsDb::count(long from, long to) const
{
    return to < from ? 0 : store.count(from, to);
}

void TimingEventsDb::available(long& from, long& to) const
{
    store.available(from, to);
}

void TimingEventsDb::merge(const std::vector<Event>& events)
{
    onMerge(events);
    store.merge(events);
}

void TimingEventsDb::merge(std::vector<Event>&& events)
{
    onMerge(events);
    store.merge(std::move(events));
}

void TimingEventsDb::drop(const std::vector<Event>& events)
{
    onDrop(events);
    store.drop(events);
}

void TimingEventsDb::drop(std::vector<Event>&& events)
{
    onDrop(events);
    store.drop(std::move(events));
}

// Goes to the callback and not to the store, whose own lookup() finds nothing.
bool TimingEventsDb::lookup(Event& event) const
{
    return onLookup(event);
}

} // namespace instagramcommunity
} // namespace velquor
