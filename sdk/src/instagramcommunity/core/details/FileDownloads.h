#pragma once

// The file provider's running downloads of one Core, by versioned name.

#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/downloader/ZqDownloaderQueue.h>
#include <velquor/downloader/ZqHttpDownloader.h>

namespace velquor
{
namespace instagramcommunity
{

struct FileDownloads
{
    // Declared first: the downloads leave the queue before it goes.
    downloader::http_downloader_queue queue;
    std::mutex mutex;
    std::map<std::string, boost::shared_ptr<downloader::http_downloader>> downloaders;
};

} // namespace instagramcommunity
} // namespace velquor
