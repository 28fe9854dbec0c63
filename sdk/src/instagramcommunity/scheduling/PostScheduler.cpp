#include <velquor/instagramcommunity/PostScheduler.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include "scheduling/details/PostImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/DataWorker.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/EngineUtils.h>
#include <velquor/instagramcommunity/ErrorCategories.h>
#include <velquor/instagramcommunity/ImageTransform.h>
#include <velquor/instagramcommunity/PostHelper.h>
#include <velquor/instagramcommunity/PostWorker.h>
#include <velquor/instagramcommunity/PostWorkerHelper.h>
#include <velquor/instagramcommunity/ScheduledPostsDatabaseWorker.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/CurrentException.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

typedef boost::shared_ptr<PostImpl> PostPtr;
typedef boost::shared_ptr<PublicationImpl> PublicationPtr;

const char kPostSchedulerCategory[] = "PostScheduler";

std::string internalFormatErrorCode(const boost::system::error_code& ec)
{
    return "(category = " + std::string(ec.category().name()) + "; value = " + std::to_string(ec.value()) +
           "; message = " + ec.message() + ")";
}

std::string statusText(PublicationStatus status)
{
    const std::string text = publicationStatusText(status);
    return text.empty() ? std::string("can't format publication status") : text;
}

std::string idOf(const PostPtr& post)
{
    return uuidToStringEx(post->databaseId());
}

void write(const boost::shared_ptr<Core>& core, LogLevel level, const boost::format& text)
{
    if (core)
        core->log()->write(level, kPostSchedulerCategory, text);
}

// Clock precision rather than whole seconds, so that pauses below a second
// (tests) keep their length.
std::chrono::nanoseconds waitingInterval(const PostPtr& post, std::chrono::nanoseconds retryPause,
                                         std::chrono::nanoseconds nextPublicationPause)
{
    const PostTime now = std::chrono::system_clock::now();
    const PostTime postingTime = post->GetPostingTime();
    if (postingTime >= now)
        return postingTime - now;
    const PostTime till = post->GetTryPostingTill();
    if (till <= now)
        return std::chrono::nanoseconds(0);
    // Whole seconds since the last outcome, before the pause is taken off.
    const std::chrono::nanoseconds elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - post->GetLastPostingActionTime());
    bool retry = false;
    for (const PublicationPtr& publication : post->GetPublicationsImpls())
    {
        if (publication->GetStatus() == PublicationStatus::Scheduled &&
            publication->GetPostingAttemptsCount() != 0)
        {
            retry = true;
            break;
        }
    }
    std::chrono::nanoseconds wait = (retry ? retryPause : nextPublicationPause) - elapsed;
    if (wait < std::chrono::nanoseconds(0))
        wait = std::chrono::nanoseconds(0);
    return now + wait < till ? wait : std::chrono::nanoseconds(till - now);
}

// Ends what a previous run left: a post in progress is NotPosted (its
// publication in flight Undefined), a Scheduled post past its window is
// Expired. Logged only with a Core.
bool processScheduledPostsOnStartup(const boost::shared_ptr<Core>& core, const std::vector<PostPtr>& posts,
                                    bool store)
{
    const PostTime now = std::chrono::system_clock::now();
    bool changed = false;
    for (const PostPtr& post : posts)
    {
        const PostStatus status = post->GetStatus();
        if (status == PostStatus::InProgress)
        {
            for (const PublicationPtr& publication : post->GetPublicationsImpls())
            {
                if (publication->GetStatus() == PublicationStatus::InProgress)
                {
                    publication->SetStatus(PublicationStatus::Undefined, store);
                    break;
                }
            }
            post->SetStatus(PostStatus::NotPosted, store);
            write(core, LogLevel::Info,
                  boost::format(
                      "processScheduledPosts: PostStatus::NotPosted was setted for previously InProgress "
                      "post with databaseId = %1%") %
                      idOf(post));
            changed = true;
        }
        else if (status == PostStatus::Scheduled && post->GetTryPostingTill() < now)
        {
            post->SetInternalErrorCode(make_error_code(error::make_post::posting_time_expired), false);
            post->SetStatus(PostStatus::Expired, store);
            write(core, LogLevel::Info,
                  boost::format(
                      "processScheduledPosts: MakePostError::TimeIsUp and PostStatus::Expired was setted "
                      "for %1% post with databaseId = %2%") %
                      "Scheduled" % idOf(post));
            changed = true;
        }
    }
    return changed;
}

