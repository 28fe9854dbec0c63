// The fetcher that keeps one account's following or followers list in step
// with Instagram: start-up load, lookup passes, the store step and the
// waits of a pass.

#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>

#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ICUsersListsSettings.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/EventLabels.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/User.h>

#include <sstream>
#include <stdexcept>

#include <boost/format.hpp>

#include "accounts/details/RelationshipRows.h"

#include "../../details/CurrentException.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kFetcherCategory[] = "RelationshipUsersBase";
const char kFetcherImplCategory[] = "RelationshipUsersImpl";
const char kFetcherUnfollowLabel[] = "instagram.unfollow";

// The account log's drop keeps the events it is given within their window
// and removes the rest: to take one user's event of a second out, it gets
// every other event of that second, and one that matches no stored event so
// that the list is never empty.
std::vector<Event> othersOfTheSecond(const boost::shared_ptr<AccountServices>& core,
                                     const boost::shared_ptr<Account>& account,
                                     const boost::shared_ptr<User>& user, std::int64_t time)
{
    // With stored events in second 100 for users 5 and 7, a call for user 5 returns the event of 7
    // and the one that matches nothing, so a drop with this list takes out the event of 5.
    std::vector<Event> kept;
    for (const DatabaseEventLogEntryEx& entry :
         core->database().loadEventsEx(string_md5(kFetcherUnfollowLabel), account->identifier(), time, time))
    {
        if (!entry.partyId || *entry.partyId == user->userId())
            continue;
        Event other;
        other.time = entry.timestamp;
        // Uncached: only the id is compared.
        other.user =
            User::create(boost::shared_ptr<AccountServices>(), account, std::string(), *entry.partyId);
        kept.push_back(other);
    }
    Event none;
    none.time = time;
    none.user = User::create(boost::shared_ptr<AccountServices>(), account, std::string(), std::string());
    kept.push_back(none);
    return kept;
}

} // namespace

RelationshipUsersBase::RelationshipUsersBase(const boost::shared_ptr<AccountServices>& core,
                                             const boost::shared_ptr<Account>& account, RelationshipType type,
                                             Duration interval, Duration accountWait)
    : core_(core), account_(account), type_(type), updateInterval_(interval), accountWait_(accountWait)
{
    firstPass_ = type == Following;
    updateUsers_ = type == Following && core && core->settings()->usersListsSettings().updateUsersEnabled();
    loadAttributes();
}

RelationshipUsersBase::~RelationshipUsersBase()
{
    // The timer tasks hold weak pointers, so a task that still runs after the cancel finds no
    // object and does nothing.
    if (accountTimer_)
        accountTimer_->cancel();
    if (passTimer_)
        passTimer_->cancel();
}

RelationshipUsersBase::RelationshipType RelationshipUsersBase::type() const
{
    return type_;
}

RelationshipUsersBase::Duration RelationshipUsersBase::updateInterval() const
{
    return updateInterval_;
}

// Only 1, 2 and 3 pass through as database values; anything else becomes 0.
int RelationshipUsersBase::databaseType() const
{
    return type_ >= 1 && type_ <= 3 ? static_cast<int>(type_) : 0;
}

// --- start-up -------------------------------------------------------------------------------------

void RelationshipUsersBase::startEx(const BatchCallback& callback)
{
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback_ = callback;
    }
    // The compare-and-swap lets one caller through even if two threads start at once; the other
    // gets the exception. The value 1 is also what processAddRemove() looks for before it accepts
    // a user.
    int expected = 0;
    if (!started_.compare_exchange_strong(expected, 1))
        throw std::runtime_error("Already started");
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
    // Posted, so startEx() does not wait for the database. The shared wrapper depends on this, as
    // it holds its mutex during the call.
    core->executor().runAsync(
        [weak, callback]
        {
            if (const boost::shared_ptr<RelationshipUsersBase> self = weak.lock())
                self->startUp(callback);
        });
}

