/*
 * Keeps one live record per account and post code, fed from parsed descriptions, database rows and
 * fetched pages, behind a façade that forwards to it. The factories look in a code index and an id
 * index before they build anything. A refresh fetches the page, parses it over a copy of the
 * current description, then settles the owner and the liked and commented flags. Locks are taken
 * in the order id index, code index, record; the picture has a lock of its own.
 */
#include "records/details/PhotoImpl.h"

#include <future>
#include <sstream>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include "records/details/PhotoIdentities.h"
#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/RecordServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The comments of a post whose engine is gone: both ways of asking answer at
// once with an empty last batch.
class IdleComments : public ReceiveComments::Impl
{
public:
    std::future<ReceiveComments::Comments> receive() override
    {
        std::promise<ReceiveComments::Comments> promise;
        // The promise is filled before its future is handed out, so the caller's get() returns
        // without waiting.
        promise.set_value(ReceiveComments::Comments());
        return promise.get_future();
    }
    void receive(const ReceiveComments::Callback& callback) override
    {
        if (callback)
            callback(ReceiveComments::Comments(), true);
    }
    void release() override {}
};

// Puts the account's user name before the code, so two accounts that see the same post get
// separate records with their own liked and commented flags. User name "u1" and code "abc" give
// "u1:abc"; without an account the key is "abc".
std::string codeKey(const boost::shared_ptr<Account>& account, const std::string& code)
{
    return account ? account->userName() + ":" + code : code;
}

RefreshResult errorResult(error::general value)
{
    RefreshResult result;
    result.response.error = make_error_code(value);
    return result;
}

void logError(const boost::shared_ptr<RecordServices>& services, const std::string& message)
{
    if (services)
        services->log()->write(LogLevel::Error, "PhotoImpl", message);
}

} // namespace

// --- Photo::Impl ---------------------------------------------------------------

Photo::Impl::~Impl() = default;

DownloadedMedia Photo::Impl::downloadedMedia() const
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    return picture_;
}

void Photo::Impl::setDownloadedMedia(const DownloadedMedia& media)
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    // Id and path change under one hold of the lock, so downloadedMedia() cannot return the id of
    // one picture with the path of another.
    picture_.databaseId(media.databaseId());
    picture_.setPath(media.path());
}

std::string Photo::Impl::thumbnailPath() const
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    return picture_.path();
}

void Photo::Impl::setThumbnailPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    // Only the path changes; the picture's database id stays as it was.
    picture_.setPath(path);
}

// --- factories --------------------------------------------------------------------

PhotoImpl::Ptr PhotoImpl::create(const boost::shared_ptr<RecordServices>& services,
                                 const boost::shared_ptr<Account>& account,
                                 const instagram::InstagramElementDescription& description, bool update)
{
    // Without services there is no index to share records through, so each such call makes a
    // separate one.
    if (!services)
        return boost::make_shared<PhotoImpl>(services, account, description);
    Ptr record;
    bool write = false;
    {
        PhotoIdentities& index = services->photoIdentities();
        // Held from the lookup to the insertion, so two threads that ask for the same new code end
        // up with one record.
        std::lock_guard<std::mutex> guard(index.byCodeLock);
        const std::string key = codeKey(account, description.shortcode);
        // A post without a shortcode stays out of the index; otherwise all such posts of one
        // account would share a single key, such as "u1:".
        if (!description.shortcode.empty())
        {
            const auto found = index.byCode.find(key);
            // The index holds weak pointers. An entry whose record has died locks to null, and the
            // new record made below takes its place.
            if (found != index.byCode.end())
                record = found->second.lock();
        }
        if (record)
        {
            // A known record moves to the calling account in either case, but takes the new
            // description only when update is set. With update false the description serves just
            // to build a record that does not exist yet.
            record->setAccount(account);
            if (update)
                write = record->replaceDescription(description);
        }
        else
        {
            record = boost::make_shared<PhotoImpl>(services, account, description);
            if (!description.shortcode.empty())
                index.byCode[key] = record;
        }
    }
    // Written after the code index is released: writing takes the id index,
    // which the row factory holds while it takes the code index.
    if (write)
        record->writeToDb();
    return record;
}

