/*
 * Keeps logs of timed events by label, one log per account and one for the whole engine. A label
 * is hashed to a key, and each key gets a TimingEvents store that is built on first use from the
 * timestamps in the database. An account's store writes through to the database by callbacks,
 * after which the account log forwards the same events to its parent; the global log's callbacks
 * do nothing, so no row is written twice. Locks are taken in one order: the account's store map,
 * the global store map, then the database. A log without a usable store treats calls as no-ops.
 */
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include <algorithm>
#include <ctime>
#include <exception>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EventServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/EventLabels.h>

#include "events/details/EventTime.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Thrown by a batch callback whose transaction was rolled back, so the store
// keeps its memory as it was; caught before it leaves the log.
struct BatchRolledBack : std::exception
{
    const char* what() const noexcept override { return "event batch rolled back"; }
};

// Event times are whole seconds since 1970, so several events can share one time. Telling them
// apart therefore also takes the user and the photo.
long wallClockNow()
{
    return static_cast<long>(std::time(nullptr));
}

// Both pointers may be null. entryOf then leaves the matching columns unset, and matches accepts
// any stored value for that side.
Event makeEvent(long time, const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo)
{
    Event event;
    event.time = time;
    event.user = user;
    event.photo = photo;
    return event;
}

// Builds the full row for one event. The signed key goes into the unsigned label by wrapping, so
// -1 becomes 18446744073709551615, and the same cast is used for loads and lookups.
DatabaseEventLogEntryEx entryOf(const EventServices& services, const OptionalUuid& accountId, long long key,
                                const Event& event)
{
    DatabaseEventLogEntryEx entry;
    entry.accountId = accountId;
    entry.label = static_cast<std::uint64_t>(key);
    entry.timestamp = event.time;
    const EventParties parties = services.eventParties(event);
    // The ids are copied only if the event has that side. An absent user thus stays unset instead
    // of becoming an empty id, a difference that matches relies on.
    if (event.user)
    {
        entry.partyId = parties.userId;
        entry.partyName = parties.userName;
    }
    if (event.photo)
    {
        entry.mediaId = parties.photoId;
        entry.mediaCode = parties.photoCode;
    }
    return entry;
}

std::vector<DatabaseEventLogEntryEx> entriesOf(const EventServices& services, const OptionalUuid& accountId,
                                               long long key, const std::vector<Event>& events)
{
    std::vector<DatabaseEventLogEntryEx> entries;
    entries.reserve(events.size());
    for (const Event& event : events)
        entries.push_back(entryOf(services, accountId, key, event));
    return entries;
}

// Compares the parties only; the callers compare the time. A side missing from either the event or
// the row counts as equal. An event with user "7" and no photo matches a row with partyId "7"
// whatever its mediaId, while a row with partyId "8" fails.
bool matches(const DatabaseEventLogEntryEx& entry, const Event& event, const EventParties& parties)
{
    const bool party = !event.user || !entry.partyId || *entry.partyId == parties.userId;
    const bool media = !event.photo || !entry.mediaId || *entry.mediaId == parties.photoId;
    return party && media;
}

bool sameSecondMatches(const std::vector<DatabaseEventLogEntryEx>& stored, const Event& event,
                       const EventParties& parties)
{
    // The binary search needs the stored rows in ascending order of timestamp. With rows at 10,
    // 20, 20 and 30 and an event at 20, the range is the two middle rows; with an event at 25 it
    // is empty and the answer is false.
    const auto range = std::equal_range(
        stored.begin(), stored.end(), event.time,
        [](const auto& a, const auto& b)
        {
            // Either side may be the entry or the second.
            auto timeOf = [](const auto& x)
            {
                // The branch has to be chosen at compile time, since a plain number has no
                // timestamp member and an ordinary if would not compile for it.
                if constexpr (std::is_same<std::decay_t<decltype(x)>, DatabaseEventLogEntryEx>::value)
                    return x.timestamp;
                else
                    return static_cast<std::int64_t>(x);
            };
            return timeOf(a) < timeOf(b);
        });
    return std::any_of(range.first, range.second,
                       [&](const DatabaseEventLogEntryEx& entry) { return matches(entry, event, parties); });
}

