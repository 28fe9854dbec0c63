#pragma once

// The records behind Post and Publication. Every field is guarded by the
// record's own mutex; setters with a write flag store the record in the
// engine database once the mutex is released (write-through). Lock order:
// post, then publication, then the database connection.

#include <chrono>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/db/DatabaseStorable.h>
#include <velquor/instagramcommunity/scheduling/Post.h>
#include <velquor/instagramcommunity/scheduling/PreparedCopy.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

class PublicationImpl : public Publication,
                        public boost::enable_shared_from_this<PublicationImpl>,
                        private boost::noncopyable
{
public:
    static boost::shared_ptr<PublicationImpl> Create(const boost::shared_ptr<WorkerServices>& core,
                                                     const PublicationParameters& parameters);
    ~PublicationImpl() override;

    boost::optional<std::vector<unsigned char>> GetData() const override;
    std::string GetPath() const override;
    PublicationStatus GetStatus() const override;
    boost::shared_ptr<ImageTransform> GetTransform() const override;
    std::vector<TagUser> GetTagUsers() const override;

    boost::optional<int> GetSerialNumber() const;
    boost::optional<boost::uuids::uuid> GetOwnerDatabaseId() const;
    // Kept in memory only.
    int GetPostingAttemptsCount() const;
    void IncrementPostingAttemptsCount();
    boost::optional<PreparedCopy> GetPreparedCopy() const;
    // The path of the stored copy (not written); the bytes given at creation
    // are let go, so a scheduled post holds no photo in memory.
    void SetPreparedCopy(const std::string& path, const PreparedCopy& copy);
    // What is known of the stored copy at its path (not written).
    void SetPreparedCopy(const PreparedCopy& copy);

    void SetPath(const std::string& path, bool write);
    void SetStatus(PublicationStatus status, bool write);
    void SetTagUsers(const std::vector<TagUser>& tagUsers, bool write);
    // Set once: while the field is present these do nothing, not even write.
    void SetSerialNumber(int number, bool write);
    void SetOwnerDatabaseId(const boost::uuids::uuid& id, bool write);

    // Stores the row and its tags; nothing without owner or serial number.
    void writeToDb();

protected:
    PublicationImpl(const boost::shared_ptr<WorkerServices>& core, const PublicationParameters& parameters);

private:
    const boost::weak_ptr<WorkerServices> core_;
    mutable boost::mutex mutex_;
    boost::optional<std::vector<unsigned char>> data_;
    std::string path_;
    PublicationStatus status_ = PublicationStatus::None;
    boost::shared_ptr<ImageTransform> transform_;
    std::vector<TagUser> tagUsers_;
    boost::optional<int> serialNumber_;
    boost::optional<boost::uuids::uuid> ownerDatabaseId_;
    int postingAttemptsCount_ = 0;
    boost::optional<PreparedCopy> preparedCopy_;
};

class PostImpl : public Post,
                 public DatabaseStorable,
                 public boost::enable_shared_from_this<PostImpl>,
                 private boost::noncopyable
{
public:
    // Caption and comments are normalised for Instagram's layout; without
    // tryPostingTill the window lasts 60 s per publication.
    static boost::shared_ptr<PostImpl> Create(const boost::shared_ptr<WorkerServices>& core,
                                              const boost::shared_ptr<Account>& account,
                                              const PostParameters& parameters);
    ~PostImpl() override;

    PostTime GetPostingTime() const override;
    PostTime GetTryPostingTill() const override;
    boost::shared_ptr<Place> GetPlace() const override;
    std::vector<std::string> GetComments() const override;
    boost::optional<std::chrono::nanoseconds> GetTryCommentingDuration() const override;
    PostType GetType() const override;
    PostStatus GetStatus() const override;
    std::string GetCaption() const override;
    boost::system::error_code GetErrorCode() const override;
    std::string GetInstagramLink() const override;
    std::vector<boost::shared_ptr<Publication>> GetPublications() const override;
    int GetPublicationsCount() const override;
    boost::shared_ptr<Publication> GetFirstPublication() const override;

    // The interface's setters write through and do not normalise.
    void SetPlace(const boost::shared_ptr<Place>& place) override;
    void SetCaption(const std::string& caption) override;
    void SetComments(const std::vector<std::string>& comments) override;
    void SetPostingTime(const PostTime& time) override;
    void SetTryPostingTill(const PostTime& time) override;
    void SetTryCommentingDuration(const std::chrono::nanoseconds& duration) override;

    void SetPlace(const boost::shared_ptr<Place>& place, bool write);
    void SetCaption(const std::string& caption, bool write);
    void SetComments(const std::vector<std::string>& comments, bool write);
    void SetPostingTime(const PostTime& time, bool write);
    void SetTryPostingTill(const PostTime& time, bool write);
    void SetTryCommentingDuration(const std::chrono::nanoseconds& duration, bool write);
    void SetStatus(PostStatus status, bool write);
    void SetInternalErrorCode(const boost::system::error_code& code, bool write);
    void SetInstagramLink(const std::string& link, bool write);

    // Memory only: never stored.
    boost::system::error_code GetInstagramErrorCode() const;
    void SetInstagramErrorCode(const boost::system::error_code& code);
    PostTime GetLastPostingActionTime() const;
    void SetLastPostingActionTime(const PostTime& time);

    std::vector<boost::shared_ptr<PublicationImpl>> GetPublicationsImpls() const;

    // Stores the post row with its comments, and each publication that has
    // no owner yet. Nothing when the engine is gone; logged and nothing when
    // the account is gone or has no database identifier.
    void writeToDb();
    // The post row and the publication's row in one transaction, as one
    // publishing try left them.
    void writeOutcomeToDb(const boost::shared_ptr<PublicationImpl>& publication);

protected:
    PostImpl(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
             const PostParameters& parameters);

private:
    // The account's identifier, or none (logged) when the post cannot be stored.
    boost::optional<boost::uuids::uuid> storedAccountId(const boost::shared_ptr<WorkerServices>& core,
                                                        const char* caller) const;

    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    mutable boost::mutex mutex_;
    boost::shared_ptr<Place> place_;
    const PostType type_;
    PostTime postingTime_;
    PostTime tryPostingTill_;
    boost::optional<std::chrono::nanoseconds> tryCommentingDuration_;
    std::vector<std::string> comments_;
    PostStatus status_ = PostStatus::None;
    std::string caption_;
    boost::system::error_code internalErrorCode_;
    boost::system::error_code instagramErrorCode_;
    std::string instagramLink_;
    std::vector<boost::shared_ptr<PublicationImpl>> publications_;
    PostTime lastPostingActionTime_;
};

} // namespace instagramcommunity
} // namespace velquor
