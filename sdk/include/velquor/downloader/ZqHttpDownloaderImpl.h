#pragma once

// The running part of a queued download, made when the queue gives the
// download its turn.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/downloader/ZqHttpDownloader.h>

namespace velquor
{

// A polymorphic, non-copyable base.
class impl_base
{
public:
    impl_base() = default;
    impl_base(const impl_base&) = delete;
    impl_base& operator=(const impl_base&) = delete;
    virtual ~impl_base() = default;
};

namespace downloader
{

class http_downloader_instance : public impl_base
{
public:
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
};

// One URL into path from offset, length bytes or (MaxUint64) to the end. The
// transfer starts before this returns.
std::unique_ptr<http_downloader_instance> CreateHttpDownloaderInstance(
    http::HttpApplicationContext& context, const std::string& url, const http::HttpCookies& cookies,
    const http::HttpHeaders& headers, const std::string& path, http_downloader::state_callback_t onState,
    http_downloader::progress_callback_t onProgress, std::uint64_t offset, std::uint64_t length);

// initialContent, then the body of every piece in turn, into path. The first
// piece starts before this returns. A list without a known size is fetched
// until a piece ends otherwise than complete.
std::unique_ptr<http_downloader_instance>
CreateHttpDownloaderInstance(http::HttpApplicationContext& context,
                             const boost::shared_ptr<UrlSegments>& pieces, const std::string& initialContent,
                             const http::HttpCookies& cookies, const http::HttpHeaders& headers,
                             const std::string& path, http_downloader::state_callback_t onState,
                             http_downloader::progress_callback_t onProgress);

} // namespace downloader
} // namespace velquor