// The signed form of the hash is the key of the store maps. Labels themselves are not stored, so a
// changed label text starts a new, empty history.
long long keyOf(const std::string& label)
{
    return static_cast<long long>(string_md5(label));
}

} // namespace

// --- LabeledTimingEvents ------------------------------------------------------

LabeledTimingEvents::~LabeledTimingEvents() = default;

void LabeledTimingEvents::registerEvent(const std::string& label)
{
    registerEvent(label, makeEvent(wallClockNow(), nullptr, nullptr));
}

void LabeledTimingEvents::registerEvent(const std::string& label, long time)
{
    registerEvent(label, makeEvent(time, nullptr, nullptr));
}

void LabeledTimingEvents::registerEvent(const std::string& label, const boost::shared_ptr<User>& user)
{
    registerEvent(label, makeEvent(wallClockNow(), user, nullptr));
}

void LabeledTimingEvents::registerEvent(const std::string& label, long time,
                                        const boost::shared_ptr<User>& user)
{
    registerEvent(label, makeEvent(time, user, nullptr));
}

void LabeledTimingEvents::registerEvent(const std::string& label, const boost::shared_ptr<User>& user,
                                        const boost::shared_ptr<Photo>& photo)
{
    registerEvent(label, makeEvent(wallClockNow(), user, photo));
}

void LabeledTimingEvents::registerEvent(const std::string& label, long time,
                                        const boost::shared_ptr<User>& user,
                                        const boost::shared_ptr<Photo>& photo)
{
    registerEvent(label, makeEvent(time, user, photo));
}

std::int64_t LabeledTimingEvents::count(const std::string& label, std::chrono::nanoseconds d) const
{
    // The clock is read once, so that both ends of the span are measured from the same second.
    const long to = wallClockNow();
    return count(label, details::secondsBefore(to, d), to);
}

std::int64_t LabeledTimingEvents::count(const std::string& label, std::chrono::system_clock::time_point a,
                                        std::chrono::system_clock::time_point b) const
{
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    // The division drops the fraction towards zero: 12.9 seconds becomes 12, and half a second
    // before 1970 becomes 0, not -1.
    const long from =
        static_cast<long>(duration_cast<nanoseconds>(a.time_since_epoch()).count() / 1000000000LL);
    const long to =
        static_cast<long>(duration_cast<nanoseconds>(b.time_since_epoch()).count() / 1000000000LL);
    return count(label, from, to);
}

// --- LabeledTimingEventsBase --------------------------------------------------

LabeledTimingEventsBase::~LabeledTimingEventsBase() = default;

// The step from label to key is shared; the derived logs supply the lookup by key. The result can
// be null, and the methods below check for that.
boost::shared_ptr<TimingEvents> LabeledTimingEventsBase::timingEvents(const std::string& label) const
{
    return timingEvents(keyOf(label));
}

void LabeledTimingEventsBase::registerEvent(const std::string& label, const Event& event)
{
    if (const boost::shared_ptr<TimingEvents> store = timingEvents(label))
        store->registerEvent(event);
}

void LabeledTimingEventsBase::registerEvent(const std::string& label, Event&& event)
{
    if (const boost::shared_ptr<TimingEvents> store = timingEvents(label))
        store->registerEvent(std::move(event));
}

std::int64_t LabeledTimingEventsBase::count(const std::string& label, long from, long to) const
{
    const boost::shared_ptr<TimingEvents> store = timingEvents(label);
    return store ? store->count(from, to) : 0;
}

// Without a store, from and to keep the values they came with, so the caller should set them
// beforehand.
void LabeledTimingEventsBase::available(const std::string& label, long& from, long& to) const
{
    if (const boost::shared_ptr<TimingEvents> store = timingEvents(label))
        store->available(from, to);
}

