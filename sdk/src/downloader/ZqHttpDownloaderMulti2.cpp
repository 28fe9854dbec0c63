/*
 * Turns the events of resumable HTTP downloads into download states and progress calls, for one
 * URL or for several appended to one file. With one URL, the callback object onEventNotify maps
 * the events and closes the file on the last one. With several, the front object forwards to a
 * shared Impl that writes the initial content and then runs one piece at a time: a Completed event
 * adds up the bytes and posts nextSegment, until the piece count is reached. Posted handlers hold
 * Impl, so it can outlive the front object, whose destructor cancels it.
 */
#include "ZqHttpDownloaderMulti2.h"

#include <exception>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/ZqLog.h>
#include <velquor/http/HttpDownloaderFactory.h>

namespace velquor
{
namespace downloader
{

using http::DownloadFileEvent;
typedef http_downloader::download_state_t download_state_t;

namespace
{
// Closing writes out what the file still buffers; false when the disk
// refused it, so that a cut file is not reported as completed.
bool closeStream(const OutputStreamPtr& file)
{
    try
    {
        file->close();
        return true;
    }
    catch (const std::exception& e)
    {
        zq_log_error.print_record_header(*zq_log_error.stream)
            << "http_downloader: " << e.what() << std::endl;
        return false;
    }
}

// An event not named here counts as failed, Started and Paused included, so both callers deal with
// those two before asking.
download_state_t endState(DownloadFileEvent event)
{
    switch (event)
    {
    case DownloadFileEvent::Completed:
        return http_downloader::completed;
    case DownloadFileEvent::IoError:
        return http_downloader::file_error;
    case DownloadFileEvent::Cancelled:
        return http_downloader::cancelled;
    default:
        return http_downloader::failed;
    }
}
} // namespace

// --- one URL ---------------------------------------------------------------------------

struct http_downloader_multi2::onEventNotify::State
{
    // True until the first Started event, which alone is reported as started.
    bool firstTime = true;
    bool paused = false;
    http_downloader::state_callback_t onState;
    OutputStreamPtr file;
    // The file is closed by the download's last event or by the instance's
    // destructor, whichever comes first.
    boost::mutex fileMutex;
    // Guarded by fileMutex, as the last event and the destructor may run on different threads.
    bool closed = false;
};

http_downloader_multi2::onEventNotify::onEventNotify(http_downloader::state_callback_t onState,
                                                     OutputStreamPtr file)
    : state_(boost::make_shared<State>())
{
    state_->onState = std::move(onState);
    state_->file = std::move(file);
}

bool http_downloader_multi2::onEventNotify::closeFile() const
{
    boost::lock_guard<boost::mutex> lock(state_->fileMutex);
    if (state_->closed)
        return true;
    // Set before the close is tried, so a refused close is not repeated: the first call gives
    // false and a later one true.
    state_->closed = true;
    return closeStream(state_->file);
}

// The sequence Started, Paused, Started, Started is reported as started, paused, resumed, running,
// because the paused flag is cleared by the Started that follows it.
void http_downloader_multi2::onEventNotify::operator()(DownloadFileEvent event) const
{
    State& s = *state_;
    download_state_t state;
    switch (event)
    {
    case DownloadFileEvent::Started:
        if (s.firstTime)
            state = http_downloader::started;
        else
            state = s.paused ? http_downloader::resumed : http_downloader::running;
        s.firstTime = false;
        s.paused = false;
        break;
    case DownloadFileEvent::Paused:
        s.paused = true;
        state = http_downloader::paused;
        break;
    default:
        state = endState(event);
        // closeFile stands first in the test so that the file is closed after a failure or a
        // cancel too; just the completed state is changed by a refused close.
        if (!closeFile() && state == http_downloader::completed)
            state = http_downloader::file_error;
        break;
    }
    if (s.onState)
        s.onState(state);
}

// notify_ is initialised from file_, so file_ must stay declared ahead of it in the class;
// otherwise notify_ would copy a pointer that is not yet constructed.
http_downloader_multi2::http_downloader_multi2(http::HttpApplicationContext& context, const std::string& url,
                                               const http::HttpCookies& cookies,
                                               const http::HttpHeaders& headers, const std::string& path,
                                               http_downloader::state_callback_t onState,
                                               http_downloader::progress_callback_t onProgress,
                                               std::uint64_t offset, std::uint64_t length)
    : file_(http::CreateFileStream(path, offset)), cookies_(cookies), headers_(headers),
      notify_(std::move(onState), file_)
{
    http::HttpDownloaderMulti::ProgressCallback progress;
    // An empty onProgress leaves progress empty as well. Wrapped regardless, it would look
    // callable and then have nothing to call.
    if (onProgress)
        progress = [onProgress](std::uint64_t done, std::uint64_t) { onProgress(done); };
    downloader_ = http::CreateDownloaderMulti(context, url, cookies_, headers_, file_, notify_, progress,
                                              offset, length);
}

http_downloader_multi2::~http_downloader_multi2()
{
    // The download first, so that nothing writes to the file once it is
    // closed here.
    downloader_.reset();
    notify_.closeFile();
}

void http_downloader_multi2::pause()
{
    downloader_->Pause();
}

void http_downloader_multi2::resume()
{
    downloader_->Resume();
}

void http_downloader_multi2::cancel()
{
    downloader_->Cancel();
}

// --- several URLs ------------------------------------------------------------------------

http_downloader_urls2::http_downloader_urls2(boost::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Impl is cancelled and not simply dropped, since a posted handler may still hold it and would go
// on to the next piece.
http_downloader_urls2::~http_downloader_urls2()
{
    impl_->cancel();
}

void http_downloader_urls2::pause()
{
    impl_->pause();
}

void http_downloader_urls2::resume()
{
    impl_->resume();
}

void http_downloader_urls2::cancel()
{
    impl_->cancel();
}

struct http_downloader_urls2::Impl::Progress
{
    // Bytes of the piece in hand, as its progress callback last gave them.
    std::uint64_t currentBytes = 0;
    // Sum over the completed pieces. After a first piece of 100 bytes, a report of 20 from the
    // second is passed on as 120. The initial content is not counted.
    std::uint64_t finishedBytes = 0;
    http_downloader::progress_callback_t onProgress;
};

http_downloader_urls2::Impl::Impl(http::HttpApplicationContext& context,
                                  boost::shared_ptr<UrlSegments> pieces, const http::HttpCookies& cookies,
                                  const http::HttpHeaders& headers, const std::string& path,
                                  http_downloader::state_callback_t onState,
                                  http_downloader::progress_callback_t onProgress)
    : context_(context), pieces_(std::move(pieces)), cookies_(cookies), headers_(headers),
      file_(http::CreateFileStream(path, 0)), onState_(std::move(onState)),
      progress_(boost::make_shared<Progress>())
{
    progress_->onProgress = std::move(onProgress);
}

void http_downloader_urls2::Impl::start(const std::string& initialContent)
{
    if (!initialContent.empty())
    {
        try
        {
            // A short write ends the download just as an exception does, because the pieces would
            // otherwise be appended to cut content.
            if (file_->write(static_cast<unsigned int>(initialContent.size()), initialContent.data()) <
                initialContent.size())
                return reportLater(http_downloader::file_error);
        }
        catch (const std::exception& e)
        {
            zq_log_error.print_record_header(*zq_log_error.stream)
                << "http_downloader: " << e.what() << std::endl;
            return reportLater(http_downloader::file_error);
        }
    }
    nextSegment();
}

// Called by start for the first piece and by a posted handler for each later one. An exception
// while the URL is fetched or the downloader is made ends the whole download as failed.
void http_downloader_urls2::Impl::nextSegment()
{
    const boost::weak_ptr<Impl> weak = shared_from_this();
    // Copied so that the callback can still report cancelled when Impl is gone.
    const http_downloader::state_callback_t onState = onState_;
    // The downloader keeps its event callback beyond its own life and so
    // must not keep this alive. Strong references taken in its callbacks
    // are let go by a posted handler: releasing the last one inside the
    // callback would destroy the downloader from within its own event.
    http::HttpDownloaderMulti::EventCallback onEvent = [weak, onState](DownloadFileEvent event)
    {
        boost::shared_ptr<Impl> self = weak.lock();
        if (!self)
        {
            // Left behind by an abandoned download.
            if (event == DownloadFileEvent::Cancelled && onState)
                onState(http_downloader::cancelled);
            return;
        }
        self->onEvent(event);
        // Taken before the post, since moving self into the handler leaves it empty.
        boost::asio::io_context& io = self->context_.ioContext();
        boost::asio::post(io, [self = std::move(self)] {});
    };
    const boost::shared_ptr<Progress> progress = progress_;
    http::HttpDownloaderMulti::ProgressCallback onProgress = [progress](std::uint64_t done, std::uint64_t)
    {
        progress->currentBytes = done;
        if (progress->onProgress)
            progress->onProgress(progress->finishedBytes + done);
    };

    // Declared outside the locked block, so that the finished piece's downloader is released after
    // mutex_ is free and nothing its destructor does can meet the lock held.
    boost::shared_ptr<http::HttpDownloader> previous;
    bool stopped = false;
    try
    {
        // The check of stopped_ and the swap share one lock. A cancel from another thread
        // therefore either is seen here or finds the new downloader in place to cancel.
        boost::lock_guard<boost::mutex> lock(mutex_);
        stopped = stopped_;
        if (!stopped)
        {
            // index_ counts the pieces started: it is 1 while the first one runs.
            const std::string url = pieces_->at(index_++);
            previous = std::move(downloader_);
            downloader_ = http::CreateDownloaderMulti(context_, url, cookies_, headers_, file_, onEvent,
                                                      onProgress, 0, http::MaxUint64);
        }
    }
    catch (const std::exception& e)
    {
        zq_log_error.print_record_header(*zq_log_error.stream)
            << "http_downloader: " << e.what() << std::endl;
        return reportLater(http_downloader::failed);
    }
    // Cancelled between two pieces: nothing runs that could report it.
    if (stopped)
        reportLater(http_downloader::cancelled);
}

void http_downloader_urls2::Impl::onEvent(DownloadFileEvent event)
{
    switch (event)
    {
    case DownloadFileEvent::Started:
        // No byte counted yet is reported as started. Once a first piece of 100 bytes is done, the
        // Started of the second is reported as running.
        if (progress_->finishedBytes + progress_->currentBytes == 0)
        {
            report(http_downloader::started);
        }
        else
        {
            report(paused_ ? http_downloader::resumed : http_downloader::running);
            paused_ = false;
        }
        return;
    case DownloadFileEvent::Paused:
        paused_ = true;
        return report(http_downloader::paused);
    case DownloadFileEvent::Completed:
        break;
    default:
        return finish(endState(event));
    }

    // Copied out under the lock and used after it. finish calls the user's callback, and one that
    // called pause or cancel there would lock mutex_ a second time and hang.
    bool stopped;
    std::uint32_t started;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stopped = stopped_;
        started = index_;
    }
    // A cancelled download stops after the piece in hand, and is not whole.
    if (stopped)
        return finish(http_downloader::cancelled);
    // With 3 pieces index_ is 3 once the last has started, so its Completed event ends the
    // download. Without a known count the download goes on to ask for another piece.
    const boost::optional<unsigned int> count = pieces_->size();
    if (count && *count == started)
        return finish(http_downloader::completed);
    // Done before the next piece is posted, as that piece counts its own bytes from 0 again.
    progress_->finishedBytes += progress_->currentBytes;
    progress_->currentBytes = 0;
    // Posted, not called: nextSegment replaces the downloader whose event is being handled at this
    // moment.
    boost::asio::post(context_.ioContext(), [self = shared_from_this()] { self->nextSegment(); });
}

void http_downloader_urls2::Impl::finish(download_state_t state)
{
    // Closed before the report, so that a caller told of completion finds the whole content
    // written out.
    if (!closeStream(file_) && state == http_downloader::completed)
        state = http_downloader::file_error;
    report(state);
}

void http_downloader_urls2::Impl::report(download_state_t state) const
{
    if (onState_)
        onState_(state);
}

void http_downloader_urls2::Impl::reportLater(download_state_t state)
{
    // The caller may hold the queue's mutex, which the report takes.
    boost::asio::post(context_.ioContext(), [self = shared_from_this(), state] { self->finish(state); });
}

void http_downloader_urls2::Impl::pause()
{
    // The lock keeps nextSegment from swapping the downloader during the call. With no downloader
    // in place the request is dropped.
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (downloader_)
        downloader_->Pause();
}

void http_downloader_urls2::Impl::resume()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (downloader_)
        downloader_->Resume();
}

// Cancel ends the piece in hand, while stopped_ covers the gap between two pieces, where
// nextSegment would otherwise start the next one. stopped_ is not reset, so a cancelled Impl
// cannot be started again.
void http_downloader_urls2::Impl::cancel()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (downloader_)
        downloader_->Cancel();
    stopped_ = true;
}

} // namespace downloader
} // namespace velquor
