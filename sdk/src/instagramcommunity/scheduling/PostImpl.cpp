/*
 * Keeps scheduled posts and their publications in memory and hands their changes to the database
 * worker. PreparedCopy fingerprints a photo by size and SHA-256, so that bytes or a file met later
 * can be compared with it. The changeable fields sit behind a mutex of their own record, and a
 * setter called with its write flag on stores the record once that mutex is free. A post is
 * written under its account and then passes its database id to its publications, whose own writes
 * do nothing until they have both that id and a serial number. Worker services and account are
 * held weakly, so a post stops being stored once either is gone.
 */
#include "scheduling/details/PostImpl.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include <boost/format.hpp>
#include <boost/thread/lock_guard.hpp>
#include <openssl/evp.h>

#include <velquor/Log.h>
#include <velquor/ZqFOpen.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/scheduling/CheckComments.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/instagramcommunity/scheduling/ScheduledPostsDatabaseWorker.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

typedef boost::lock_guard<boost::mutex> Guard;

namespace
{

// Changes the field under the record's mutex, then writes the record once
// the mutex is released.
template <class Record, class T>
void assign(Record& record, boost::mutex& mutex, T& field, const T& value, bool write)
{
    {
        Guard guard(mutex);
        field = value;
    }
    // writeToDb locks the same mutex, which is not recursive, so a call from inside the block
    // above would deadlock. With write off the change stays in memory until some later write of
    // the record.
    if (write)
        record.writeToDb();
}

} // namespace

Publication::~Publication() = default;
Post::~Post() = default;

// A value outside the enumerators gives an empty string, which the scheduler's statusText replaces
// with a text for the log.
const char* publicationStatusText(PublicationStatus status)
{
    switch (status)
    {
    case PublicationStatus::None:
        return "None";
    case PublicationStatus::Scheduled:
        return "Scheduled";
    case PublicationStatus::InProgress:
        return "InProgress";
    case PublicationStatus::Posted:
        return "Posted";
    case PublicationStatus::NotPosted:
        return "NotPosted";
    case PublicationStatus::Undefined:
        return "Undefined";
    }
    return "";
}

// --- prepared copy ----------------------------------------------------------------------------

namespace
{

// EVP_Digest reports success with 1, and the length test confirms that the 32 bytes were really
// filled. A failure throws, so that it can't be taken for a photo that merely differs.
std::array<unsigned char, 32> sha256Of(const unsigned char* bytes, std::size_t size)
{
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error("PreparedCopy: can't compute the digest");
    return digest;
}

} // namespace

// Width and height are stored as the caller gives them. Size and digest are worked out from the
// bytes, and these two are what matches and matchesFile compare.
PreparedCopy PreparedCopy::of(const unsigned char* bytes, std::size_t size, int width, int height)
{
    PreparedCopy copy;
    copy.size = size;
    copy.sha256 = sha256Of(bytes, size);
    copy.width = width;
    copy.height = height;
    return copy;
}

bool PreparedCopy::matches(const unsigned char* bytes, std::size_t length) const
{
    // The length is compared first, so bytes of another length are turned down without being
    // hashed.
    return length == size && sha256Of(bytes, length) == sha256;
}

// Compares a file with the copy without loading it whole. A file that can't be opened or read, or
// has another size, gives false; a digest that can't be computed throws, as in sha256Of.
bool PreparedCopy::matchesFile(const std::string& path) const
{
    const zq_file_ptr file = zq_fopen_regular(path);
    if (!file)
        return false;
    // The size is asked of the open handle, not of the path, so it belongs to the very file that
    // is read below even if the path is replaced meanwhile.
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size)
        return false;
    // The unique_ptr frees the context on every way out, the early returns and the throws
    // included.
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("PreparedCopy: can't compute the digest");
    // Pieces are 65536 bytes: a file of 150000 bytes is read as 65536, 65536 and 18928.
    std::vector<unsigned char> piece(1 << 16);
    std::uint64_t total = 0;
    std::size_t count = 0;
    while ((count = std::fread(piece.data(), 1, piece.size(), file.get())) > 0)
    {
        if (EVP_DigestUpdate(context.get(), piece.data(), count) != 1)
            throw std::runtime_error("PreparedCopy: can't compute the digest");
        total += count;
    }
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart. The total
    // is compared again because the file may have grown or shrunk since fstat.
    if (std::ferror(file.get()) || total != size)
        return false;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("PreparedCopy: can't compute the digest");
    return digest == sha256;
}

// --- publication ------------------------------------------------------------------------------

boost::shared_ptr<PublicationImpl> PublicationImpl::Create(const boost::shared_ptr<WorkerServices>& core,
                                                           const PublicationParameters& parameters)
{
    // The record must be owned by a shared_ptr from the start, because writeToDb hands out
    // shared_from_this().
    return velquor::details::makeShared<PublicationImpl>(core, parameters);
}

