/*
 * Holds the location of a downloaded media file as a database-storable record; copying carries
 * over both the path and the database id, so a copy refers to the same stored row as its source.
 */
#include <velquor/instagramcommunity/DownloadedMedia.h>

namespace velquor
{
namespace instagramcommunity
{

DownloadedMedia::DownloadedMedia() = default;

DownloadedMedia::DownloadedMedia(const DownloadedMedia& other)
    : DatabaseStorable(other.databaseId()), path_(other.path_)
{
}

DownloadedMedia& DownloadedMedia::operator=(const DownloadedMedia& other)
{
    databaseId(other.databaseId());
    path_ = other.path_;
    return *this;
}

DownloadedMedia::~DownloadedMedia() = default;

const std::string& DownloadedMedia::path() const
{
    return path_;
}

void DownloadedMedia::path(const std::string& path)
{
    path_ = path;
}

} // namespace instagramcommunity
} // namespace velquor
