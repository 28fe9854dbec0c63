/*
 * Takes posts into the scheduler's list, swaps one for another and removes them, keeping three
 * things in step: the list under mutex_, the database row and the photo copies on disk. A new post
 * is checked, its photos are transformed and copied, its time is compared with the listed posts,
 * its row is stored, and only then is it listed. A refusal at any of these checks deletes the
 * copies made so far and returns an empty pointer. Replacement reuses that intake with the old
 * post taken off the list, and the async variants run the same calls on the processing executor.
 * After a change to the list, run() is called if the scheduler is InProgress.
 */
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <boost/format.hpp>

#include "scheduling/details/PostImpl.h"
#include "scheduling/details/SchedulerShared.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/scheduling/ImageTransform.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/instagramcommunity/scheduling/ScheduledPostsDatabaseWorker.h>

#include "../../details/CurrentException.h"

// The scheduler's post list: intake of new posts (checks, the prepared copy,
// the stored row), replacement and removal.

namespace velquor
{
namespace instagramcommunity
{

using scheduler::idOf;

namespace
{

// Only files inside the engine's photos folder are deleted: a path read
// back from the database could name any file of the user's.
void deletePhoto(const boost::shared_ptr<WorkerServices>& core, const std::string& path)
{
    // An empty path means there is no file, so it is passed over without a log entry.
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    try
    {
        // symlink_status looks at the link itself, so a dangling link still counts as present;
        // canonical() then throws for it and the failure is logged. A file that is already gone
        // returns quietly, which makes a repeated delete harmless.
        const fs::path file = fs::u8path(path);
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(file, missing)))
            return;
        // Both paths are made canonical before comparing, so ".." parts and symlinks are resolved
        // and a link in the folder that points elsewhere is judged by its destination.
        const fs::path root = fs::canonical(fs::u8path(core->photoPath()));
        const fs::path target = fs::canonical(file);
        // Compares component by component, not as text. With root /a/photos, /a/photos/x.jpg uses
        // up the root and leaves x.jpg, so it passes; /a/photos2/x.jpg differs at the third name
        // and is refused; /a/photos itself leaves nothing over and is refused too.
        const auto inside = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        if (inside.first != root.end() || inside.second == target.end())
        {
            core->log()->write(
                LogLevel::Error, scheduler::kLogCategory,
                boost::format("deletePostData: %1% is not in the photos folder; left in place") % path);
            return;
        }
        DataWorker::DeleteData(path);
    }
    catch (const std::exception& e)
    {
        core->log()->write(LogLevel::Error, scheduler::kLogCategory,
                           boost::format("deletePostData: can't delete %1%: %2%") % path % e.what());
    }
}

// Removes the row first, then the photo of each publication. A post without a database id only has
// its files deleted, and deletePhoto leaves alone a path outside the photos folder.
void deletePostData(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<PostImpl>& post)
{
    if (const boost::optional<boost::uuids::uuid> id = post->databaseId())
        ScheduledPostsDatabaseWorker::RemovePost(core, *id);
    for (const boost::shared_ptr<PublicationImpl>& publication : post->GetPublicationsImpls())
        deletePhoto(core, publication->GetPath());
}

} // namespace

// --- the post list ---------------------------------------------------------------------

std::vector<boost::shared_ptr<Post>> PostScheduler::posts() const
{
    // The caller gets its own vector, so it can iterate without the lock while the list changes;
    // the posts themselves are shared, not copied.
    Lock lock(mutex_);
    return std::vector<boost::shared_ptr<Post>>(posts_.begin(), posts_.end());
}

// The unused Lock argument makes the caller show that it holds a lock, as posts_ is read here
// without taking one. Posts match by pointer, so an equal post in another object is not found.
bool PostScheduler::listed(const Lock&, const boost::shared_ptr<PostImpl>& post) const
{
    return std::find(posts_.begin(), posts_.end(), post) != posts_.end();
}

