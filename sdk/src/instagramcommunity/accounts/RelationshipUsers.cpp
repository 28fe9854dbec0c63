// The relationship-list interface, its do-nothing form, the shared wrapper,
// the unfollow-list keeper and the fetcher of one user name's lists.

#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>

#include "accounts/details/RelationshipRows.h"
#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ICUsersListsSettings.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/User.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <utility>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Accepts every call and does nothing: startEx() drops the callback without calling it, and an
// attribute that was set still reads back as an empty string.
class FakeRelationshipUsers : public RelationshipUsers
{
public:
    void add(const boost::shared_ptr<User>&) override {}
    void remove(const boost::shared_ptr<User>&) override {}
    void startEx(const BatchCallback&) override {}
    void pause() override {}
    void resume() override {}
    void attribute(const std::string&, const std::string&) override {}
    std::string attribute(const std::string&) const override { return std::string(); }
};

std::string relationshipLowerCase(std::string text)
{
    // std::tolower is undefined for negative values, hence the unsigned char. The text is changed
    // byte by byte, so a multi-byte character is not treated as one letter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// Writes one relationship row and returns what the database reports. The account must already have
// an identifier, since the row is filed under it; without one, or with a null user, this throws
// before anything is written.
bool storeRelationshipRow(Database& database, const Account& account, const boost::shared_ptr<User>& user,
                          DatabaseRelationshipType type, long long timestamp)
{
    if (!user || !account.identifier())
        throw std::invalid_argument("relationship row without an account id or a user");
    DatabaseRelationshipEntry row;
    row.accountId = account.identifier();
    if (user->getImpl())
        row.userId = user->getImpl()->databaseId();
    row.instagramId = user->userId();
    // Stored in lower case, so "Cat_Pics" and "cat_pics" give the same value.
    row.username = relationshipLowerCase(user->userName());
    row.timestamp = timestamp;
    row.relationshipType = type;
    return database.updateRelationship(row);
}

long long relationshipNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

UsersListBase::~UsersListBase() = default;

RelationshipUsers::~RelationshipUsers() = default;

// Adapts a per-user callback to the batch interface: a batch of three changes becomes three calls
// in batch order, and an empty batch makes none. A null callback is passed on as an empty
// BatchCallback, because a lambda around it would look usable and fail on the first change.
void RelationshipUsers::start(const Callback& callback)
{
    if (!callback)
    {
        startEx(BatchCallback());
        return;
    }
    startEx(
        [callback](const Batch& batch)
        {
            for (const UserAndAction& change : batch)
                callback(change.user, change.action);
        });
}

boost::shared_ptr<RelationshipUsers> RelationshipUsers::createFake()
{
    return boost::make_shared<FakeRelationshipUsers>();
}

// --- wrapper ----------------------------------------------------------------------------------

boost::shared_ptr<RelationshipUsersWrapper>
RelationshipUsersWrapper::create(const boost::shared_ptr<AccountServices>& core,
                                 const boost::shared_ptr<RelationshipUsers>& inner)
{
    return velquor::details::makeShared<RelationshipUsersWrapper>(core, inner);
}

RelationshipUsersWrapper::RelationshipUsersWrapper(const boost::shared_ptr<AccountServices>& core,
                                                   const boost::shared_ptr<RelationshipUsers>& inner)
    : core_(core), inner_(inner)
{
}

// Lets several subscribers share one inner source. The first call starts the source; later ones
// join the list and get the recorded history replayed. The mutex is held across inner_->startEx(),
// so the inner source must not deliver a batch on this thread before that call returns:
// onReceiveResults() takes the same non-recursive mutex.
void RelationshipUsersWrapper::startEx(const BatchCallback& callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.push_back(callback);
    if (started_)
    {
        handleOldResults(callback);
        return;
    }
    if (!inner_)
        return;
    // The inner source gets only a weak pointer, since the wrapper owns the source and a strong
    // one would let the two keep each other alive.
    const boost::weak_ptr<RelationshipUsersWrapper> weak = shared_from_this();
    inner_->startEx(
        [weak](const Batch& batch)
        {
            if (const boost::shared_ptr<RelationshipUsersWrapper> self = weak.lock())
                self->onReceiveResults(batch);
        });
    started_ = true;
}

void RelationshipUsersWrapper::onReceiveResults(const Batch& batch)
{
    // Copying the subscribers and recording the batch under one lock settles the case of a
    // newcomer: one that joined before gets the batch directly, one that joins after finds it in
    // the history, and it is not handed over twice.
    std::vector<BatchCallback> subscribers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribers = subscribers_;
        updateReceivedImpl(batch);
    }
    // Called with the mutex released, so a subscriber can call startEx() from its callback without
    // a deadlock.
    for (const BatchCallback& callback : subscribers)
        if (callback)
            callback(batch);
}