// Restores the last known list from the database, hands it over as Load changes and then begins
// the first pass. current_ has to be filled before that pass, because process() uses it to tell
// Confirm from Add: with it empty, every known user would be reported as new.
void RelationshipUsersBase::startUp(const BatchCallback& callback)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account)
        return;
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
        return;
    try
    {
        const auto type = static_cast<DatabaseRelationshipType>(databaseType());
        Database& database = core->database();
        // The times are read first, and the users are joined to them below by database id. A row
        // whose user is not found keeps a null pointer and is left out of the Load batch.
        for (const DatabaseRelationshipEntry& row : database.loadRelationships(*accountId, type))
            if (row.userId)
                storedTimes_.emplace(*row.userId, std::make_pair(row.timestamp, boost::shared_ptr<User>()));
        const std::vector<DatabaseUserEntry> rows = database.loadRelationshipUsers(*accountId, type);
        for (const DatabaseUserEntry& row : rows)
        {
            const boost::shared_ptr<User> user = User::create(UserImpl::create(core, account, row));
            if (!user)
                continue;
            if (row.id)
            {
                // operator[] creates an entry with time 0 if no relationship row was read for this
                // id.
                auto& entry = storedTimes_[*row.id];
                if (type_ == Following)
                    user->getImpl()->setFollowingTime(entry.first);
                else
                    user->getImpl()->setFollowerTime(entry.first);
                entry.second = user;
            }
            current_[user->internalId()] = user;
        }
        Batch batch;
        for (const auto& entry : storedTimes_)
            if (entry.second.second)
                batch.push_back(UserAndAction{entry.second.second, Load});
        // Goes straight to the subscriber and not through store(), since these users were just
        // read from the database. An empty list is reported too.
        if (callback)
            callback(batch);
        loadingType_ = rows.empty() ? Init : Loading;
        subscriber_ = callback;
        // The first pass runs without user updates, whatever updateUsers_ says; the passes started
        // by passTimer_ follow that flag.
        restartSearch(callback, false);
    }
    catch (...)
    {
        // An exception from the callback also ends here, and then no pass is started.
        core->log()->write(LogLevel::Error, kFetcherImplCategory,
                           "start error: " + velquor::details::currentExceptionText());
    }
}

// --- passes ---------------------------------------------------------------------------------------

void RelationshipUsersBase::restartSearch(const BatchCallback& callback, bool updateUsers)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || core->accountDisposing(account))
        return;
    const boost::shared_ptr<SearchAsyncBase> search =
        createSearchAsync(core, account, loadingType_, updateUsers);
    if (!search)
        return;
    // search_ keeps the search alive between pages, because the pending page callback holds only a
    // weak pointer to it.
    search_ = search;
    // Only the flag is reset, not seen_: the users met in an incomplete pass still count as met in
    // this one.
    passIncomplete_ = false;
    const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
    const BatchCallback stored = [weak, callback](const Batch& batch)
    {
        if (const boost::shared_ptr<RelationshipUsersBase> self = weak.lock())
            self->store(callback, batch);
    };
    // The first call carries no result, so it handles no user and only gets the search to ask for
    // its first page.
    continueProcess(stored, search, boost::shared_ptr<SearchResult>(), boost::system::error_code(), false);
}