// Runs the whole intake on the calling thread and returns the listed post, or an empty pointer on
// refusal. mutex_ is taken only for the snapshot and the final append, so the image and file work
// doesn't block other users of the list; a caller must not already hold it.
boost::shared_ptr<Post> PostScheduler::addScheduledPost(const PostParameters& parameters)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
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
    // Captures copies by reference, so it deletes whatever has been made by the time it is called:
    // if the third photo fails, the first two copies go. A null check means the caller has already
    // logged the specific reason.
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

    const PostCheck check = PostRules::checkPost(post, scheduler::postingNow(core));
    if (check != PostCheck::Passed)
        return refuse(postCheckText(check));
    const PostType type = post->GetType();

    const std::string folder = core->photoPath("scheduling");
    int number = 0;
    for (const boost::shared_ptr<PublicationImpl>& publication : post->GetPublicationsImpls())
    {
        ++number;
        if (type != PostType::FeedPhoto && !publication->GetTagUsers().empty())
            return refuse("CheckPostParameters: can't tag users on a given post type");
        std::string unreadable;
        std::vector<unsigned char> data = PostRules::photoBytes(publication, &unreadable);
        // The two texts tell a photo with no data from one that gave a read error. The temporary
        // string behind c_str() lives until the full return expression ends, so refuse() can still
        // log it.
        if (data.empty())
            return refuse(unreadable.empty()
                              ? "CheckPostParameters: empthy data or wrong path"
                              : ("CheckPostParameters: can't read the photo: " + unreadable).c_str());
        // The transform comes before the size and tag checks so that they judge the image that
        // will be stored, not the source photo.
        data = ImageTransformWorker::ApplyTransform(data, publication->GetTransform(),
                                                    PostRules::publicationType(type));
        if (data.empty())
            return refuse("CheckPostParameters: can't remove exif");
        PreparedCopy prepared;
        try
        {
            // The header is read once for both checks and the stored dimensions.
            const boost::optional<PhotoSize> size = PostRules::photoSize(data);
            // Both checks answer true for a violation. They must stay ahead of the PreparedCopy
            // line, which dereferences size and so needs it to be set.
            if (PostRules::checkImageSize(size, type))
                return refuse("CheckPostParameters: wrong image type or aspect ratio");
            if (PostRules::checkTagPositions(size, publication->GetTagUsers()))
                return refuse("CheckPostParameters: wrong tag users parameters");
            prepared = PreparedCopy::of(data.data(), data.size(), size->width, size->height);
        }
        catch (...)
        {
            log(LogLevel::Error, boost::format("addScheduledPost (account->internalId() = %1%): %2%") % who %
                                     velquor::details::currentExceptionText());
            return refuse(nullptr);
        }
        // Writes the same bytes that prepared was computed from; changing data between the two
        // would make the record disagree with the file.
        const std::string copy = DataWorker::CopyData(data, folder);
        if (copy.empty())
        {
            log(LogLevel::Error,
                boost::format("addScheduledPost (account->internalId() = %1%): can't copy the photo of "
                              "publication %2% into %3%") %
                    who % number % folder);
            return refuse(nullptr);
        }
        // Recorded as soon as the file exists, so that a later refusal, even for another
        // publication, can delete it.
        copies.push_back(copy);
        publication->SetPreparedCopy(copy, prepared);
        publication->SetSerialNumber(number, false);
    }

    // The time check works on a copy of the list, so PostRules runs without mutex_ held.
    std::vector<boost::shared_ptr<Post>> snapshot;
    {
        Lock lock(mutex_);
        snapshot.assign(posts_.begin(), posts_.end());
    }
    if (PostRules::checkPostingTime(snapshot, post->GetPostingTime(), post->GetPublicationsCount()) ==
        PostingTimeFit::TooClose)
    {
        log(LogLevel::Error,
            boost::format("addScheduledPost (account->internalId() = %1%): invalid posting time value") %
                who);
        for (const std::string& copy : copies)
            deletePhoto(core, copy);
        return boost::shared_ptr<Post>();
    }

    // The row is expected to exist once this returns, which is why the database id is tested next.
    // It comes after the checks so that a refused post leaves no row behind.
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

    // Listing is the last step, so other threads never find a half-prepared post in the list.
    // run() is called with mutex_ held, here and in the other methods that change the list.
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

