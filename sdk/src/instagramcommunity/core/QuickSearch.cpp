// The Core's quick searches and its current position with the accounts'
// position loop.

#include "core/details/QuickSearch.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/instagramcommunity/records/Hashtag.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/GeoDataProvider.h>
#include <velquor/instagramcommunity/services/geo/SearchInstagram.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using Clock = std::chrono::system_clock;
using std::chrono::nanoseconds;

// time_point::max() marks a position that does not expire: the refresh loop neither replaces it
// nor waits for it.
bool isFixed(const GeoPosition& position)
{
    return position.expires == Clock::time_point::max();
}

// Time arithmetic on the raw counts, clamped instead of wrapping: stored
// expiries may lie anywhere and the lifetime is a setting.
Clock::time_point saturatedAdd(Clock::time_point t, nanoseconds d)
{
    // Overflow needs both operands of the same sign, so the sign of d alone tells which end to
    // clamp to. A lifetime long enough to overflow gives time_point::max(), which isFixed then
    // reads as a position that does not expire.
    std::int64_t sum = 0;
    const std::int64_t base = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
    if (__builtin_add_overflow(base, d.count(), &sum))
        return d.count() > 0 ? Clock::time_point::max() : Clock::time_point::min();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(nanoseconds(sum)));
}

nanoseconds saturatedRemaining(Clock::time_point expiry, Clock::time_point now)
{
    // Negative once the expiry has passed. Overflow needs operands of opposite sign, so comparing
    // them tells the end: an expiry near the lowest count, less a present-day clock value, becomes
    // nanoseconds::min() and still reads as expired.
    std::int64_t difference = 0;
    const std::int64_t a = std::chrono::duration_cast<nanoseconds>(expiry.time_since_epoch()).count();
    const std::int64_t b = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
    if (__builtin_sub_overflow(a, b, &difference))
        return a > b ? nanoseconds::max() : nanoseconds::min();
    return nanoseconds(difference);
}

// store stamps expiries and updateLocation compares them through this one clock; reading
// Clock::now() directly in either would mix two time lines when positionClock is set.
Clock::time_point nowOf(const Core& core)
{
    return core.options().positionClock ? core.options().positionClock() : Clock::now();
}

// Indexes into searchers_. release swaps that array with one of three elements, so a new kind
// needs both arrays enlarged.
enum QuickKind
{
    UserKind = 0,
    PlaceKind = 1,
    HashtagKind = 2,
};

void updateLocation(boost::weak_ptr<Core> weak, const GeoPosition& position);

// The next step of the loop after the wait.
void armPositionLoop(Core& core, nanoseconds wait)
{
    // A waiting timer holds the Core only weakly; a strong pointer here would keep it alive for as
    // long as the loop rearms itself.
    const boost::weak_ptr<Core> weak = core.weak_from_this();
    core.runAsyncTimeout(std::max(wait, nanoseconds::zero()),
                         [weak]
                         {
                             if (const boost::shared_ptr<Core> core = weak.lock())
                                 core->queryCurrentLocation([weak](const GeoPosition& position)
                                                            { updateLocation(weak, position); });
                         });
}

// One answer of the loop: positions about to expire take it and are stored;
// the loop goes on while some account's position is not fixed.
void updateLocation(boost::weak_ptr<Core> weak, const GeoPosition& position)
{
    const boost::shared_ptr<Core> core = weak.lock();
    if (!core)
        return;
    const Clock::time_point now = nowOf(*core);
    const nanoseconds margin = core->options().positionRefreshMargin;
    bool pending = false;
    nanoseconds wait = nanoseconds::max();
    for (const boost::shared_ptr<Account>& account : core->accounts())
    {
        const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
        if (!impl || isFixed(impl->location()))
            continue;
        // The margin lets accounts that expire close together share one answer. With a margin of
        // 60 s and positions expiring in 300 s and 320 s, the wait is 300 s; an immediate answer
        // then finds 0 s and 20 s left, and both accounts take it.
        if (saturatedRemaining(impl->location().expires, now) < margin)
        {
            impl->location(position);
            core->updateAccount(account);
        }
        // The expiry is read again because the lines above may have replaced it, so a refreshed
        // account counts with its new time. The earliest expiry sets the next wait.
        wait = std::min(wait, saturatedRemaining(impl->location().expires, now));
        pending = true;
    }
    if (pending)
        armPositionLoop(*core, wait);
}

} // namespace

// --- quick search --------------------------------------------------------------------------

QuickSearch::QuickSearch(Core& core) : core_(core) {}

QuickSearch::~QuickSearch() = default;

// One searcher is kept per kind and handed out whichever account asks, until the account it was
// made for is gone. mutex_ guards only the copy out of searchers_ and the write back, so
// accountDisposing and create run without it.
boost::shared_ptr<SearchInstagramCore> QuickSearch::searcherFor(int kind,
                                                                const boost::shared_ptr<Account>& account)
{
    Searcher current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = searchers_[kind];
    }
    if (current.searcher)
    {
        // A searcher keeps its first account, unless that account went away:
        // searching as a removed account would leave the kind dead.
        const boost::shared_ptr<Account> holder = current.account.lock();
        // A searcher made without an account is kept. One made with an account is dropped when
        // that object no longer exists, or when the Core starts to report it as disposing. Without
        // the registered flag, an account reported so from the start would get a new searcher at
        // each call.
        const bool gone =
            (current.hadAccount && !holder) || (current.registered && core_.accountDisposing(holder));
        if (!gone)
            return current.searcher;
    }
    Searcher fresh;
    GeoPosition unset;
    fresh.searcher = SearchInstagramCore::create(core_.shared_from_this(), account, unset);
    fresh.account = account;
    fresh.hadAccount = static_cast<bool>(account);
    fresh.registered = account && !core_.accountDisposing(account);
    std::lock_guard<std::mutex> lock(mutex_);
    searchers_[kind] = fresh;
    return fresh.searcher;
}

