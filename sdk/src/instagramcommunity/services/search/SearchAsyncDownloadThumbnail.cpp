/*
 * Puts pictures on disk for search results on their way from an inner search stage to the caller.
 * A request waits in pending_ while pump() either answers it from what is ready or asks the inner
 * stage for more; onInner() takes the reply, starts a download where a picture is missing and
 * pumps again. Results therefore leave in the order their downloads finish, while positions_ keeps
 * the saved state in the order they arrived. mutex_ guards this bookkeeping, innerMutex_ keeps
 * asking and restarting the inner stage apart, and generation_ marks replies from before a restart
 * as stale.
 */
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>

#include "../../../details/MakeSharedHelper.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>

#include "accounts/details/AccountImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/ZqFOpen.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/SearchServices.h>
#include <velquor/instagramcommunity/db/DataWorker.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// These adapters let the download code treat posts and users alike. Each holds its record by
// shared pointer, so the record outlives the download even if the caller drops the result.
class PhotoThumbnail : public ThumbnailOwner
{
public:
    explicit PhotoThumbnail(boost::shared_ptr<Photo> photo) : photo_(std::move(photo)) {}

protected:
    std::string thumbnailUrlImpl() const override { return photo_->getImpl()->thumbnailUrl(); }
    std::string thumbnailPathImpl() const override { return photo_->getImpl()->thumbnailPath(); }
    void setThumbnailPathImpl(const std::string& path) override { photo_->getImpl()->setThumbnailPath(path); }

private:
    const boost::shared_ptr<Photo> photo_;
};

class UserThumbnail : public ThumbnailOwner
{
public:
    explicit UserThumbnail(boost::shared_ptr<User> user) : user_(std::move(user)) {}

protected:
    std::string thumbnailUrlImpl() const override { return user_->profilePicUrl(); }
    std::string thumbnailPathImpl() const override { return user_->profilePicPath(); }
    void setThumbnailPathImpl(const std::string& path) override { user_->getImpl()->setThumbnailPath(path); }

private:
    const boost::shared_ptr<User> user_;
};

// The result's post, else its user, else none.
boost::shared_ptr<ThumbnailOwner> thumbnailOwner(const boost::shared_ptr<SearchResult>& result)
{
    if (!result)
        return nullptr;
    if (boost::shared_ptr<Photo> photo = result->photo())
        return boost::make_shared<PhotoThumbnail>(std::move(photo));
    if (boost::shared_ptr<User> user = result->user())
        return boost::make_shared<UserThumbnail>(std::move(user));
    return nullptr;
}

// The size check must come first, because compare() throws when the offset lies past the end. Four
// bytes at offset 8 need at least 12 bytes of data, so a 6-byte reply is simply no match.
bool startsWith(const std::string& data, std::size_t at, const char* magic, std::size_t size)
{
    return data.size() >= at + size && data.compare(at, size, magic, size) == 0;
}

// Only pictures are kept: an error page or a truncated reply served with
// status 200 must not end up as someone's thumbnail.
bool isPicture(const std::string& data)
{
    // WebP needs two looks: a RIFF file has its length in bytes 4 to 7 and its kind in bytes 8 to
    // 11, and RIFF alone would also let WAV sound through.
    return isJpeg(data) || startsWith(data, 0, "\x89PNG\r\n\x1a\n", 8) || startsWith(data, 0, "GIF87a", 6) ||
           startsWith(data, 0, "GIF89a", 6) ||
           (startsWith(data, 0, "RIFF", 4) && startsWith(data, 8, "WEBP", 4));
}

// The picture host may send us elsewhere, but never off https.
bool httpsOnly(const http::HttpHeaders& headers)
{
    const std::string location = headers.GetHeader("Location");
    const std::string::size_type scheme = location.find("://");
    if (scheme == std::string::npos)
        return true; // relative: stays on the scheme it came from
    return boost::algorithm::iequals(location.substr(0, scheme), "https");
}

// Writes everything under a temporary name, then renames it into place; no
// half-written picture ever carries the final name.
bool writePicture(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".part";
    bool written = false;
    {
        // The handle lives only inside this block, so it is gone before the rename below; Windows
        // normally refuses to rename a file that is still open.
        const zq_file_ptr file = zq_fopen(temporary, "wb");
        if (!file)
            return false;
        // fwrite may only fill the stream's buffer, so a full disk can show up first in fflush;
        // both have to succeed.
        written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                  std::fflush(file.get()) == 0;
    }
    std::error_code error;
    if (written)
        std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(path), error);
    if (!written || error)
    {
        std::filesystem::remove(std::filesystem::u8path(temporary), error);
        return false;
    }
    return true;
}

} // namespace

boost::shared_ptr<SearchAsyncDownloadThumbnail>
SearchAsyncDownloadThumbnail::create(const boost::shared_ptr<SearchServices>& core,
                                     const boost::shared_ptr<Account>& account,
                                     const boost::shared_ptr<SearchAsyncBase>& inner)
{
    return velquor::details::makeShared<SearchAsyncDownloadThumbnail>(core, account, inner);
}

