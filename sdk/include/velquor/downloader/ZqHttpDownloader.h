#pragma once

// A file download that waits for its turn in a downloader queue and then
// writes the file through a resumable download: one URL, or several URLs
// whose bodies are appended in turn.
//
// State and progress reports come on the I/O thread of the HTTP context,
// while the download's own lock is held: the state callback must not destroy
// its http_downloader (hand that to another thread). The callbacks may still
// be called after the http_downloader is gone (an abandoned download reports
// cancelled), so they must only hold weak references.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>

namespace velquor
{

class UrlSegments;

namespace http
{
class HttpApplicationContext;
} // namespace http

namespace downloader
{

class http_downloader_queue;

class http_downloader
{
public:
    // 0 and 1 are reserved; values above 9 are passed on by the queue.
    enum download_state_t
    {
        started = 2,
        cancelled = 3, // end state
        completed = 4, // end state
        running = 5,
        paused = 6,
        resumed = 7,
        failed = 8,     // end state
        file_error = 9, // end state
    };

    typedef boost::function<void(download_state_t)> state_callback_t;
    // Bytes of the file done so far.
    typedef boost::function<void(std::uint64_t)> progress_callback_t;

    // url into path from offset (in the resource and in the file), length
    // bytes or, with MaxUint64, to the end.
    http_downloader(http_downloader_queue& queue, http::HttpApplicationContext& context,
                    const std::string& url, const http::HttpCookies& cookies,
                    const http::HttpHeaders& headers, const std::string& path, state_callback_t onState,
                    progress_callback_t onProgress, std::uint64_t length, std::uint64_t offset);
    // The pieces' bodies one after another into path, after initialContent.
    http_downloader(http_downloader_queue& queue, http::HttpApplicationContext& context,
                    const boost::shared_ptr<UrlSegments>& pieces, const std::string& initialContent,
                    const http::HttpCookies& cookies, const http::HttpHeaders& headers,
                    const std::string& path, state_callback_t onState, progress_callback_t onProgress);
    // A download that has not started yet never will; a running one is
    // cancelled and reports cancelled.
    ~http_downloader();

    http_downloader(const http_downloader&) = delete;
    http_downloader& operator=(const http_downloader&) = delete;

    bool pause();
    bool resume();
    // Before the start: the queue drops the download, and nothing is
    // reported. Afterwards: the download reports cancelled.
    bool cancel();
    // Moves the pending download to the front of its queue and starts it.
    void to_top();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace downloader
} // namespace velquor
