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
    if (!impl)
        return boost::shared_ptr<User>();
    return boost::make_shared<User>(impl);
}

boost::shared_ptr<User> User::create(const boost::shared_ptr<EngineServices>& services,
                                     const boost::shared_ptr<Account>& account,
                                     const instagram::UserDescription& description, bool update)
{
    return create(UserImpl::create(services, account, description, update));
}

boost::shared_ptr<User> User::create(const boost::shared_ptr<EngineServices>& services,
                                     const boost::shared_ptr<Account>& account, const std::string& userName,
                                     const std::string& userId)
{
    return create(UserImpl::create(services, account, userName, userId));
}

User::User(const boost::shared_ptr<Impl>& impl) : impl_(impl) {}

User::~User() = default;

std::string User::userName() const
{
    return impl_->userName();
}
std::string User::url() const
{
    return impl_->url();
}
std::string User::userId() const
{
    return impl_->userId();
}
std::string User::fullName() const
{
    return impl_->fullName();
}
std::string User::profilePicUrl() const
{
    return impl_->profilePicUrl();
}
std::string User::profilePicUrlHD() const
{
    return impl_->profilePicUrlHD();
}
std::vector<unsigned char> User::profilePic() const
{
    return impl_->profilePic();
}
std::string User::profilePicPath() const
{
    return impl_->profilePicPath();
}
std::string User::biography() const
{
    return impl_->biography();
}
boost::optional<int> User::mediaCount() const
{
    return impl_->mediaCount();
}
std::string User::externalUrl() const
{
    return impl_->externalUrl();
}
boost::optional<int> User::followersCount() const
{
    return impl_->followersCount();
}
boost::optional<int> User::followsCount() const
{
    return impl_->followsCount();
}
boost::optional<bool> User::followsMe() const
{
    return impl_->followsMe();
}
boost::optional<bool> User::followedByMe() const
{
    return impl_->followedByMe();
}
boost::optional<bool> User::requestedByMe() const
{
    return impl_->requestedByMe();
}
boost::optional<bool> User::likedByMe() const
{
    return impl_->likedByMe();
}
boost::optional<bool> User::commentedByMe() const
{
    return impl_->commentedByMe();
}
boost::optional<bool> User::isPrivate() const
{
    return impl_->isPrivate();
}
boost::optional<bool> User::followedThroughTandrel() const
{
    return impl_->followedThroughTandrel();
}
bool User::classificationOutdatedOrEmpty() const
{
    return impl_->classificationOutdatedOrEmpty();
}
KeyValueMap User::classificationResults() const
{
    return impl_->classificationResults();
}
boost::optional<std::chrono::system_clock::time_point> User::lastPostTime() const
{
    return impl_->lastPostTime();
}
boost::optional<std::vector<boost::shared_ptr<Photo>>> User::availablePosts() const
{
    return impl_->availablePosts();
}
bool User::isFullyInitialized() const
{
    return impl_->isFullyInitialized();
}
boost::optional<std::int64_t> User::followingTime() const
{
    return impl_->followingTime();
}
boost::optional<std::int64_t> User::interactionTime() const
{
    return impl_->interactionTime();
}
boost::shared_ptr<UserPosts> User::posts()
{
    return impl_->posts();
}
boost::shared_ptr<Core> User::getCore()
{
    return impl_->getCore();
}
bool User::isUnfollowed() const
{
    return impl_->isUnfollowed();
}

void User::refreshData(const RefreshSettings& settings,
                       const boost::function<void(const RefreshResult&)>& callback)
{
    impl_->refreshData(settings, callback);
}

void User::refreshData(const boost::function<void(const RefreshResult&)>& callback)
{
    impl_->refreshData(RefreshSettings(), callback);
}

void User::attribute(const std::string& name, const std::string& value)
{
    if (impl_->attribute(name) == value)
        return;
    impl_->attribute(name, value);
    impl_->writeToDb();
}

std::string User::attribute(const std::string& name) const
{
    return impl_->attribute(name);
}

const boost::shared_ptr<User::Impl>& User::getImpl() const
{
    return impl_;
}
boost::shared_ptr<User::Impl>& User::getImpl()
{
    return impl_;
}

std::uintptr_t User::internalId() const
{
    return reinterpret_cast<std::uintptr_t>(impl_.get());
}

void User::reset(const boost::shared_ptr<Impl>& impl)
{
    impl_ = impl;
}

} // namespace instagramcommunity
} // namespace velquor
