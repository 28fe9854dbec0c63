#include "Scheduler/ViewModel/MobilePreviewViewModel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QUrl>

#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/scheduling/Post.h>

#include <Base/Dispatch.h>
#include <Base/Qml/ImageProvider.h>

#include "Scheduler/ViewModel/AccountsViewModel.h"

namespace ViewModel
{

namespace
{

using velquor::instagramcommunity::Post;
using velquor::instagramcommunity::PostStatus;
using velquor::instagramcommunity::PostType;
using velquor::instagramcommunity::UserPosts;

QString fileUrl(const std::string& path)
{
    return Base::Qml::PhotoFileProvider::urlOf(QString::fromUtf8(path.data(), int(path.size())));
}

} // namespace

bool MobilePreviewViewModel::PhotoTimestampCompare::operator()(const PhotoPtr& a, const PhotoPtr& b) const
{
    return a->timestamp().value_or(0) > b->timestamp().value_or(0);
}

MobilePreviewViewModel::MobilePreviewViewModel(AccountViewModel* account, const EnginePtr& engine,
                                               QObject* parent)
    : QObject(parent), account_(account), engine_(engine)
{
}

MobilePreviewViewModel::~MobilePreviewViewModel() = default;

QObject* MobilePreviewViewModel::accountObject() const
{
    return account_;
}

void MobilePreviewViewModel::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged();
    if (active_)
        update();
}

void MobilePreviewViewModel::startLoader()
{
    // Only once shown: a loader fetches the account's posts from the site
    // again and again for as long as the preview lives.
    if (!active_ || userPosts_ || !engine_ || !account_ || !account_->account())
        return;
    // Null until the account knows its own user; update() tries again.
    userPosts_ = engine_->userPosts(account_->account());
    if (!userPosts_)
        return;
    userPosts_->start(Base::Dispatch::executableInContextThread(
        this, [this](const PhotoPtr& photo, UserPosts::Action action) { receivePosts(photo, action); }));
}

void MobilePreviewViewModel::receivePosts(const PhotoPtr& photo, int action)
{
    if (!photo)
        return;
    if (photo->timestamp() && action >= UserPosts::FromStorage && action <= UserPosts::Updated)
    {
        // A second report of the very same object adds nothing; a different
        // one with a held timestamp is not added either.
        photos_.insert(photo);
    }
    else if (action == UserPosts::Removed && photo->timestamp())
        photos_.erase(photo);
    update();
}

void MobilePreviewViewModel::update()
{
    startLoader();
    std::vector<boost::shared_ptr<Post>> kept;
    if (engine_ && account_ && account_->account())
        for (const auto& post : engine_->getScheduledPosts(account_->account()))
        {
            if (!post || post->GetType() != PostType::FeedPhoto)
                continue;
            const PostStatus status = post->GetStatus();
            if (status != PostStatus::Scheduled && status != PostStatus::Posted)
                continue;
            const std::string link = post->GetInstagramLink();
            const bool reported = std::any_of(photos_.begin(), photos_.end(),
                                              [&](const PhotoPtr& photo) { return photo->url() == link; });
            if (!reported)
                kept.push_back(post);
        }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const boost::shared_ptr<Post>& a, const boost::shared_ptr<Post>& b)
                     { return a->GetPostingTime() > b->GetPostingTime(); });

    QStringList paths;
    for (const auto& post : kept)
        if (const auto first = post->GetFirstPublication())
            paths.append(fileUrl(first->GetPath()));
    // A site photo shows the thumbnail the engine downloaded through the
    // account's connection; never its address, which Qt would fetch past
    // the account's proxy. Until the file is there its cell is empty, and
    // the report that brings it rebuilds the list.
    for (const auto& photo : photos_)
    {
        const QString path = QString::fromStdString(photo->thumbnailPath());
        paths.append(!path.isEmpty() && QFileInfo(path).isFile() ? QUrl::fromLocalFile(path).toString()
                                                                 : QString());
    }
    photoPaths_ = paths;
    emit photoPathsChanged();
}

} // namespace ViewModel
