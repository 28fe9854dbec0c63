/*
 * Builds a running download and hands it back as an http_downloader_instance. The first overload
 * serves one URL with a byte range; the second serves a list of URLs whose bodies follow some
 * initial content in one file.
 */
#include "velquor/downloader/ZqHttpDownloaderImpl.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "ZqHttpDownloaderMulti2.h"

namespace velquor
{
namespace downloader
{

std::unique_ptr<http_downloader_instance> CreateHttpDownloaderInstance(
    http::HttpApplicationContext& context, const std::string& url, const http::HttpCookies& cookies,
    const http::HttpHeaders& headers, const std::string& path, http_downloader::state_callback_t onState,
    http_downloader::progress_callback_t onProgress, std::uint64_t offset, std::uint64_t length)
{
    return std::unique_ptr<http_downloader_instance>(new http_downloader_multi2(
        context, url, cookies, headers, path, std::move(onState), std::move(onProgress), offset, length));
}

// The object returned only forwards to the Impl made here, which does the work and may outlive it.
std::unique_ptr<http_downloader_instance>
CreateHttpDownloaderInstance(http::HttpApplicationContext& context,
                             const boost::shared_ptr<UrlSegments>& pieces, const std::string& initialContent,
                             const http::HttpCookies& cookies, const http::HttpHeaders& headers,
                             const std::string& path, http_downloader::state_callback_t onState,
                             http_downloader::progress_callback_t onProgress)
{
    const boost::shared_ptr<http_downloader_urls2::Impl> impl =
        boost::make_shared<http_downloader_urls2::Impl>(context, pieces, cookies, headers, path,
                                                        std::move(onState), std::move(onProgress));
    // Must come after make_shared: start reaches shared_from_this, which throws while no
    // shared_ptr owns the object, so the Impl constructor could not do this itself.
    impl->start(initialContent);
    return std::unique_ptr<http_downloader_instance>(new http_downloader_urls2(impl));
}

} // namespace downloader
} // namespace velquor