// Only files inside the engine's photos folder are deleted: a path read
// back from the database could name any file of the user's.
void deletePhoto(const boost::shared_ptr<Core>& core, const std::string& path)
{
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    try
    {
        const fs::path file = fs::u8path(path);
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(file, missing)))
            return;
        const fs::path root = fs::canonical(fs::u8path(core->photoPath()));
        const fs::path target = fs::canonical(file);
        const auto inside = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        if (inside.first != root.end() || inside.second == target.end())
        {
            write(core, LogLevel::Error,
                  boost::format("deletePostData: %1% is not in the photos folder; left in place") % path);
            return;
        }
        DataWorker::DeleteData(path);
    }
    catch (const std::exception& e)
    {
        write(core, LogLevel::Error,
              boost::format("deletePostData: can't delete %1%: %2%") % path % e.what());
    }
}

void deletePostData(const boost::shared_ptr<Core>& core, const PostPtr& post)
{
    if (const boost::optional<boost::uuids::uuid> id = post->databaseId())
        ScheduledPostsDatabaseWorker::RemovePost(core, *id);
    for (const PublicationPtr& publication : post->GetPublicationsImpls())
        deletePhoto(core, publication->GetPath());
}

void sortByPostingTime(std::vector<PostPtr>& posts)
{
    std::sort(posts.begin(), posts.end(),
              [](const PostPtr& a, const PostPtr& b) { return a->GetPostingTime() < b->GetPostingTime(); });
}

} // namespace

struct PostScheduler::Signals
{
    boost::signals2::signal<void(PostSchedulerState)> state;
    boost::signals2::signal<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                                 const boost::system::error_code&)>
        posts;
};

// --- construction and stored state ------------------------------------------------------

boost::shared_ptr<PostScheduler> PostScheduler::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<PostScheduler> scheduler(new PostScheduler(core, account));
    scheduler->load(core, account);
    return scheduler;
}

PostScheduler::PostScheduler(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
    : signals_(std::make_unique<Signals>()), core_(core), account_(account)
{
}

PostScheduler::~PostScheduler()
{
    if (timer_)
        timer_->cancel();
}

// No other thread can reach the scheduler yet: no lock.
void PostScheduler::load(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account)
{
    if (!core || !account)
        return;
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
        return;
    try
    {
        const DatabasePostSchedulersEntry entry = core->database().loadPostScheduler(*accountId);
        if (entry.state)
        {
            switch (*entry.state)
            {
            case 0:
            case 1:
            case 3:
                state_ = static_cast<PostSchedulerState>(*entry.state);
                break;
            case 2:
                state_ = PostSchedulerState::Stopped;
                break;
            default:
                state_ = PostSchedulerState::None;
            }
        }
        if (entry.postingPriority)
            postingPriority_ = *entry.postingPriority == 1 ? SchedulerPostingPriority::PostingTime
                                                           : SchedulerPostingPriority::PostsOrder;
        if (entry.behaviorAfterError)
            behaviorAfterError_ = *entry.behaviorAfterError == 1 ? SchedulerBehaviorAfterError::Suspend
                                                                 : SchedulerBehaviorAfterError::Continue;
    }
    catch (...)
    {
        log(LogLevel::Error,
            boost::format("load (account->internalId() = %1%): can't read the stored state: %2%") %
                accountInternalId(account) % velquor::details::currentExceptionText());
    }
    posts_ = ScheduledPostsDatabaseWorker::GetPosts(core, account);
    if (processScheduledPostsOnStartup(core, posts_, true) &&
        behaviorAfterError_ == SchedulerBehaviorAfterError::Suspend)
        state_ = PostSchedulerState::Suspended;
    writeToDb();
}

void PostScheduler::writeToDb()
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "writeToDb: invalid account");
        return;
    }
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
    {
        log(LogLevel::Error,
            boost::format("writeToDb (account->internalId() = %1%): invalid account identifier") %
                accountInternalId(account));
        return;
    }
    DatabasePostSchedulersEntry entry;
    entry.state = static_cast<int>(state_);
    entry.postingPriority = static_cast<int>(postingPriority_);
    entry.behaviorAfterError = static_cast<int>(behaviorAfterError_);
    try
    {
        core->database().updatePostScheduler(*accountId, entry);
    }
    catch (...)
    {
        log(LogLevel::Error, boost::format("writeToDb (account->internalId() = %1%): %2%") %
                                 accountInternalId(account) % velquor::details::currentExceptionText());
    }
}

