#pragma once

// The outermost stage of a chain: every user or post it passes on has its
// thumbnail (a profile picture, a post's image) in the engine's photo
// folder. While a request is open it keeps asking the stage below, starts
// the downloads of the results that need one (at most kDownloadLimit at a
// time) and answers from the queue of ready answers; a result waits outside
// the queue until its download ends, failed or not. Pictures come over https
// only (redirects included), without cookies, through the account's proxy
// like its other requests, up to the settings' size cap; only a JPEG, PNG,
// GIF or WebP is kept, and its path is recorded once the file is complete.
// The end of the stage below is given only once the queue is empty and no
// download is running, so no result comes after it. The position it writes
// never passes an answer of the stage below that it has not given yet: a
// search resumed from it asks for such an answer again rather than skip it.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchServices;
class ThumbnailOwner;

class SearchAsyncDownloadThumbnail : public boost::enable_shared_from_this<SearchAsyncDownloadThumbnail>,
                                     public SearchAsyncBase
{
public:
    // One answer waiting to be given.
    struct ProcessResult
    {
        boost::shared_ptr<SearchResult> result;
        boost::system::error_code error;
        bool finished = false;
        // Which answer of the stage below it is, counted from 1; 0 for none.
        std::uint64_t answer = 0;
    };

    // The stage stops asking the stage below once this many answers wait.
    static constexpr std::size_t kQueueLimit = 20;
    // Nor while this many downloads run: each holds a connection and its
    // reply, and the stage below may pass on thousands of results at once.
    static constexpr std::int32_t kDownloadLimit = 32;

    static boost::shared_ptr<SearchAsyncDownloadThumbnail>
    create(const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<SearchAsyncBase>& inner);
    ~SearchAsyncDownloadThumbnail() override;

protected:
    SearchAsyncDownloadThumbnail(const boost::shared_ptr<SearchServices>& core,
                                 const boost::shared_ptr<Account>& account,
                                 const boost::shared_ptr<SearchAsyncBase>& inner);

    // Restarts the stage below and forgets every answer; downloads still
    // running then are not given. A request still open is answered, later
    // on the engine main thread, with no result and operation_aborted.
    void restartImpl() override;
    // Posts the request to the engine main thread; false without a stage
    // below or once the engine is gone.
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    enum class Next
    {
        Nothing,
        Answer,
        Ask,
    };

    void process(const Callback& callback);
    // Gives the open request its answer, or asks the stage below, when
    // either is due.
    void pump();
    void runWorker(std::uint64_t generation);
    void onInner(std::uint64_t generation, const boost::shared_ptr<SearchResult>& result,
                 const boost::system::error_code& error, bool finished);
    // Notes that an answer was given on and moves the written position up
    // to the last answer given with all before it. Under the mutex.
    void markGiven(std::uint64_t answer);
    void downloadThumbnail(const boost::shared_ptr<ThumbnailOwner>& owner,
                           const boost::function<void()>& done);

    const boost::weak_ptr<SearchServices> core_;
    const boost::shared_ptr<Account> account_;
    const boost::shared_ptr<SearchAsyncBase> inner_;
    // Held around every call into the stage below but its settings: a
    // restart comes on the caller's thread while pool threads ask it ahead
    // and read its position after each answer, and a stage serves one call
    // at a time. Taken before mutex_, never under it; recursive for a stage
    // below that would answer on the asking thread.
    mutable std::recursive_mutex innerMutex_;
    mutable std::mutex mutex_;
    std::deque<ProcessResult> queue_;
    boost::optional<ProcessResult> final_;
    std::int32_t downloads_ = 0;
    // The open request's callback.
    Callback pending_;
    // A request to the stage below is under way.
    bool asking_ = false;
    // Raised by restart: what was started before it is dropped.
    std::uint64_t generation_ = 0;
    // The position written: the stage below's as of the last of its answers
    // given on together with every answer before it. It is read here rather
    // than from the stage itself, which may be working ahead on another
    // thread while a row is written.
    KeyValueMap innerState_;
    // The stage below's position after each answer not yet covered by
    // innerState_, and whether that answer has been given on.
    struct Position
    {
        KeyValueMap state;
        bool given = false;
    };
    std::map<std::uint64_t, Position> positions_;
    std::uint64_t answers_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