// Returns how many events were handed to the store, not how many changed it. An exception from the
// store's batch callback passes through to the caller.
std::int64_t LabeledTimingEventsBase::merge(const std::string& label, const std::vector<Event>& events)
{
    const boost::shared_ptr<TimingEvents> store = timingEvents(label);
    if (!store)
        return 0;
    store->merge(events);
    return static_cast<std::int64_t>(events.size());
}

std::int64_t LabeledTimingEventsBase::drop(const std::string& label, const std::vector<Event>& events)
{
    const boost::shared_ptr<TimingEvents> store = timingEvents(label);
    if (!store)
        return 0;
    store->drop(events);
    return static_cast<std::int64_t>(events.size());
}

// Returns the time found, or -1 both when there is no store and when the store finds nothing. The
// event starts at -1 and the store's lookup fills in its time.
std::int64_t LabeledTimingEventsBase::lookup(const std::string& label, boost::shared_ptr<User> user) const
{
    const boost::shared_ptr<TimingEvents> store = timingEvents(label);
    if (!store)
        return -1;
    Event event = makeEvent(-1, user, nullptr);
    return store->lookup(event) ? event.time : -1;
}

// --- LabeledTimingEventsImpl --------------------------------------------------

boost::shared_ptr<LabeledTimingEventsImpl> LabeledTimingEventsImpl::create(
    const boost::shared_ptr<EventServices>& services, const boost::shared_ptr<Account>& account,
    const boost::shared_ptr<LabeledTimingEvents>& parent, long windowBegin, long windowEnd)
{
    return boost::make_shared<LabeledTimingEventsImpl>(services, account, parent, windowBegin, windowEnd);
}

// The engine and the account are held weakly and locked again on each use, so the log does not
// keep them alive. The window limits which stored timestamps are loaded into new stores.
LabeledTimingEventsImpl::LabeledTimingEventsImpl(const boost::shared_ptr<EventServices>& services,
                                                 const boost::shared_ptr<Account>& account,
                                                 const boost::shared_ptr<LabeledTimingEvents>& parent,
                                                 long windowBegin, long windowEnd)
    : services(services), account(account), windowBegin(windowBegin), windowEnd(windowEnd), parent(parent)
{
}

LabeledTimingEventsImpl::~LabeledTimingEventsImpl() = default;