// --- states and settings -----------------------------------------------------------------

void PostScheduler::start()
{
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "start: invalid account");
        return;
    }
    Lock lock(mutex_);
    if (state_ != PostSchedulerState::Stopped)
        return;
    log(LogLevel::Info,
        boost::format("startPostsScheduler call (account->internalId() = %1%)") % accountInternalId(account));
    changeState(lock, PostSchedulerState::InProgress);
    run();
}

void PostScheduler::resume()
{
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "resume: invalid account");
        return;
    }
    Lock lock(mutex_);
    if (state_ != PostSchedulerState::Suspended)
        return;
    log(LogLevel::Info,
        boost::format("resume call (account->internalId() = %1%)") % accountInternalId(account));
    processPostsAfterResume(lock, account);
    changeState(lock, PostSchedulerState::InProgress);
    run();
}

void PostScheduler::processPostsAfterResume(const Lock&, const boost::shared_ptr<Account>& account)
{
    sortByPostingTime(posts_);
    const PostTime now = std::chrono::system_clock::now();
    for (const PostPtr& post : posts_)
    {
        if (post->GetStatus() != PostStatus::Scheduled || post->GetTryPostingTill() >= now)
            continue;
        post->SetInternalErrorCode(make_error_code(error::make_post::posting_time_expired), false);
        post->SetStatus(PostStatus::Expired, true);
        callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
        log(LogLevel::Info,
            boost::format(
                "processPostsAfterResume (account->internalId() = %1%): MakePostError::TimeIsUp and "
                "PostStatus::Expired was setted for Scheduled post with databaseId = %2%") %
                accountInternalId(account) % idOf(post));
    }
}

void PostScheduler::changeState(const Lock&, PostSchedulerState state)
{
    if (state == state_)
        return;
    state_ = state;
    callSchedulerStateSignal(state);
    writeToDb();
}

PostSchedulerState PostScheduler::state() const
{
    Lock lock(mutex_);
    return state_;
}

SchedulerPostingPriority PostScheduler::schedulerPostingPriority() const
{
    Lock lock(mutex_);
    return postingPriority_;
}

SchedulerBehaviorAfterError PostScheduler::schedulerBehaviorAfterError() const
{
    Lock lock(mutex_);
    return behaviorAfterError_;
}

void PostScheduler::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    Lock lock(mutex_);
    if (value == postingPriority_)
        return;
    postingPriority_ = value;
    writeToDb();
}

void PostScheduler::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    Lock lock(mutex_);
    if (value == behaviorAfterError_)
        return;
    behaviorAfterError_ = value;
    writeToDb();
}

// --- the post list ---------------------------------------------------------------------

std::vector<boost::shared_ptr<Post>> PostScheduler::posts() const
{
    Lock lock(mutex_);
    return std::vector<boost::shared_ptr<Post>>(posts_.begin(), posts_.end());
}

bool PostScheduler::listed(const Lock&, const PostPtr& post) const
{
    return std::find(posts_.begin(), posts_.end(), post) != posts_.end();
}

