/*
 * Presents one user to callers as a stable object whose underlying record can be swapped while
 * others read it. The calls are forwarded to the record held in impl_, which is loaded atomically
 * for each call, and reset() stores a new one the same way. Two calls in a row may therefore be
 * answered by different records. The factories either wrap a given record or have UserImpl::create
 * find or build one first.
 */
#include <velquor/instagramcommunity/records/User.h>

#include <boost/make_shared.hpp>

#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

Attribute::~Attribute() = default;

boost::shared_ptr<User> User::create(const boost::shared_ptr<Impl>& impl)
{
    // An empty record gives an empty pointer rather than a User around nothing, since the getters
    // dereference the record without a check.
    if (!impl)
        return boost::shared_ptr<User>();
    return boost::make_shared<User>(impl);
}

boost::shared_ptr<User> User::create(const boost::shared_ptr<RecordServices>& services,
                                     const boost::shared_ptr<Account>& account,
                                     const instagram::UserDescription& description, bool update)
{
    // UserImpl::create may return a cached record, so several User objects can share one record
    // and see each other's changes.
    return create(UserImpl::create(services, account, description, update));
}

boost::shared_ptr<User> User::create(const boost::shared_ptr<RecordServices>& services,
                                     const boost::shared_ptr<Account>& account, const std::string& userName,
                                     const std::string& userId)
{
    return create(UserImpl::create(services, account, userName, userId));
}

// A plain copy is enough here, as no other thread can reach the object before its constructor
// ends.
User::User(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

User::~User() = default;

std::string User::userName() const
{
    // The loaded pointer is a temporary that keeps the record alive until the call returns, even
    // if reset() replaces it meanwhile. The getters below rely on the same pattern.
    return boost::atomic_load(&impl_)->userName();
}
std::string User::url() const
{
    return boost::atomic_load(&impl_)->url();
}
std::string User::userId() const
{
    return boost::atomic_load(&impl_)->userId();
}
std::string User::fullName() const
{
    return boost::atomic_load(&impl_)->fullName();
}
std::string User::profilePicUrl() const
{
    return boost::atomic_load(&impl_)->profilePicUrl();
}
std::string User::profilePicUrlHD() const
{
    return boost::atomic_load(&impl_)->profilePicUrlHD();
}
std::vector<unsigned char> User::profilePic() const
{
    return boost::atomic_load(&impl_)->profilePic();
}
std::string User::profilePicPath() const
{
    return boost::atomic_load(&impl_)->profilePicPath();
}
std::string User::biography() const
{
    return boost::atomic_load(&impl_)->biography();
}
boost::optional<int> User::mediaCount() const
{
    return boost::atomic_load(&impl_)->mediaCount();
}
std::string User::externalUrl() const
{
    return boost::atomic_load(&impl_)->externalUrl();
}
boost::optional<int> User::followersCount() const
{
    return boost::atomic_load(&impl_)->followersCount();
}
boost::optional<int> User::followsCount() const
{
    return boost::atomic_load(&impl_)->followsCount();
}
boost::optional<bool> User::followsMe() const
{
    return boost::atomic_load(&impl_)->followsMe();
}
boost::optional<bool> User::followedByMe() const
{
    return boost::atomic_load(&impl_)->followedByMe();
}
boost::optional<bool> User::requestedByMe() const
{
    return boost::atomic_load(&impl_)->requestedByMe();
}
boost::optional<bool> User::likedByMe() const
{
    return boost::atomic_load(&impl_)->likedByMe();
}
boost::optional<bool> User::commentedByMe() const
{
    return boost::atomic_load(&impl_)->commentedByMe();
}
boost::optional<bool> User::isPrivate() const
{
    return boost::atomic_load(&impl_)->isPrivate();
}
boost::optional<bool> User::followedThroughTandrel() const
{
    return boost::atomic_load(&impl_)->followedThroughTandrel();
}
bool User::classificationOutdatedOrEmpty() const
{
    return boost::atomic_load(&impl_)->classificationOutdatedOrEmpty();
}
KeyValueMap User::classificationResults() const
{
    return boost::atomic_load(&impl_)->classificationResults();
}
boost::optional<std::chrono::system_clock::time_point> User::lastPostTime() const
{
    return boost::atomic_load(&impl_)->lastPostTime();
}
boost::optional<std::vector<boost::shared_ptr<Photo>>> User::availablePosts() const
{
    return boost::atomic_load(&impl_)->availablePosts();
}
bool User::isFullyInitialized() const
{
    return boost::atomic_load(&impl_)->isFullyInitialized();
}
boost::optional<std::int64_t> User::followingTime() const
{
    return boost::atomic_load(&impl_)->followingTime();
}
boost::optional<std::int64_t> User::interactionTime() const
{
    return boost::atomic_load(&impl_)->interactionTime();
}
boost::shared_ptr<UserPosts> User::posts()
{
    return boost::atomic_load(&impl_)->posts();
}
boost::shared_ptr<Core> User::getCore()
{
    return boost::atomic_load(&impl_)->getCore();
}

boost::shared_ptr<RecordServices> User::services()
{
    return boost::atomic_load(&impl_)->services();
}
bool User::isUnfollowed() const
{
    return boost::atomic_load(&impl_)->isUnfollowed();
}

void User::refreshData(const RefreshSettings& settings,
                       const boost::function<void(const RefreshResult&)>& callback)
{
    // The refresh goes to the record that is current now; a later reset() does not redirect it.
    boost::atomic_load(&impl_)->refreshData(settings, callback);
}

void User::refreshData(const boost::function<void(const RefreshResult&)>& callback)
{
    boost::atomic_load(&impl_)->refreshData(RefreshSettings(), callback);
}

void User::attribute(const std::string& name, const std::string& value)
{
    // An unchanged value ends here, which spares a database write.
    if (boost::atomic_load(&impl_)->attribute(name) == value)
        return;
    boost::atomic_load(&impl_)->attribute(name, value);
    // The setter changes memory only, so the record has to be written out for the value to last.
    boost::atomic_load(&impl_)->writeToDb();
}

std::string User::attribute(const std::string& name) const
{
    return boost::atomic_load(&impl_)->attribute(name);
}

const boost::shared_ptr<User::Impl>& User::getImpl() const
{
    // This is the slot itself, not a copy: a later reset() shows through the reference. Where
    // reset() may run at the same time, read it with boost::atomic_load as the getters do.
    return impl_;
}
boost::shared_ptr<User::Impl>& User::getImpl()
{
    return impl_;
}

std::uintptr_t User::internalId() const
{
    // The id is the address of the record, not of this object. Two User objects around one record
    // give the same number, and reset() to another record changes it. It means nothing after the
    // record is gone or in another run.
    return reinterpret_cast<std::uintptr_t>(boost::atomic_load(&impl_).get());
}

// An account's user record is replaced on an engine thread once the login
// has the profile, while the window reads the same façade: every reader takes
// the record atomically.
void User::reset(const boost::shared_ptr<Impl>& impl)
{
    // Callers already inside the old record keep it alive through their own pointer and finish on
    // it. The new record must not be empty, because the getters use it unchecked.
    boost::atomic_store(&impl_, impl);
}

} // namespace instagramcommunity
} // namespace velquor
