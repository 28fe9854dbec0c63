#include "velquor/http/HttpDownloaderMulti.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <velquor/ZqLog.h>
#include <velquor/http/HttpDownloaderImpl.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpSessionEmulator.h>

namespace velquor
{
namespace http
{

struct HttpDownloaderMulti::AsyncToken
{
    explicit AsyncToken(ReasonCallback callback) : callback(std::move(callback)) {}

    // Set by the downloader's destructor.
    bool stopped = false;
    std::mutex mutex;
    // Emptied once the download has reported its end, so that a late event
    // of an abandoned transfer cannot report a second one.
    ReasonCallback callback;
};

namespace
{
// A tail of this size or less is fetched together with the range before it.
const std::uint64_t kSmallestTail = 1024;
// Transfers in a row that wrote nothing before the download gives up.
const int kMaxNoProgress = 2;

bool isHttpStatus(const boost::system::error_code& error, int status)
{
    return error.value() == status && error.category() == get_http_error_category();
}

bool isEndOfStream(const boost::system::error_code& error)
{
    return error == boost::asio::error::eof;
}

std::uint64_t saturatedAdd(std::uint64_t a, std::uint64_t b)
{
    return a > MaxUint64 - b ? MaxUint64 : a + b;
}

} // namespace

// --- construction -----------------------------------------------------------------

boost::shared_ptr<HttpDownloaderMulti>
HttpDownloaderMulti::Create(HttpApplicationContext& context, const std::string& url,
                            const HttpCookies& cookies, const HttpHeaders& headers, OutputStreamPtr stream,
                            EventCallback onEvent, ProgressCallback onProgress, std::uint64_t offset,
                            std::uint64_t length)
{
    ReasonCallback withoutReason;
    if (onEvent)
        withoutReason = [onEvent](DownloadFileEvent event, const boost::system::error_code&)
        { onEvent(event); };
    return CreateWithReason(context, url, cookies, headers, std::move(stream), std::move(withoutReason),
                            std::move(onProgress), offset, length);
}

boost::shared_ptr<HttpDownloaderMulti>
HttpDownloaderMulti::CreateWithReason(HttpApplicationContext& context, const std::string& url,
                                      const HttpCookies& cookies, const HttpHeaders& headers,
                                      OutputStreamPtr stream, ReasonCallback onEvent,
                                      ProgressCallback onProgress, std::uint64_t offset, std::uint64_t length)
{
    return boost::make_shared<HttpDownloaderMulti>(context, url, cookies, headers, std::move(stream),
                                                   std::move(onEvent), std::move(onProgress), offset, length);
}

HttpDownloaderMulti::HttpDownloaderMulti(HttpApplicationContext& context, const std::string& url,
                                         const HttpCookies& cookies, const HttpHeaders& headers,
                                         OutputStreamPtr stream, ReasonCallback onEvent,
                                         ProgressCallback onProgress, std::uint64_t offset,
                                         std::uint64_t length)
    : token_(boost::make_shared<AsyncToken>(onEvent)), context_(context), url_(url), cookies_(cookies),
      headers_(headers), onEvent_(std::move(onEvent)), onProgress_(std::move(onProgress)), offset_(offset),
      notifier_(boost::make_shared<OutputStreamNotifier>(
          token_, std::move(stream), [this](std::uint64_t written) { this->onProgress(written); })),
      length_(length)
{
    // No lock: everything the transfer's events read is written before its
    // start is posted. Taking the token here would order it after the
    // queue's mutex when a queue creates the download.
    downloadRange(offset, length == MaxUint64 ? MaxUint64 : saturatedAdd(offset, length));
}

HttpDownloaderMulti::~HttpDownloaderMulti()
{
    {
        std::lock_guard<std::mutex> lock(token_->mutex);
        token_->stopped = true;
    }
    // An abandoned transfer would otherwise read on to the end of the body
    // for nobody.
    cancelled_ = true;
    if (const boost::shared_ptr<HttpDownloaderImpl> transfer = currentTransfer())
        transfer->Cancel();
}

// --- owner calls --------------------------------------------------------------------

boost::shared_ptr<HttpDownloaderImpl> HttpDownloaderMulti::currentTransfer() const
{
    std::lock_guard<std::mutex> lock(transferMutex_);
    return transfer_.lock();
}

void HttpDownloaderMulti::Pause()
{
    if (const boost::shared_ptr<HttpDownloaderImpl> transfer = currentTransfer())
        transfer->Pause();
}

void HttpDownloaderMulti::Resume()
{
    if (const boost::shared_ptr<HttpDownloaderImpl> transfer = currentTransfer())
        transfer->Resume();
}

void HttpDownloaderMulti::Cancel()
{
    cancelled_ = true;
    if (const boost::shared_ptr<HttpDownloaderImpl> transfer = currentTransfer())
        transfer->Cancel();
}

// --- transfers ----------------------------------------------------------------------

void HttpDownloaderMulti::downloadRange(std::uint64_t first, std::uint64_t last)
{
    firstPos_ = first;
    lastPos_ = last;
    transferStartCount_ = notifier_->count();

    HttpHeaders headers =
        HttpSessionUpdateHeaders(context_.session(), url_, context_.commonHeaders().ApplyCookies(cookies_));
    ApplyHeaders(headers, headers_);

    std::string range;
    if (rangesIgnored_)
    {
        // The reply will start at byte 0 again; what is written already is
        // dropped on the way in.
        ranged_ = false;
        notifier_->skip(first);
    }
    else if (first != 0)
    {
        ranged_ = true;
        range = "bytes=" + std::to_string(first) + "-" +
                (last == MaxUint64 ? std::string() : std::to_string(last));
    }
    else if (last == MaxUint64)
    {
        ranged_ = false;
    }
    else
    {
        ranged_ = true;
        range = "bytes=0-" + std::to_string(last);
    }
    if (!range.empty())
        headers.SetHeader("Range", range);

    const boost::shared_ptr<AsyncToken> token = token_;
    const boost::shared_ptr<HttpDownloaderImpl> transfer = boost::make_shared<HttpDownloaderImpl>(
        context_.ioContext(), context_.connectionSettings(), url_, notifier_,
        [token, this](HttpDownloaderEvent::Event event, const boost::system::error_code& error)
        { return dispatchEvent(token, this, event, error); });
    transfer->SetHeaders(headers);
    transfer->setBandwidth(context_.bandwidth());
    // For an open range this wraps to 2^64 - first, which the driver cannot
    // read as a signed number and so treats as no limit.
    if (ranged_)
        transfer->setOption("interruptOnFinishRange", std::to_string(last - first + 1));
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        transfer_ = transfer;
    }
    transfer->Start();
    // A Cancel that came while the previous transfer was ending found no
    // transfer to stop.
    if (cancelled_)
        transfer->Cancel();
}

// --- events --------------------------------------------------------------------------

bool HttpDownloaderMulti::dispatchEvent(const boost::shared_ptr<AsyncToken>& token, HttpDownloaderMulti* self,
                                        HttpDownloaderEvent::Event event,
                                        const boost::system::error_code& error)
{
    std::lock_guard<std::mutex> lock(token->mutex);
    if (!token->stopped)
        return self->onEvent(event, error);
    // The owner let go of the download while a transfer still ran: that is
    // a cancellation, reported once.
    if (token->callback)
    {
        const ReasonCallback callback = token->callback;
        token->callback.clear();
        callback(DownloadFileEvent::Cancelled, boost::system::error_code());
    }
    return false;
}

// The rest runs with the token mutex held.

void HttpDownloaderMulti::logEvent(HttpDownloaderEvent::Event event,
                                   const boost::system::error_code& error) const
{
    std::ostream& out = zq_log_warning.print_record_header(*zq_log_warning.stream);
    out << "HttpDownloaderMulti::onEvent: " << static_cast<int>(event) << ": " << error.category().name()
        << ":" << error.value() << "\t[" << url_ << "]";
    if (isHttpStatus(error, 416))
    {
        out << "\nstart pos: " << firstPos_ << "; end pos " << lastPos_ << "\n";
        if (rangeSeen_)
            out << "last valid range: " << contentRange_.first << "-" << contentRange_.last << " / "
                << contentRange_.total;
    }
    out << std::endl;
}

bool HttpDownloaderMulti::onEvent(HttpDownloaderEvent::Event event, const boost::system::error_code& error)
{
    if (error && !isHttpStatus(error, 206) && !isEndOfStream(error))
        logEvent(event, error);
    // The download has ended; nothing may be reported any more.
    if (!notifier_)
        return false;
    if (error && (event == HttpDownloaderEvent::Opened || event == HttpDownloaderEvent::Finished))
        lastError_ = error;

    switch (event)
    {
    case HttpDownloaderEvent::Opened:
    case HttpDownloaderEvent::Resumed:
        return onDownloadEvent(error);
    case HttpDownloaderEvent::Paused:
        DoDownloadFileEventNotify(DownloadFileEvent::Paused);
        return true;
    case HttpDownloaderEvent::Redirected:
        return true;
    case HttpDownloaderEvent::Finished:
        return onFinishEvent(error);
    }
    return false;
}

bool HttpDownloaderMulti::onDownloadEvent(const boost::system::error_code& error)
{
    // An open that completes after Cancel must not count as a failure, nor
    // start anything.
    if (cancelled_)
    {
        end(DownloadFileEvent::Cancelled);
        return false;
    }
    if (opened_)
    {
        DoDownloadFileEventNotify(DownloadFileEvent::Started);
        return true;
    }
    if (wholeWritten())
    {
        end(DownloadFileEvent::Completed);
        return false;
    }
    const boost::shared_ptr<HttpDownloaderImpl> transfer = currentTransfer();
    if (!transfer)
        return false;

    const HttpHeaders reply = transfer->GetParsedHeaders();
    const bool rangeRequested = ranged_;
    contentRange_ = GetHttpContentRange(reply);
    rangeSeen_ = true;
    try
    {
        contentLength_ = GetHttpContentSize(reply);
    }
    catch (...)
    {
        contentLength_ = MaxUint64;
    }
    opened_ = true;

    if (error && !isHttpStatus(error, 206))
    {
        end(isHttpStatus(error, 416) ? DownloadFileEvent::Completed : DownloadFileEvent::Failed);
        return false;
    }

    if (!error && rangeRequested && !contentRange_.valid)
    {
        // The server ignored Range and sends the resource from byte 0.
        // Appending that at the current position would corrupt the
        // output, and a finite range's early finish would cut it short:
        // ask again for the whole body and skip what is written already.
        return restartWithoutRanges("range ignored");
    }
    if (isHttpStatus(error, 206) && !partAsked())
    {
        // Written at the current position, a part that starts elsewhere
        // corrupts the file, and asking on would loop for ever.
        if (rangesIgnored_ || (total_ != 0 && contentRange_.valid && contentRange_.total != total_))
        {
            end(DownloadFileEvent::Failed);
            return false;
        }
        return restartWithoutRanges("wrong range");
    }

    if (contentRange_.valid)
    {
        // A part: its end is the end of the resource only when it says so.
        ranged_ = true;
        if (contentRange_.last == contentRange_.total - 1)
        {
            reachedEnd_ = true;
            endTotal_ = contentRange_.total;
        }
        if (total_ == 0)
            total_ = contentRange_.total;
        // Nothing is written past the end the server announced.
        if (contentRange_.total > offset_)
            notifier_->limit(contentRange_.total - offset_);
    }
    else
    {
        ranged_ = false;
    }

    if (startedPending_)
    {
        startedPending_ = false;
        DoDownloadFileEventNotify(DownloadFileEvent::Started);
        total_ = contentRange_.valid ? contentRange_.total : 0;
    }
    return true;
}

bool HttpDownloaderMulti::partAsked() const
{
    // After a restart without Range only the whole body will do.
    if (rangesIgnored_ || !contentRange_.valid)
        return false;
    const HttpContentRange& part = contentRange_;
    return part.first == firstPos_ && part.first <= part.last && part.last < part.total &&
           (total_ == 0 || part.total == total_);
}

bool HttpDownloaderMulti::restartWithoutRanges(const char* why)
{
    zq_log_warning.print_record_header(*zq_log_warning.stream)
        << "HttpDownloaderMulti: " << why << ", restarting from 0\t[" << url_ << "]" << std::endl;
    rangesIgnored_ = true;
    opened_ = false;
    startNext(offset_ + notifier_->count(), MaxUint64);
    return false;
}

bool HttpDownloaderMulti::onFinishEvent(const boost::system::error_code& error)
{
    opened_ = false;
    if (!notifier_)
        return false;

    const std::uint64_t count = notifier_->count();
    const std::uint64_t progress = count > transferStartCount_ ? count - transferStartCount_ : 0;
    noProgressCount_ = progress > 0 ? 0 : noProgressCount_ + 1;

    // One end event only: a second one would free a second queue place.
    // operation_aborted without our Cancel is the driver's read time-out
    // closing the connection, a broken transfer like any other.
    if (cancelled_)
        end(DownloadFileEvent::Cancelled);
    else if (error == boost::system::errc::io_error)
        end(DownloadFileEvent::IoError);
    else if (isEndOfStream(error) && !ranged_)
        end(DownloadFileEvent::Completed);
    else if (noProgressCount_ > kMaxNoProgress)
        end(DownloadFileEvent::Failed);
    if (!notifier_)
        return true;

    const std::uint64_t first = offset_ + count;
    // Everything up to a known end is written: there is nothing left to
    // ask for (a request there would only draw a 416, or worse).
    if (total_ != 0 && first >= total_)
    {
        end(DownloadFileEvent::Completed);
        return true;
    }
    std::uint64_t last = MaxUint64;
    if (length_ != MaxUint64 && !rangesIgnored_)
    {
        last = saturatedAdd(first, length_);
        if (total_ != 0)
        {
            last = std::min(last, total_ - 1);
            if (total_ - last <= kSmallestTail)
                last = total_ - 1;
        }
    }
    if (first > last && wholeWritten())
        end(DownloadFileEvent::Completed);
    else
        startNext(first, last);
    return true;
}

void HttpDownloaderMulti::startNext(std::uint64_t first, std::uint64_t last)
{
    try
    {
        downloadRange(first, last);
    }
    catch (const std::exception& e)
    {
        // Thrown into the driver, it would be logged and the download left
        // without an end.
        zq_log_warning.print_record_header(*zq_log_warning.stream)
            << "HttpDownloaderMulti: next request failed: " << e.what() << "\t[" << url_ << "]" << std::endl;
        end(DownloadFileEvent::Failed);
    }
}

bool HttpDownloaderMulti::wholeWritten() const
{
    // A reply whose range reaches the last byte may still break off before
    // it: only the written data tells that the end has arrived.
    return reachedEnd_ && offset_ + notifier_->count() >= endTotal_;
}

void HttpDownloaderMulti::onProgress(std::uint64_t written)
{
    if (onProgress_)
        onProgress_(offset_ + written, contentLength_);
}

void HttpDownloaderMulti::DoDownloadFileEventNotify(DownloadFileEvent event)
{
    if (event == DownloadFileEvent::Completed && notifier_)
    {
        // What the stream still buffers must reach the disk before success
        // is reported.
        try
        {
            notifier_->flushHeld();
        }
        catch (const boost::system::system_error&)
        {
            event = DownloadFileEvent::IoError;
        }
        if (event == DownloadFileEvent::Completed && onProgress_)
            onProgress_(offset_ + notifier_->count(), contentLength_);
    }
    if (onEvent_)
        onEvent_(event, boost::system::error_code());
}

void HttpDownloaderMulti::end(DownloadFileEvent event, const boost::system::error_code& reason)
{
    if (event == DownloadFileEvent::Failed)
    {
        if (onEvent_)
            onEvent_(event, reason ? reason : lastError_);
    }
    else
        DoDownloadFileEventNotify(event);
    notifier_.reset();
    token_->callback.clear();
}

} // namespace http

