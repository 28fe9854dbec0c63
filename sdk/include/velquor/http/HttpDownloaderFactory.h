#pragma once

// Factory functions for resumable downloads and the file they usually write.

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpDownloaderMulti.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{
namespace http
{

// HttpDownloaderMulti::Create with the same arguments; the download starts
// before this returns.
boost::shared_ptr<HttpDownloader> CreateDownloaderMulti(HttpApplicationContext& context,
                                                        const std::string& url, const HttpCookies& cookies,
                                                        const HttpHeaders& headers, OutputStreamPtr stream,
                                                        HttpDownloaderMulti::EventCallback onEvent,
                                                        HttpDownloaderMulti::ProgressCallback onProgress,
                                                        std::uint64_t offset, std::uint64_t length);

// A file opened at the first write, writing from offset; a download that
// never receives data leaves no file behind.
OutputStreamPtr CreateFileStream(const std::string& path, std::uint64_t offset);

} // namespace http
} // namespace velquor
