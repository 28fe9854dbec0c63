#pragma once

// Photos made at test time for the editor tests, waits for the photo loads
// the drafts run on other threads, and a scheduled post the editors can open.

#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

#include "../../base/tests/BusyPool.h"

namespace ViewModel
{
class AddPostViewModel;
class AddStoryViewModel;
class PhotoDraftViewModel;
} // namespace ViewModel

namespace SchedulerTest
{

// A picture split in two colours, left and right, to see where it turned.
QImage twoColourImage(int width, int height, QColor left = Qt::red, QColor right = Qt::blue);
// Written with Qt's writer for the file's suffix; false when it failed.
bool writeImage(const QImage& image, const QString& path, const char* format = nullptr);
QByteArray jpegBytes(const QImage& image);
bool writeBytes(const QString& path, const QByteArray& bytes);
// A JPEG whose EXIF orientation is `orientation`.
QByteArray jpegWithOrientation(const QImage& image, int orientation);
// A PNG signature and header that announce width x height, followed by one
// tiny image data chunk and the end.
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// Until the draft has no photo load running, bounded by kTimeout; false on
// the time-out.
bool waitLoaded(ViewModel::PhotoDraftViewModel& draft);
// Until no part of the story has one.
bool waitLoaded(const ViewModel::AddStoryViewModel& editor);
// `start` (a setter of the draft or of an editor over it), then its load to
// the end: true when the photo was accepted and taken, false when refused at
// once or while loading.
bool taken(ViewModel::PhotoDraftViewModel& draft, const std::function<bool()>& start);
bool setImage(ViewModel::PhotoDraftViewModel& draft, const QString& path);
bool setImage(ViewModel::AddPostViewModel& editor, const QString& path);
// Into the placeholder, when there is one.
bool setImage(ViewModel::AddStoryViewModel& editor, const QString& path);

// Holds every thread of Qt's global pool: the photos started meanwhile stay
// loading.
using BusyPool = Base::test::BusyPool;

// A scheduled post as the engine hands it out; only the getters the
// editors read answer anything.
class FakePublication : public velquor::instagramcommunity::Publication
{
public:
    FakePublication(std::string path, velquor::instagramcommunity::PublicationStatus status)
        : path_(std::move(path)), status_(status)
    {
    }
    boost::optional<std::vector<unsigned char>> GetData() const override { return boost::none; }
    std::string GetPath() const override { return path_; }
    velquor::instagramcommunity::PublicationStatus GetStatus() const override { return status_; }
    boost::shared_ptr<velquor::instagramcommunity::ImageTransform> GetTransform() const override
    {
        return {};
    }
    std::vector<velquor::instagramcommunity::TagUser> GetTagUsers() const override { return {}; }

private:
    std::string path_;
    velquor::instagramcommunity::PublicationStatus status_;
};

class FakePost : public velquor::instagramcommunity::Post
{
public:
    using PostTime = velquor::instagramcommunity::PostTime;

    velquor::instagramcommunity::PostType type = velquor::instagramcommunity::PostType::FeedPhoto;
    std::string caption;
    boost::shared_ptr<velquor::instagramcommunity::Place> place;
    std::vector<boost::shared_ptr<velquor::instagramcommunity::Publication>> publications;

    PostTime GetPostingTime() const override { return {}; }
    PostTime GetTryPostingTill() const override { return {}; }
    boost::shared_ptr<velquor::instagramcommunity::Place> GetPlace() const override { return place; }
    std::vector<std::string> GetComments() const override { return {}; }
    boost::optional<std::chrono::nanoseconds> GetTryCommentingDuration() const override { return {}; }
    velquor::instagramcommunity::PostType GetType() const override { return type; }
    velquor::instagramcommunity::PostStatus GetStatus() const override
    {
        return velquor::instagramcommunity::PostStatus::Scheduled;
    }
    std::string GetCaption() const override { return caption; }
    boost::system::error_code GetErrorCode() const override { return {}; }
    std::string GetInstagramLink() const override { return {}; }
    std::vector<boost::shared_ptr<velquor::instagramcommunity::Publication>> GetPublications() const override
    {
        return publications;
    }
    int GetPublicationsCount() const override { return static_cast<int>(publications.size()); }
    boost::shared_ptr<velquor::instagramcommunity::Publication> GetFirstPublication() const override
    {
        return publications.empty() ? nullptr : publications.front();
    }
    void SetPlace(const boost::shared_ptr<velquor::instagramcommunity::Place>&) override {}
    void SetCaption(const std::string&) override {}
    void SetComments(const std::vector<std::string>&) override {}
    void SetPostingTime(const PostTime&) override {}
    void SetTryPostingTill(const PostTime&) override {}
    void SetTryCommentingDuration(const std::chrono::nanoseconds&) override {}
};

} // namespace SchedulerTest