boost::shared_ptr<Post> PostScheduler::addScheduledPost(const PostParameters& parameters)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return boost::shared_ptr<Post>();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "addScheduledPost: invalid account");
        return boost::shared_ptr<Post>();
    }
    const std::string who = accountInternalId(account);
    if (!account->identifier())
    {
        log(LogLevel::Error,
            boost::format("addScheduledPost (account->internalId() = %1%): invalid account identifier") %
                who);
        return boost::shared_ptr<Post>();
    }

    const PostPtr post = PostImpl::Create(core, account, parameters);
    // Copies made for a post that is then refused are deleted with it.
    std::vector<std::string> copies;
    const auto refuse = [&](const char* check)
    {
        if (check)
            log(LogLevel::Error, check);
        log(LogLevel::Error,
            boost::format("addScheduledPost (account->internalId() = %1%): invalid post parameters") % who);
        for (const std::string& copy : copies)
            deletePhoto(core, copy);
        return boost::shared_ptr<Post>();
    };

    if (!PostWorkerHelper::CheckPostPostingTime(post))
        return refuse("CheckPostParameters: wrong post posting time");
    if (!PostWorkerHelper::CheckPostPlaceParams(post))
        return refuse("CheckPostParameters: wrong place parameters");
    if (!PostWorkerHelper::CheckPostCaptionAndCommentsParams(post))
        return refuse("CheckPostParameters: wrong caption or comments parameters");
    const PostType type = post->GetType();
    if (type != PostType::MultiPartStory && post->GetPublicationsCount() > 1)
        return refuse("CheckPostParameters: invalid publications count for the given PostType");

    const std::string folder = core->photoPath("scheduling");
    int number = 0;
    for (const PublicationPtr& publication : post->GetPublicationsImpls())
    {
        ++number;
        if (type != PostType::FeedPhoto && !publication->GetTagUsers().empty())
            return refuse("CheckPostParameters: can't tag users on a given post type");
        std::vector<unsigned char> data = PostWorkerHelper::GetData(publication);
        if (data.empty())
            return refuse("CheckPostParameters: empthy data or wrong path");
        data = ImageTransformWorker::ApplyTransform(data, publication->GetTransform());
        if (data.empty())
            return refuse("CheckPostParameters: can't remove exif");
        try
        {
            if (PublicationHelper::CheckImageParams(data, type))
                return refuse("CheckPostParameters: wrong image type or aspect ratio");
            if (PublicationHelper::CheckTagUsersParams(data, publication->GetTagUsers()))
                return refuse("CheckPostParameters: wrong tag users parameters");
        }
        catch (...)
        {
            log(LogLevel::Error, boost::format("addScheduledPost (account->internalId() = %1%): %2%") % who %
                                     velquor::details::currentExceptionText());
            return refuse(nullptr);
        }
        publication->SetData(data);
        const std::string copy = DataWorker::CopyData(data, folder);
        if (copy.empty())
        {
            log(LogLevel::Error,
                boost::format("addScheduledPost (account->internalId() = %1%): can't copy the photo of "
                              "publication %2% into %3%") %
                    who % number % folder);
            return refuse(nullptr);
        }
        copies.push_back(copy);
        publication->SetPath(copy, false);
        publication->SetSerialNumber(number, false);
    }

    std::vector<boost::shared_ptr<Post>> snapshot;
    {
        Lock lock(mutex_);
        snapshot.assign(posts_.begin(), posts_.end());
    }
    if (PostSchedulerHelper::CheckPostingTime(snapshot, post->GetPostingTime(),
                                              post->GetPublicationsCount()) == 3)
    {
        log(LogLevel::Error,
            boost::format("addScheduledPost (account->internalId() = %1%): invalid posting time value") %
                who);
        for (const std::string& copy : copies)
            deletePhoto(core, copy);
        return boost::shared_ptr<Post>();
    }

    post->SetStatus(PostStatus::Scheduled, true);
    // A post without a row would vanish at the next start, its copies with
    // nobody to delete them.
    if (!post->hasDatabaseId())
    {
        log(LogLevel::Error,
            boost::format("addScheduledPost (account->internalId() = %1%): the post could not be stored") %
                who);
        for (const std::string& copy : copies)
            deletePhoto(core, copy);
        return boost::shared_ptr<Post>();
    }

    Lock lock(mutex_);
    posts_.push_back(post);
    if (state_ == PostSchedulerState::InProgress)
        run();
    log(LogLevel::Info,
        boost::format(
            "addScheduledPost (account->internalId() = %1%): success - add new post with databaseId = %2%") %
            who % idOf(post));
    return post;
}

