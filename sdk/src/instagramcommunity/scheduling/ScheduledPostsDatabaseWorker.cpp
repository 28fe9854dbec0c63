/*
 * Carries scheduled posts between the in-memory records and the rows of the engine database. On
 * the way out, records are flattened into entries and saved; on the way in, GetPosts reads an
 * account's rows and loadPost rebuilds a post from each. UpdatePost has to succeed before a new
 * post's publications or outcome can be stored, because it gives the post the id those rows refer
 * to. Errors caught in the public methods are logged rather than passed on, so a caller cannot
 * tell from a return that a save succeeded.
 */
#include <velquor/instagramcommunity/scheduling/ScheduledPostsDatabaseWorker.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include "records/details/UserImpl.h"
#include "scheduling/details/PostImpl.h"
#include <velquor/Log.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kScheduledPostsDatabaseWorkerCategory = "ScheduledPostsDatabaseWorker";
// The facebookPlaceId of a post without place.
const char* const kWithoutLocation = "without location";

// Call it only from inside a catch block: the text comes from the exception being handled at that
// moment. The format needs one %1% for that text. Without a core there is no log to write to, and
// the failure passes silently.
void logFailure(const boost::shared_ptr<WorkerServices>& core, const char* format)
{
    if (core)
        core->log()->write(LogLevel::Error, kScheduledPostsDatabaseWorkerCategory,
                           boost::format(format) % boost::current_exception_diagnostic_information());
}