PhotoImpl::Ptr PhotoImpl::create(const boost::shared_ptr<RecordServices>& services,
                                 const boost::shared_ptr<Account>& account, const DatabasePhotoEntry& row)
{
    PhotoIdentities* const index = services ? &services->photoIdentities() : nullptr;
    std::unique_lock<std::mutex> guard;
    // Held until the function returns, so looking up the id and registering the record are one
    // step for other threads. Without services the guard owns no mutex.
    if (index)
        guard = std::unique_lock<std::mutex>(index->byIdLock);
    if (index && row.id)
    {
        // A record already known by its row id comes back with only its account changed. The rest
        // of the row is ignored, so what the record holds in memory is not overwritten by stored
        // values.
        if (Ptr found = index->byId.get(*row.id))
        {
            found->setAccount(account);
            return found;
        }
    }

    instagram::InstagramElementDescription description;
    description.shortcode = row.instagramCode;
    description.id = row.instagramId;
    description.caption = row.title;
    description.ownerUserName = row.userName;
    description.ownerId = row.userId;
    description.thumbnailUrl = row.thumbnailUrl;
    // The row has one media address for pictures and videos alike. For a video it lands in
    // displayUrl while videoUrl stays empty, and mediaUrl() then falls back to displayUrl and
    // returns the stored address.
    description.displayUrl = row.mediaUrl;
    // Flags and counts from a row come out as set values: a 0 in likedByMe is a known false, not
    // an unknown.
    description.isVideo = row.isVideo != 0;
    description.takenAt = row.timestamp;
    description.likesCount = row.likesCount;
    description.likedByMe = row.likedByMe != 0;
    description.commentsCount = row.commentsCount;
    description.commentedByMe = row.commentedByMe != 0;
    // Without a location id the location stays unset, and place() then returns null.
    if (!row.locationId.empty())
        description.location = instagram::SimpleLocation{row.locationId, row.locationName, std::string()};

    // Update is false, so a record already found under this code keeps its own description. The
    // picture, row id and attributes below are taken from the row even then.
    Ptr record = create(services, account, description, false);
    DownloadedMedia picture;
    picture.databaseId(row.downloadedThumbnailId);
    picture.setPath(row.downloadedThumbnailPath);
    record->setDownloadedMedia(picture);
    record->databaseId(row.id);
    {
        // Attributes share the record's lock with the description, and the record may already be
        // in use by other threads through the code index.
        std::lock_guard<std::mutex> recordGuard(record->lock_);
        record->deserializeAttributes(row.additionalParams);
    }
    // Registered last, once the record carries its picture, id and attributes, so a lookup by id
    // cannot meet it half filled.
    if (index && row.id)
        index->byId.update(*row.id, record);
    return record;
}

PhotoImpl::Ptr PhotoImpl::create(const boost::shared_ptr<RecordServices>& services,
                                 const boost::shared_ptr<Account>& account, const DatabasePhotoEntry& row,
                                 const DatabaseUserEntry& owner)
{
    Ptr record = create(services, account, row);
    // Compares the record's own owner id, not the row's: a record found in an index may hold a
    // different one. Both ids must be equal, or the owner is not attached and the caller gets an
    // exception.
    if (record->userId() != owner.instagramId)
        throw std::invalid_argument("Inacceptable post owner.");
    record->setOwner(User::create(UserImpl::create(services, account, owner)));
    return record;
}

// Needs nothing but the code. A record already indexed under it comes back with its data
// unchanged; otherwise the new one stays empty until it is refreshed or updated.
PhotoImpl::Ptr PhotoImpl::create(const boost::shared_ptr<RecordServices>& services,
                                 const boost::shared_ptr<Account>& account, const std::string& code)
{
    instagram::InstagramElementDescription description;
    description.shortcode = code;
    return create(services, account, description, false);
}

PhotoImpl::PhotoImpl(const boost::shared_ptr<RecordServices>& services,
                     const boost::shared_ptr<Account>& account,
                     const instagram::InstagramElementDescription& description)
    : services_(services), account_(account), post_(description)
{
}

PhotoImpl::~PhotoImpl() = default;

// --- getters ----------------------------------------------------------------------

#define VELQUOR_PHOTO_GETTER(Type, name, expression)                                                         \
    Type PhotoImpl::name() const                                                                             \
    {                                                                                                        \
        std::lock_guard<std::mutex> guard(lock_);                                                            \
        return expression;                                                                                   \
    }

