/*
 * Keeps a user's list of posts up to date. It first reports the stored photos, then fetches the
 * list through a chain of search stages, reports what was added, updated or removed, and repeats
 * this after an interval. known_ holds the list as last agreed on and current_ what the running
 * fetch has seen; the two are compared when a fetch ends without error. Pause and stop set flags
 * that take effect at the next result, and the mutex guards the parked result, the restart timer
 * and postsId_.
 */
#include "services/details/UserPostsImpl.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/SearchServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>

#include "../../details/CurrentException.h"

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<UserPosts> UserPostsImpl::create(const boost::shared_ptr<SearchServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const std::string& userName)
{
    return boost::make_shared<UserPosts>(boost::make_shared<UserPostsImpl>(core, account, userName));
}

UserPostsImpl::UserPostsImpl(const boost::shared_ptr<SearchServices>& core,
                             const boost::shared_ptr<Account>& account, const std::string& userName,
                             const Stages& stages)
    : core_(core), account_(account), userName_(userName), stages_(stages)
{
}

UserPostsImpl::~UserPostsImpl() = default;

// Built from the inside out: the source feeds the filter, which feeds the thumbnail download, and
// asking the returned last stage pulls a result through them. A null return makes fetch wait for
// the next interval.
boost::shared_ptr<SearchAsyncBase> UserPostsImpl::siteStages(const boost::shared_ptr<SearchServices>& core,
                                                             const boost::shared_ptr<Account>& account,
                                                             const std::string& userName)
{
    // The source reads "#…" and "loc:…" as other searches: only a plain user
    // name may reach it.
    if (!isValidUserName(userName))
    {
        core->log()->write(LogLevel::Warning, "UserPostsImpl", "not a user name: '" + userName + "'");
        return boost::shared_ptr<SearchAsyncBase>();
    }
    const boost::shared_ptr<SearchAsyncBase> source = SearchPhotosAsyncModerate::create(
        core, account, userName, std::chrono::system_clock::time_point(), KeyValueMap());
    const boost::shared_ptr<SearchAsyncBase> filter =
        SearchAsyncFilter::create(core, account, SearchAsyncFilter::Settings(), KeyValueMap(), source);
    return SearchAsyncDownloadThumbnail::create(core, account, filter);
}

boost::shared_ptr<UserPostsImpl> UserPostsImpl::self()
{
    return boost::static_pointer_cast<UserPostsImpl>(shared_from_this());
}

// The exchange lets one caller through; a second start throws until started_ is back at 0. The
// loading itself is queued, so the callback is not called from inside this function.
void UserPostsImpl::start(const UserPosts::Callback& callback)
{
    int idle = 0;
    if (!started_.compare_exchange_strong(idle, 1))
        throw std::runtime_error("Already started");
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<UserPostsImpl> loader = self();
    core->executor().runAsync([loader, callback] { loader->startTask(callback); });
}

// Nothing is interrupted. A request under way completes, and its result is parked by onResult.
void UserPostsImpl::pause()
{
    paused_ = true;
}

void UserPostsImpl::resume()
{
    // A restart that is waiting keeps waiting: the list goes on refreshing
    // at its interval after a pause.
    boost::function<void()> parked;
    {
        // The flag and the parked result change under one lock, matching onResult, which checks
        // and parks under the same one.
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        parked.swap(parked_);
    }
    if (!parked)
        return;
    // Queued instead of called, so the caller of resume does not run the user's callback itself.
    if (const boost::shared_ptr<SearchServices> core = core_.lock())
        core->executor().runAsync(parked);
}

void UserPostsImpl::stop()
{
    // Set before the timer is taken, an order on which the check at the end of armRestart relies.
    stopped_ = true;
    boost::function<void()> parked;
    AsyncTimerPtr restart;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parked.swap(parked_);
        restart.swap(restart_);
    }
    // Cancelled after the lock is released, on a pointer that is no longer shared through
    // restart_.
    if (restart)
        restart->cancel();
    // A parked result goes on to meet the stopped flag, which ends the run.
    if (parked)
        if (const boost::shared_ptr<SearchServices> core = core_.lock())
            core->executor().runAsync(parked);
}