// Whole seconds, the fraction dropped toward zero, in all 64 bits.
std::int64_t toSeconds(std::chrono::nanoseconds duration)
{
    // 1.9 s becomes 1 and -1.9 s becomes -1, so a time that is stored and loaded again can differ
    // from the original by less than a second.
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// The inverse of toSeconds, for values read from the database. The return converts to nanoseconds,
// multiplying by 1000000000, which would overflow 64 bits beyond 9223372036 seconds either way.
// Such a value throws instead, and GetPosts then skips the post it belongs to.
std::chrono::nanoseconds fromSeconds(std::int64_t seconds)
{
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000;
    if (seconds > limit || seconds < -limit)
        throw std::out_of_range("stored time out of range: " + std::to_string(seconds));
    return std::chrono::seconds(seconds);
}

// Error codes are stored as category name and value, and this turns the name back into the
// category. The names are therefore part of the stored data: if a category's name() changes, codes
// saved under the old name no longer resolve. A category whose codes are to survive a reload must
// be in this list.
const boost::system::error_category* categoryNamed(const std::string& name)
{
    for (const boost::system::error_category* category :
         {&getGeneralErrorCategory(), &getInstagramErrorCategory(), &getMakePostErrorCategory(),
          &getPostTextErrorCategory(), &getPostImageErrorCategory()})
    {
        if (name == category->name())
            return category;
    }
    return nullptr;
}

// Flattens the post into its row; placeOf and loadPost reverse this, so a field added here needs
// its counterpart there. The id stays empty for a post that has not been stored yet, which is how
// UpdatePost recognises a new one. Comments are not part of the row and are passed to the database
// separately.
DatabaseSchedulingPostsEntry postEntry(const boost::uuids::uuid& accountId, const PostImpl& post)
{
    DatabaseSchedulingPostsEntry entry;
    entry.id = post.databaseId();
    entry.accountId = accountId;
    entry.type = static_cast<int>(post.GetType());
    entry.postingTime = toSeconds(post.GetPostingTime().time_since_epoch());
    entry.tryPostingTill = toSeconds(post.GetTryPostingTill().time_since_epoch());
    if (const boost::optional<std::chrono::nanoseconds> duration = post.GetTryCommentingDuration())
        entry.tryCommentingDuration = toSeconds(*duration);
    entry.caption = post.GetCaption();
    if (const boost::shared_ptr<Place> place = post.GetPlace())
    {
        entry.locationName = place->name();
        entry.facebookPlaceId = place->facebookPlaceId();
        // A place without coordinates stores NULL, which loads as absent.
        entry.locationLat = place->lat();
        entry.locationLng = place->lng();
    }
    else
    {
        // This marker, not an empty id, is what placeOf looks for. A row with an empty
        // facebookPlaceId would load as a place.
        entry.facebookPlaceId = kWithoutLocation;
    }
    entry.status = static_cast<int>(post.GetStatus());
    const boost::system::error_code code = post.GetErrorCode();
    // Value 0 means no error: category and value are left unset, and loadPost then restores no
    // code.
    if (code.value() != 0)
    {
        entry.errorCategoryName = code.category().name();
        entry.postingErrorVal = code.value();
    }
    entry.instagramLink = post.GetInstagramLink();
    return entry;
}

// Throws for a publication without serial number.
DatabaseSchedulingPostsPublicationsEntry publicationEntry(const boost::uuids::uuid& postId,
                                                          const PublicationImpl& publication)
{
    // The serial number orders the publications of a post and ties the tags to their publication
    // on loading, so a row without one could not be put back in its place.
    const boost::optional<int> serialNumber = publication.GetSerialNumber();
    if (!serialNumber)
        throw std::invalid_argument("publication without serial number");
    DatabaseSchedulingPostsPublicationsEntry entry;
    entry.postId = postId;
    // Only the path is kept of the photo itself: bytes held in memory and the transform are not
    // stored in the row.
    entry.dataPath = publication.GetPath();
    entry.serialNumber = *serialNumber;
    entry.status = static_cast<int>(publication.GetStatus());
    // The four facts are written together, because preparedCopyOf rejects the whole set when one
    // is absent.
    if (const boost::optional<PreparedCopy> copy = publication.GetPreparedCopy())
    {
        entry.preparedSize = static_cast<std::int64_t>(copy->size);
        entry.preparedSha256 = copy->sha256;
        entry.preparedWidth = copy->width;
        entry.preparedHeight = copy->height;
    }
    return entry;
}

boost::shared_ptr<Place> placeOf(const DatabaseSchedulingPostsEntry& row, const instagram::SiteAddress& site)
{
    if (row.facebookPlaceId == kWithoutLocation)
        return boost::shared_ptr<Place>();
    instagram::PlaceDescription description;
    description.name = row.locationName;
    description.facebookPlaceId = row.facebookPlaceId;
    description.lat = row.locationLat;
    description.lng = row.locationLng;
    return Place::create(description, site);
}

// None for a row from before the copy's facts were kept, or with any of them
// unusable: the publication then gets the full image check.
boost::optional<PreparedCopy> preparedCopyOf(const DatabaseSchedulingPostsPublicationsEntry& row)
{
    // Presence is tested before the values are read. Size and sides must be above 0, which also
    // keeps a negative size from turning into a huge unsigned number in the cast below.
    if (!row.preparedSize || !row.preparedSha256 || !row.preparedWidth || !row.preparedHeight ||
        *row.preparedSize <= 0 || *row.preparedWidth <= 0 || *row.preparedHeight <= 0)
        return boost::none;
    PreparedCopy copy;
    copy.size = static_cast<std::uint64_t>(*row.preparedSize);
    copy.sha256 = *row.preparedSha256;
    copy.width = *row.preparedWidth;
    copy.height = *row.preparedHeight;
    return copy;
}

// One stored post rebuilt; every setter runs without writing. Throws when a
// row of the post cannot be read or a tag names a user row that is gone.
boost::shared_ptr<PostImpl> loadPost(const boost::shared_ptr<WorkerServices>& core,
                                     const boost::shared_ptr<Account>& account,
                                     const DatabaseSchedulingPostsEntry& row)
{
    if (!row.id)
        throw std::runtime_error("post row without id");
    const boost::uuids::uuid& postId = *row.id;
    Database& database = core->database();
    const std::vector<DatabaseSchedulingPostsCommentsEntry> comments =
        database.loadCommentsForSchedulingPost(postId);
    std::vector<DatabaseSchedulingPostsPublicationsEntry> publications =
        database.loadPublicationsForSchedulingPost(postId);
    std::vector<DatabaseSchedulingPostsTagUsersEntry> tags = database.loadTagUsersForSchedulingPost(postId);
    const std::vector<DatabaseUserEntry> users = database.loadUsersForTagging(postId);

    PostParameters parameters;
    parameters.type = static_cast<PostType>(row.type);
    parameters.place = placeOf(row, core->options().site);
    parameters.caption = row.caption;
    for (const DatabaseSchedulingPostsCommentsEntry& comment : comments)
        parameters.comments.push_back(comment.text);
    // An out-of-range time throws here, before any record has been created.
    parameters.postingTime = PostTime(fromSeconds(row.postingTime));
    parameters.tryPostingTill = PostTime(fromSeconds(row.tryPostingTill));
    if (row.tryCommentingDuration)
        parameters.tryCommentingDuration = fromSeconds(*row.tryCommentingDuration);
    // Only the count matters here: the parameters stay blank and the records made from them are
    // filled from the rows further down. The loop there indexes the rows by record, so there must
    // not be more records than rows.
    parameters.publications.resize(publications.size());

    const boost::shared_ptr<PostImpl> post = PostImpl::Create(core, account, parameters);
    // With the id in place, a later UpdatePost passes it along with the row and does not assign
    // another.
    post->databaseId(postId);
    // Writing is off because a save at this point would store a half-restored post over the
    // complete one.
    post->SetStatus(static_cast<PostStatus>(row.status), false);
    // An unknown category name is tolerated: the post still loads with its stored status, only
    // without the error code.
    if (!row.errorCategoryName.empty() && row.postingErrorVal)
    {
        if (const boost::system::error_category* category = categoryNamed(row.errorCategoryName))
            post->SetInternalErrorCode(boost::system::error_code(*row.postingErrorVal, *category), false);
    }
    post->SetInstagramLink(row.instagramLink, false);

    // Record i receives row i, so the rows must be in serial order first: rows numbered 2, 0, 1
    // are applied as 0, 1, 2. Rows with equal numbers keep the order in which the database
    // returned them.
    std::stable_sort(publications.begin(), publications.end(),
                     [](const DatabaseSchedulingPostsPublicationsEntry& a,
                        const DatabaseSchedulingPostsPublicationsEntry& b)
                     { return a.serialNumber < b.serialNumber; });
    // This is the tag's own position; the publication it belongs to is held in
    // publicationSerialNumber.
    std::stable_sort(
        tags.begin(), tags.end(),
        [](const DatabaseSchedulingPostsTagUsersEntry& a, const DatabaseSchedulingPostsTagUsersEntry& b)
        { return a.serialNumber < b.serialNumber; });
    const std::vector<boost::shared_ptr<PublicationImpl>> records = post->GetPublicationsImpls();
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const DatabaseSchedulingPostsPublicationsEntry& stored = publications[i];
        const boost::shared_ptr<PublicationImpl>& publication = records[i];
        publication->SetPath(stored.dataPath, false);
        // This overload leaves the path just set alone. Without usable facts the publication is
        // still loaded.
        if (const boost::optional<PreparedCopy> copy = preparedCopyOf(stored))
            publication->SetPreparedCopy(*copy);
        publication->SetStatus(static_cast<PublicationStatus>(stored.status), false);
        publication->SetSerialNumber(stored.serialNumber, false);
        // The owner marks the publication as already stored; PostImpl::writeToDb stores those that
        // have none.
        publication->SetOwnerDatabaseId(postId, false);

        std::vector<TagUser> tagUsers;
        // Picks this publication's tags from those of the whole post. The list is already sorted,
        // so they are added in their stored order.
        for (const DatabaseSchedulingPostsTagUsersEntry& tag : tags)
        {
            if (tag.publicationSerialNumber != stored.serialNumber)
                continue;
            const auto user =
                std::find_if(users.begin(), users.end(),
                             [&tag](const DatabaseUserEntry& entry) { return entry.id == tag.userId; });
            // Dropping just the tag would change the post unnoticed, so the whole post fails to
            // load.
            if (user == users.end())
                throw std::runtime_error("tagged user " + uuidToStringEx(tag.userId) + " is missing");
            TagUser tagUser;
            tagUser.xCoordinate = tag.xCoordinate;
            tagUser.yCoordinate = tag.yCoordinate;
            tagUser.user = User::create(UserImpl::create(core, account, *user));
            tagUsers.push_back(tagUser);
        }
        publication->SetTagUsers(tagUsers, false);
    }
    return post;
}

} // namespace