// Each of these copies its value out under lock_, so the caller owns a snapshot that later updates
// do not touch. Two getters called in a row may see different states; description() gives all post
// fields from one moment. The mutex is not recursive, so code that already holds lock_ must read
// post_ directly.
VELQUOR_PHOTO_GETTER(std::string, code, post_.shortcode)
VELQUOR_PHOTO_GETTER(std::string, id, post_.id)
VELQUOR_PHOTO_GETTER(std::string, title, post_.caption)
VELQUOR_PHOTO_GETTER(boost::optional<bool>, video, post_.isVideo)
VELQUOR_PHOTO_GETTER(boost::optional<std::int64_t>, timestamp, post_.takenAt)
VELQUOR_PHOTO_GETTER(std::string, thumbnailUrl, post_.thumbnailUrl)
VELQUOR_PHOTO_GETTER(boost::optional<int>, likesCount, post_.likesCount)
VELQUOR_PHOTO_GETTER(boost::optional<int>, commentsCount, post_.commentsCount)
VELQUOR_PHOTO_GETTER(boost::optional<bool>, likedByMe, post_.likedByMe)
VELQUOR_PHOTO_GETTER(boost::optional<bool>, commentedByMe, post_.commentedByMe)
VELQUOR_PHOTO_GETTER(boost::optional<bool>, commentsDisabled, post_.commentsDisabled)
VELQUOR_PHOTO_GETTER(std::string, userId, post_.ownerId)
VELQUOR_PHOTO_GETTER(std::string, userName, post_.ownerUserName)
VELQUOR_PHOTO_GETTER(instagram::InstagramElementDescription, description, post_)
VELQUOR_PHOTO_GETTER(boost::shared_ptr<Account>, account, account_.lock())

#undef VELQUOR_PHOTO_GETTER

std::string PhotoImpl::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return getAttribute(name);
}

void PhotoImpl::attribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(lock_);
    setAttribute(name, value);
}

boost::shared_ptr<Core> PhotoImpl::getCore()
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    return services ? services->owningCore() : boost::shared_ptr<Core>();
}

boost::shared_ptr<RecordServices> PhotoImpl::services()
{
    return services_.lock();
}

std::string PhotoImpl::url() const
{
    return photoUrl(siteOf(services_.lock()), code());
}

std::string PhotoImpl::mediaUrl() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // A video whose own address is not known falls back to displayUrl, as does a post whose video
    // flag is unset.
    if (post_.isVideo.value_or(false) && !post_.videoUrl.empty())
        return post_.videoUrl;
    return post_.displayUrl;
}

// Returns the owner already held or makes one from the stored name and id. The lock is dropped in
// between, since userName() and userId() take it themselves.
boost::shared_ptr<User> PhotoImpl::user() const
{
    boost::shared_ptr<Account> current;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const boost::shared_ptr<User> held = heldOwner())
            return held;
        // Another thread may hand the record a new account meanwhile.
        current = account_.lock();
    }
    // Made outside the record's lock: the user cache has its own.
    const boost::shared_ptr<User> made =
        User::create(UserImpl::create(services_.lock(), current, userName(), userId()));
    std::lock_guard<std::mutex> guard(lock_);
    // Another thread may have stored an owner while the lock was free. The first one stored wins,
    // so both callers get the same object.
    if (!owner_)
        owner_ = made;
    return owner_;
}

// The caller must hold lock_. A stored owner comes first, then the user who lists this post,
// wrapped in a new façade on each call; null means that neither is there.
boost::shared_ptr<User> PhotoImpl::heldOwner() const
{
    if (owner_)
        return owner_;
    if (const boost::shared_ptr<User::Impl> listing = listedBy_.lock())
        return User::create(listing);
    return boost::shared_ptr<User>();
}

void PhotoImpl::setListedBy(const boost::shared_ptr<User::Impl>& owner)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The listing user is held weakly, so a user that owns its posts and the posts themselves do
    // not keep each other alive.
    listedBy_ = owner;
    // The post may have learned that owner before it was listed.
    if (owner_ && owner_->getImpl() == owner)
        owner_.reset();
}

