/*
 * Ties together what one account needs while it runs: the action queue, activity poll, user lists,
 * affected records and on/off switches. Two locks divide the state: mutex_ covers the enabled and
 * paused flags and the post scheduler, while guard_ covers replaceable pointers and the affected
 * sets. enable() takes guard_ while holding mutex_, so code must not take them in the reverse
 * order. The core is held weakly, and methods that need it lock it first and do little or nothing
 * once it is gone.
 */
#include <velquor/instagramcommunity/accounts/AccountContext.h>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagramcommunity/accounts/AccountWorkerControls.h>
#include <velquor/instagramcommunity/accounts/ActionStatus.h>
#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/UserCache.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <stdexcept>
#include <utility>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "events/details/EventTime.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

void writeLog(const boost::shared_ptr<AccountServices>& core, const boost::format& message)
{
    core->log()->write(LogLevel::Info, "AccountContext", message);
}

} // namespace

// The context is registered with the core only after its constructor has finished, so a
// constructor that throws leaves nothing registered.
boost::shared_ptr<AccountContext> AccountContext::create(const boost::shared_ptr<AccountServices>& core,
                                                         const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = boost::make_shared<AccountContext>(core, account);
    core->registerAccountContext(account, context);
    return context;
}

AccountContext::AccountContext(const boost::shared_ptr<AccountServices>& core,
                               const boost::shared_ptr<Account>& account)
    : core_(core), account_(account), actionStatus_(boost::make_shared<ActionStatus>()),
      restrictionRules_(ActionsRestrictionRules::create()),
      blackList_(UsersListInternal::create(core, account, DatabaseRelationshipType::BlackList)),
      unfollowList_(UsersListInternal::create(core, account, DatabaseRelationshipType::UnfollowList)),
      userCache_(boost::make_shared<UserCache>()), mutex_(std::make_unique<std::mutex>())
{
    if (!core)
        BOOST_THROW_EXCEPTION(std::runtime_error("account_context: invalid core ptr"));
    if (!account)
        BOOST_THROW_EXCEPTION(std::runtime_error("account_context: invalid account ptr"));
    searchTasks_ = core->makeSearchTasksContext();
    actionTasks_ = core->makeActionTasksContext();
    actionsQueue_ = core->makeActionsQueue(account);
    // The queue gets the same rules object that restrictionRules() returns, so both agree from the
    // start.
    actionsQueue_.control->setRestriction(restrictionRules_);
    tasksManager_ = core->makeActionsTasksManager(account);
    // One clock reading serves both time arguments below, so the derived start and the current
    // time refer to the same moment.
    const long now = static_cast<long>(std::time(nullptr));
    timingEvents_ = LabeledTimingEventsImpl::create(
        core, account, core->globalTimingEvents(),
        details::secondsBefore(now, core->settings()->eventsControlIntervalGlobal()), now);
    activityPoll_ = core->makeActivityPoll(account);
}

AccountContext::~AccountContext() = default;

// --- under the mutex ------------------------------------------------------------------

bool AccountContext::enabled() const
{
    std::lock_guard<std::mutex> lock(*mutex_);
    return enabled_;
}

// The lock is held through the whole switch, so racing calls cannot leave the flag saying one
// thing and the poll and queue doing another. Setting the current value again does nothing. The
// two helpers rely on this lock and must not take mutex_ themselves, as std::mutex is not
// recursive.
void AccountContext::enable(bool value)
{
    std::lock_guard<std::mutex> lock(*mutex_);
    if (enabled_ == value)
        return;
    enabled_ = value;
    if (value)
        enableAccount();
    else
        disableAccount();
}

void AccountContext::enableAccount()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    core->log()->write(LogLevel::Info, "AccountContext", "Enable account");
    if (const boost::shared_ptr<AccountPollControl> poll = activityPollControl())
        poll->resume();
    // A separate pause of the actions survives an account switch. After pauseActions(),
    // enable(false) and enable(true), the poll runs again but the queue waits for resumeActions().
    if (actionsQueue_.control && !actionsPaused_)
        actionsQueue_.control->resume();
}

void AccountContext::disableAccount()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    core->log()->write(LogLevel::Info, "AccountContext", "Disable account");
    if (const boost::shared_ptr<AccountPollControl> poll = activityPollControl())
        poll->pause();
    if (actionsQueue_.control)
        actionsQueue_.control->pause();
}

