#pragma once

// The resumable download of one resource into an output stream: the whole
// rest in one request, or consecutive byte ranges of a fixed size fetched one
// after another. A transfer that breaks off is followed by a new request that
// starts where the written data ends. The owner hears coarse events and byte
// progress.
//
// Transfer events, writes and the owner's callbacks run on the I/O thread of
// the context, with the download's token mutex held: a callback must not
// destroy the downloader (destruction takes the same mutex). The event
// callback is kept by the token and may still be called, once, with
// Cancelled after the downloader is gone; it must only hold weak references.

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpDownloader.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{

class OutputStreamNotifier;

namespace http
{

// As a length: the whole rest of the resource in one request. As a size: no
// size given.
constexpr std::uint64_t MaxUint64 = std::numeric_limits<std::uint64_t>::max();

enum class DownloadFileEvent
{
    // The first reply opened (once per download), or the transfer goes on
    // after a pause.
    Started = 0,
    Paused = 1,
    // The following four end the download; exactly one of them is sent.
    Completed = 2,
    Failed = 3,
    // Output refused (disk full, short write).
    IoError = 4,
    Cancelled = 5
};

class HttpDownloaderImpl;

class HttpDownloaderMulti : public HttpDownloader
{
public:
    static constexpr std::uint64_t MaxUint64 = http::MaxUint64;

    typedef boost::function<void(DownloadFileEvent)> EventCallback;
    // As EventCallback, with why a download ended Failed: the HTTP status as
    // a "velquor.http" error, or the error that broke the last transfer.
    // Success with every other event.
    typedef boost::function<void(DownloadFileEvent, const boost::system::error_code& reason)> ReasonCallback;
    typedef boost::function<void(std::uint64_t done, std::uint64_t total)> ProgressCallback;
    // A stopped flag, a mutex and a copy of the event callback, shared by
    // everything that may call back after the downloader is gone.
    struct AsyncToken;

    // Starts the first transfer. length MaxUint64 asks for everything from
    // offset in one request; a finite length asks for ranges of length + 1
    // bytes, starting at offset.
    static boost::shared_ptr<HttpDownloaderMulti> Create(HttpApplicationContext& context,
                                                         const std::string& url, const HttpCookies& cookies,
                                                         const HttpHeaders& headers, OutputStreamPtr stream,
                                                         EventCallback onEvent, ProgressCallback onProgress,
                                                         std::uint64_t offset, std::uint64_t length);
    // Create, telling the reason of a failure.
    static boost::shared_ptr<HttpDownloaderMulti>
    CreateWithReason(HttpApplicationContext& context, const std::string& url, const HttpCookies& cookies,
                     const HttpHeaders& headers, OutputStreamPtr stream, ReasonCallback onEvent,
                     ProgressCallback onProgress, std::uint64_t offset, std::uint64_t length);

    // Use Create; public for the single allocation only.
    HttpDownloaderMulti(HttpApplicationContext& context, const std::string& url, const HttpCookies& cookies,
                        const HttpHeaders& headers, OutputStreamPtr stream, ReasonCallback onEvent,
                        ProgressCallback onProgress, std::uint64_t offset, std::uint64_t length);

    HttpDownloaderMulti(const HttpDownloaderMulti&) = delete;
    HttpDownloaderMulti& operator=(const HttpDownloaderMulti&) = delete;

    void Pause() override;
    void Resume() override;
    // The download ends with Cancelled, whatever its transfer reports.
    void Cancel() override;
    // Stops every write through the notifier and cancels the running
    // transfer, whose next event reaches the event callback as Cancelled.
    ~HttpDownloaderMulti() override;

private:
    static bool dispatchEvent(const boost::shared_ptr<AsyncToken>& token, HttpDownloaderMulti* self,
                              HttpDownloaderEvent::Event event, const boost::system::error_code& error);
    void downloadRange(std::uint64_t first, std::uint64_t last);
    // downloadRange, or Failed when the request cannot be made.
    void startNext(std::uint64_t first, std::uint64_t last);
    bool onEvent(HttpDownloaderEvent::Event event, const boost::system::error_code& error);
    bool onDownloadEvent(const boost::system::error_code& error);
    bool onFinishEvent(const boost::system::error_code& error);
    // The 206 just opened is the part asked for: it starts at the first
    // byte of the request and ends inside the resource it names.
    bool partAsked() const;
    // Drops the transfer and asks for the whole body, skipping what is
    // written; returns the answer for the driver (false).
    bool restartWithoutRanges(const char* why);
    void logEvent(HttpDownloaderEvent::Event event, const boost::system::error_code& error) const;
    // Reached end, and the written data goes up to that end.
    bool wholeWritten() const;
    void onProgress(std::uint64_t written);
    void DoDownloadFileEventNotify(DownloadFileEvent event);
    // Sends the end event and releases the notifier. A Failed end carries
    // the reason, or else the last error a transfer reported.
    void end(DownloadFileEvent event, const boost::system::error_code& reason = boost::system::error_code());
    boost::shared_ptr<HttpDownloaderImpl> currentTransfer() const;

    boost::shared_ptr<AsyncToken> token_;
    HttpApplicationContext context_;
    std::string url_;
    HttpCookies cookies_;
    HttpHeaders headers_;
    ReasonCallback onEvent_;
    ProgressCallback onProgress_;
    // The last error a transfer opened or finished with.
    boost::system::error_code lastError_;
    std::uint64_t offset_;
    boost::shared_ptr<OutputStreamNotifier> notifier_;
    // Owner calls read it while the I/O thread replaces it.
    mutable std::mutex transferMutex_;
    boost::weak_ptr<HttpDownloaderImpl> transfer_;
    std::uint64_t length_;
    std::uint64_t transferStartCount_ = 0;
    bool opened_ = false;
    bool reachedEnd_ = false;
    // The total of the Content-Range that set reachedEnd_.
    std::uint64_t endTotal_ = 0;
    bool ranged_ = false;
    bool startedPending_ = true;
    // A server that answered a ranged request with the whole body: later
    // requests ask for the whole body and drop what is already written.
    bool rangesIgnored_ = false;
    std::uint64_t total_ = 0;
    int noProgressCount_ = 0;
    std::uint64_t contentLength_ = MaxUint64;
    std::atomic<bool> cancelled_{false};
    bool rangeSeen_ = false;
    HttpContentRange contentRange_;
    std::uint64_t firstPos_ = 0;
    std::uint64_t lastPos_ = 0;
};

} // namespace http

// Passes the bytes of every transfer on to the download's target stream and
// counts them; does nothing once the download's token is stopped.
class OutputStreamNotifier : public OutputStream
{
public:
    typedef http::HttpDownloaderMulti::AsyncToken Token;
    typedef boost::function<void(std::uint64_t written)> ProgressCallback;

    OutputStreamNotifier(boost::shared_ptr<Token> token, OutputStreamPtr target, ProgressCallback progress);

    // A target that accepts fewer bytes than offered leaves a gap in the
    // file, so that throws boost::system::system_error with EIO, and so does
    // a target that throws. Returns 0 once the token is stopped.
    unsigned int write(unsigned int size, const char* data) override;
    void close() override;
    void flush() override;

    // Bytes written to the target so far; never reset. Read under the token.
    std::uint64_t count() const { return count_; }
    // At most this many bytes in all reach the target; a write past it
    // writes up to it and throws boost::system::system_error with
    // http::error::beyond_resource_end.
    void limit(std::uint64_t bytes) { limit_ = bytes; }
    // The next n bytes offered are dropped: a reply that restarted at byte 0
    // must not be appended at the current position.
    void skip(std::uint64_t n) { skip_ = n; }
    // flush for the holder of the token's mutex.
    void flushHeld();

private:
    boost::shared_ptr<Token> token_;
    OutputStreamPtr target_;
    ProgressCallback progress_;
    std::uint64_t count_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
};

} // namespace velquor
