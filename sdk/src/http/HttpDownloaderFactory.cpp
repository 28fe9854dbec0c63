/*
 * Thin creation functions for a multi-part download and for a file stream that can serve as its
 * target.
 */
#include "velquor/http/HttpDownloaderFactory.h"

#include <utility>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace http
{

// The stream and both callbacks arrive by value and are moved on, so no extra reference to the
// stream stays behind here.
boost::shared_ptr<HttpDownloader> CreateDownloaderMulti(HttpApplicationContext& context,
                                                        const std::string& url, const HttpCookies& cookies,
                                                        const HttpHeaders& headers, OutputStreamPtr stream,
                                                        HttpDownloaderMulti::EventCallback onEvent,
                                                        HttpDownloaderMulti::ProgressCallback onProgress,
                                                        std::uint64_t offset, std::uint64_t length)
{
    return HttpDownloaderMulti::Create(context, url, cookies, headers, std::move(stream), std::move(onEvent),
                                       std::move(onProgress), offset, length);
}

// This offset is not tied to the one given to CreateDownloaderMulti: a caller resuming a file has
// to pass matching values to both.
OutputStreamPtr CreateFileStream(const std::string& path, std::uint64_t offset)
{
    return boost::make_shared<FileStreamLazy>(path, offset);
}

} // namespace http
} // namespace velquor