boost::shared_ptr<Post> PostScheduler::replaceScheduledPost(const boost::shared_ptr<Post>& post,
                                                            const PostParameters& parameters)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return boost::shared_ptr<Post>();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "replaceScheduledPost: invalid account");
        return boost::shared_ptr<Post>();
    }
    const std::string who = accountInternalId(account);
    Lock lock(mutex_);
    const auto found = std::find_if(posts_.begin(), posts_.end(),
                                    [&post](const PostPtr& listed) { return listed.get() == post.get(); });
    if (!post || found == posts_.end())
    {
        log(LogLevel::Info,
            boost::format(
                "replaceScheduledPost (account->internalId() = %1%): can't find \"to be replaced\" post") %
                who);
        return boost::shared_ptr<Post>();
    }
    if ((*found)->GetStatus() == PostStatus::InProgress)
    {
        log(LogLevel::Info,
            boost::format("replaceScheduledPost (account->internalId() = %1%): \"to be replaced\" post has "
                          "InProgress state") %
                who);
        return boost::shared_ptr<Post>();
    }
    const PostPtr old = *found;
    posts_.erase(found);
    lock.unlock();
    const boost::shared_ptr<Post> added = addScheduledPost(parameters);
    lock.lock();
    if (added)
    {
        deletePostData(core, old);
        log(LogLevel::Info,
            boost::format(
                "replaceScheduledPost (account->internalId() = %1%): success - new post was added, old "
                "one was removed") %
                who);
        return added;
    }
    log(LogLevel::Info,
        boost::format("replaceScheduledPost (account->internalId() = %1%): faild - can't add new post") %
            who);
    posts_.push_back(old);
    // A wait armed for the old post found it gone meanwhile.
    if (state_ == PostSchedulerState::InProgress)
        run();
    return boost::shared_ptr<Post>();
}

bool PostScheduler::removePost(const boost::shared_ptr<Post>& post)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return false;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "removePost: invalid account");
        return false;
    }
    Lock lock(mutex_);
    const auto found = std::find_if(posts_.begin(), posts_.end(),
                                    [&post](const PostPtr& listed) { return listed.get() == post.get(); });
    if (!post || found == posts_.end())
    {
        log(LogLevel::Info, boost::format("removePost (account->internalId() = %1%): can't find post") %
                                accountInternalId(account));
        return false;
    }
    deletePostData(core, *found);
    posts_.erase(found);
    if (state_ == PostSchedulerState::InProgress)
        run();
    log(LogLevel::Info,
        boost::format("removePost (account->internalId() = %1%): success") % accountInternalId(account));
    return true;
}

// --- planning and publishing -------------------------------------------------------------

void PostScheduler::run()
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    core->runAsync([self] { self->runImpl(); });
}