void AccountContext::pauseActions()
{
    // The pause flag is kept apart from enabled_, so the activity poll goes on while only the
    // actions stand still.
    std::lock_guard<std::mutex> lock(*mutex_);
    actionsPaused_ = true;
    if (actionsQueue_.control)
        actionsQueue_.control->pause();
}

void AccountContext::resumeActions()
{
    std::lock_guard<std::mutex> lock(*mutex_);
    actionsPaused_ = false;
    // On a disabled account this call only clears the flag; the queue then starts with the next
    // enable(true).
    if (actionsQueue_.control && enabled_)
        actionsQueue_.control->resume();
}

boost::shared_ptr<PostScheduler> AccountContext::postScheduler()
{
    std::lock_guard<std::mutex> lock(*mutex_);
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return boost::shared_ptr<PostScheduler>();
    // Made on first use under the lock, so concurrent callers share one scheduler. Callers get
    // null when the core is gone, even if a scheduler was made earlier.
    if (!postScheduler_)
        postScheduler_ = core->makePostScheduler(account_);
    return postScheduler_;
}

// --- switches -------------------------------------------------------------------------

void AccountContext::stop()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    // The flag goes up before the poll is taken away, so code that checks disposing() can already
    // see the shutdown while the poll is being stopped.
    disposing_.exchange(true);
    AccountWorker<ActivityFeedPollTask, AccountPollControl> poll;
    {
        std::lock_guard<std::mutex> lock(guard_);
        // The poll is moved out under guard_ but stopped after the lock is released, so stopping
        // it can lead back into this class's getters without a deadlock. From here on
        // activityPollControl() returns null, and a second stop() finds nothing left to stop.
        std::swap(poll, activityPoll_);
    }
    if (poll.control)
        poll.control->stop();
}

bool AccountContext::disposing() const
{
    return disposing_.load();
}

bool AccountContext::orderedActionsTaskPerforming()
{
    return orderedPerforming_.load();
}

void AccountContext::setOrderedActionsTaskPerforming(bool value)
{
    // One exchange, so two threads setting the same new value emit once.
    if (orderedPerforming_.exchange(value) != value)
        orderedSignal_(value);
}

// Emits the value without touching the stored flag, unlike setOrderedActionsTaskPerforming(),
// which emits only on a real change.
void AccountContext::callOrderedTaskPerformingSignal(bool value)
{
    orderedSignal_(value);
}

void AccountContext::subscribeOnOrderedTaskPerformingChanges(const boost::function<void(bool)>& callback)
{
    // The connection is not handed back, so callers have no handle for disconnecting the callback
    // later.
    orderedSignal_.connect(callback);
}

void AccountContext::setActionsIntensity(ActionsIntensity intensity)
{
    if (!actionsQueue_.control)
        return;
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    // A new rules object is built instead of changing the old one, so code still holding a pointer
    // from restrictionRules() keeps a consistent earlier set.
    const boost::shared_ptr<ActionsRestrictionRules> rules = ActionsRestrictionRules::create(intensity);
    {
        std::lock_guard<std::mutex> lock(guard_);
        restrictionRules_ = rules;
    }
    writeLog(core, boost::format("setActionsIntensity: value = %1%") % static_cast<int>(intensity));
    // The queue is told outside guard_, so its own work does not run under this lock.
    actionsQueue_.control->setRestriction(rules);
}

// --- access ---------------------------------------------------------------------------

boost::shared_ptr<Account> AccountContext::account() const
{
    return account_;
}

const boost::shared_ptr<LabeledTimingEventsImpl>& AccountContext::timingEvents() const
{
    return timingEvents_;
}

SearchTasksContext& AccountContext::searchTasks()
{
    // The reference is tied to this context, so a caller must keep the context alive while using
    // it.
    return *searchTasks_;
}

const SearchTasksContext& AccountContext::searchTasks() const
{
    return *searchTasks_;
}

ActionTasksContext& AccountContext::actionTasks()
{
    return *actionTasks_;
}

const ActionTasksContext& AccountContext::actionTasks() const
{
    return *actionTasks_;
}

ActionStatus& AccountContext::actionStatus()
{
    return *actionStatus_;
}

boost::shared_ptr<ActionsQueueAccount> AccountContext::actionsQueueAccountPtr() const
{
    return actionsQueue_.worker;
}

boost::shared_ptr<ActionsTasksManager> AccountContext::actionsTasksManagerPtr() const
{
    return tasksManager_;
}