void PhotoImpl::setOwner(const boost::shared_ptr<User>& owner)
{
    std::lock_guard<std::mutex> guard(lock_);
    const boost::shared_ptr<User::Impl> listing = listedBy_.lock();
    // Keeps the same rule as setListedBy: an owner that is also the listing user is not stored
    // strongly. Any other owner, null included, replaces owner_.
    if (owner && listing && owner->getImpl() == listing)
    {
        owner_.reset();
        return;
    }
    owner_ = owner;
}

boost::shared_ptr<Place> PhotoImpl::place() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!post_.location)
        return boost::shared_ptr<Place>();
    instagram::PlaceDescription description;
    description.id = post_.location->id;
    description.name = post_.location->name;
    return Place::create(description, siteOf(services_.lock()));
}

boost::shared_ptr<ReceiveComments> PhotoImpl::receiveComments() const
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    const boost::shared_ptr<Account> owner = account();
    return services ? services->receiveComments(owner, code())
                    : boost::make_shared<ReceiveComments>(boost::make_shared<IdleComments>());
}

// --- setters ----------------------------------------------------------------------

void PhotoImpl::setAccount(const boost::shared_ptr<Account>& account)
{
    std::lock_guard<std::mutex> guard(lock_);
    account_ = account;
}

// Changes the value in memory only; the stored row follows when writeToDb is called.
void PhotoImpl::setLikedByMe(bool value)
{
    std::lock_guard<std::mutex> guard(lock_);
    post_.likedByMe = value;
}

void PhotoImpl::setCommentedByMe(bool value)
{
    std::lock_guard<std::mutex> guard(lock_);
    post_.commentedByMe = value;
}

namespace
{
// An unknown count stays unknown: 12 with a delta of 1 becomes 13, but an unset count is not
// turned into 1.
void addIfSet(boost::optional<int>& count, int delta)
{
    if (count)
        *count += delta;
}
} // namespace

void PhotoImpl::incCommentsCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    addIfSet(post_.commentsCount, 1);
}

void PhotoImpl::decCommentsCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    addIfSet(post_.commentsCount, -1);
}

void PhotoImpl::incLikesCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    addIfSet(post_.likesCount, 1);
}

void PhotoImpl::decLikesCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    addIfSet(post_.likesCount, -1);
}

void PhotoImpl::update(const instagram::InstagramElementDescription& description)
{
    // A record without a database id is changed in memory only, so an update does not create a row
    // for it.
    if (replaceDescription(description))
        writeToDb();
}

// Swaps in the new description but keeps liked and commented flags that the new one does not know.
// It returns whether a row exists and leaves the writing to the caller, because create() calls it
// with the code index locked.
bool PhotoImpl::replaceDescription(const instagram::InstagramElementDescription& description)
{
    instagram::InstagramElementDescription old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = post_;
        post_ = description;
        // With no comments at all, none can be mine. Setting a known false here also stops the
        // carry-over below: an old true with a new count of 0 ends as false.
        if (post_.commentsCount && *post_.commentsCount <= 0)
            post_.commentedByMe = false;
    }
    // Called with the lock free, because it takes lock_ again through account() and
    // setCommentedByMe().
    if (description.commentsCount && *description.commentsCount > 0)
        checkCommentedByMe(description.comments, description.commentsCount);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Tests whether the new flag is unset, not whether it is false. An old true fills an
        // unknown, but a false that came with the new description stands.
        if (!post_.commentedByMe && old.commentedByMe)
            post_.commentedByMe = old.commentedByMe;
        if (!post_.likedByMe && old.likedByMe)
            post_.likedByMe = old.likedByMe;
    }
    return static_cast<bool>(databaseId());
}

// Looks for the account's own id among the loaded comments. A hit sets the flag, a full list
// without a hit clears it, and a partial list without a hit leaves it alone.
void PhotoImpl::checkCommentedByMe(
    const boost::optional<std::vector<instagram::CommentDescription>>& comments,
    const boost::optional<int>& commentsCount)
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    const boost::shared_ptr<Account> owner = account();
    if (!services || !owner || !comments)
        return;
    const boost::shared_ptr<User> self = owner->user();
    if (!self)
        return;
    const std::string selfId = self->userId();
    for (const instagram::CommentDescription& comment : *comments)
    {
        // Comments without an author id are skipped, so they cannot match an own user whose id is
        // still empty.
        if (!comment.userId.empty() && comment.userId == selfId)
        {
            setCommentedByMe(true);
            return;
        }
    }
    // Absence proves something only when all comments are loaded: 12 loaded of 12 clears the flag,
    // 12 loaded of 40 does not.
    if (commentsCount && *commentsCount == static_cast<int>(comments->size()))
        setCommentedByMe(false);
}