void PostScheduler::runImpl()
{
    if (core_.expired())
        return;
    Lock lock(mutex_);
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "runImpl: invalid account");
        return;
    }
    const std::string who = accountInternalId(account);
    if (state_ == PostSchedulerState::Suspended)
    {
        log(LogLevel::Info,
            boost::format("runImpl (account->internalId() = %1%): post scheduler was suspended") % who);
        return;
    }
    if (state_ != PostSchedulerState::InProgress)
    {
        log(LogLevel::Warning,
            boost::format("runImpl (account->internalId() = %1%): invalid state - need InProgress, has %2%") %
                who % static_cast<int>(state_));
        return;
    }
    if (!replanningPermitted_)
    {
        log(LogLevel::Info,
            boost::format(
                "runImpl (account->internalId() = %1%): posting timeline replanning is not permissible") %
                who);
        return;
    }
    const auto inProgress =
        std::find_if(posts_.begin(), posts_.end(),
                     [](const PostPtr& post) { return post->GetStatus() == PostStatus::InProgress; });
    if (inProgress != posts_.end())
    {
        const PostPtr post = *inProgress;
        if (processInProgressPost(lock, account, post) != InProgressVerdict::GoesOn)
            run();
        else
            runStep(lock, account, post);
        return;
    }
    sortByPostingTime(posts_);
    const auto scheduled =
        std::find_if(posts_.begin(), posts_.end(),
                     [](const PostPtr& post) { return post->GetStatus() == PostStatus::Scheduled; });
    if (scheduled == posts_.end())
    {
        log(LogLevel::Info, boost::format("runImpl (account->internalId() = %1%): no scheduled posts") % who);
        runStep(lock, account, PostPtr());
        return;
    }
    runStep(lock, account, *scheduled);
}

PostScheduler::InProgressVerdict
PostScheduler::processInProgressPost(const Lock& lock, const boost::shared_ptr<Account>& account,
                                     const PostPtr& post)
{
    const std::string who = accountInternalId(account);
    PublicationPtr notPosted, inProgress, failed, scheduled;
    for (const PublicationPtr& publication : post->GetPublicationsImpls())
    {
        const PublicationStatus status = publication->GetStatus();
        if (!notPosted && status != PublicationStatus::Posted)
            notPosted = publication;
        if (!inProgress && status == PublicationStatus::InProgress)
            inProgress = publication;
        if (!failed && status == PublicationStatus::NotPosted)
            failed = publication;
        if (!scheduled && status == PublicationStatus::Scheduled)
            scheduled = publication;
    }
    const PostTime till = post->GetTryPostingTill();
    const PostTime now = std::chrono::system_clock::now();

    if (inProgress)
    {
        log(LogLevel::Warning,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): unable to update timeline - found "
                "a publication with InProgress status in post with databaseId = %2%") %
                who % idOf(post));
        return InProgressVerdict::GoesOn;
    }
    if (!notPosted)
    {
        post->SetStatus(PostStatus::Posted, true);
        callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was "
                "posted") %
                who % idOf(post));
        return InProgressVerdict::Posted;
    }
    if (till < now)
    {
        post->SetStatus(PostStatus::NotPosted, true);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was not "
                "posted (time is up)") %
                who % idOf(post));
    }
    else if (failed)
    {
        post->SetStatus(PostStatus::NotPosted, true);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was not "
                "posted (has not posted publication)") %
                who % idOf(post));
    }
    else if (postingPriority_ == SchedulerPostingPriority::PostingTime && scheduled)
    {
        const auto due =
            std::find_if(posts_.begin(), posts_.end(),
                         [](const PostPtr& other) { return other->GetStatus() == PostStatus::Scheduled; });
        if (due != posts_.end() && (*due)->GetPostingTime() <= now)
        {
            log(LogLevel::Info,
                boost::format(
                    "processInProgressPost (account->internalId() = %1%): according to the \"posting "
                    "priority\" setting, the post with databaseId = %2% was ousted by the post with "
                    "databaseId = %3%") %
                    who % idOf(post) % idOf(*due));
            post->SetStatus(PostStatus::Ousted, true);
        }
    }

    const PostStatus status = post->GetStatus();
    if (status != PostStatus::NotPosted && status != PostStatus::Ousted)
        return InProgressVerdict::GoesOn;
    callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
    if (post->GetErrorCode() && behaviorAfterError_ == SchedulerBehaviorAfterError::Suspend &&
        state_ != PostSchedulerState::Suspended)
    {
        changeState(lock, PostSchedulerState::Suspended);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): according to the \"behavior after "
                "error\" setting, the scheduler was suspended") %
                who);
    }
    return InProgressVerdict::Ended;
}