PublicationImpl::PublicationImpl(const boost::shared_ptr<WorkerServices>& core,
                                 const PublicationParameters& parameters)
    : core_(core), data_(parameters.data), path_(parameters.path), transform_(parameters.transform),
      tagUsers_(parameters.tagUsers)
{
}

PublicationImpl::~PublicationImpl() = default;

boost::optional<std::vector<unsigned char>> PublicationImpl::GetData() const
{
    // The bytes are copied while the mutex is held, so the caller can use or move the result
    // freely. None is returned once SetPreparedCopy has replaced the bytes with a path.
    Guard guard(mutex_);
    return data_;
}

std::string PublicationImpl::GetPath() const
{
    Guard guard(mutex_);
    return path_;
}

PublicationStatus PublicationImpl::GetStatus() const
{
    Guard guard(mutex_);
    return status_;
}

boost::shared_ptr<ImageTransform> PublicationImpl::GetTransform() const
{
    Guard guard(mutex_);
    return transform_;
}

std::vector<TagUser> PublicationImpl::GetTagUsers() const
{
    Guard guard(mutex_);
    return tagUsers_;
}

boost::optional<int> PublicationImpl::GetSerialNumber() const
{
    Guard guard(mutex_);
    return serialNumber_;
}

boost::optional<boost::uuids::uuid> PublicationImpl::GetOwnerDatabaseId() const
{
    Guard guard(mutex_);
    return ownerDatabaseId_;
}

int PublicationImpl::GetPostingAttemptsCount() const
{
    Guard guard(mutex_);
    return postingAttemptsCount_;
}

// Changes memory only. The scheduler counts the attempt first and then stores the publication
// through PostImpl::writeOutcomeToDb. A count above zero on a Scheduled publication makes
// waitingInterval choose the retry pause.
void PublicationImpl::IncrementPostingAttemptsCount()
{
    Guard guard(mutex_);
    ++postingAttemptsCount_;
}

boost::optional<PreparedCopy> PublicationImpl::GetPreparedCopy() const
{
    Guard guard(mutex_);
    return preparedCopy_;
}

// Switches the publication from bytes in memory to a file: path and fingerprint are set and the
// bytes dropped under one lock. From then on PostRules::photoBytes reads the file. Nothing is
// written to the database here.
void PublicationImpl::SetPreparedCopy(const std::string& path, const PreparedCopy& copy)
{
    // Declared outside the locked block so that the photo's buffer is freed after the mutex is
    // released; the swap itself costs next to nothing.
    boost::optional<std::vector<unsigned char>> released;
    {
        Guard guard(mutex_);
        path_ = path;
        preparedCopy_ = copy;
        released.swap(data_);
    }
}

// Adds the fingerprint alone, leaving path and bytes as they are.
void PublicationImpl::SetPreparedCopy(const PreparedCopy& copy)
{
    Guard guard(mutex_);
    preparedCopy_ = copy;
}

void PublicationImpl::SetPath(const std::string& path, bool write)
{
    assign(*this, mutex_, path_, path, write);
}

void PublicationImpl::SetStatus(PublicationStatus status, bool write)
{
    assign(*this, mutex_, status_, status, write);
}

void PublicationImpl::SetTagUsers(const std::vector<TagUser>& tagUsers, bool write)
{
    assign(*this, mutex_, tagUsers_, tagUsers, write);
}

// The first number stays for good: after a call with 1, a call with 2 changes nothing and writes
// nothing either, even with write on.
void PublicationImpl::SetSerialNumber(int number, bool write)
{
    {
        Guard guard(mutex_);
        if (serialNumber_)
            return;
        serialNumber_ = number;
    }
    if (write)
        writeToDb();
}

// Set once, like the serial number. PostImpl::writeToDb calls this after each successful write of
// the post, and the early return keeps those repeats from writing the publications again.
void PublicationImpl::SetOwnerDatabaseId(const boost::uuids::uuid& id, bool write)
{
    {
        Guard guard(mutex_);
        if (ownerDatabaseId_)
            return;
        ownerDatabaseId_ = id;
    }
    if (write)
        writeToDb();
}

// Stores the publication only when it knows both its owner and its serial number. Changes made
// earlier are not lost: they stay in the fields and go along with the first write that finds both
// present.
void PublicationImpl::writeToDb()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    // Both values are copied out so that the mutex is free when the worker receives this object;
    // its getters lock the same mutex.
    boost::optional<boost::uuids::uuid> owner;
    boost::optional<int> serialNumber;
    {
        Guard guard(mutex_);
        owner = ownerDatabaseId_;
        serialNumber = serialNumber_;
    }
    if (owner && serialNumber)
        ScheduledPostsDatabaseWorker::UpdatePublication(core, shared_from_this(), *owner);
}