// Saves the post row together with its comments and gives a new post its database id. After a
// failed save a new post still has no id, so a caller that needs one has to look at databaseId()
// afterwards.
void ScheduledPostsDatabaseWorker::UpdatePost(const boost::shared_ptr<WorkerServices>& core,
                                              const boost::uuids::uuid& accountId,
                                              const boost::shared_ptr<PostImpl>& post)
{
    try
    {
        const DatabaseSchedulingPostsEntry entry = postEntry(accountId, *post);
        const boost::uuids::uuid id = core->database().saveSchedulingPost(entry, post->GetComments());
        // Set once: later writes from other threads then only read the id.
        if (!entry.id)
            post->databaseId(id);
    }
    catch (...)
    {
        logFailure(core, "UpdatePost: unexpected error: %1%");
    }
}

// Saves the publication's row with its tags, then hands the resulting user ids back to the tagged
// users. Everything is collected before the database is called, so a missing serial number or a
// tag without user leaves the stored data unchanged. The publication itself is not modified.
void ScheduledPostsDatabaseWorker::UpdatePublication(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<PublicationImpl>& publication,
                                                     const boost::uuids::uuid& postId)
{
    try
    {
        const DatabaseSchedulingPostsPublicationsEntry entry = publicationEntry(postId, *publication);

        const std::vector<TagUser> tagUsers = publication->GetTagUsers();
        std::vector<boost::shared_ptr<User::Impl>> users;
        std::vector<DatabaseSchedulingPostTag> tags;
        for (const TagUser& tagUser : tagUsers)
        {
            boost::shared_ptr<User::Impl> user = tagUser.user ? tagUser.user->getImpl() : nullptr;
            if (!user)
                throw std::invalid_argument("tag without user");
            DatabaseSchedulingPostTag tag;
            tag.user = user->toDatabaseEntry();
            tag.xCoordinate = tagUser.xCoordinate;
            tag.yCoordinate = tagUser.yCoordinate;
            tags.push_back(tag);
            // Keeps users and tags in step, so that index i means the same tag in both and in the
            // returned ids. The move comes last because user is still needed for the entry above.
            users.push_back(std::move(user));
        }

        const std::vector<boost::uuids::uuid> ids =
            core->database().saveSchedulingPostPublication(entry, tags);
        // Stops at the shorter list, so a result with fewer ids than tags is not read past its
        // end.
        for (std::size_t i = 0; i < users.size() && i < ids.size(); ++i)
        {
            // A user who already has this id needs neither the assignment nor the cache update.
            if (users[i]->databaseId() == ids[i])
                continue;
            users[i]->databaseId(ids[i]);
            // The account's cache finds the user by its new id from now on.
            if (const boost::shared_ptr<UserImpl> record = boost::dynamic_pointer_cast<UserImpl>(users[i]))
                core->userCache(record->account())->update(record);
        }
    }
    catch (...)
    {
        logFailure(core, "UpdatePublication: unexpected error: %1%");
    }
}