void UserPostsImpl::startTask(const UserPosts::Callback& callback)
{
    try
    {
        const boost::shared_ptr<SearchServices> core = core_.lock();
        const boost::shared_ptr<Account> account = account_.lock();
        if (!core || !account)
            return;
        const boost::optional<boost::uuids::uuid> accountId = account->identifier();
        if (!accountId)
        {
            // Nothing to fetch for an account that was never stored; a later
            // start may find it stored.
            started_ = 0;
            return;
        }
        Database& database = core->database();
        // The list's record is looked up by account and created the first time; report needs its
        // id to link photos to the list.
        boost::optional<boost::uuids::uuid> postsId = database.searchUserPostsForAccount(*accountId);
        if (!postsId)
            postsId = database.createUserPostsForAccount(*accountId);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            postsId_ = postsId;
        }

        std::vector<boost::shared_ptr<Photo>> stored;
        // Failing to load is not fatal: the rows read so far are used and the fetch goes ahead.
        try
        {
            for (const DatabasePhotoEntry& row : database.loadPhotosForUserPosts(*postsId))
                stored.push_back(Photo::create(PhotoImpl::create(core, account, row)));
        }
        catch (...)
        {
            log("loading photos error: " + velquor::details::currentExceptionText());
        }
        // Must be filled before the fetch, because known_ decides whether a fetched post counts as
        // updated or added.
        for (const boost::shared_ptr<Photo>& photo : stored)
            known_[photo->internalId()] = photo;
        // All stored photos are reported before fetch is called, so the caller has the old list
        // before the first change to it.
        if (callback)
            for (const boost::shared_ptr<Photo>& photo : stored)
                callback(photo, UserPosts::FromStorage);
        fetch(callback);
    }
    catch (...)
    {
        log("start error: " + velquor::details::currentExceptionText());
    }
}

// Entered from startTask and from the restart timer.
void UserPostsImpl::fetch(const UserPosts::Callback& callback)
{
    const boost::shared_ptr<SearchServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account)
        return;
    // What a failed fetch returned must not count as seen by this one.
    current_.clear();
    // A new chain for each fetch, as a finished one has nothing more to give.
    const boost::shared_ptr<SearchAsyncBase> chain = stages_ ? stages_(core, account, userName_) : nullptr;
    if (!chain)
    {
        armRestart(callback);
        return;
    }
    ask(callback, chain);
}

// One ask brings one result, and onResult asks again until the chain reports its end. The handler
// holds the chain, which keeps it alive between the two.
void UserPostsImpl::ask(const UserPosts::Callback& callback, const boost::shared_ptr<SearchAsyncBase>& chain)
{
    const boost::shared_ptr<UserPostsImpl> loader = self();
    const bool asked =
        chain->continueProcess([loader, callback, chain](const boost::shared_ptr<SearchResult>& result,
                                                         const boost::system::error_code& ec, bool finished)
                               { loader->onResult(callback, chain, result, ec, finished); });
    // A chain that will not answer ends the fetch like a failed one.
    if (!asked)
        armRestart(callback);
}

void UserPostsImpl::onResult(const UserPosts::Callback& callback,
                             const boost::shared_ptr<SearchAsyncBase>& chain,
                             const boost::shared_ptr<SearchResult>& result,
                             const boost::system::error_code& ec, bool finished)
{
    // Tested before the pause, so a parked result that stop() sends on ends the run here instead
    // of being parked again.
    if (stopped_)
    {
        started_ = 0;
        return;
    }
    {
        // Checked and parked under the lock, so a resume() in between cannot
        // miss the parked result.
        std::lock_guard<std::mutex> lock(mutex_);
        // The exchange uses up the pause: the parked result finds the flag cleared when it comes
        // back and goes through.
        if (paused_.exchange(false))
        {
            const boost::shared_ptr<UserPostsImpl> loader = self();
            // Holds the complete set of arguments, so resuming is simply the same call made later.
            parked_ = [loader, callback, chain, result, ec, finished]
            { loader->onResult(callback, chain, result, ec, finished); };
            return;
        }
    }

    if (result)
        if (const boost::shared_ptr<Photo> photo = result->photo())
        {
            const std::uintptr_t id = photo->internalId();
            // Compared with the previous list, not with current_, which just collects ids for
            // reconcile.
            report(callback, photo, known_.count(id) ? UserPosts::Updated : UserPosts::Added);
            current_[id] = photo;
        }
    // An error that is not final is passed over here; ec counts once the chain has finished.
    if (!finished)
    {
        ask(callback, chain);
        return;
    }
    // A fetch that failed says nothing about what vanished.
    if (!ec && !reconcile(callback))
        return;
    // Reached after a good fetch and after a failed one. After a failure known_ is unchanged, so
    // the next good fetch is compared with the last good list.
    armRestart(callback);
}

