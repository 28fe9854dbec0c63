/*
 * Keeps the data of one user in memory, guarded by lock_, and moves it between site descriptions,
 * database rows and the classifier. Most factories look in the account's UserCache first, so that
 * one user is one shared record, and register what they build. Later descriptions are merged into
 * the profile, setters change memory only, and writeToDb() saves a snapshot and registers the
 * record again. The services are held weakly: once they are gone, the data stays readable but
 * nothing is stored, logged or classified. The public methods take lock_ themselves, so code that
 * already holds it must use the unlocked helpers such as getAttribute().
 */
#include "records/details/UserImpl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <velquor/Log.h>
#include <velquor/classifier/AccountClassificator.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/RecordServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// In seconds: 7 * 24 * 3600 = 604800, which is one week.
const long long kClassificationLifetime = 7 * 24 * 3600;

// The posts of a user whose engine is gone: started once like any loader,
// it finds nothing and reports nothing.
class IdleUserPosts : public UserPosts::Impl
{
public:
    // The callback is dropped and never called, so a caller must not wait for it.
    void start(const UserPosts::Callback&) override
    {
        int idle = 0;
        // Only the first caller changes 0 to 1; any later or simultaneous start finds 1 and
        // throws.
        if (!started_.compare_exchange_strong(idle, 1))
            throw std::runtime_error("Already started");
    }
    void pause() override {}
    void resume() override {}
    void stop() override {}

private:
    std::atomic<int> started_{0};
};

// Empty means "not supplied", so a merge can replace a text but never clear it.
template <class T> void mergeText(T& target, const T& source)
{
    if (!source.empty())
        target = source;
}

// Here only an absent value is skipped: a supplied false or 0 does overwrite the target.
template <class T> void mergeOptional(boost::optional<T>& target, const boost::optional<T>& source)
{
    if (source)
        target = source;
}

// Keeps an unknown count unknown instead of turning it into 0.
boost::optional<int> toInt(const boost::optional<std::uint32_t>& value)
{
    if (!value)
        return boost::none;
    return static_cast<int>(*value);
}

boost::optional<std::uint32_t> fromInt(const boost::optional<int>& value)
{
    if (!value)
        return boost::none;
    return static_cast<std::uint32_t>(*value);
}

// Seconds since the epoch from the leading digits of a stored date; none
// gives 0.
long long storedSeconds(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The limit itself is already too old: an age of 604799 seconds is fresh, 604800 is not. A missing
// date reads as 0 and so counts as decades old, while a date in the future gives a negative age
// and counts as fresh.
bool isFresh(const std::string& date)
{
    const long long now = static_cast<long long>(std::time(nullptr));
    return now - storedSeconds(date) < kClassificationLifetime;
}

} // namespace

// --- User::Impl --------------------------------------------------------------

User::Impl::~Impl() = default;

DownloadedMedia User::Impl::downloadedMedia() const
{
    // The picture has its own mutex, apart from the one guarding the profile. The caller gets a
    // copy made under it.
    std::lock_guard<std::mutex> guard(pictureLock_);
    return picture_;
}

void User::Impl::setDownloadedMedia(const DownloadedMedia& media)
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    // Copies the id and the path together under the lock, so a reader never sees the id of one
    // picture with the path of another.
    picture_.databaseId(media.databaseId());
    picture_.setPath(media.path());
}

std::string User::Impl::profilePicPath() const
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    return picture_.path();
}

void User::Impl::setThumbnailPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(pictureLock_);
    // The database id of the picture stays as it was.
    picture_.setPath(path);
}

// --- factories ----------------------------------------------------------------