// One step of a pass: handles the last result, then asks for the next one, whose callback runs
// this method again. Once the search reports that it is finished, the step closes the pass and
// schedules the next. Before touching the result it may stop for a disabled account or a pause
// request; the call is then kept as a Step and repeated later with the same arguments, so the
// result is not lost.
void RelationshipUsersBase::continueProcess(const BatchCallback& callback,
                                            const boost::shared_ptr<SearchAsyncBase>& search,
                                            const boost::shared_ptr<SearchResult>& result,
                                            const boost::system::error_code& error, bool finished)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || core->accountDisposing(account))
        return;
    const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
    const Step again = [weak, callback, search, result, error, finished]
    {
        if (const boost::shared_ptr<RelationshipUsersBase> self = weak.lock())
            self->continueProcess(callback, search, result, error, finished);
    };

    try
    {
        const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
        if (context && !context->enabled())
        {
            waitForAccount(again);
            return;
        }
    }
    catch (...)
    {
        // A failed check does not stop the pass: the step goes on as if the account were enabled.
        core->log()->write(LogLevel::Error, kFetcherCategory,
                           "continueProcess: exception in the process of account enabled checking : " +
                               velquor::details::currentExceptionText());
    }

    {
        // Under the lock of resume(), so that a step it wakes never parks
        // again on the request it withdraws.
        std::lock_guard<std::mutex> lock(waitMutex_);
        // exchange() uses the request up: one pause() parks one step, and the step that resume()
        // posts later finds paused_ false and goes on.
        if (paused_.exchange(false))
        {
            pausedStep_ = again;
            return;
        }
    }

    // Read once, so that the choice below and the sync decision at the end agree even if the login
    // state changes in between.
    const bool authorized = account->authorized();
    const boost::shared_ptr<User> user = result ? result->user() : boost::shared_ptr<User>();
    if (!error && authorized && user)
    {
        process(callback, user);
    }
    else
    {
        std::string line;
        if (error)
        {
            std::ostringstream code;
            code << error;
            line = (boost::format("[%2%] error while searching, ec = %1%") % code.str() % account->userName())
                       .str();
            passIncomplete_ = true;
        }
        else if (!authorized)
        {
            line = (boost::format("[%1%] account is not authorized") % account->userName()).str();
            passIncomplete_ = true;
        }
        else if (result)
        {
            // A result of another kind is only logged; it does not mark the pass incomplete.
            const char* kind = result->place()     ? "place"
                               : result->photo()   ? "photo"
                               : result->comment() ? "comment"
                                                   : "empty";
            line = (boost::format("got search result of type %1%") % kind).str();
        }
        else
        {
            line = (boost::format("[%1%] empty search result") % account->userName()).str();
        }
        core->log()->write(LogLevel::Debug, kFetcherCategory, line);
    }

    if (!finished)
    {
        // The search owns its pending callback: hold it weakly there.
        const boost::weak_ptr<SearchAsyncBase> weakSearch = search;
        search->continueProcess(
            [weak, callback, weakSearch](const boost::shared_ptr<SearchResult>& next,
                                         const boost::system::error_code& ec, bool done)
            {
                const boost::shared_ptr<RelationshipUsersBase> self = weak.lock();
                const boost::shared_ptr<SearchAsyncBase> held = weakSearch.lock();
                if (self && held)
                    self->continueProcess(callback, held, next, ec, done);
            });
        return;
    }

    // A pass that missed a page, or ran while the account was logged out,
    // has not seen the whole list: it removes nobody, and the users it met
    // stay met for the next complete pass.
    if (!error && authorized && !passIncomplete_)
        sync(callback);
    // A following list takes two passes to leave its loading stage. Starting from Init, pass 1
    // ends with firstPass_ true, so the stage stays Init, the delay is zero and pass 2 follows at
    // once, now with updateUsers_. After pass 2 the stage is Update and updateInterval_ applies. A
    // followers list starts with firstPass_ false and waits updateInterval_ after its first pass.
    if (!firstPass_)
        loadingType_ = Update;
    firstPass_ = false;
    const Duration delay = type_ == Following && (loadingType_ == Init || loadingType_ == Loading)
                               ? Duration::zero()
                               : updateInterval_;
    passTimer_ = core->executor().runAsyncTimeoutWeak(
        delay,
        [weak]
        {
            if (const boost::shared_ptr<RelationshipUsersBase> self = weak.lock())
                self->restartSearch(self->subscriber_, self->updateUsers_);
        });
}

// Turns one user into a Remove, a Confirm or an Add. Remove comes from the user's own flags and
// takes the user out of current_, so that sync() does not report the same removal again. Otherwise
// current_ decides: a known user gives Confirm, an unknown one Add.
void RelationshipUsersBase::process(const BatchCallback& callback, const boost::shared_ptr<User>& user)
{
    if (!user)
        return;
    const std::uintptr_t key = user->internalId();
    if (checkIsRemoved(user))
    {
        current_.erase(key);
        callback(Batch{UserAndAction{user, Remove}});
        return;
    }
    if (current_.count(key) != 0)
    {
        callback(Batch{UserAndAction{user, Confirm}});
    }
    else
    {
        // Entered before the callback, so meeting the same user again in this pass gives Confirm
        // and not a second Add.
        current_[key] = user;
        callback(Batch{UserAndAction{user, Add}});
    }
    seen_[key] = user;
}