// --- OutputStreamNotifier --------------------------------------------------------------

OutputStreamNotifier::OutputStreamNotifier(boost::shared_ptr<Token> token, OutputStreamPtr target,
                                           ProgressCallback progress)
    : token_(std::move(token)), target_(std::move(target)), progress_(std::move(progress))
{
}

unsigned int OutputStreamNotifier::write(unsigned int size, const char* data)
{
    std::lock_guard<std::mutex> lock(token_->mutex);
    if (token_->stopped)
        return 0;
    const unsigned int skipped = static_cast<unsigned int>(std::min<std::uint64_t>(skip_, size));
    skip_ -= skipped;
    if (skipped == size)
        return size;
    unsigned int wanted = size - skipped;
    const bool beyondEnd = wanted > limit_ - count_;
    if (beyondEnd)
        wanted = static_cast<unsigned int>(limit_ - count_);
    unsigned int written = 0;
    try
    {
        written = wanted > 0 ? target_->write(wanted, data + skipped) : 0;
    }
    catch (const std::exception& e)
    {
        // A file that cannot be created or written is one kind of failure
        // for the owner, whatever the stream throws.
        throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::io_error),
                                          std::string("OutputStreamNotifier: ") + e.what());
    }
    count_ += written;
    if (count_ != 0 && progress_)
        progress_(count_);
    if (written < wanted)
        throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::io_error),
                                          "OutputStreamNotifier: short write");
    if (beyondEnd)
        throw boost::system::system_error(http::error::beyond_resource_end, "OutputStreamNotifier");
    return size;
}

void OutputStreamNotifier::close()
{
    std::lock_guard<std::mutex> lock(token_->mutex);
    if (!token_->stopped)
        target_->close();
}

void OutputStreamNotifier::flush()
{
    std::lock_guard<std::mutex> lock(token_->mutex);
    if (!token_->stopped)
        target_->flush();
}

void OutputStreamNotifier::flushHeld()
{
    target_->flush();
}

} // namespace velquor