// Stores the state of a post and one of its publications after a publishing try, in a single
// database call. Comments and tags are not passed along, so changes to them need UpdatePost or
// UpdatePublication.
void ScheduledPostsDatabaseWorker::SaveOutcome(const boost::shared_ptr<WorkerServices>& core,
                                               const boost::uuids::uuid& accountId,
                                               const boost::shared_ptr<PostImpl>& post,
                                               const boost::shared_ptr<PublicationImpl>& publication)
{
    try
    {
        const DatabaseSchedulingPostsEntry entry = postEntry(accountId, *post);
        // A post that was not stored before has no row to update; it is left out without a log
        // entry.
        if (!entry.id)
            return;
        core->database().saveSchedulingPostOutcome(entry, publicationEntry(*entry.id, *publication));
    }
    catch (...)
    {
        logFailure(core, "SaveOutcome: unexpected error: %1%");
    }
}

// A failure is only logged, so the caller does not learn that the removal did not go through.
void ScheduledPostsDatabaseWorker::RemovePost(const boost::shared_ptr<WorkerServices>& core,
                                              const boost::uuids::uuid& postId)
{
    try
    {
        core->database().removeSchedulingPost(postId);
    }
    catch (...)
    {
        logFailure(core, "RemovePost: unexpected error: %1%");
    }
}

// Rebuilds the account's stored posts in the order the database returns them. A post that fails to
// load is logged and left out, while a failure outside that step empties the result. An empty list
// can therefore mean no posts, no readable posts, a missing account or identifier, or a database
// error; the log tells them apart.
std::vector<boost::shared_ptr<PostImpl>>
ScheduledPostsDatabaseWorker::GetPosts(const boost::shared_ptr<WorkerServices>& core,
                                       const boost::shared_ptr<Account>& account)
{
    std::vector<boost::shared_ptr<PostImpl>> posts;
    try
    {
        const boost::optional<boost::uuids::uuid> accountId = account ? account->identifier() : boost::none;
        if (!accountId)
            throw std::invalid_argument("account without identifier");
        for (const DatabaseSchedulingPostsEntry& row : core->database().loadPostsForScheduling(*accountId))
        {
            // One unreadable post must not cost the account the others.
            try
            {
                posts.push_back(loadPost(core, account, row));
            }
            catch (...)
            {
                core->log()->write(LogLevel::Error, kScheduledPostsDatabaseWorkerCategory,
                                   boost::format("GetPosts: post %1% skipped: %2%") % uuidToStringEx(row.id) %
                                       boost::current_exception_diagnostic_information());
            }
        }
    }
    catch (...)
    {
        logFailure(core, "GetPosts: unexpected error: %1%");
        // Posts rebuilt before the failure are dropped, so the caller does not take a partial list
        // for the full one.
        posts.clear();
    }
    return posts;
}

} // namespace instagramcommunity
} // namespace velquor
