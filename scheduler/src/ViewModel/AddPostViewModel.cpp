#include "Scheduler/ViewModel/AddPostViewModel.h"

#include <velquor/instagramcommunity/ErrorCategories.h>
#include <velquor/instagramcommunity/Place.h>
#include <velquor/instagramcommunity/PostRules.h>

#include <Base/Qml/ImageProvider.h>

#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"

namespace ViewModel
{

namespace ic = velquor::instagramcommunity;

namespace
{

// Only the hashtag, e-mail and repetition rules stop a caption; of those
// present the lowest code decides. Too long in bytes or too many mentions
// never hide one of them.
AddPostViewModel::CaptionError captionErrorOf(const std::set<boost::system::error_code>& errors)
{
    using ic::error::post_text;
    const std::pair<post_text, AddPostViewModel::CaptionError> decisive[] = {
        {post_text::too_many_hashtags, AddPostViewModel::TooManyHashtags},
        {post_text::contains_email, AddPostViewModel::ContainEmail},
        {post_text::repeated_symbols, AddPostViewModel::TooLongSequenceOfIdenticalSymbols},
    };
    for (const auto& entry : decisive)
    {
        if (errors.count(ic::error::make_error_code(entry.first)))
            return entry.second;
    }
    return AddPostViewModel::NoError;
}

} // namespace

AddPostViewModel::AddPostViewModel(CaptionTemplatesViewModel* captionTemplates,
                                   const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                                   QObject* parent)
    : QObject(parent), photoDraft_(new PhotoDraftViewModel(ic::PostType::FeedPhoto, imageProvider, this)),
      captionTemplates_(captionTemplates)
{
    connect(photoDraft_, &PhotoDraftViewModel::imageChanged, this, &AddPostViewModel::readyChanged);
    connect(photoDraft_, &PhotoDraftViewModel::errorChanged, this, &AddPostViewModel::readyChanged);
    connect(this, &AddPostViewModel::captionChanged, this, &AddPostViewModel::readyChanged);
}

AddPostViewModel::~AddPostViewModel() = default;

void AddPostViewModel::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    if (caption.size() > maxCaptionLength())
    {
        emit captionChanged();
        return;
    }
    caption_ = caption;
    captionError_ = captionErrorOf(ic::PostRules::checkCaption(caption_.toStdString()));
    emit captionChanged();
}

void AddPostViewModel::setLinkInBio(const QString& link)
{
    if (link == linkInBio_)
        return;
    linkInBio_ = link;
    emit linkInBioChanged();
}

bool AddPostViewModel::setImage(const QString& path)
{
    return photoDraft_->setImage(path);
}

bool AddPostViewModel::isReady() const
{
    return photoDraft_->isReady() && captionError_ == NoError;
}

void AddPostViewModel::edit(const boost::shared_ptr<ic::Post>& post)
{
    if (!post)
        return;
    const auto publications = post->GetPublications();
    if (!publications.empty() && publications.front())
        photoDraft_->setImage(QString::fromStdString(publications.front()->GetPath()));
    caption_ = QString::fromStdString(post->GetCaption());
    place_ = post->GetPlace();
    emit captionChanged();
    emit linkInBioChanged();
}

ic::PostParameters AddPostViewModel::post() const
{
    ic::PostParameters parameters;
    if (!isReady())
    {
        parameters.type = static_cast<ic::PostType>(0);
        return parameters;
    }
    parameters.place = place_;
    parameters.type = ic::PostType::FeedPhoto;
    parameters.caption = caption_.toStdString();
    parameters.publications.push_back(photoDraft_->sdkPublication());
    return parameters;
}

void AddPostViewModel::reset()
{
    captionError_ = NoError;
    caption_.clear();
    linkInBio_.clear();
    place_.reset();
    photoDraft_->reset();
    emit captionChanged();
    emit linkInBioChanged();
}

} // namespace ViewModel
