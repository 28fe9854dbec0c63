#pragma once

// The shared record behind User façades: one per account and remote user,
// found through the account's UserCache. Every field is read and written
// under the record's own mutex, so the user interface's thread and the
// engine threads may meet on one record.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "records/details/SharedRecordId.h"
#include <velquor/EnableAttribute.h>
#include <velquor/KeyValueMap.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class User::Impl : public DatabaseStorable,
                   private boost::noncopyable,
                   public Attribute,
                   public ActionInProgressStatus
{
public:
    ~Impl() override;

    virtual boost::shared_ptr<Core> getCore() = 0;
    virtual boost::shared_ptr<RecordServices> services() = 0;
    virtual std::string userName() const = 0;
    virtual std::string url() const = 0;
    virtual std::string userId() const = 0;
    virtual std::string fullName() const = 0;
    virtual std::string profilePicUrl() const = 0;
    virtual std::string profilePicUrlHD() const = 0;
    virtual std::vector<unsigned char> profilePic() const = 0;
    virtual std::string biography() const = 0;
    virtual std::string externalUrl() const = 0;
    virtual boost::optional<int> mediaCount() const = 0;
    virtual boost::optional<int> followersCount() const = 0;
    virtual boost::optional<int> followsCount() const = 0;
    virtual boost::optional<bool> followsMe() const = 0;
    virtual boost::optional<bool> followedByMe() const = 0;
    virtual boost::optional<bool> requestedByMe() const = 0;
    virtual boost::optional<bool> likedByMe() const = 0;
    virtual boost::optional<bool> commentedByMe() const = 0;
    virtual boost::optional<bool> isPrivate() const = 0;
    virtual boost::optional<bool> followedThroughTandrel() const = 0;
    virtual boost::optional<std::int64_t> followingTime() const = 0;
    virtual boost::optional<std::int64_t> followerTime() const = 0;
    virtual boost::optional<std::int64_t> interactionTime() const = 0;
    virtual bool classificationOutdatedOrEmpty() const = 0;
    virtual KeyValueMap classificationResults() const = 0;
    virtual boost::optional<std::chrono::system_clock::time_point> lastPostTime() const = 0;
    virtual boost::optional<std::vector<boost::shared_ptr<Photo>>> availablePosts() const = 0;
    virtual void refreshData(const RefreshSettings& settings,
                             const boost::function<void(const RefreshResult&)>& callback) = 0;
    virtual bool isFullyInitialized() const = 0;
    virtual void setFollowingTime(const boost::optional<std::int64_t>& value) = 0;
    virtual void setFollowerTime(const boost::optional<std::int64_t>& value) = 0;
    virtual void setInteractionTime(const boost::optional<std::int64_t>& value) = 0;
    virtual void setFollowsMe(bool value) = 0;
    virtual void setFollowedByMe(bool value) = 0;
    virtual void setLikedByMe(bool value) = 0;
    virtual void setCommentedByMe(bool value) = 0;
    virtual void setFollowedThroughTandrel(bool value) = 0;
    virtual void setRequestedByMe(bool value) = 0;
    virtual void writeToDb() = 0;
    virtual void incFollowsCount() = 0;
    virtual void decFollowsCount() = 0;
    virtual void decFollowersCount() = 0;
    virtual boost::shared_ptr<Account> account() = 0;
    virtual boost::shared_ptr<UserPosts> posts() = 0;
    virtual bool isUnfollowed() const = 0;
    virtual DatabaseUserEntry toDatabaseEntry() const = 0;

    // The local copy of the profile picture.
    DownloadedMedia downloadedMedia() const;
    void setDownloadedMedia(const DownloadedMedia& media);
    std::string profilePicPath() const;
    void setThumbnailPath(const std::string& path);

protected:
    // The engine's threads meet on one record through its indexes.
    const boost::optional<boost::uuids::uuid>& databaseIdImpl() const override { return id_.get(); }
    void databaseIdImpl(const boost::optional<boost::uuids::uuid>& id) override { id_.set(id); }

    mutable std::mutex pictureLock_;
    DownloadedMedia picture_;

private:
    SharedRecordId id_;
};

class UserImpl : public User::Impl, public boost::enable_shared_from_this<UserImpl>, private EnableAttribute
{
public:
    using Ptr = boost::shared_ptr<UserImpl>;

