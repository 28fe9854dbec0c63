#pragma once

// The two kinds of running queued download: one URL, and several URLs
// appended in turn. Both turn the events of the resumable download into
// download states.

#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <velquor/UrlSegments.h>
#include <velquor/downloader/ZqHttpDownloaderImpl.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderMulti.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{
namespace downloader
{

class http_downloader_multi2 : public http_downloader_instance
{
public:
    http_downloader_multi2(http::HttpApplicationContext& context, const std::string& url,
                           const http::HttpCookies& cookies, const http::HttpHeaders& headers,
                           const std::string& path, http_downloader::state_callback_t onState,
                           http_downloader::progress_callback_t onProgress, std::uint64_t offset,
                           std::uint64_t length);
    // Releases the download (a running transfer then reports cancelled)
    // and closes the file.
    ~http_downloader_multi2() override;

    void pause() override;
    void resume() override;
    void cancel() override;

    // The event callback of the download. Copies share their state: the
    // download keeps two of them.
    class onEventNotify
    {
    public:
        onEventNotify(http_downloader::state_callback_t onState, OutputStreamPtr file);
        void operator()(http::DownloadFileEvent event) const;
        // Once; false when the file could not be written out.
        bool closeFile() const;

    private:
        struct State;
        boost::shared_ptr<State> state_;
    };

private:
    OutputStreamPtr file_;
    http::HttpCookies cookies_;
    http::HttpHeaders headers_;
    onEventNotify notify_;
    boost::shared_ptr<http::HttpDownloader> downloader_;
};

class http_downloader_urls2 : public http_downloader_instance
{
public:
    class Impl;

    explicit http_downloader_urls2(boost::shared_ptr<Impl> impl);
    ~http_downloader_urls2() override;

    void pause() override;
    void resume() override;
    void cancel() override;

private:
    boost::shared_ptr<Impl> impl_;
};

class http_downloader_urls2::Impl : public boost::enable_shared_from_this<Impl>
{
public:
    Impl(http::HttpApplicationContext& context, boost::shared_ptr<UrlSegments> pieces,
         const http::HttpCookies& cookies, const http::HttpHeaders& headers, const std::string& path,
         http_downloader::state_callback_t onState, http_downloader::progress_callback_t onProgress);

    // Writes initialContent and starts the first piece; a refused write is
    // reported as file_error.
    void start(const std::string& initialContent);
    void pause();
    void resume();
    void cancel();

private:
    void nextSegment();
    void onEvent(http::DownloadFileEvent event);
    // Closes the file and reports an end state; completed becomes
    // file_error when the file cannot be written out.
    void finish(http_downloader::download_state_t state);
    void report(http_downloader::download_state_t state) const;
    // finish from a posted handler.
    void reportLater(http_downloader::download_state_t state);

    // What the progress callback of the current piece needs; shared with it,
    // so that it never holds this.
    struct Progress;

    // A copy: posted pieces may outlive the front end that made this.
    http::HttpApplicationContext context_;
    boost::shared_ptr<UrlSegments> pieces_;
    http::HttpCookies cookies_;
    http::HttpHeaders headers_;
    OutputStreamPtr file_;
    http_downloader::state_callback_t onState_;
    boost::shared_ptr<Progress> progress_;
    // Guards downloader_, index_ and stopped_.
    boost::mutex mutex_;
    boost::shared_ptr<http::HttpDownloader> downloader_;
    std::uint32_t index_ = 0;
    bool stopped_ = false;
    // Touched on the I/O thread only.
    bool paused_ = false;
};

} // namespace downloader
} // namespace velquor