UserImpl::Ptr UserImpl::create(const boost::shared_ptr<RecordServices>& services,
                               const boost::shared_ptr<Account>& account,
                               const instagram::UserDescription& description, bool update)
{
    boost::shared_ptr<UserCache> cache;
    if (services)
    {
        // The cache belongs to the account, so the same user seen from two accounts can have two
        // records.
        cache = services->userCache(account);
        if (Ptr found = cache->get(description))
        {
            // The cache finds a record by name or by id, so a hit on one key may still lack the
            // other. Such a record is completed even when update is false.
            const bool missingName = found->userName().empty() && !description.userName.empty();
            const bool missingId = found->userId().empty() && !description.userId.empty();
            // Without update, a record that has both keys is returned as it stands and the rest of
            // the description is ignored.
            if (!missingName && !missingId && !update)
                return found;
            found->update(description);
            // The merge may have added or changed a name or id, and the cache finds the record
            // under the new key only after this call.
            cache->update(found);
            return found;
        }
    }
    // One allocation with the reference count: the cache keys entries by
    // address and its weak reference keeps the address from being reused.
    Ptr user = boost::make_shared<UserImpl>(services, account, description);
    // Without services there is no cache, and each call builds a separate record.
    if (cache)
        cache->update(user);
    return user;
}

UserImpl::Ptr UserImpl::create(const boost::shared_ptr<RecordServices>& services,
                               const boost::shared_ptr<Account>& account, const std::string& userName,
                               const std::string& userId)
{
    instagram::UserDescription description;
    description.userName = userName;
    description.userId = userId;
    // With update false, a cached record changes only if it lacked the name or the id given here.
    return create(services, account, description, false);
}

UserImpl::Ptr UserImpl::create(const boost::shared_ptr<RecordServices>& services,
                               const boost::shared_ptr<Account>& account, const std::string& userName)
{
    // The empty id leaves the name as the only key to search by.
    return create(services, account, userName, std::string());
}

UserImpl::Ptr UserImpl::create(const boost::shared_ptr<RecordServices>& services,
                               const boost::shared_ptr<Account>& account, const DatabaseUserEntry& row)
{
    // Rows are matched by database id alone. A record already in memory wins, and the values of
    // the row are then ignored, as memory may hold newer ones.
    if (services && row.id)
    {
        if (Ptr found = services->userCache(account)->get(*row.id))
            return found;
    }

    instagram::UserDescription description;
    description.userName = row.name;
    description.fullName = row.fullName;
    description.biography = row.bio;
    description.userId = row.instagramId;
    description.followersCount = fromInt(row.followersCount);
    description.followsCount = fromInt(row.followsCount);
    // These four columns are plain numbers, so the result is a definite true or false. The three
    // flags after them are copied as they are and can stay unknown.
    description.followedByMe = row.followedByMe != 0;
    description.requestedByMe = row.requestedByMe != 0;
    description.followsMe = row.followsMe != 0;
    description.isPrivate = row.isPrivate != 0;
    description.likedByMe = row.likedByMe;
    description.commentedByMe = row.commentedByMe;
    description.followedThroughTandrel = row.followedThroughTandrel;

    Ptr user = boost::make_shared<UserImpl>(services, account, description);
    DownloadedMedia picture;
    picture.databaseId(row.downloadedThumbnailId);
    picture.setPath(row.downloadedThumbnailPath);
    user->setDownloadedMedia(picture);
    // Set before the record is registered, because the cache reads databaseId() to index it.
    user->databaseId(row.id);
    {
        // deserializeAttributes() and getAttribute() are called with lock_ held. The public
        // attribute() would lock the same mutex again and hang.
        std::lock_guard<std::mutex> guard(user->lock_);
        user->deserializeAttributes(row.additionalParams);
        // The stored attribute counts only when the column held nothing: a column that says false
        // stays false even if the attribute is "1".
        if (!user->profile_.likedByMe && user->getAttribute("userLikedByMe") == "1")
            user->profile_.likedByMe = true;
        if (!user->profile_.commentedByMe && user->getAttribute("userCommentedByMe") == "1")
            user->profile_.commentedByMe = true;
        user->fullyInitialized_ = true;
    }
    // Registered last, so other threads cannot find a half-filled record through the cache.
    if (services)
        services->userCache(account)->update(user);
    return user;
}