void PhotoImpl::classificate()
{
    boost::shared_ptr<User> owner;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Uses heldOwner() and not user(), which would create an owner. The lock is released
        // before the owner is questioned, and attribute() below needs it free as well.
        owner = heldOwner();
    }
    if (!owner)
        return;
    const KeyValueMap results = owner->classificationResults();
    for (auto it = results.begin(); it != results.end(); ++it)
    {
        const std::string name = getClassificationAttributeName(it->first);
        // Results without an attribute name or without a value are skipped, so an empty result
        // does not erase a value the post already has.
        if (name.empty() || it->second.empty())
            continue;
        attribute(name, it->second);
        // The date of each result is copied along under the same name plus ".date".
        attribute(name + ".date", owner->attribute(name + ".date"));
    }
}

// --- storage ----------------------------------------------------------------------

DatabasePhotoEntry PhotoImpl::toDatabaseEntry() const
{
    DatabasePhotoEntry row;
    row.id = databaseId();
    // Read before lock_ is taken: downloadedMedia() uses the picture's lock, and this way the two
    // are not held together.
    row.downloadedThumbnailId = downloadedMedia().databaseId();
    std::lock_guard<std::mutex> guard(lock_);
    row.instagramId = post_.id;
    row.instagramCode = post_.shortcode;
    row.thumbnailUrl = post_.thumbnailUrl;
    const bool isVideo = post_.isVideo.value_or(false);
    // One field takes whichever address fits the kind of post; the row factory reads it back into
    // displayUrl.
    row.mediaUrl = isVideo ? post_.videoUrl : post_.displayUrl;
    row.isVideo = isVideo ? 1 : 0;
    row.title = post_.caption;
    row.userName = post_.ownerUserName;
    row.userId = post_.ownerId;
    if (post_.location)
    {
        row.locationId = post_.location->id;
        row.locationName = post_.location->name;
    }
    // The row has no unknown state, so an unset time, count or flag is stored as 0 and is read
    // back as a known 0 or false.
    row.timestamp = post_.takenAt.value_or(0);
    row.likesCount = post_.likesCount.value_or(0);
    row.commentsCount = post_.commentsCount.value_or(0);
    row.likedByMe = post_.likedByMe.value_or(false) ? 1 : 0;
    row.commentedByMe = post_.commentedByMe.value_or(false) ? 1 : 0;
    row.additionalParams = serializeAttributes();
    return row;
}

// Stores a snapshot of the record, takes over the id the database returns and registers the record
// under it. The caller must hold neither the record's lock nor the id index, since both are taken
// here.
void PhotoImpl::writeToDb()
{
    const DatabasePhotoEntry row = toDatabaseEntry();
    const boost::shared_ptr<RecordServices> services = services_.lock();
    if (!services)
        return;
    try
    {
        databaseId(services->database().updatePhoto(row));
    }
    catch (...)
    {
        // A failed write is logged and goes no further. A record that had an id before keeps it
        // and is still registered below.
        logError(services, "PhotoImpl::writeToDb: " + boost::current_exception_diagnostic_information());
    }
    PhotoIdentities& index = services->photoIdentities();
    std::lock_guard<std::mutex> guard(index.byIdLock);
    // A record whose first write failed has no id and stays out of the index. shared_from_this()
    // needs a record owned by a shared pointer, as those from the factories are.
    if (const boost::optional<boost::uuids::uuid> id = databaseId())
        index.byId.update(*id, shared_from_this());
}

void PhotoImpl::refreshData(const RefreshSettings& settings,
                            const boost::function<void(const RefreshResult&)>& callback)
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    if (!services)
        return;
    const boost::shared_ptr<Account> owner = account();
    const std::string page = url();
    if (page.empty())
    {
        // Nothing is sent for a code that could not stand in the page's path.
        services->executor().runAsync(
            [callback]()
            {
                if (callback)
                    callback(errorResult(error::general::invalid_argument));
            });
        return;
    }
    // A postPage of 0 asks for the page with "?__a=1" added, any other value for the plain page;
    // applyPostPage accepts a bare JSON reply as well as JSON embedded in a page. Without an
    // account the request carries no cookies.
    const http::HttpSimpleRequest request = prepareSimpleGetPageRequest(
        settings.postPage == 0 ? page + "?__a=1" : page, owner ? owner->cookies() : http::HttpCookies());
    // The handler holds a strong pointer, so the record lives until the reply is dealt with even
    // if the caller drops it.
    const Ptr self = shared_from_this();
    services->requestPerformer(owner)->perform(
        request, [self, settings, callback](const http::HttpSimpleResponse& reply)
        { self->refreshReply(reply, settings, callback); });
}