SearchAsyncDownloadThumbnail::SearchAsyncDownloadThumbnail(const boost::shared_ptr<SearchServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const boost::shared_ptr<SearchAsyncBase>& inner)
    : core_(core), account_(account), inner_(inner)
{
    // Takes the inner stage's starting position, so a state written before the first answer
    // already holds it.
    if (inner_)
        inner_->writeState(innerState_);
}

SearchAsyncDownloadThumbnail::~SearchAsyncDownloadThumbnail() = default;

void SearchAsyncDownloadThumbnail::restartImpl()
{
    KeyValueMap state;
    if (inner_)
    {
        // Restart and read are one step under the lock; otherwise runWorker() could move the inner
        // stage in between, and the saved position would already lie past the beginning.
        std::lock_guard<std::recursive_mutex> inner(innerMutex_);
        inner_->restart();
        inner_->writeState(state);
    }
    Callback open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        innerState_.swap(state);
        // Requests and downloads under way are not cancelled; they carry the old number and drop
        // out when they compare it. That is why downloads_ can go straight to zero: the old ones
        // return before counting themselves down.
        ++generation_;
        queue_.clear();
        final_ = boost::none;
        downloads_ = 0;
        std::swap(open, pending_);
        asking_ = false;
        positions_.clear();
        answers_ = 0;
    }
    // A request open across the restart still gets its one answer, as a
    // cancelled one: its caller waits for it before asking again.
    if (!open.empty())
        if (const boost::shared_ptr<SearchServices> core = core_.lock())
            core->executor().runAsync(
                [open]
                { open(boost::shared_ptr<SearchResult>(), boost::asio::error::operation_aborted, false); });
}

void SearchAsyncDownloadThumbnail::writeStateImpl(KeyValueMap& state) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses the stored position and does not ask the inner stage, which may be several answers
    // ahead of what the caller has received. A search resumed from there would skip those.
    state.applyFrom(innerState_);
}

void SearchAsyncDownloadThumbnail::applySettingsImpl(const KeyValueMap& settings)
{
    if (inner_)
        inner_->applySettings(settings);
}

bool SearchAsyncDownloadThumbnail::continueProcessImpl(const Callback& callback)
{
    if (!inner_)
        return false;
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return false;
    const boost::shared_ptr<SearchAsyncDownloadThumbnail> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

void SearchAsyncDownloadThumbnail::process(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // There is room for one open request: a second one would replace the first callback, so
        // the caller has to wait for its answer before asking again.
        pending_ = callback;
    }
    pump();
}

// Takes at most one step per call, in a fixed order: a ready answer, then the stored end, then a
// question to the inner stage. It runs after a new request, an inner reply and a finished
// download, and the choice is made under the lock, so these may come from different threads.
void SearchAsyncDownloadThumbnail::pump()
{
    Next next = Next::Nothing;
    Callback callback;
    ProcessResult answer;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty())
            return;
        if (!queue_.empty())
        {
            answer = std::move(queue_.front());
            queue_.pop_front();
            next = Next::Answer;
        }
        // The end waits for the downloads still running: their results come
        // first.
        else if (final_ && (!final_->finished || downloads_ == 0))
        {
            // An unfinished final_ is the marker onInner() sets at the queue limit. It goes out
            // once the queue is empty, and asking can resume after that.
            answer = std::move(*final_);
            final_ = boost::none;
            next = Next::Answer;
        }
        else if (!final_ && !asking_ && downloads_ < kDownloadLimit)
        {
            // Raised before the lock is released, so another thread in pump() cannot put a second
            // question to the inner stage meanwhile.
            asking_ = true;
            generation = generation_;
            next = Next::Ask;
        }
        if (next == Next::Answer)
        {
            std::swap(callback, pending_);
            markGiven(answer.answer);
        }
    }
    // Runs after the lock is released, because the callback may write the state and mutex_ is not
    // recursive. The answer is already marked as given, so a state written there includes it.
    if (next == Next::Answer)
        callback(answer.result, answer.error, answer.finished);
    else if (next == Next::Ask)
        runWorker(generation);
}

void SearchAsyncDownloadThumbnail::runWorker(std::uint64_t generation)
{
    const boost::shared_ptr<SearchAsyncDownloadThumbnail> self = shared_from_this();
    // Recursive because the inner stage may answer within continueProcess(), on this thread, and
    // onInner() then locks it again to read the position.
    std::unique_lock<std::recursive_mutex> inner(innerMutex_);
    const bool asked =
        inner_->continueProcess([self, generation](const boost::shared_ptr<SearchResult>& result,
                                                   const boost::system::error_code& error, bool finished)
                                { self->onInner(generation, result, error, finished); });
    inner.unlock();
    if (!asked)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A restart may have cleared the flag and a newer question raised it again; the older
        // question must leave it alone.
        if (generation == generation_)
            asking_ = false;
    }
}