// Reports known posts that the fetch did not bring, then makes the fetched list the known one.
// With A and B known and B and C fetched, A is removed and B and C become known. False means that
// the run is over and no restart should be armed.
bool UserPostsImpl::reconcile(const UserPosts::Callback& callback)
{
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return false;
    const boost::shared_ptr<UserPostsImpl> loader = self();
    for (const auto& entry : known_)
    {
        if (stopped_)
        {
            started_ = 0;
            return false;
        }
        if (current_.count(entry.first))
            continue;
        const boost::shared_ptr<Photo> photo = entry.second;
        // Queued one by one, each with its own hold on the photo because known_ is replaced below.
        // The flag is tested again inside, so a stop in between silences the removals still
        // waiting.
        core->executor().runAsync(
            [loader, callback, photo]
            {
                if (loader->stopped_)
                    loader->started_ = 0;
                else
                    loader->report(callback, photo, UserPosts::Removed);
            });
    }
    known_.swap(current_);
    current_.clear();
    return true;
}

// The interval is read from the settings each time, so a changed value applies from the next
// restart armed.
void UserPostsImpl::armRestart(const UserPosts::Callback& callback)
{
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return;
    if (stopped_)
    {
        started_ = 0;
        return;
    }
    const boost::shared_ptr<UserPostsImpl> loader = self();
    const AsyncTimerPtr timer = core->executor().runAsyncTimeout(
        core->settings()->updatePostsInterval(), [loader, callback] { loader->fetch(callback); });
    AsyncTimerPtr previous;
    {
        // A timer armed earlier is taken out under the lock and cancelled outside it, which leaves
        // one restart pending.
        std::lock_guard<std::mutex> lock(mutex_);
        previous.swap(restart_);
        restart_ = timer;
    }
    if (previous)
        previous->cancel();
    // stop() sets the flag before it takes the timer: one of the two sees
    // the other.
    if (timer && stopped_)
        timer->cancel();
}

// Writes the change to the database first, then tells the caller. Photos without a record are
// passed over without a callback.
void UserPostsImpl::report(const UserPosts::Callback& callback, const boost::shared_ptr<Photo>& photo,
                           UserPosts::Action action)
{
    if (!photo || !photo->getImpl())
        return;
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Photo::Impl>& record = photo->getImpl();
    try
    {
        Database& database = core->database();
        boost::optional<boost::uuids::uuid> postsId;
        {
            // Copied under the lock and used outside it, so the mutex is not held during database
            // work.
            std::lock_guard<std::mutex> lock(mutex_);
            postsId = postsId_;
        }
        if (action == UserPosts::Added || action == UserPosts::Updated)
        {
            // The order matters: the picture is stored first, its id goes into the record, and
            // then the record is written with it.
            DownloadedMedia picture = record->downloadedMedia();
            picture.databaseId(database.updateDownloadedMedia(picture.toDatabaseEntry()));
            record->setDownloadedMedia(picture);
            record->writeToDb();
            // The link to the list is made once, when the post is added. It needs the record's
            // databaseId, so it comes after writeToDb.
            if (action == UserPosts::Added && record->databaseId() && postsId)
            {
                DatabaseUserPostEntry link;
                link.postsId = *postsId;
                link.photoId = *record->databaseId();
                database.updateUserPost(link);
            }
        }
        else if (action == UserPosts::Removed && record->databaseId() && postsId)
            database.removeUserPostForPhoto(*postsId, *record->databaseId());
    }
    catch (...)
    {
        // A database error is logged and goes no further; the caller still hears of the change
        // below.
        log("onUserPostsActionImpl error: " + velquor::details::currentExceptionText());
    }
    if (callback)
        callback(photo, action);
}

// Does nothing once the engine is gone, so the catch blocks may call it at such a time.
void UserPostsImpl::log(const std::string& message) const
{
    if (const boost::shared_ptr<SearchServices> core = core_.lock())
        core->log()->write(LogLevel::Error, "UserPostsImpl", message);
}

} // namespace instagramcommunity
} // namespace velquor