// Returns the cached store of the key or builds it. The result is null when the engine is gone,
// the account has no id yet or loading fails. Null results are not cached, so a later call tries
// again, for instance once the account has been stored.
boost::shared_ptr<TimingEvents> LabeledTimingEventsImpl::timingEvents(long long key) const
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    if (!owner)
        return boost::shared_ptr<TimingEvents>();

    // One store per key: the map stays locked while a store is built, and is
    // always taken before the connection's lock.
    std::lock_guard<std::mutex> lock(storesMutex);
    const auto found = stores.find(key);
    if (found != stores.end())
        return found->second;

    // Anything thrown while building ends in the log and a null result. If the parent is null or
    // of another kind, the cast gives null and the step for the global store is skipped.
    try
    {
        // The engine-wide store of the key must exist before this account
        // writes under it: one built later would load the account's rows and
        // then be forwarded them again.
        if (const auto* global = dynamic_cast<const LabeledTimingEventsBase*>(parent.get()))
            global->timingEvents(key);

        // An account not stored yet has no rows of its own; reading or writing
        // without its id would mix it with every other account's events.
        const boost::shared_ptr<Account> holder = account.lock();
        const OptionalUuid accountId = holder ? holder->identifier() : OptionalUuid();
        if (!accountId)
            return boost::shared_ptr<TimingEvents>();
        Database* database = &owner->database();
        EventServices* engine = owner.get();
        // Only timestamps within the window are loaded, without users or photos. That is why
        // lookup, merge and drop go back to the database for the parties.
        std::vector<std::int64_t> times = database->loadTimestampsForLabel(static_cast<std::uint64_t>(key),
                                                                           accountId, windowBegin, windowEnd);

        // The callbacks hold the engine and its database by pointer: the
        // stores live no longer than the engine.
        auto onRegister = [engine, database, accountId, key](const Event& event)
        { database->addEventLog(entryOf(*engine, accountId, key, event)); };
        // A false result from the database means that the batch was not stored. Throwing reports
        // this through the store to merge, which then does not inform the parent.
        auto onMerge = [engine, database, accountId, key](const std::vector<Event>& events)
        {
            if (!database->addEventLog(entriesOf(*engine, accountId, key, events)))
                throw BatchRolledBack();
        };
        auto onDrop = [engine, database, accountId, key](const std::vector<Event>& events)
        {
            if (!database->removeEventLog(entriesOf(*engine, accountId, key, events)))
                throw BatchRolledBack();
        };
        // Finds an event's time by its user, so it needs one. The database answers -1 for no
        // match, which becomes false here.
        auto onLookup = [engine, database, accountId, key](Event& event)
        {
            if (!event.user)
                return false;
            const EventParties parties = engine->eventParties(event);
            event.time = database->lookupEvent(static_cast<std::uint64_t>(key), accountId, parties.userId,
                                               parties.userName);
            return event.time != -1;
        };
        const boost::shared_ptr<TimingEvents> store =
            boost::make_shared<TimingEventsDb>(std::move(times), onRegister, onMerge, onDrop, onLookup);
        // Reached only after the store is complete, so a failed build leaves no half-made entry in
        // the map.
        stores.emplace(key, store);
        return store;
    }
    catch (...)
    {
        owner->log()->write(LogLevel::Error, "LabeledTimingEvents",
                            boost::current_exception_diagnostic_information(true));
        return boost::shared_ptr<TimingEvents>();
    }
}

// The parent is told even if the account has no store and the first call did nothing.
void LabeledTimingEventsImpl::registerEvent(const std::string& label, const Event& event)
{
    LabeledTimingEventsBase::registerEvent(label, event);
    if (parent)
        parent->registerEvent(label, event);
}

void LabeledTimingEventsImpl::registerEvent(const std::string& label, Event&& event)
{
    // The parent gets its own copy; the account's store may take this one.
    Event forwarded = event;
    LabeledTimingEventsBase::registerEvent(label, std::move(event));
    if (parent)
        parent->registerEvent(label, std::move(forwarded));
}

// Adds only events that are not stored yet. The events must be in time order, because the first
// and last give the span of rows to compare with. If user 7 is stored at 100 and the batch holds
// user 7 at 100, user 8 at 100 and user 7 at 105, the last two are added and the result is 2.
std::int64_t LabeledTimingEventsImpl::merge(const std::string& label, const std::vector<Event>& events)
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    if (events.empty() || !owner)
        return 0;
    const boost::shared_ptr<Account> holder = account.lock();
    const OptionalUuid accountId = holder ? holder->identifier() : OptionalUuid();
    if (!accountId)
        return 0;
    const std::vector<DatabaseEventLogEntryEx> stored =
        owner->database().loadEventsEx(string_md5(label), accountId, events.front().time, events.back().time);

    std::vector<Event> fresh;
    for (const Event& event : events)
        if (!sameSecondMatches(stored, event, owner->eventParties(event)))
            fresh.push_back(event);
    if (fresh.empty())
        return 0;

    // The account's log goes first and the parent follows only on success. Forwarding a batch that
    // was rolled back would make the global log count events that no row backs.
    try
    {
        if (LabeledTimingEventsBase::merge(label, fresh) == 0)
            return 0;
    }
    catch (const BatchRolledBack&)
    {
        return 0;
    }
    if (parent)
        parent->merge(label, fresh);
    return static_cast<std::int64_t>(fresh.size());
}

