#pragma once

// The shared record behind Photo façades: one per account and short code
// and one per database uuid, in two process-wide indexes of weak references.
// Fields are guarded by the record's own mutex.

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
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

class Photo::Impl : public DatabaseStorable,
                    private boost::noncopyable,
                    public Attribute,
                    public ActionInProgressStatus
{
public:
    ~Impl() override;

    virtual boost::shared_ptr<Core> getCore() = 0;
    virtual boost::shared_ptr<RecordServices> services() = 0;
    virtual std::string code() const = 0;
    virtual std::string id() const = 0;
    virtual std::string url() const = 0;
    virtual boost::shared_ptr<User> user() const = 0;
    virtual boost::shared_ptr<Place> place() const = 0;
    virtual std::string title() const = 0;
    virtual boost::optional<bool> video() const = 0;
    virtual boost::optional<std::int64_t> timestamp() const = 0;
    virtual std::string thumbnailUrl() const = 0;
    virtual boost::optional<int> likesCount() const = 0;
    virtual boost::optional<int> commentsCount() const = 0;
    virtual boost::optional<bool> likedByMe() const = 0;
    virtual boost::optional<bool> commentedByMe() const = 0;
    virtual boost::optional<bool> commentsDisabled() const = 0;
    virtual std::string userId() const = 0;
    virtual std::string userName() const = 0;
    virtual boost::shared_ptr<ReceiveComments> receiveComments() const = 0;
    virtual std::string mediaUrl() const = 0;
    virtual void refreshData(const RefreshSettings& settings,
                             const boost::function<void(const RefreshResult&)>& callback) = 0;
    virtual void setLikedByMe(bool value) = 0;
    virtual void setCommentedByMe(bool value) = 0;
    virtual void incCommentsCount() = 0;
    virtual void decCommentsCount() = 0;
    virtual void incLikesCount() = 0;
    virtual void decLikesCount() = 0;
    virtual void writeToDb() = 0;
    virtual DatabasePhotoEntry toDatabaseEntry() const = 0;

    DownloadedMedia downloadedMedia() const;
    void setDownloadedMedia(const DownloadedMedia& media);
    std::string thumbnailPath() const;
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

class PhotoImpl : public Photo::Impl,
                  public boost::enable_shared_from_this<PhotoImpl>,
                  private EnableAttribute
{
public:
    using Ptr = boost::shared_ptr<PhotoImpl>;

    // The live record of this account and short code (moved to the account,
    // and updated when update is true), else a new one that is indexed. A
    // description without short code always gives a new, unindexed record.
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account,
                      const instagram::InstagramElementDescription& description, bool update);
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const DatabasePhotoEntry& row);
    // Throws std::invalid_argument "Inacceptable post owner." when the owner
    // row is not the post's owner.
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const DatabasePhotoEntry& row,
                      const DatabaseUserEntry& owner);
    static Ptr create(const boost::shared_ptr<RecordServices>& services,
                      const boost::shared_ptr<Account>& account, const std::string& code);

    PhotoImpl(const boost::shared_ptr<RecordServices>& services, const boost::shared_ptr<Account>& account,
              const instagram::InstagramElementDescription& description);
    ~PhotoImpl() override;

    boost::shared_ptr<Core> getCore() override;
    boost::shared_ptr<RecordServices> services() override;
    std::string code() const override;
    std::string id() const override;
    std::string url() const override;
    boost::shared_ptr<User> user() const override;
    boost::shared_ptr<Place> place() const override;
    std::string title() const override;
    boost::optional<bool> video() const override;
    boost::optional<std::int64_t> timestamp() const override;
    std::string thumbnailUrl() const override;
    boost::optional<int> likesCount() const override;
    boost::optional<int> commentsCount() const override;
    boost::optional<bool> likedByMe() const override;
    boost::optional<bool> commentedByMe() const override;
    boost::optional<bool> commentsDisabled() const override;
    std::string userId() const override;
    std::string userName() const override;
    boost::shared_ptr<ReceiveComments> receiveComments() const override;
    std::string mediaUrl() const override;
    void refreshData(const RefreshSettings& settings,
                     const boost::function<void(const RefreshResult&)>& callback) override;
    void setLikedByMe(bool value) override;
    void setCommentedByMe(bool value) override;
    void incCommentsCount() override;
    void decCommentsCount() override;
    void incLikesCount() override;
    void decLikesCount() override;
    void writeToDb() override;
    DatabasePhotoEntry toDatabaseEntry() const override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    // Replaces the description (nothing merged; known liked and commented
    // flags survive a reply that does not tell them), then writes a stored
    // record.
    void update(const instagram::InstagramElementDescription& description);
    void setAccount(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<Account> account() const;
    void checkCommentedByMe(const boost::optional<std::vector<instagram::CommentDescription>>& comments,
                            const boost::optional<int>& commentsCount);
    // Copies the owner's classification into the post's attributes.
    void classificate();
    // The post is in this user's list of posts: its owner, without a
    // strong hold back on the record that holds the post.
    void setListedBy(const boost::shared_ptr<User::Impl>& owner);
    instagram::InstagramElementDescription description() const;

private:
    // The description's part of update(): true when the record is stored.
    bool replaceDescription(const instagram::InstagramElementDescription& description);
    void setOwner(const boost::shared_ptr<User>& owner);
    // The owner held, or the listing user's record; call under lock_.
    boost::shared_ptr<User> heldOwner() const;
    void refreshReply(const http::HttpSimpleResponse& reply, const RefreshSettings& settings,
                      const boost::function<void(const RefreshResult&)>& callback);
    // Reads the post page into the record and makes or re-points its owner;
    // throws when the page holds no readable post.
    boost::shared_ptr<User> applyPostPage(const boost::shared_ptr<RecordServices>& services,
                                          const std::string& content);

    mutable std::mutex lock_;
    boost::weak_ptr<RecordServices> services_;
    boost::weak_ptr<Account> account_;
    instagram::InstagramElementDescription post_;
    mutable boost::shared_ptr<User> owner_;
    // The user whose post list holds this post: held weakly, since that
    // user's record holds the post.
    boost::weak_ptr<User::Impl> listedBy_;
};

} // namespace instagramcommunity
} // namespace velquor