// Neither searches nor fills the cache, so this record is separate from any cached one of the same
// name. A later writeToDb() does register it.
UserImpl::Ptr UserImpl::createAccount(const boost::shared_ptr<RecordServices>& services,
                                      const boost::shared_ptr<Account>& account, const std::string& userName)
{
    instagram::UserDescription description;
    description.userName = userName;
    return boost::make_shared<UserImpl>(services, account, description);
}

UserImpl::UserImpl(const boost::shared_ptr<RecordServices>& services,
                   const boost::shared_ptr<Account>& account, const instagram::UserDescription& description)
    : services_(services), account_(account), profile_(description)
{
}

UserImpl::~UserImpl() = default;

// --- getters --------------------------------------------------------------------

#define VELQUOR_USER_GETTER(Type, name, expression)                                                          \
    Type UserImpl::name() const                                                                              \
    {                                                                                                        \
        std::lock_guard<std::mutex> guard(lock_);                                                            \
        return expression;                                                                                   \
    }

// Each getter returns a copy made under lock_, so the result does not follow later changes. Values
// fetched by separate calls may come from different moments; description() copies the whole
// profile under one lock.
VELQUOR_USER_GETTER(std::string, userName, profile_.userName)
VELQUOR_USER_GETTER(std::string, userId, profile_.userId)
VELQUOR_USER_GETTER(std::string, fullName, profile_.fullName)
VELQUOR_USER_GETTER(std::string, profilePicUrl, profile_.profilePicUrl)
VELQUOR_USER_GETTER(std::string, profilePicUrlHD, profile_.profilePicUrlHD)
VELQUOR_USER_GETTER(std::vector<unsigned char>, profilePic,
                    std::vector<unsigned char>(profile_.profilePic.begin(), profile_.profilePic.end()))
VELQUOR_USER_GETTER(std::string, biography, profile_.biography)
VELQUOR_USER_GETTER(std::string, externalUrl, profile_.externalUrl)
VELQUOR_USER_GETTER(boost::optional<int>, mediaCount, toInt(profile_.mediaCount))
VELQUOR_USER_GETTER(boost::optional<int>, followersCount, toInt(profile_.followersCount))
VELQUOR_USER_GETTER(boost::optional<int>, followsCount, toInt(profile_.followsCount))
VELQUOR_USER_GETTER(boost::optional<bool>, followsMe, profile_.followsMe)
VELQUOR_USER_GETTER(boost::optional<bool>, followedByMe, profile_.followedByMe)
VELQUOR_USER_GETTER(boost::optional<bool>, requestedByMe, profile_.requestedByMe)
VELQUOR_USER_GETTER(boost::optional<bool>, likedByMe, profile_.likedByMe)
VELQUOR_USER_GETTER(boost::optional<bool>, commentedByMe, profile_.commentedByMe)
VELQUOR_USER_GETTER(boost::optional<bool>, isPrivate, profile_.isPrivate)
VELQUOR_USER_GETTER(boost::optional<bool>, followedThroughTandrel, profile_.followedThroughTandrel)
VELQUOR_USER_GETTER(boost::optional<std::int64_t>, followingTime, followingTime_)
VELQUOR_USER_GETTER(boost::optional<std::int64_t>, followerTime, followerTime_)
VELQUOR_USER_GETTER(boost::optional<std::int64_t>, interactionTime, interactionTime_)
VELQUOR_USER_GETTER(KeyValueMap, classificationResults, classificationResults_)
VELQUOR_USER_GETTER(boost::optional<std::chrono::system_clock::time_point>, lastPostTime, lastPostTime_)
VELQUOR_USER_GETTER(boost::optional<std::vector<boost::shared_ptr<Photo>>>, availablePosts, availablePosts_)
VELQUOR_USER_GETTER(bool, isFullyInitialized, fullyInitialized_)
VELQUOR_USER_GETTER(instagram::UserDescription, description, profile_)