void PhotoImpl::refreshReply(const http::HttpSimpleResponse& reply, const RefreshSettings& settings,
                             const boost::function<void(const RefreshResult&)>& callback)
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    if (!services)
        return;
    if (reply.error || reply.content.empty())
    {
        std::ostringstream error;
        error << reply.error;
        logError(services, "refreshData error: " + error.str());
        // An empty page is no post: it fails like an unreadable one.
        RefreshResult result;
        result.response.error = reply.error;
        // An error from the request is passed on as it is; only an empty page without one is
        // reported as unexpected.
        if (!reply.error)
            result = errorResult(error::general::unexpected);
        if (callback)
            callback(result);
        return;
    }
    // Found once the page is read; the callback runs outside the try, so
    // a throwing callback is not answered a second time.
    RefreshResult result;
    result.response = reply;
    try
    {
        const boost::shared_ptr<User> user = applyPostPage(services, reply.content);
        if (user && settings.refreshOwner)
        {
            const Ptr self = shared_from_this();
            // With refreshOwner set, the callback is handed on to the owner's refresh and receives
            // that result instead of the post's.
            user->refreshData(settings,
                              [self, callback](const RefreshResult& ownerResult)
                              {
                                  // Runs after the owner's refresh so that the post copies the
                                  // owner's latest results, and before the callback so that the
                                  // caller already sees them.
                                  self->classificate();
                                  if (callback)
                                      callback(ownerResult);
                              });
            // The owner's handler now has the duty to answer; going on to the end would call the
            // callback a second time.
            return;
        }
    }
    catch (...)
    {
        logError(services, "refreshData exception: " + boost::current_exception_diagnostic_information());
        result = errorResult(error::general::unexpected);
    }
    if (callback)
        callback(result);
}

// Reads the post out of a page, stores it, then brings the owner in line with it. Returns the
// owner, or null when none is held and the page names none; throws when the post cannot be read.
boost::shared_ptr<User> PhotoImpl::applyPostPage(const boost::shared_ptr<RecordServices>& services,
                                                 const std::string& content)
{
    std::string json = instagram::extractJsonAfterRegex(content, "media\"\\s*:");
    // When the pattern finds nothing, the whole content is taken as the post's JSON.
    if (json.empty())
        json = content;
    // Parsing works on a copy, and post_ is replaced only once it succeeds, so an unreadable page
    // leaves the record as it was.
    instagram::InstagramElementDescription post = description();
    try
    {
        if (!instagram::parseElementJson(json, post, true, false))
            throw std::runtime_error("unreadable post object");
    }
    catch (...)
    {
        logError(services, "invalid json: " + redactTokens(quoteForLog(json)));
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        post_ = post;
    }
    checkCommentedByMe(post.comments, post.commentsCount);

    const boost::shared_ptr<Account> owner = account();
    boost::shared_ptr<User> user;
    {
        std::lock_guard<std::mutex> guard(lock_);
        user = heldOwner();
    }
    // The page may carry a full owner object, only a name or id, or neither. The full object is
    // preferred in both branches below, and with neither a held owner is left untouched.
    const bool named = !post.ownerUserName.empty() || !post.ownerId.empty();
    if (!user)
    {
        if (post.owner)
            user = User::create(services, owner, *post.owner, true);
        else if (named)
            user = User::create(services, owner, post.ownerUserName, post.ownerId);
        if (!user)
            return user;
        setOwner(user);
    }
    else if (post.owner)
        user->reset(UserImpl::create(services, owner, *post.owner, true));
    else if (named)
        user->reset(UserImpl::create(services, owner, post.ownerUserName, post.ownerId));
    if (commentedByMe().value_or(false))
        user->getImpl()->setCommentedByMe(true);
    if (likedByMe().value_or(false))
        user->getImpl()->setLikedByMe(true);
    return user;
}