// Runs work on the processing executor, then hands its result to callback through runAsync. The
// task holds the scheduler by shared pointer, so it stays alive until the work is done, but not
// the services: they are looked up again afterwards, and if they are gone at either point no
// callback is made.
void PostScheduler::answerFromProcessing(boost::function<boost::shared_ptr<Post>(PostScheduler&)> work,
                                         const AddCallback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    core->executor().runProcessing(
        [self, work = std::move(work), callback]
        {
            boost::shared_ptr<Post> post;
            // An exception becomes an empty post, so the callback still gets an answer and nothing
            // escapes into the executor.
            try
            {
                post = work(*self);
            }
            catch (...)
            {
                self->log(LogLevel::Error, boost::format("the post could not be taken: %1%") %
                                               velquor::details::currentExceptionText());
            }
            if (const boost::shared_ptr<WorkerServices> engine = self->core_.lock())
                engine->executor().runAsync([callback, post] { callback(post); });
        });
}

void PostScheduler::addScheduledPostAsync(const PostParameters& parameters, const AddCallback& callback)
{
    // parameters is captured by value because the caller's reference may be gone when the task
    // runs.
    answerFromProcessing([parameters](PostScheduler& self) { return self.addScheduledPost(parameters); },
                         callback);
}

// Swaps a listed post for a new one built from parameters. Returns the new post, or an empty
// pointer with the old one still scheduled if the intake refuses.
boost::shared_ptr<Post> PostScheduler::replaceScheduledPost(const boost::shared_ptr<Post>& post,
                                                            const PostParameters& parameters)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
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
    // Compares raw addresses because the argument is a Post while the list holds PostImpl
    // pointers.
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
    // Keeps the old post alive after the erase, which also invalidates found.
    const PostPtr old = *found;
    posts_.erase(found);
    // addScheduledPost takes mutex_ itself, so it is released first. With the old post already off
    // the list, the time check ignores it: a post set for 10:00 can be replaced by another at
    // 10:00.
    lock.unlock();
    const boost::shared_ptr<Post> added = addScheduledPost(parameters);
    lock.lock();
    if (added)
    {
        // The old row and photos are deleted only once the new post is in, so a refused
        // replacement has lost nothing and the old post can simply be listed again. No run() is
        // needed here, as addScheduledPost has already called it if the scheduler is InProgress.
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
    // The old post returns at the end, not in its former place: if replacing A in A, B, C fails,
    // the list becomes B, C, A.
    posts_.push_back(old);
    // A wait armed for the old post found it gone meanwhile.
    if (state_ == PostSchedulerState::InProgress)
        run();
    return boost::shared_ptr<Post>();
}

void PostScheduler::replaceScheduledPostAsync(const boost::shared_ptr<Post>& post,
                                              const PostParameters& parameters, const AddCallback& callback)
{
    answerFromProcessing([post, parameters](PostScheduler& self)
                         { return self.replaceScheduledPost(post, parameters); },
                         callback);
}

// Returns true only if the post was listed and has been taken off; an empty pointer and an
// unlisted post both give false, with nothing deleted.
bool PostScheduler::removePost(const boost::shared_ptr<Post>& post)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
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
    // Deletes the data while found is still valid; the erase below invalidates it.
    deletePostData(core, *found);
    posts_.erase(found);
    // The scheduler may have been waiting for the post just removed, so it has to look at the
    // remaining list again.
    if (state_ == PostSchedulerState::InProgress)
        run();
    log(LogLevel::Info,
        boost::format("removePost (account->internalId() = %1%): success") % accountInternalId(account));
    return true;
}

} // namespace instagramcommunity
} // namespace velquor