#undef VELQUOR_USER_GETTER

std::string UserImpl::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return getAttribute(name);
}

boost::shared_ptr<Core> UserImpl::getCore()
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    // An empty pointer means that the services are already gone.
    return services ? services->owningCore() : boost::shared_ptr<Core>();
}

boost::shared_ptr<RecordServices> UserImpl::services()
{
    return services_.lock();
}

std::string UserImpl::url() const
{
    // A name that is not a user name never goes into an address.
    const std::string name = userName();
    // The name is appended directly to the site root and closed with a slash; an invalid or empty
    // name gives an empty address.
    return isValidUserName(name) ? siteOf(services_.lock()).root + name + "/" : std::string();
}

boost::shared_ptr<Account> UserImpl::account()
{
    std::lock_guard<std::mutex> guard(lock_);
    return account_;
}

// --- setters ----------------------------------------------------------------------

#define VELQUOR_USER_SETTER(name, field, Type)                                                               \
    void UserImpl::name(Type value)                                                                          \
    {                                                                                                        \
        std::lock_guard<std::mutex> guard(lock_);                                                            \
        field = value;                                                                                       \
    }

// These setters change memory only; writeToDb() makes a change last. setUserName() does not touch
// the cache either, which keeps its own copy of the name and finds the record under the old one
// until it is updated.
VELQUOR_USER_SETTER(setFollowingTime, followingTime_, const boost::optional<std::int64_t>&)
VELQUOR_USER_SETTER(setFollowerTime, followerTime_, const boost::optional<std::int64_t>&)
VELQUOR_USER_SETTER(setInteractionTime, interactionTime_, const boost::optional<std::int64_t>&)
VELQUOR_USER_SETTER(setFollowsMe, profile_.followsMe, bool)
VELQUOR_USER_SETTER(setFollowedByMe, profile_.followedByMe, bool)
VELQUOR_USER_SETTER(setLikedByMe, profile_.likedByMe, bool)
VELQUOR_USER_SETTER(setCommentedByMe, profile_.commentedByMe, bool)
VELQUOR_USER_SETTER(setFollowedThroughTandrel, profile_.followedThroughTandrel, bool)
VELQUOR_USER_SETTER(setRequestedByMe, profile_.requestedByMe, bool)
VELQUOR_USER_SETTER(setAccount, account_, const boost::shared_ptr<Account>&)
VELQUOR_USER_SETTER(setUserName, profile_.userName, const std::string&)

#undef VELQUOR_USER_SETTER

void UserImpl::setFullyInitialized()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Nothing in this code sets the flag back to false.
    fullyInitialized_ = true;
}

void UserImpl::attribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Nothing is saved here; User::attribute() follows this call with writeToDb().
    setAttribute(name, value);
}

void UserImpl::incFollowsCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown count stays unknown, since adding one to it would invent a total of 1.
    if (profile_.followsCount)
        ++*profile_.followsCount;
}

void UserImpl::decFollowsCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (profile_.followsCount)
        --*profile_.followsCount;
}

void UserImpl::decFollowersCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    // As with the follows count, there is nothing to adjust until a total is known.
    if (profile_.followersCount)
        --*profile_.followersCount;
}