void QuickSearch::release()
{
    // Released outside the lock: their last searches go with them.
    Searcher released[3];
    // Declared after the array, so it is destroyed first: the mutex is free again when the old
    // searchers are let go. Swapping the two declarations would release them under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(released, searchers_);
}

void QuickSearch::searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                              const UsersFoundCallback& callback, bool continueSearch)
{
    const boost::shared_ptr<SearchInstagramCore> searcher = searcherFor(UserKind, account);
    // Shared by the two callbacks below: user fills the list, end hands it on. Each call makes its
    // own list, a continued search included.
    auto found = boost::make_shared<std::vector<boost::shared_ptr<User>>>();
    const boost::weak_ptr<Core> weak = core_.shared_from_this();
    // The records are made for the asking account, even where searcherFor returns a searcher that
    // holds another one.
    const boost::weak_ptr<Account> caller = account;
    SearchInstagramCallbacks callbacks;
    // Weak: the searcher keeps its last callbacks, and the searcher is the
    // Core's.
    callbacks.user = [weak, caller, found](const instagram::UserDescription& description)
    {
        if (const boost::shared_ptr<Core> core = weak.lock())
            found->push_back(User::create(UserImpl::create(core, caller.lock(), description, true)));
    };
    callbacks.end = [found, callback](bool)
    {
        if (callback)
            callback(*found);
    };
    searcher->search(text, callbacks, continueSearch, SearchContext::User);
}

void QuickSearch::searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                                 const HashtagsFoundCallback& callback, bool continueSearch)
{
    const boost::shared_ptr<SearchInstagramCore> searcher = searcherFor(HashtagKind, account);
    auto found = boost::make_shared<std::vector<boost::shared_ptr<Hashtag>>>();
    SearchInstagramCallbacks callbacks;
    callbacks.hashtag = [found](const instagram::TagDescription& tag)
    {
        // An unset count stays none, while a count of 0 is passed on as 0.
        const boost::optional<long long> count =
            tag.mediaCount ? boost::optional<long long>(*tag.mediaCount) : boost::none;
        found->push_back(Hashtag::create(boost::make_shared<HashtagImpl>(tag.name, tag.id, count)));
    };
    callbacks.end = [found, callback](bool)
    {
        if (callback)
            callback(*found);
    };
    searcher->search(text, callbacks, continueSearch, SearchContext::Hashtag);
}

void QuickSearch::searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                               const PlacesFoundCallback& callback, bool continueSearch)
{
    const boost::shared_ptr<SearchInstagramCore> searcher = searcherFor(PlaceKind, account);
    auto found = boost::make_shared<std::vector<boost::shared_ptr<Place>>>();
    SearchInstagramCallbacks callbacks;
    const instagram::SiteAddress site = core_.options().site;
    callbacks.place = [found, site](const instagram::PlaceDescription& description)
    { found->push_back(Place::create(description, site)); };
    callbacks.end = [found, callback, text](bool)
    {
        if (callback)
            callback(text, *found);
    };
    searcher->search(text, callbacks, continueSearch, SearchContext::Place);
}

// --- current position ----------------------------------------------------------------------

GeoPosition QuickSearch::currentLocation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return currentLocation_;
}

void QuickSearch::queryCurrentLocation(boost::function<void(const GeoPosition&)> callback)
{
    const boost::weak_ptr<Core> weak = core_.shared_from_this();
    GeoDataProviderImpl::create(core_.shared_from_this())
        ->lookup(currentLocation(),
                 [weak, callback](const GeoPosition& answer)
                 {
                     const boost::shared_ptr<Core> core = weak.lock();
                     if (!core)
                         return;
                     // The callback is given the stored position, whose expiry store has stamped,
                     // rather than the raw answer; updateLocation computes its wait from that
                     // expiry. If the Core is gone, the callback is not called.
                     const GeoPosition current = core->quick_->store(answer);
                     if (callback)
                         callback(current);
                 });
}

GeoPosition QuickSearch::store(const GeoPosition& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    currentLocation_.latitude = answer.latitude;
    currentLocation_.longitude = answer.longitude;
    currentLocation_.source = answer.source;
    // The answer's own expiry is not used: answered at 12:00 with a lifetime of 10 minutes, the
    // position expires at 12:10. positionClock is called here with mutex_ held, so it must not
    // call back into currentLocation.
    currentLocation_.expires = saturatedAdd(nowOf(core_), core_.options().positionLifetime);
    return currentLocation_;
}

void QuickSearch::keepPositionsFresh()
{
    for (const boost::shared_ptr<Account>& account : core_.accounts())
    {
        const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
        if (impl && !isFixed(impl->location()))
        {
            const boost::weak_ptr<Core> weak = core_.shared_from_this();
            queryCurrentLocation([weak](const GeoPosition& position) { updateLocation(weak, position); });
            // One unfixed account is enough: updateLocation goes through them all, so carrying on
            // would start a loop per account.
            return;
        }
    }
    // Every position is fixed, or there is none: nothing to keep fresh.
}

} // namespace instagramcommunity
} // namespace velquor
