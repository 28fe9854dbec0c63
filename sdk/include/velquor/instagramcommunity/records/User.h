#pragma once

// An Instagram user as the engine knows it: a façade over the one shared
// record per account and remote user.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/common/Attribute.h>
#include <velquor/instagramcommunity/records/Refresh.h>

namespace velquor
{
namespace instagram
{
struct UserDescription;
} // namespace instagram

namespace instagramcommunity
{

class Account;
class Core;
class RecordServices;
class Photo;
class UserPosts;

class User : public Attribute
{
public:
    // Defined in UserImpl.h.
    class Impl;

    // Empty for an empty record.
    static boost::shared_ptr<User> create(const boost::shared_ptr<Impl>& impl);
    static boost::shared_ptr<User> create(const boost::shared_ptr<RecordServices>& services,
                                          const boost::shared_ptr<Account>& account,
                                          const instagram::UserDescription& description, bool update = false);
    // A user known only by name and numeric id.
    static boost::shared_ptr<User> create(const boost::shared_ptr<RecordServices>& services,
                                          const boost::shared_ptr<Account>& account,
                                          const std::string& userName, const std::string& userId);

    explicit User(const boost::shared_ptr<Impl>& impl);
    ~User() override;

    std::string userName() const;
    std::string url() const;
    // The numeric Instagram id, as text.
    std::string userId() const;
    std::string fullName() const;
    std::string profilePicUrl() const;
    std::string profilePicUrlHD() const;
    std::vector<unsigned char> profilePic() const;
    std::string profilePicPath() const;
    std::string biography() const;
    boost::optional<int> mediaCount() const;
    std::string externalUrl() const;
    boost::optional<int> followersCount() const;
    boost::optional<int> followsCount() const;
    boost::optional<bool> followsMe() const;
    boost::optional<bool> followedByMe() const;
    boost::optional<bool> requestedByMe() const;
    boost::optional<bool> likedByMe() const;
    boost::optional<bool> commentedByMe() const;
    boost::optional<bool> isPrivate() const;
    boost::optional<bool> followedThroughTandrel() const;
    bool classificationOutdatedOrEmpty() const;
    KeyValueMap classificationResults() const;
    boost::optional<std::chrono::system_clock::time_point> lastPostTime() const;
    boost::optional<std::vector<boost::shared_ptr<Photo>>> availablePosts() const;
    bool isFullyInitialized() const;
    boost::optional<std::int64_t> followingTime() const;
    boost::optional<std::int64_t> interactionTime() const;
    boost::shared_ptr<UserPosts> posts();
    boost::shared_ptr<Core> getCore();
    // The engine's services the record was made with; null once it is gone.
    boost::shared_ptr<RecordServices> services();
    bool isUnfollowed() const;

    void refreshData(const RefreshSettings& settings,
                     const boost::function<void(const RefreshResult&)>& callback);
    void refreshData(const boost::function<void(const RefreshResult&)>& callback);

    // A different value is set on the record and the record is written.
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    const boost::shared_ptr<Impl>& getImpl() const;
    boost::shared_ptr<Impl>& getImpl();
    // Equal for every façade of one record.
    std::uintptr_t internalId() const;
    void reset(const boost::shared_ptr<Impl>& impl);

private:
    boost::shared_ptr<Impl> impl_;
};

} // namespace instagramcommunity
} // namespace velquor