// Adds a batch to the history only: present subscribers are not told, later ones get it in their
// replay.
void RelationshipUsersWrapper::updateReceived(const Batch& batch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    updateReceivedImpl(batch);
}

// The caller holds mutex_. Each user's changes are kept in arrival order, so a replay ends in the
// same state. Add, Confirm, Remove, Confirm is held as Add, Remove, Confirm: the old Confirm is
// erased and the new one goes to the end.
void RelationshipUsersWrapper::updateReceivedImpl(const Batch& batch)
{
    for (const UserAndAction& change : batch)
    {
        if (!change.user)
            continue;
        std::vector<UserAndAction>& list = history_[change.user->internalId()];
        // One Confirm per user is enough to replay: keep the latest only.
        if (change.action == Confirm)
        {
            const auto earlier = std::find_if(
                list.begin(), list.end(), [](const UserAndAction& held) { return held.action == Confirm; });
            if (earlier != list.end())
                list.erase(earlier);
        }
        list.push_back(change);
    }
}

// The caller holds mutex_. The batch is a copy, because the posted task runs without the lock
// while history_ can change. Changes come grouped by user, so the arrival order between different
// users is lost.
void RelationshipUsersWrapper::handleOldResults(const BatchCallback& callback)
{
    Batch batch;
    for (const auto& user : history_)
        batch.insert(batch.end(), user.second.begin(), user.second.end());
    if (const boost::shared_ptr<AccountServices> core = core_.lock())
        core->executor().runAsync(
            [callback, batch]
            {
                if (callback)
                    callback(batch);
            });
}

void RelationshipUsersWrapper::pause()
{
    if (inner_)
        inner_->pause();
}

void RelationshipUsersWrapper::resume()
{
    if (inner_)
        inner_->resume();
}

void RelationshipUsersWrapper::add(const boost::shared_ptr<User>& user)
{
    if (inner_)
        inner_->add(user);
}

void RelationshipUsersWrapper::remove(const boost::shared_ptr<User>& user)
{
    if (inner_)
        inner_->remove(user);
}

void RelationshipUsersWrapper::attribute(const std::string& name, const std::string& value)
{
    if (inner_)
        inner_->attribute(name, value);
}

std::string RelationshipUsersWrapper::attribute(const std::string& name) const
{
    return inner_ ? inner_->attribute(name) : std::string();
}

const boost::shared_ptr<RelationshipUsers>& RelationshipUsersWrapper::source() const
{
    return inner_;
}

// --- unfollow-list keeper ---------------------------------------------------------------------

boost::shared_ptr<RelationshipUsersAutoUnfollowList>
RelationshipUsersAutoUnfollowList::create(const boost::shared_ptr<AccountServices>& core,
                                          const boost::shared_ptr<Account>& account,
                                          const boost::shared_ptr<RelationshipUsers>& inner)
{
    return velquor::details::makeShared<RelationshipUsersAutoUnfollowList>(core, account, inner);
}

RelationshipUsersAutoUnfollowList::RelationshipUsersAutoUnfollowList(
    const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<Account>& account,
    const boost::shared_ptr<RelationshipUsers>& inner)
    : core_(core), account_(account), inner_(inner)
{
    // The other methods use inner_ unchecked and rely on this test.
    if (!core || !account || !inner)
        throw std::runtime_error("RelationshipUsersAutoUnfollowList: invalid arguments");
}

void RelationshipUsersAutoUnfollowList::startEx(const BatchCallback& callback)
{
    const boost::weak_ptr<RelationshipUsersAutoUnfollowList> weak = shared_from_this();
    inner_->startEx(
        [weak, callback](const Batch& batch)
        {
            if (const boost::shared_ptr<RelationshipUsersAutoUnfollowList> self = weak.lock())
                self->onBatch(callback, batch);
        });
}