void UserImpl::update(const instagram::UserDescription& d)
{
    // One lock covers the whole merge, so description() never returns a half-merged profile. For
    // example, a description with only followersCount 10 changes that count and leaves the name,
    // biography and flags alone. The cache is not told: a caller that may have changed the name or
    // id must update it, as create() does.
    std::lock_guard<std::mutex> guard(lock_);
    instagram::UserDescription& p = profile_;
    mergeText(p.userName, d.userName);
    mergeText(p.userId, d.userId);
    mergeText(p.fullName, d.fullName);
    mergeText(p.profilePicUrl, d.profilePicUrl);
    mergeText(p.profilePicId, d.profilePicId);
    mergeText(p.profilePic, d.profilePic);
    mergeText(p.profilePicUrlHD, d.profilePicUrlHD);
    mergeText(p.biography, d.biography);
    mergeOptional(p.mediaCount, d.mediaCount);
    mergeText(p.externalUrl, d.externalUrl);
    mergeOptional(p.followersCount, d.followersCount);
    mergeOptional(p.followsCount, d.followsCount);
    mergeOptional(p.followedByMe, d.followedByMe);
    mergeOptional(p.requestedByMe, d.requestedByMe);
    mergeOptional(p.followsMe, d.followsMe);
    mergeOptional(p.isPrivate, d.isPrivate);
    mergeOptional(p.isVerified, d.isVerified);
    mergeOptional(p.likedByMe, d.likedByMe);
    mergeOptional(p.commentedByMe, d.commentedByMe);
    mergeOptional(p.followedThroughTandrel, d.followedThroughTandrel);
    mergeOptional(p.mutualFollowersCount, d.mutualFollowersCount);
    mergeText(p.byline, d.byline);
    mergeText(p.socialContext, d.socialContext);
    mergeText(p.searchSocialContext, d.searchSocialContext);
}

void UserImpl::setLastPostTime(const std::vector<instagram::InstagramElementDescription>& posts)
{
    // Only the first post is looked at, so the list has to start with the newest one. An empty
    // list or a first post without a time keeps the earlier value.
    if (posts.empty() || !posts.front().takenAt)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    lastPostTime_ = std::chrono::system_clock::time_point(std::chrono::seconds(*posts.front().takenAt));
}

// --- classification ------------------------------------------------------------------

bool UserImpl::classificationOutdatedOrEmpty() const
{
    // One missing or expired date among the three targets is enough to call the whole
    // classification outdated.
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
    {
        const std::string date = attribute(getClassificationAttributeName(target) + ".date");
        if (date.empty() || !isFresh(date))
            return true;
    }
    return false;
}

void UserImpl::classificate(const std::vector<instagram::InstagramElementDescription>& posts)
{
    // Copied once, so the check and the name comparison use the same account even if setAccount()
    // runs meanwhile.
    const boost::shared_ptr<Account> owner = account();
    // The account's own user is never classified, nor a record without one.
    if (!owner || owner->userName() == userName())
        return;
    // Each target has its own date and classifier, so one that is skipped does not hold back the
    // others.
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
        classificate(target, posts);
}

void UserImpl::classificate(const TargetVariable& target,
                            const std::vector<instagram::InstagramElementDescription>& posts)
{
    const std::string name = getClassificationAttributeName(target);
    if (name.empty())
        return;
    // A target never classified has no date, which reads as 0 and lets the work go on.
    if (isFresh(attribute(name + ".date")))
        return;
    const boost::shared_ptr<RecordServices> services = services_.lock();
    const boost::shared_ptr<instagramml::AccountClassificator> classifier =
        services ? services->getAccountClassificator(target) : nullptr;
    // Reached without a classifier when the services are gone or offer none for this target. The
    // date stays unchanged, so a later call tries again.
    if (!classifier)
        return;
    // description() hands over a copy, so lock_ is not held while the classifier runs and readers
    // are not blocked.
    const std::string result = classifier->Classificate(description(), posts).second;
    // An empty result is not recorded and gets no date, so the next call tries again instead of
    // waiting a week.
    if (result.empty())
        return;
    {
        // The lock ends with this block, because attribute() below takes the same mutex and would
        // hang if it were still held.
        std::lock_guard<std::mutex> guard(lock_);
        classificationResults_.set(getTargetVariableName(target), result);
    }
    // Decimal seconds, the form storedSeconds() reads back. A 64-bit number needs at most 20
    // characters and the ending zero, so 32 bytes are enough.
    char now[32];
    std::snprintf(now, sizeof now, "%lld", static_cast<long long>(std::time(nullptr)));
    // The result goes in before its date, so whoever sees a fresh date also finds the result. Both
    // stay in memory until writeToDb() runs.
    attribute(name, result);
    attribute(name + ".date", now);
}

