#pragma once

// The local copy of a downloaded picture: its row in DownloadedMedia (the id)
// and where the file lies.

#include <string>

#include <velquor/instagramcommunity/DatabaseStorable.h>

namespace velquor
{
namespace instagramcommunity
{

class DownloadedMedia : public DatabaseStorable
{
public:
    DownloadedMedia();
    DownloadedMedia(const DownloadedMedia& other);
    DownloadedMedia& operator=(const DownloadedMedia& other);
    ~DownloadedMedia() override;

    const std::string& path() const;
    void path(const std::string& path);

private:
    std::string path_;
};

} // namespace instagramcommunity
} // namespace velquor