// Brings the user's flags and the unfollow list in line with each change, then passes the whole
// batch on, so the subscriber finds both already updated. If the core or the context is gone, or
// the account is being disposed, the batch is neither used nor passed on.
void RelationshipUsersAutoUnfollowList::onBatch(const BatchCallback& callback, const Batch& batch)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core || core->accountDisposing(account_))
        return;
    const boost::shared_ptr<AccountContext> context = core->accountContext(account_).lock();
    if (!context)
        return;
    const boost::shared_ptr<UsersListInternal> unfollowList = context->unfollowList();
    const auto line = [&core](const boost::shared_ptr<User>& user, const char* what)
    {
        core->log()->write(LogLevel::Info, "RelationshipUsersAutoUnfollowList",
                           (boost::format("user: %1% (%2%) automatic %3% unfollow list") % user->userName() %
                            user->userId() % what)
                               .str());
    };
    for (const UserAndAction& change : batch)
    {
        const boost::shared_ptr<User>& user = change.user;
        if (!user)
            continue;
        const boost::shared_ptr<User::Impl>& impl = user->getImpl();
        switch (change.action)
        {
        case Remove:
        {
            // A follow request that is still pending is not treated as an unfollow: the flags and
            // the list stay as they are. An unset flag counts as not requested.
            const boost::optional<bool> requested = user->requestedByMe();
            if (requested && *requested)
                break;
            if (impl)
            {
                impl->setFollowedByMe(false);
                impl->setRequestedByMe(false);
            }
            // Checking first keeps a user who is already listed from being added and logged again.
            if (unfollowList && !unfollowList->check(user))
            {
                unfollowList->add(user);
                line(user, "added to");
            }
            break;
        }
        // Following the user again undoes the list entry, and a follow that went through is no
        // longer a request.
        case Add:
            if (impl)
            {
                impl->setFollowedByMe(true);
                impl->setRequestedByMe(false);
            }
            if (unfollowList && unfollowList->check(user))
            {
                unfollowList->remove(user);
                line(user, "removed from");
            }
            break;
        case Confirm:
        {
            // The flags are only read here, not written. This clears a user who is still listed
            // although known to be followed; an unset flag leaves the list alone.
            const boost::optional<bool> followed = user->followedByMe();
            if (followed && *followed && unfollowList && unfollowList->check(user))
            {
                unfollowList->remove(user);
                line(user, "removed from");
            }
            break;
        }
        // Load hands over what the database already held, so there is no change to act on.
        case Load:
            break;
        }
    }
    callback(batch);
}

void RelationshipUsersAutoUnfollowList::pause()
{
    inner_->pause();
}

void RelationshipUsersAutoUnfollowList::resume()
{
    inner_->resume();
}

void RelationshipUsersAutoUnfollowList::add(const boost::shared_ptr<User>& user)
{
    inner_->add(user);
}

void RelationshipUsersAutoUnfollowList::remove(const boost::shared_ptr<User>& user)
{
    inner_->remove(user);
}

void RelationshipUsersAutoUnfollowList::attribute(const std::string& name, const std::string& value)
{
    inner_->attribute(name, value);
}

std::string RelationshipUsersAutoUnfollowList::attribute(const std::string& name) const
{
    return inner_->attribute(name);
}

const boost::shared_ptr<RelationshipUsers>& RelationshipUsersAutoUnfollowList::source() const
{
    return inner_;
}

// --- fetcher of one user name's lists ---------------------------------------------------------

boost::shared_ptr<RelationshipUsersImpl>
RelationshipUsersImpl::create(const boost::shared_ptr<AccountServices>& core,
                              const boost::shared_ptr<Account>& account, const std::string& userName,
                              RelationshipType type)
{
    return create(core, account, userName, type, getUpdateInerval(core, type));
}

boost::shared_ptr<RelationshipUsersImpl>
RelationshipUsersImpl::create(const boost::shared_ptr<AccountServices>& core,
                              const boost::shared_ptr<Account>& account, const std::string& userName,
                              RelationshipType type, Duration interval, Duration accountWait,
                              Duration pagePause)
{
    return velquor::details::makeShared<RelationshipUsersImpl>(core, account, userName, type, interval,
                                                               accountWait, pagePause);
}