boost::shared_ptr<ActionsRestrictionRules> AccountContext::restrictionRules() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return restrictionRules_;
}

boost::shared_ptr<UsersListInternal> AccountContext::blackList()
{
    return blackList_;
}

boost::shared_ptr<UsersListInternal> AccountContext::unfollowList()
{
    return unfollowList_;
}

// The list is built on the first call and shared by later ones; guard_ is held during the build so
// that two threads cannot create two. Without a core the caller gets a fake list instead of null,
// so the result can be used without a null check.
boost::shared_ptr<RelationshipUsers> AccountContext::following()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return RelationshipUsers::createFake();
    std::lock_guard<std::mutex> lock(guard_);
    if (!following_)
    {
        const auto fetcher = RelationshipUsersImpl::create(core, account_, account_->userName(),
                                                           RelationshipUsersBase::Following);
        // The same fetcher is kept bare here and also wrapped for following_. Both routes
        // therefore work on one underlying list, but only following_ passes through the
        // auto-unfollow layer.
        followingList_ = fetcher;
        following_ = RelationshipUsersWrapper::create(
            core, RelationshipUsersAutoUnfollowList::create(core, account_, fetcher));
    }
    return following_;
}

boost::shared_ptr<RelationshipUsers> AccountContext::followers()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return RelationshipUsers::createFake();
    std::lock_guard<std::mutex> lock(guard_);
    if (!followers_)
    {
        followers_ = RelationshipUsersWrapper::create(
            core, RelationshipUsersImpl::create(core, account_, account_->userName(),
                                                RelationshipUsersBase::Followers));
    }
    return followers_;
}

boost::shared_ptr<RelationshipUsers> AccountContext::followingList()
{
    // Null until following() has run once, because that method is what fills this pointer.
    std::lock_guard<std::mutex> lock(guard_);
    return followingList_;
}

const boost::shared_ptr<UserCache>& AccountContext::userCache() const
{
    return userCache_;
}

boost::shared_ptr<ActivityFeedPollTask> AccountContext::activityPoll() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return activityPoll_.worker;
}

boost::shared_ptr<AccountPollControl> AccountContext::activityPollControl() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return activityPoll_.control;
}

boost::shared_ptr<User> AccountContext::selfUser() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return selfUser_;
}

boost::shared_ptr<SearchTask> AccountContext::userProfile() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return userProfile_;
}

void AccountContext::setSelfUser(const boost::shared_ptr<User>& user)
{
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the old user
    // is released after guard_ is unlocked and its destructor cannot block on this lock.
    boost::shared_ptr<User> previous = user;
    std::lock_guard<std::mutex> lock(guard_);
    selfUser_.swap(previous);
}

void AccountContext::setUserProfile(boost::shared_ptr<SearchTask> task)
{
    std::lock_guard<std::mutex> lock(guard_);
    // The parameter takes the old task out with it and outlives the local lock, so the old task is
    // also released after unlocking.
    userProfile_.swap(task);
}

// --- restored sets, polls, info request -------------------------------------------

void AccountContext::loadSelfUser()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    // Rows are looked up by the account's identifier, so an account that has none yet loads
    // nothing.
    if (!core || !account_->identifier())
        return;
    const std::vector<DatabaseUserEntry> rows =
        core->database().loadRelationshipUsers(*account_->identifier(), DatabaseRelationshipType::SelfUser);
    // If there are several rows, each replaces the one before and the last stays as the self user.
    for (const DatabaseUserEntry& row : rows)
        setSelfUser(User::create(UserImpl::create(core, account_, row)));
}

void AccountContext::loadAffectedPhotos()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core || !account_->identifier())
        return;
    const std::vector<DatabasePhotoEntry> rows =
        core->database().loadAffectedPhotosForAccount(*account_->identifier());
    // Records are built before guard_ is taken, so the database read and the construction do not
    // hold up other users of the lock.
    std::vector<boost::shared_ptr<Photo::Impl>> records;
    for (const DatabasePhotoEntry& row : rows)
        records.push_back(PhotoImpl::create(core, account_, row));
    std::lock_guard<std::mutex> lock(guard_);
    // The rows are merged into the set, so photos added through addToAffectedList() in the
    // meantime are kept.
    affectedMedia_.insert(records.begin(), records.end());
}