void PostScheduler::runStep(const Lock&, const boost::shared_ptr<Account>& account, const PostPtr& post)
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
    const std::uint64_t wait = ++wait_;
    const boost::shared_ptr<Core> core = core_.lock();
    if (!post || !core)
        return;
    const std::chrono::nanoseconds interval =
        waitingInterval(post, core->options().postRetryPause, core->options().nextPublicationPause);
    log(LogLevel::Info,
        boost::format("runStep (account->internalId() = %1%): wait %2% sec for the next step for post with "
                      "databaseId = %3%") %
            accountInternalId(account) % std::chrono::duration_cast<std::chrono::seconds>(interval).count() %
            idOf(post));
    const boost::weak_ptr<PostScheduler> weak = shared_from_this();
    timer_ = core->runAsyncTimeout(interval,
                                   [weak, post, wait]
                                   {
                                       if (const boost::shared_ptr<PostScheduler> self = weak.lock())
                                           self->makeStep(post, wait);
                                   });
}

void PostScheduler::makeStep(const PostPtr& post, std::uint64_t wait)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "makeStep: invalid account");
        return;
    }
    const std::string who = accountInternalId(account);
    const boost::system::error_code success;
    PublicationPtr publication;
    {
        // Statuses change under the lock, so that a removal either comes
        // first (and the step does nothing) or finds them written.
        Lock lock(mutex_);
        // A wait that fired just before a later pass cancelled it.
        if (wait != wait_)
            return;
        if (!listed(lock, post))
        {
            run();
            return;
        }
        replanningPermitted_ = false;
        if (post->GetStatus() != PostStatus::InProgress)
        {
            post->SetStatus(PostStatus::InProgress, true);
            log(LogLevel::Info,
                boost::format(
                    "makeStep (account->internalId() = %1%): call handler for InProgress notification "
                    "for post with databaseId = %2%") %
                    who % idOf(post));
            callSchedulerPostSignal(post, success, success);
            for (const PublicationPtr& each : post->GetPublicationsImpls())
                each->SetStatus(PublicationStatus::Scheduled, true);
        }
        for (const PublicationPtr& each : post->GetPublicationsImpls())
        {
            if (each->GetStatus() == PublicationStatus::Scheduled)
            {
                publication = each;
                break;
            }
        }
        if (publication)
        {
            publication->SetStatus(PublicationStatus::InProgress, true);
        }
        else
        {
            log(LogLevel::Error,
                boost::format(
                    "makeStep (account->internalId() = %1%): unexpected case - can't found scheduled "
                    "publication in post with databaseId = %2%") %
                    who % idOf(post));
            post->SetStatus(PostStatus::NoScheduledPublication, true);
            callSchedulerPostSignal(post, success, success);
            replanningPermitted_ = true;
        }
    }
    if (!publication)
    {
        runImpl();
        return;
    }

    const boost::weak_ptr<PostScheduler> weak = shared_from_this();
    try
    {
        const CoreOptions& options = core->options();
        const boost::shared_ptr<PostWorker> worker = options.postWorkerFactory
                                                         ? options.postWorkerFactory(core, account)
                                                         : PostWorker::Create(core, account);
        worker->MakePublication(publication, post,
                                [weak, post](const PublicationPtr& published,
                                             const boost::system::error_code& internal,
                                             const boost::system::error_code& instagram)
                                {
                                    if (const boost::shared_ptr<PostScheduler> self = weak.lock())
                                        self->doOnPublicationPublished(post, published, internal, instagram);
                                });
    }
    catch (...)
    {
        // Without an outcome the scheduler would wait for ever.
        log(LogLevel::Error, boost::format("makeStep (account->internalId() = %1%): %2%") % who %
                                 velquor::details::currentExceptionText());
        doOnPublicationPublished(post, publication, make_error_code(error::make_post::unexpected), success);
    }
}