RelationshipUsersImpl::RelationshipUsersImpl(const boost::shared_ptr<AccountServices>& core,
                                             const boost::shared_ptr<Account>& account, std::string userName,
                                             RelationshipType type, Duration interval, Duration accountWait,
                                             Duration pagePause)
    : RelationshipUsersBase(core, account, type, interval, accountWait), userName_(std::move(userName)),
      pagePause_(pagePause)
{
    // The interval is counted in nanoseconds and the divisor is one minute, so the log shows whole
    // minutes: 90 seconds appears as 1.
    if (core)
        core->log()->write(
            LogLevel::Trace, "RelationshipUsersImpl",
            (boost::format("create search relationship task: %1% (update inerval: %2% minutes)") %
             static_cast<int>(type) % (interval.count() / 60000000000LL))
                .str());
}

RelationshipUsersBase::Duration
RelationshipUsersImpl::getUpdateInerval(const boost::shared_ptr<AccountServices>& core, RelationshipType type)
{
    // create() calls this before an object exists, so a null core is answered with zero instead of
    // being used.
    if (!core)
        return Duration::zero();
    const UsersListsSettings& settings = core->settings()->usersListsSettings();
    return type == Followers ? settings.updateFollowersInterval() : settings.updateFollowingInterval();
}

const std::string& RelationshipUsersImpl::userName() const
{
    return userName_;
}

boost::shared_ptr<SearchAsyncBase>
RelationshipUsersImpl::createSearchAsync(const boost::shared_ptr<AccountServices>& core,
                                         const boost::shared_ptr<Account>& account, LoadingType loadingType,
                                         bool updateUsers)
{
    if (!core)
        return boost::shared_ptr<SearchAsyncBase>();
    // The pace stays zero unless users are to be updated in a following list. It then depends on
    // the stage: the first fill (Init), a start with stored users (Loading), or a later pass.
    Duration pace = Duration::zero();
    if (updateUsers && type() == Following)
    {
        const UsersListsSettings& settings = core->settings()->usersListsSettings();
        pace = loadingType == Init      ? settings.updateUserIntervalInit()
               : loadingType == Loading ? settings.updateUserIntervalLoading()
                                        : settings.updateUserInterval();
    }
    const std::string query = (type() == Following ? "following:" : "followers:") + userName_;
    const boost::shared_ptr<SearchAsyncBase> source = createSource(core, account, query, pace);
    // sync() takes a user who is absent from a complete pass as removed, so a source that filtered
    // users out would cause false removals.
    source->applySettings(KeyValueMap().set("ignore_black_list", 1));
    if (!updateUsers)
        source->applySettings(KeyValueMap().set("disable_user_update", 1));
    // Page pause and page size are set for followers only. The pause is handed over in whole
    // milliseconds, so 1500 microseconds becomes 1.
    if (type() == Followers)
        source->applySettings(
            KeyValueMap()
                .set("timeout_page_duration",
                     static_cast<long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(pagePause_).count()))
                .set("query_page_size", core->getInternalSettings()->getFollowersPageSize()));
    // The settings go on the source before it is wrapped, because the caller gets only the
    // wrapper.
    return static_cast<AccountServices&>(*core).distinctWithThumbnails(account, source);
}

boost::shared_ptr<SearchAsyncBase>
RelationshipUsersImpl::createSource(const boost::shared_ptr<AccountServices>& core,
                                    const boost::shared_ptr<Account>& account, const std::string& query,
                                    Duration pace)
{
    return static_cast<AccountServices&>(*core).moderatedUsersSearch(account, query, pace);
}

// Tells process() whether the user's own flags already prove a removal. For followers they never
// do, so those removals come from sync() alone. For a following list only a known "not followed"
// counts, and not while a request is pending: followed false with requested true gives false,
// followed false with requested false or unset gives true.
bool RelationshipUsersImpl::checkIsRemoved(const boost::shared_ptr<User>& user)
{
    if (!user)
        return true;
    if (type() == Followers)
        return false;
    const boost::optional<bool> followed = user->followedByMe();
    if (!followed || *followed)
        return false;
    const boost::optional<bool> requested = user->requestedByMe();
    return !requested || !*requested;
}

} // namespace instagramcommunity
} // namespace velquor