// --- storage ----------------------------------------------------------------------

DatabaseUserEntry UserImpl::toDatabaseEntry() const
{
    DatabaseUserEntry row;
    row.id = databaseId();
    // Fetched before lock_ is taken, so the picture lock and the profile lock are not held
    // together. Only the id of the picture goes into the row, not its path.
    row.downloadedThumbnailId = downloadedMedia().databaseId();
    std::lock_guard<std::mutex> guard(lock_);
    row.name = profile_.userName;
    row.instagramId = profile_.userId;
    row.followersCount = toInt(profile_.followersCount);
    row.followsCount = toInt(profile_.followsCount);
    // An unknown flag is stored as 0 and comes back from the row as false, so these four lose the
    // difference between "no" and "unknown". likedByMe and the two after it keep it.
    row.followedByMe = profile_.followedByMe.value_or(false) ? 1 : 0;
    row.requestedByMe = profile_.requestedByMe.value_or(false) ? 1 : 0;
    row.followsMe = profile_.followsMe.value_or(false) ? 1 : 0;
    row.isPrivate = profile_.isPrivate.value_or(false) ? 1 : 0;
    row.likedByMe = profile_.likedByMe;
    row.commentedByMe = profile_.commentedByMe;
    row.followedThroughTandrel = profile_.followedThroughTandrel;
    // Called with lock_ held, so the attributes match the profile fields in the same row.
    row.additionalParams = serializeAttributes();
    row.bio = profile_.biography;
    row.fullName = profile_.fullName;
    return row;
}

void UserImpl::writeToDb()
{
    // The row is a snapshot, so lock_ is not held during the database call. Changes made after
    // this point wait for the next write.
    const DatabaseUserEntry row = toDatabaseEntry();
    const boost::shared_ptr<RecordServices> services = services_.lock();
    if (!services)
        return;
    try
    {
        // Keeps the id that the database returns, so the next write carries it in row.id.
        databaseId(services->database().updateUser(row));
    }
    catch (...)
    {
        // A failed write is logged and not passed on, so the caller cannot tell it from a
        // successful one.
        log(LogLevel::Error, "UserImpl::writeToDb: " + boost::current_exception_diagnostic_information());
    }
    // Runs after a failed write too. It lets the cache find the record by its database id, and it
    // needs a record owned by a shared_ptr, as the factories here create it.
    services->userCache(account())->update(shared_from_this());
}

void UserImpl::log(LogLevel level, const std::string& message) const
{
    // Without services there is no log to write to, and the message is dropped.
    if (const boost::shared_ptr<RecordServices> services = services_.lock())
        services->log()->write(level, "UserImpl", message);
}

boost::shared_ptr<UserPosts> UserImpl::posts()
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    // The caller gets a usable object in either case; the idle one accepts a start but never
    // reports.
    return services ? services->userPosts(account(), userName())
                    : boost::make_shared<UserPosts>(boost::make_shared<IdleUserPosts>());
}

bool UserImpl::isUnfollowed() const
{
    const boost::shared_ptr<RecordServices> services = services_.lock();
    boost::shared_ptr<Account> owner;
    std::string id;
    {
        // Account and id are copied under one lock so that they belong together.
        std::lock_guard<std::mutex> guard(lock_);
        owner = account_;
        id = profile_.userId;
    }
    // False also stands for "cannot tell", here and after a failed lookup below.
    if (!services || !owner)
        return false;
    // Asked outside the record's lock: the list has its own.
    try
    {
        return services->unfollowListHolds(owner, id);
    }
    catch (...)
    {
        log(LogLevel::Error, boost::current_exception_diagnostic_information());
        return false;
    }
}

} // namespace instagramcommunity
} // namespace velquor