// --- façade -----------------------------------------------------------------------

boost::shared_ptr<Photo> Photo::create(const boost::shared_ptr<Impl>& impl)
{
    return boost::make_shared<Photo>(impl);
}

boost::shared_ptr<Photo> Photo::create(const boost::shared_ptr<RecordServices>& services,
                                       const boost::shared_ptr<Account>& account, const std::string& code)
{
    return create(PhotoImpl::create(services, account, code));
}

boost::shared_ptr<Photo> Photo::create(const boost::shared_ptr<RecordServices>& services,
                                       const boost::shared_ptr<Account>& account, const std::string& code,
                                       const std::string& id)
{
    instagram::InstagramElementDescription description;
    description.shortcode = code;
    description.id = id;
    // Update is false, so the id given here is used only for a new record; one already known by
    // this code keeps its own.
    return create(PhotoImpl::create(services, account, description, false));
}

// The forwarding methods below use impl_ without testing it, so a Photo must be built on, and
// reset to, a non-null Impl.
Photo::Photo(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

Photo::~Photo() = default;

std::string Photo::userId() const
{
    return impl_->userId();
}
std::string Photo::userName() const
{
    return impl_->userName();
}
std::string Photo::code() const
{
    return impl_->code();
}
std::string Photo::id() const
{
    return impl_->id();
}
std::string Photo::url() const
{
    return impl_->url();
}
boost::shared_ptr<User> Photo::user() const
{
    return impl_->user();
}
boost::shared_ptr<Place> Photo::place() const
{
    return impl_->place();
}
std::string Photo::title() const
{
    return impl_->title();
}
boost::optional<bool> Photo::video() const
{
    return impl_->video();
}
boost::optional<std::int64_t> Photo::timestamp() const
{
    return impl_->timestamp();
}
boost::optional<int> Photo::likesCount() const
{
    return impl_->likesCount();
}
boost::optional<int> Photo::commentsCount() const
{
    return impl_->commentsCount();
}
boost::optional<bool> Photo::likedByMe() const
{
    return impl_->likedByMe();
}
boost::optional<bool> Photo::commentedByMe() const
{
    return impl_->commentedByMe();
}
boost::optional<bool> Photo::commentsDisabled() const
{
    return impl_->commentsDisabled();
}
boost::shared_ptr<ReceiveComments> Photo::receiveComments() const
{
    return impl_->receiveComments();
}
std::string Photo::mediaUrl() const
{
    return impl_->mediaUrl();
}
std::string Photo::thumbnailPath() const
{
    return impl_->thumbnailPath();
}
boost::shared_ptr<Core> Photo::getCore()
{
    return impl_->getCore();
}

boost::shared_ptr<RecordServices> Photo::services()
{
    return impl_->services();
}

void Photo::refreshData(const RefreshSettings& settings,
                        const boost::function<void(const RefreshResult&)>& callback)
{
    impl_->refreshData(settings, callback);
}

void Photo::refreshData(const boost::function<void(const RefreshResult&)>& callback)
{
    impl_->refreshData(RefreshSettings(), callback);
}

void Photo::attribute(const std::string& name, const std::string& value)
{
    // An unchanged value ends here and spares a database write.
    if (impl_->attribute(name) == value)
        return;
    impl_->attribute(name, value);
    // The record's own setter changes memory only, so the write is made here. For a post without a
    // row, it is also what asks the database for one.
    impl_->writeToDb();
}

std::string Photo::attribute(const std::string& name) const
{
    return impl_->attribute(name);
}

// Returns a reference to the member, so after reset() it shows the new Impl; copy the pointer to
// hold on to the old one.
const boost::shared_ptr<Photo::Impl>& Photo::getImpl() const
{
    return impl_;
}

// The address of the shared record serves as the id, so two façades over one record give the same
// number. It holds only while that record lives and changes after reset(), so it is no good for
// storing.
std::uintptr_t Photo::internalId() const
{
    return reinterpret_cast<std::uintptr_t>(impl_.get());
}

// Redirects this façade alone; others made over the old Impl go on using it.
void Photo::reset(const boost::shared_ptr<Impl>& impl)
{
    impl_ = impl;
}

} // namespace instagramcommunity
} // namespace velquor