// Reports the users of current_ that were not met, then makes the met users the new current_. It
// walks both maps side by side, which works only because both are ordered by key. With current_ 1,
// 2, 4 and seen_ 2, 3, 4: key 1 has no match and is gone, 2 matches, and for 4 the walk skips 3
// and matches. It must follow a complete pass, or users on unread pages would be reported as
// removed.
void RelationshipUsersBase::sync(const BatchCallback& callback)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    Batch gone;
    auto met = seen_.begin();
    for (const auto& known : current_)
    {
        while (met != seen_.end() && met->first < known.first)
            ++met;
        if (met == seen_.end() || met->first != known.first)
            gone.push_back(UserAndAction{known.second, Remove});
    }
    if (!gone.empty())
    {
        std::string names;
        for (const UserAndAction& change : gone)
            names +=
                (names.empty() ? "" : ", ") + (change.user ? change.user->userName() : std::string("null"));
        core->log()->write(LogLevel::Debug, kFetcherCategory, "removing users { " + names + " }");
        const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
        // Posted with its own copy of the list, because current_ is replaced below without waiting
        // for the delivery.
        core->executor().runAsync(
            [weak, callback, gone]
            {
                if (weak.lock() && callback)
                    callback(gone);
            });
    }
    current_ = std::move(seen_);
    // A moved-from map may hold anything, so it is cleared to begin the next pass with nobody met.
    seen_.clear();
}

// --- the store step -------------------------------------------------------------------------------

void RelationshipUsersBase::store(const BatchCallback& callback, const Batch& batch)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || core->accountDisposing(account))
        return;
    const auto type = static_cast<DatabaseRelationshipType>(databaseType());
    for (const UserAndAction& change : batch)
    {
        if (!change.user || !change.user->getImpl())
            continue;
        const boost::shared_ptr<User>& user = change.user;
        const boost::shared_ptr<User::Impl>& impl = user->getImpl();
        // Caught per user, so one failed write is logged and the rest of the batch still goes on.
        // The subscriber gets the full batch either way.
        try
        {
            Database& database = core->database();
            if (change.action == Add || change.action == Confirm)
            {
                // The picture is written first, because its database id has to be in the user
                // object before writeToDb() runs.
                DownloadedMedia picture = impl->downloadedMedia();
                picture.databaseId(database.updateDownloadedMedia(picture.toDatabaseEntry()));
                impl->setDownloadedMedia(picture);
                if (type_ == Following)
                    impl->setFollowedByMe(true);
                else
                    impl->setFollowsMe(true);
                impl->writeToDb();
                // Confirm refreshes the user but leaves the time and the relationship row alone,
                // so the recorded time stays that of the Add. The id is tested after writeToDb(),
                // as the relationship is added only for a user who has one.
                if (change.action == Add && impl->hasDatabaseId())
                {
                    const long long now = relationshipNow();
                    if (type_ == Following)
                        impl->setFollowingTime(now);
                    else
                        impl->setFollowerTime(now);
                    core->addToRelationshipUsers(account, user, type, now);
                }
                // A follower who comes back cancels the unfollow event recorded when they left.
                // lookup() gives -1 if there is none.
                if (change.action == Add && type_ == Followers)
                {
                    LabeledTimingEvents& events = core->events(account);
                    const std::int64_t time = events.lookup(kFetcherUnfollowLabel, user);
                    if (time != -1)
                    {
                        core->log()->write(LogLevel::Info, kFetcherCategory,
                                           (boost::format("reverting unfollow event { %1%, %2%, %3% }") %
                                            time % user->userId() % user->userName())
                                               .str());
                        events.drop(kFetcherUnfollowLabel, othersOfTheSecond(core, account, user, time));
                    }
                }
            }
            else if (change.action == Remove && impl->hasDatabaseId() && account->identifier())
            {
                database.removeRelationship(*account->identifier(), *impl->databaseId(), type);
                if (type_ == Followers)
                {
                    LabeledTimingEvents& events = core->events(account);
                    // An event that is already there is kept with its time instead of being
                    // registered a second time.
                    if (events.lookup(kFetcherUnfollowLabel, user) == -1)
                        events.registerEvent(kFetcherUnfollowLabel, user);
                }
            }
        }
        catch (...)
        {
            core->log()->write(LogLevel::Error, kFetcherImplCategory,
                               "onRelationshipActionImpl error: " + velquor::details::currentExceptionText());
        }
    }
    if (callback)
        callback(batch);
}

// --- re-checks, pause and the account wait --------------------------------------------------------

void RelationshipUsersBase::add(const boost::shared_ptr<User>& user)
{
    processAddRemove(user);
}