void AccountContext::loadAffectedUsers()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core || !account_->identifier())
        return;
    const boost::uuids::uuid accountId = *account_->identifier();
    // Only the latest time of a user matters, whatever the rows' order.
    std::map<std::string, std::int64_t> latest;
    for (const DatabaseRelationshipEntry& row :
         core->database().loadRelationships(accountId, DatabaseRelationshipType::AffectedUsers))
    {
        // emplace() leaves an existing entry alone and reports it, and the larger time is then
        // kept. Times 100, 300 and 200 for one user end as 300.
        const auto inserted = latest.emplace(row.instagramId, row.timestamp);
        if (!inserted.second)
            inserted.first->second = std::max(inserted.first->second, row.timestamp);
    }
    std::vector<boost::shared_ptr<User::Impl>> records;
    for (const DatabaseUserEntry& row :
         core->database().loadRelationshipUsers(accountId, DatabaseRelationshipType::AffectedUsers))
    {
        const boost::shared_ptr<UserImpl> record = UserImpl::create(core, account_, row);
        const auto found = latest.find(row.instagramId);
        // A user without a relationship row keeps the interaction time that its creation gave it.
        if (found != latest.end())
            record->setInteractionTime(found->second);
        records.push_back(record);
    }
    std::lock_guard<std::mutex> lock(guard_);
    affectedUsers_.insert(records.begin(), records.end());
}

void AccountContext::addToAffectedList(const boost::shared_ptr<Photo>& photo)
{
    // Both the photo and its record must exist, since the set holds records, not the outer
    // objects.
    if (!photo || !photo->getImpl())
        return;
    std::lock_guard<std::mutex> lock(guard_);
    affectedMedia_.insert(photo->getImpl());
}

void AccountContext::addToAffectedList(const boost::shared_ptr<User>& user)
{
    if (!user || !user->getImpl())
        return;
    std::lock_guard<std::mutex> lock(guard_);
    affectedUsers_.insert(user->getImpl());
}

std::size_t AccountContext::affectedPhotosCount() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return affectedMedia_.size();
}

std::size_t AccountContext::affectedUsersCount() const
{
    std::lock_guard<std::mutex> lock(guard_);
    return affectedUsers_.size();
}

void AccountContext::runPermanentActivityPoll()
{
    const boost::shared_ptr<AccountPollControl> poll = activityPollControl();
    // There is no poll after stop(), so calling this on a stopped context throws instead of
    // silently doing nothing.
    if (!poll)
        BOOST_THROW_EXCEPTION(std::logic_error("uninitialized activity poll task"));
    poll->runWithDefaultHandler();
}

// Runs a separate one-time poll made for this call, leaving the permanent one untouched. An
// unauthorized account gets the callback at once, on the calling thread and before this method
// returns. With the core gone the callback is not called, so callers should not wait for it
// without a limit.
void AccountContext::pollActivityFeed(const boost::function<void()>& callback)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core || !callback)
        return;
    if (!account_->authorized())
    {
        callback();
        return;
    }
    // The poll keeps itself until its first batch.
    core->makeActivityPoll(account_).control->runOnce(callback);
}

void AccountContext::queryInfo()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    // The plain request object belongs to AccountImpl, so an account of another kind is left out.
    const boost::shared_ptr<AccountImpl> account = boost::dynamic_pointer_cast<AccountImpl>(account_);
    if (!core || !account)
        return;
    const std::string host = core->infoServiceHost();
    // An empty host switches the query off.
    if (host.empty())
        return;
    http::HttpSimpleRequest request;
    request.url = "http://" + host + ":" + std::to_string(core->infoServicePort()) + "/getinfo";
    // The pending request holds both owners weakly, so a slow reply keeps neither the core nor the
    // account alive.
    const boost::weak_ptr<AccountServices> weakCore = core;
    const boost::weak_ptr<AccountImpl> weakAccount = account;
    account->plainHttpRequest()->perform(
        request,
        [weakCore, weakAccount](const http::HttpSimpleResponse& response)
        {
            // The reply only feeds the log, so a failed request is dropped without a retry or a
            // message.
            if (response.error)
                return;
            const boost::shared_ptr<AccountServices> owner = weakCore.lock();
            const boost::shared_ptr<AccountImpl> self = weakAccount.lock();
            // The reply is quoted for the log first, and tokens are masked in the quoted text
            // before it is written.
            if (owner && self)
                owner->log()->write(LogLevel::Info, boost::format("info request for account %1%: %2%") %
                                                        self->userName() %
                                                        redactTokens(quoteForLog(response.content)));
        });
}

} // namespace instagramcommunity
} // namespace velquor