// --- post ---------------------------------------------------------------------------------------

boost::shared_ptr<PostImpl> PostImpl::Create(const boost::shared_ptr<WorkerServices>& core,
                                             const boost::shared_ptr<Account>& account,
                                             const PostParameters& parameters)
{
    return velquor::details::makeShared<PostImpl>(core, account, parameters);
}

// Builds the post and its publications from the parameters without storing anything. Without an
// explicit end, the posting window gets 60 seconds for each publication: three publications due at
// 10:00:00 may be tried until 10:03:00. An empty caption stays empty and is not sent through the
// formatter. The last action time starts at zero, so the elapsed time in waitingInterval is huge
// and the first publication needs no pause.
PostImpl::PostImpl(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                   const PostParameters& parameters)
    : core_(core), account_(account), place_(parameters.place), type_(parameters.type),
      postingTime_(parameters.postingTime),
      tryPostingTill_(parameters.tryPostingTill
                          ? *parameters.tryPostingTill
                          : parameters.postingTime + PostRules::minimumPostingDuration(
                                                         static_cast<int>(parameters.publications.size()))),
      tryCommentingDuration_(parameters.tryCommentingDuration),
      caption_(parameters.caption.empty() ? std::string() : CheckComments::format(parameters.caption)),
      lastPostingActionTime_()
{
    comments_.reserve(parameters.comments.size());
    for (const std::string& comment : parameters.comments)
        comments_.push_back(CheckComments::format(comment));
    publications_.reserve(parameters.publications.size());
    // The order of the parameters becomes the order of publishing, since the scheduler takes the
    // first publication that is still Scheduled.
    for (const PublicationParameters& publication : parameters.publications)
        publications_.push_back(PublicationImpl::Create(core, publication));
}

PostImpl::~PostImpl() = default;

PostTime PostImpl::GetPostingTime() const
{
    Guard guard(mutex_);
    return postingTime_;
}

PostTime PostImpl::GetTryPostingTill() const
{
    Guard guard(mutex_);
    return tryPostingTill_;
}

boost::shared_ptr<Place> PostImpl::GetPlace() const
{
    Guard guard(mutex_);
    return place_;
}

std::vector<std::string> PostImpl::GetComments() const
{
    Guard guard(mutex_);
    return comments_;
}

boost::optional<std::chrono::nanoseconds> PostImpl::GetTryCommentingDuration() const
{
    Guard guard(mutex_);
    return tryCommentingDuration_;
}

PostType PostImpl::GetType() const
{
    // Read without the mutex, as the type is set in the constructor and no setter here changes it.
    return type_;
}

PostStatus PostImpl::GetStatus() const
{
    Guard guard(mutex_);
    return status_;
}

std::string PostImpl::GetCaption() const
{
    Guard guard(mutex_);
    return caption_;
}

boost::system::error_code PostImpl::GetErrorCode() const
{
    Guard guard(mutex_);
    return internalErrorCode_;
}

std::string PostImpl::GetInstagramLink() const
{
    Guard guard(mutex_);
    return instagramLink_;
}

std::vector<boost::shared_ptr<Publication>> PostImpl::GetPublications() const
{
    Guard guard(mutex_);
    // A new vector of base pointers: changing the vector doesn't affect the post, but the
    // publications in it are shared with it.
    return std::vector<boost::shared_ptr<Publication>>(publications_.begin(), publications_.end());
}

int PostImpl::GetPublicationsCount() const
{
    Guard guard(mutex_);
    return static_cast<int>(publications_.size());
}

boost::shared_ptr<Publication> PostImpl::GetFirstPublication() const
{
    Guard guard(mutex_);
    // A post without publications gives an empty pointer, so callers must test it; front() on an
    // empty vector would be undefined.
    return publications_.empty() ? boost::shared_ptr<Publication>() : publications_.front();
}

std::vector<boost::shared_ptr<PublicationImpl>> PostImpl::GetPublicationsImpls() const
{
    Guard guard(mutex_);
    return publications_;
}

void PostImpl::SetPlace(const boost::shared_ptr<Place>& place)
{
    // The setters without a flag store each change at once. Code that changes several fields
    // together uses the two-argument forms with false and writes once at the end.
    SetPlace(place, true);
}

void PostImpl::SetCaption(const std::string& caption)
{
    SetCaption(caption, true);
}

void PostImpl::SetComments(const std::vector<std::string>& comments)
{
    SetComments(comments, true);
}

void PostImpl::SetPostingTime(const PostTime& time)
{
    SetPostingTime(time, true);
}

void PostImpl::SetTryPostingTill(const PostTime& time)
{
    SetTryPostingTill(time, true);
}