void SearchAsyncDownloadThumbnail::onInner(std::uint64_t generation,
                                           const boost::shared_ptr<SearchResult>& result,
                                           const boost::system::error_code& error, bool finished)
{
    const boost::shared_ptr<ThumbnailOwner> owner = thumbnailOwner(result);
    // A picture is fetched if the record has an address for it and no local path yet. Other
    // answers, including those without a result, go straight on.
    const bool download = owner && owner->thumbnailPath().empty() && !owner->thumbnailUrl().empty();
    // Between its answer and the next request the stage below stands still.
    KeyValueMap state;
    {
        std::lock_guard<std::recursive_mutex> inner(innerMutex_);
        inner_->writeState(state);
    }
    std::uint64_t answer = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return;
        answer = ++answers_;
        positions_[answer].state.swap(state);
        asking_ = false;
        // A result with a download is queued by the completion below, one without it right here.
        // The last answer is not queued in either case: it waits in final_ and goes out once,
        // after the running downloads.
        if (download)
            ++downloads_;
        else if (!finished)
            queue_.push_back(ProcessResult{result, error, finished, answer});
        if (finished)
            final_ = ProcessResult{result, error, finished, answer};
        // Enough answers wait: stop asking until they have been taken.
        else if (queue_.size() >= kQueueLimit && !final_)
            final_ = ProcessResult();
    }
    if (download)
    {
        const boost::shared_ptr<SearchAsyncDownloadThumbnail> self = shared_from_this();
        downloadThumbnail(owner,
                          [self, generation, result, error, finished, answer]
                          {
                              {
                                  std::lock_guard<std::mutex> lock(self->mutex_);
                                  // Checked before the count goes down: after a restart downloads_
                                  // belongs to the new generation, and an old download must not be
                                  // taken off it.
                                  if (generation != self->generation_)
                                      return;
                                  --self->downloads_;
                                  // A last report waits as the stored end.
                                  if (!finished)
                                      self->queue_.push_back(ProcessResult{result, error, finished, answer});
                              }
                              self->pump();
                          });
    }
    pump();
}

// Notes that an answer goes to the caller and moves the saved position over the unbroken run of
// given answers. If answer 2 is given before 1, nothing moves; once 1 is given, the position
// passes 1 and then 2, while an ungiven 3 stays ahead. A resumed search may thus repeat a result
// but does not skip one. mutex_ must be held.
void SearchAsyncDownloadThumbnail::markGiven(std::uint64_t answer)
{
    const auto given = positions_.find(answer);
    if (given == positions_.end())
        return;
    given->second.given = true;
    while (!positions_.empty() && positions_.begin()->second.given)
    {
        innerState_.swap(positions_.begin()->second.state);
        positions_.erase(positions_.begin());
    }
}

// Runs done whether or not the picture could be fetched, so a failed download costs the picture
// and not the result. When the engine has gone away, done is not run.
void SearchAsyncDownloadThumbnail::downloadThumbnail(const boost::shared_ptr<ThumbnailOwner>& owner,
                                                     const boost::function<void()>& done)
{
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return;
    // No cookies, and https only: the picture host is not the site.
    boost::optional<http::HttpSimpleRequest> request = UserImpl::profilePictureRequest(owner->thumbnailUrl());
    if (!request)
    {
        core->executor().runAsync(done);
        return;
    }
    request->maxBodySize = core->settings()->thumbnailMaxBytes();
    http::HttpRequestPerformPtr performer;
    try
    {
        // The account's road and proxy: a picture host is reached the way
        // the account reaches the site.
        if (const auto own = boost::dynamic_pointer_cast<AccountImpl>(account_))
            performer = own->plainHttpRequest(httpsOnly);
        else
            performer = AsyncHttpRequestPerform::create(executorOf(core), httpsOnly);
    }
    catch (const std::exception&)
    {
        return; // the engine is being disposed: nobody waits for the answer
    }
    // Weak, so that a slow transfer does not keep the engine alive.
    const boost::weak_ptr<SearchServices> weak = core_;
    performer->perform(*request,
                       [weak, owner, done](const http::HttpSimpleResponse& reply)
                       {
                           const boost::shared_ptr<SearchServices> core = weak.lock();
                           if (!core)
                               return;
                           // Anything but a picture (an error page, a cut or refused reply)
                           // leaves the owner without a thumbnail.
                           if (!reply.error && isPicture(reply.content) && !core->tempPath().empty())
                           {
                               // A fresh UUID for each picture keeps parallel downloads from
                               // writing to the same file or the same .part name.
                               const std::string name =
                                   uuidToString(generateUuid()) + (isJpeg(reply.content) ? ".jpg" : ".png");
                               const std::string path = core->photoPath(name) + "/" + name;
                               // The record learns the path after the file is in place and before
                               // done runs, so the caller gets the result with its picture already
                               // there.
                               if (writePicture(path, reply.content))
                                   owner->setThumbnailPath(path);
                           }
                           done();
                       });
}

} // namespace instagramcommunity
} // namespace velquor