void PostScheduler::doOnPublicationPublished(const PostPtr& post, const PublicationPtr& publication,
                                             const boost::system::error_code& internalError,
                                             const boost::system::error_code& instagramError)
{
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "doOnPostPublished: invalid account");
        return;
    }
    const std::string who = accountInternalId(account);
    {
        Lock lock(mutex_);
        if (!listed(lock, post))
        {
            // Removed or replaced meanwhile: storing the outcome would bring
            // its rows back.
            log(LogLevel::Info,
                boost::format(
                    "doOnPublicationPublished (account->internalId() = %1%): post with databaseId = %2% "
                    "is no longer scheduled, outcome dropped") %
                    who % idOf(post));
        }
        else
        {
            const PostTime now = std::chrono::system_clock::now();
            post->SetLastPostingActionTime(now);
            post->SetInstagramErrorCode(instagramError);
            post->SetInternalErrorCode(internalError, true);
            publication->IncrementPostingAttemptsCount();
            PublicationStatus status = PublicationStatus::Posted;
            if (internalError.value() != 0)
                status = instagramError.value() != 0 && post->GetTryPostingTill() > now
                             ? PublicationStatus::Scheduled
                             : PublicationStatus::NotPosted;
            publication->SetStatus(status, true);
            log(LogLevel::Info,
                boost::format(
                    "doOnPublicationPublished (account->internalId() = %1%): handle publication (serial "
                    "number = %2%; status = %3%; postin attempts count = %4%; internalEc = %5%; "
                    "instagramEc = %6%) of post with databaseId = %7%") %
                    who % publication->GetSerialNumber().value_or(0) % statusText(status) %
                    publication->GetPostingAttemptsCount() % internalFormatErrorCode(internalError) %
                    internalFormatErrorCode(instagramError) % idOf(post));
        }
        replanningPermitted_ = true;
    }
    runImpl();
}

// --- announcements and log -------------------------------------------------------------

void PostScheduler::callSchedulerStateSignal(PostSchedulerState state)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    core->runAsync([self, state] { self->signals_->state(state); });
}

void PostScheduler::callSchedulerPostSignal(const PostPtr& post,
                                            const boost::system::error_code& internalError,
                                            const boost::system::error_code& instagramError)
{
    const boost::shared_ptr<Core> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    const boost::shared_ptr<Post> announced = post;
    core->runAsync([self, announced, internalError, instagramError]
                   { self->signals_->posts(announced, internalError, instagramError); });
}

void PostScheduler::log(LogLevel level, const std::string& text) const
{
    if (const boost::shared_ptr<Core> core = core_.lock())
        core->log()->write(level, kPostSchedulerCategory, text);
}

void PostScheduler::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<Core> core = core_.lock())
        core->log()->write(level, kPostSchedulerCategory, text);
}

boost::signals2::connection PostScheduler::subscribeOnSchedulerStateChanges(const StateCallback& callback)
{
    return signals_->state.connect(callback);
}

boost::signals2::connection PostScheduler::subscribeOnScheduledPostsChanges(const PostCallback& callback)
{
    return signals_->posts.connect(callback);
}

// --- test access ---------------------------------------------------------------------------

std::int64_t PostSchedulerAuxiliaryMethodsTesting::waitingIntervalCalculation(
    const boost::shared_ptr<PostImpl>& post, std::chrono::nanoseconds retryPause,
    std::chrono::nanoseconds nextPublicationPause)
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               waitingInterval(post, retryPause, nextPublicationPause))
        .count();
}

bool PostSchedulerAuxiliaryMethodsTesting::processScheduledPosts(
    const std::vector<boost::shared_ptr<PostImpl>>& posts)
{
    return processScheduledPostsOnStartup(boost::shared_ptr<Core>(), posts, false);
}

} // namespace instagramcommunity
} // namespace velquor