void PostImpl::SetTryCommentingDuration(const std::chrono::nanoseconds& duration)
{
    SetTryCommentingDuration(duration, true);
}

void PostImpl::SetPlace(const boost::shared_ptr<Place>& place, bool write)
{
    assign(*this, mutex_, place_, place, write);
}

void PostImpl::SetCaption(const std::string& caption, bool write)
{
    assign(*this, mutex_, caption_, caption, write);
}

void PostImpl::SetComments(const std::vector<std::string>& comments, bool write)
{
    assign(*this, mutex_, comments_, comments, write);
}

void PostImpl::SetPostingTime(const PostTime& time, bool write)
{
    assign(*this, mutex_, postingTime_, time, write);
}

void PostImpl::SetTryPostingTill(const PostTime& time, bool write)
{
    assign(*this, mutex_, tryPostingTill_, time, write);
}

void PostImpl::SetTryCommentingDuration(const std::chrono::nanoseconds& duration, bool write)
{
    // assign deduces one type from both the field and the value, so the duration has to be wrapped
    // in the field's optional type or the call would not compile.
    assign(*this, mutex_, tryCommentingDuration_, boost::optional<std::chrono::nanoseconds>(duration), write);
}

void PostImpl::SetStatus(PostStatus status, bool write)
{
    assign(*this, mutex_, status_, status, write);
}

void PostImpl::SetInternalErrorCode(const boost::system::error_code& code, bool write)
{
    assign(*this, mutex_, internalErrorCode_, code, write);
}

void PostImpl::SetInstagramLink(const std::string& link, bool write)
{
    assign(*this, mutex_, instagramLink_, link, write);
}

boost::system::error_code PostImpl::GetInstagramErrorCode() const
{
    Guard guard(mutex_);
    return instagramErrorCode_;
}

// Has no write flag: the code stays in memory until something else writes the post. The scheduler
// sets it just before writeOutcomeToDb.
void PostImpl::SetInstagramErrorCode(const boost::system::error_code& code)
{
    Guard guard(mutex_);
    instagramErrorCode_ = code;
}

PostTime PostImpl::GetLastPostingActionTime() const
{
    Guard guard(mutex_);
    return lastPostingActionTime_;
}

// Marks the moment from which waitingInterval counts the pause before the next attempt.
void PostImpl::SetLastPostingActionTime(const PostTime& time)
{
    Guard guard(mutex_);
    lastPostingActionTime_ = time;
}

// Gives the id of the account that the post's row belongs to, or none, with a warning that names
// the calling method. The caller must pass a live core, as it is used for the log without a test.
boost::optional<boost::uuids::uuid> PostImpl::storedAccountId(const boost::shared_ptr<WorkerServices>& core,
                                                              const char* caller) const
{
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        core->log()->write(LogLevel::Warning, "PostImpl",
                           boost::format("%1% (post->databaseId() = %2%): invalid account") % caller %
                               uuidToStringEx(databaseId()));
        return boost::none;
    }
    // A row under no account would be loaded by none and stay for ever.
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
    {
        core->log()->write(LogLevel::Warning, "PostImpl",
                           boost::format("%1% (post->databaseId() = %2%): account without identifier") %
                               caller % uuidToStringEx(databaseId()));
    }
    return accountId;
}

// Writes the post first and its publications after it, because their rows need the post's id.
// Without core, account or account identifier nothing is written.
void PostImpl::writeToDb()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::optional<boost::uuids::uuid> accountId = storedAccountId(core, "writeToDb");
    if (!accountId)
        return;
    // The post's mutex is not held during this call, so the worker can read the post through its
    // getters.
    ScheduledPostsDatabaseWorker::UpdatePost(core, *accountId, shared_from_this());

    // A failed first write leaves no id: the publications keep waiting for
    // their owner instead of taking an absent one.
    const boost::optional<boost::uuids::uuid> id = databaseId();
    if (!id)
        return;
    // Locks are taken in the order post, then publication; code that took them the other way round
    // could deadlock. The post's mutex also stays held while the publications are written, so that
    // work must not call the post's locking getters.
    Guard guard(mutex_);
    for (const boost::shared_ptr<PublicationImpl>& publication : publications_)
        publication->SetOwnerDatabaseId(*id, true);
}

// Hands the post and the one publication that was just tried to the worker in a single call. The
// scheduler first sets their fields with write off, which spares a separate write for each field.
void PostImpl::writeOutcomeToDb(const boost::shared_ptr<PublicationImpl>& publication)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    if (const boost::optional<boost::uuids::uuid> accountId = storedAccountId(core, "writeOutcomeToDb"))
        ScheduledPostsDatabaseWorker::SaveOutcome(core, *accountId, shared_from_this(), publication);
}

} // namespace instagramcommunity
} // namespace velquor