    // The record for the description: the cached one of the account's scope
    // (merged when it lacked the name or the id, or when update is true),
    // else a new one that is cached. An empty core gives an uncached record.
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account,
                      const instagram::UserDescription& description, bool update);
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const std::string& userName,
                      const std::string& userId);
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const std::string& userName);
    // The record of a stored row; a live record of the same uuid wins.
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const DatabaseUserEntry& row);
    // Always a new record, not cached.
    static Ptr createAccount(const boost::shared_ptr<RecordServices>& services,
                             const boost::shared_ptr<Account>& account, const std::string& userName);

    UserImpl(const boost::shared_ptr<RecordServices>& services, const boost::shared_ptr<Account>& account,
             const instagram::UserDescription& description);
    ~UserImpl() override;

    boost::shared_ptr<Core> getCore() override;
    boost::shared_ptr<RecordServices> services() override;
    std::string userName() const override;
    std::string url() const override;
    std::string userId() const override;
    std::string fullName() const override;
    std::string profilePicUrl() const override;
    std::string profilePicUrlHD() const override;
    std::vector<unsigned char> profilePic() const override;
    std::string biography() const override;
    std::string externalUrl() const override;
    boost::optional<int> mediaCount() const override;
    boost::optional<int> followersCount() const override;
    boost::optional<int> followsCount() const override;
    boost::optional<bool> followsMe() const override;
    boost::optional<bool> followedByMe() const override;
    boost::optional<bool> requestedByMe() const override;
    boost::optional<bool> likedByMe() const override;
    boost::optional<bool> commentedByMe() const override;
    boost::optional<bool> isPrivate() const override;
    boost::optional<bool> followedThroughTandrel() const override;
    boost::optional<std::int64_t> followingTime() const override;
    boost::optional<std::int64_t> followerTime() const override;
    boost::optional<std::int64_t> interactionTime() const override;
    bool classificationOutdatedOrEmpty() const override;
    KeyValueMap classificationResults() const override;
    boost::optional<std::chrono::system_clock::time_point> lastPostTime() const override;
    boost::optional<std::vector<boost::shared_ptr<Photo>>> availablePosts() const override;
    // Fetches the profile page with a copy of the account's cookies, reads
    // it on the processing pool, merges it on the engine main thread and,
    // when asked, stores the profile picture; the callback runs once there,
    // never once the Core is gone.
    void refreshData(const RefreshSettings& settings,
                     const boost::function<void(const RefreshResult&)>& callback) override;
    // With the caller's jar, which takes the page's cookies and must live
    // until the callback has run.
    void refreshData(http::HttpCookies& cookies, const boost::function<void(const RefreshResult&)>& callback);
    void refreshData(http::HttpCookies& cookies, const RefreshSettings& settings,
                     const boost::function<void(const RefreshResult&)>& callback);
    bool isFullyInitialized() const override;
    void setFollowingTime(const boost::optional<std::int64_t>& value) override;
    void setFollowerTime(const boost::optional<std::int64_t>& value) override;
    void setInteractionTime(const boost::optional<std::int64_t>& value) override;
    void setFollowsMe(bool value) override;
    void setFollowedByMe(bool value) override;
    void setLikedByMe(bool value) override;
    void setCommentedByMe(bool value) override;
    void setFollowedThroughTandrel(bool value) override;
    void setRequestedByMe(bool value) override;
    void writeToDb() override;
    void incFollowsCount() override;
    void decFollowsCount() override;
    void decFollowersCount() override;
    boost::shared_ptr<Account> account() override;
    boost::shared_ptr<UserPosts> posts() override;
    bool isUnfollowed() const override;
    DatabaseUserEntry toDatabaseEntry() const override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    // Set texts, counts and flags of the description replace the record's;
    // nothing is ever emptied.
    void update(const instagram::UserDescription& description);
    void setLastPostTime(const std::vector<instagram::InstagramElementDescription>& posts);
    void setAccount(const boost::shared_ptr<Account>& account);
    void setUserName(const std::string& userName);
    void setFullyInitialized();
    // A copy of the whole profile.
    instagram::UserDescription description() const;
    void classificate(const std::vector<instagram::InstagramElementDescription>& posts);
    void classificate(const TargetVariable& target,
                      const std::vector<instagram::InstagramElementDescription>& posts);

    // The request-free steps of a profile refresh.
    // The profile page's address ("?__a=1" form when userPage is 0); empty
    // for a name that is not a user name, so nothing is sent for it.
    std::string profilePageUrl(const RefreshSettings& settings) const;
    // The user object of a profile page or of its JSON form; throws when it
    // cannot be read.
    // json, when given, receives the user object's text.
    static void parseProfilePage(const std::string& content, instagram::UserDescription& user,
                                 std::vector<instagram::InstagramElementDescription>& posts,
                                 std::string* json = nullptr);
    // Merges a read profile and its newest posts into the record.
    void applyProfile(const instagram::UserDescription& user,
                      const std::vector<instagram::InstagramElementDescription>& posts);
    // The picture request: no cookies, and none at all for an address that
    // is not https.
    static boost::optional<http::HttpSimpleRequest> profilePictureRequest(const std::string& url);
    // Writes the picture bytes into folder as "<32 hex digits>.jpg" (JPEG)
    // or ".png" through a temporary file renamed into place; on success the
    // picture record's path. A failed write leaves no file and no path.
    std::string storeProfilePicture(const std::string& bytes, const std::string& folder);

private:
    struct CoroContext;
    typedef boost::function<void(const RefreshResult&)> RefreshCallback;

    // One step of a refresh; the context says which.
    void process(const boost::shared_ptr<CoroContext>& context, http::HttpCookies& cookies,
                 const RefreshSettings& settings, const RefreshCallback& callback);
    // storeProfilePicture with the file's name (without extension) and folder given.
    std::string writeProfilePicture(const std::string& bytes, const std::string& name,
                                    const std::string& folder);
    void log(LogLevel level, const std::string& message) const;

    mutable std::mutex lock_;
    boost::weak_ptr<RecordServices> services_;
    boost::shared_ptr<Account> account_;
    instagram::UserDescription profile_;
    boost::optional<std::chrono::system_clock::time_point> lastPostTime_;
    boost::optional<std::int64_t> followingTime_;
    boost::optional<std::int64_t> followerTime_;
    boost::optional<std::int64_t> interactionTime_;
    KeyValueMap classificationResults_;
    boost::optional<std::vector<boost::shared_ptr<Photo>>> availablePosts_;
    bool fullyInitialized_ = false;
};

} // namespace instagramcommunity
} // namespace velquor