// Makes the same re-check as add(): process() decides from the user's flags and current_ what is
// reported, so the flags must be up to date before the call.
void RelationshipUsersBase::remove(const boost::shared_ptr<User>& user)
{
    processAddRemove(user);
}

void RelationshipUsersBase::processAddRemove(const boost::shared_ptr<User>& user)
{
    if (!user || started_.load() != 1)
        return;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (!callback_)
            return;
    }
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
    core->executor().runAsync(
        [weak, user]
        {
            const boost::shared_ptr<RelationshipUsersBase> self = weak.lock();
            if (!self)
                return;
            // The callback is copied under the lock and called after its release, so the
            // subscriber can itself call add() or remove().
            BatchCallback callback;
            {
                std::lock_guard<std::mutex> lock(self->callbackMutex_);
                callback = self->callback_;
            }
            if (callback)
                self->process(callback, user);
        });
}

// Leaves a request that the next step of the pass picks up; a page request already under way is
// not interrupted. A step waiting for the account is woken so that it can see the request, though
// it checks the account first and waits anew if that is still disabled.
void RelationshipUsersBase::pause()
{
    std::lock_guard<std::mutex> lock(waitMutex_);
    paused_ = true;
    wakeAccountWaitLocked();
}

// The mutex has to stay held to the end, since paused_ is cleared only after the steps are posted.
void RelationshipUsersBase::resume()
{
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (pausedStep_)
    {
        Step step;
        step.swap(pausedStep_);
        post(step);
    }
    wakeAccountWaitLocked();
    paused_ = false;
}

// Keeps one step and one timer at a time. The step runs when accountWait_ has passed, or earlier
// if pause() or resume() wakes it. It then repeats the account check, so the wait goes round until
// the account is enabled.
void RelationshipUsersBase::waitForAccount(const Step& step)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    std::lock_guard<std::mutex> lock(waitMutex_);
    accountStep_ = step;
    const boost::weak_ptr<RelationshipUsersBase> weak = shared_from_this();
    accountTimer_ = core->executor().runAsyncTimeoutWeak(
        accountWait_,
        [weak]
        {
            if (const boost::shared_ptr<RelationshipUsersBase> self = weak.lock())
            {
                std::lock_guard<std::mutex> held(self->waitMutex_);
                self->wakeAccountWaitLocked();
            }
        });
}

// The caller holds waitMutex_. Both fields are emptied here, so whichever of the timer, pause()
// and resume() comes first posts the step, and the others find nothing.
void RelationshipUsersBase::wakeAccountWaitLocked()
{
    if (accountTimer_)
    {
        accountTimer_->cancel();
        accountTimer_.reset();
    }
    if (accountStep_)
    {
        Step step;
        step.swap(accountStep_);
        post(step);
    }
}

// With the core gone the step is dropped, and the pass ends with it.
void RelationshipUsersBase::post(const Step& step)
{
    if (const boost::shared_ptr<AccountServices> core = core_.lock())
        core->executor().runAsync(step);
}

// --- attributes -----------------------------------------------------------------------------------

void RelationshipUsersBase::attribute(const std::string& name, const std::string& value)
{
    // All attributes are stored as one text. It is built under the lock but written after it, so
    // readers are not held up by the database call. Without an account identifier the value stays
    // in memory only.
    std::string text;
    {
        std::lock_guard<std::mutex> lock(attributesMutex_);
        setAttribute(name, value);
        text = serializeAttributes();
    }
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || !account->identifier())
        return;
    try
    {
        core->database().updateRelationshipAttributes(*account->identifier(), databaseType(), text);
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, kFetcherCategory,
                           "attribute: " + velquor::details::currentExceptionText());
    }
}

std::string RelationshipUsersBase::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(attributesMutex_);
    return getAttribute(name);
}

// Run by the constructor. A database error is logged and not thrown, so the object is still
// created, only without its stored attributes.
void RelationshipUsersBase::loadAttributes()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || !account->identifier())
        return;
    try
    {
        const std::string text =
            core->database().loadRelationshipAttributes(*account->identifier(), databaseType());
        std::lock_guard<std::mutex> lock(attributesMutex_);
        deserializeAttributes(text);
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, kFetcherCategory,
                           "loadAttributes: " + velquor::details::currentExceptionText());
    }
}

} // namespace instagramcommunity
} // namespace velquor