// The given events are the ones to keep: stored rows between the first and the last of them that
// match none are removed. With rows at 100, 110 and 120 and events at 100 and 120, the row at 110
// goes, while a row at 130 is outside the span and stays. The events must be in time order.
std::int64_t LabeledTimingEventsImpl::drop(const std::string& label, const std::vector<Event>& events)
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    const boost::shared_ptr<Account> holder = account.lock();
    // An empty list removes nothing, because it gives no span; it does not mean that all rows
    // should go.
    if (events.empty() || !owner || !holder || !holder->identifier())
        return 0;
    const std::vector<DatabaseEventLogEntryEx> stored = owner->database().loadEventsEx(
        string_md5(label), holder->identifier(), events.front().time, events.back().time);

    // The parties are worked out once per event, because the loop below may compare every row with
    // every event.
    std::vector<EventParties> parties;
    parties.reserve(events.size());
    for (const Event& event : events)
        parties.push_back(owner->eventParties(event));
    std::vector<Event> gone;
    for (const DatabaseEventLogEntryEx& entry : stored)
    {
        bool listed = false;
        for (std::size_t i = 0; i < events.size() && !listed; ++i)
            listed = events[i].time == entry.timestamp && matches(entry, events[i], parties[i]);
        if (listed)
            continue;
        Event event;
        event.time = entry.timestamp;
        // The removal works on events, so the user is rebuilt from the row's ids. A row without a
        // partyId gives an event with its time alone.
        if (entry.partyId)
            owner->nameEventParties(event, holder, *entry.partyId, entry.mediaCode);
        gone.push_back(std::move(event));
    }
    if (gone.empty())
        return 0;

    try
    {
        if (LabeledTimingEventsBase::drop(label, gone) == 0)
            return 0;
    }
    catch (const BatchRolledBack&)
    {
        return 0;
    }
    if (parent)
        parent->drop(label, gone);
    return static_cast<std::int64_t>(gone.size());
}

// --- LabeledTimingEventsGlobal ------------------------------------------------

boost::shared_ptr<LabeledTimingEventsGlobal>
LabeledTimingEventsGlobal::create(const boost::shared_ptr<EventServices>& services, long windowBegin,
                                  long windowEnd)
{
    return boost::make_shared<LabeledTimingEventsGlobal>(services, windowBegin, windowEnd);
}

LabeledTimingEventsGlobal::LabeledTimingEventsGlobal(const boost::shared_ptr<EventServices>& services,
                                                     long windowBegin, long windowEnd)
    : services(services), windowBegin(windowBegin), windowEnd(windowEnd)
{
}

LabeledTimingEventsGlobal::~LabeledTimingEventsGlobal() = default;

// Works as in the account log, but loads the key's timestamps without an account id, so they cover
// all accounts. It uses its own mutex and takes no account's lock, which keeps the call from an
// account log, made with that log's map locked, free of deadlock.
boost::shared_ptr<TimingEvents> LabeledTimingEventsGlobal::timingEvents(long long key) const
{
    const boost::shared_ptr<EventServices> owner = services.lock();
    if (!owner)
        return boost::shared_ptr<TimingEvents>();

    std::lock_guard<std::mutex> lock(storesMutex);
    const auto found = stores.find(key);
    if (found != stores.end())
        return found->second;

    try
    {
        std::vector<std::int64_t> times =
            owner->database().loadTimestampsForLabel(static_cast<std::uint64_t>(key), windowBegin, windowEnd);
        // Memory only: the account logs persist what they forward here.
        const boost::shared_ptr<TimingEvents> store = boost::make_shared<TimingEventsDb>(
            std::move(times), [](const Event&) {}, [](const std::vector<Event>&) {},
            [](const std::vector<Event>&) {}, [](Event&) { return false; });
        stores.emplace(key, store);
        return store;
    }
    catch (...)
    {
        // The failure is logged and not passed on, so callers see the same null as for an engine
        // that is gone and, for example, count 0 events.
        owner->log()->write(LogLevel::Error, "LabeledTimingEvents",
                            boost::current_exception_diagnostic_information(true));
        return boost::shared_ptr<TimingEvents>();
    }
}

} // namespace instagramcommunity
} // namespace velquor
