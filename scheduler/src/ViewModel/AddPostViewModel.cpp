/*
 * Holds the draft of a feed post: photo, caption, location and link, and turns it into the
 * parameters for scheduling. The photo lives in its own draft object, whose signals, like a
 * caption change, are passed on as a change of readiness. The location is kept in a container that
 * suggestions are attached to, and place() reads it back. A draft is filled by the setters or from
 * an existing post, read with post() once ready, and emptied with reset().
 */
#include "Scheduler/ViewModel/AddPostViewModel.h"

#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>

#include <Base/Qml/ImageProvider.h>
#include <TandrelBase/ViewModel/CustomLocationPickerViewModel.h>
#include <TandrelBase/ViewModel/LocationSuggestions.h>
#include <TandrelBase/ViewModel/LocationViewModel.h>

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
    // The order of this table is the priority, as the loop returns at the first match. A caption
    // with both an e-mail address and repeated symbols gives ContainEmail.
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

AddPostViewModel::AddPostViewModel(
    const boost::shared_ptr<ic::ApplicationContext>& engine,
    const QSharedPointer<TandrelBase::ViewModel::CustomLocationPickerViewModel>& locationPicker,
    CaptionTemplatesViewModel* captionTemplates,
    const QSharedPointer<Base::Qml::ImageProvider>& imageProvider, QObject* parent)
    : QObject(parent), photoDraft_(new PhotoDraftViewModel(ic::PostType::FeedPhoto, imageProvider, this)),
      engine_(engine),
      container_(QSharedPointer<TandrelBase::ViewModel::LocationContainerViewModel>::create()),
      pick_(new TandrelBase::ViewModel::PickLocationViewModel(this)), picker_(locationPicker),
      captionTemplates_(captionTemplates)
{
    // isReady() depends on the photo, its error, its loading state and the caption error, so a
    // change in any of them has to announce readiness anew.
    connect(photoDraft_, &PhotoDraftViewModel::imageChanged, this, &AddPostViewModel::readyChanged);
    connect(photoDraft_, &PhotoDraftViewModel::errorChanged, this, &AddPostViewModel::readyChanged);
    connect(photoDraft_, &PhotoDraftViewModel::loadingChanged, this, &AddPostViewModel::readyChanged);
    connect(this, &AddPostViewModel::captionChanged, this, &AddPostViewModel::readyChanged);
}

// A draft with neither engine nor picker; setAccount() then skips the picker as a source.
AddPostViewModel::AddPostViewModel(CaptionTemplatesViewModel* captionTemplates,
                                   const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                                   QObject* parent)
    : AddPostViewModel(nullptr, nullptr, captionTemplates, imageProvider, parent)
{
}

AddPostViewModel::~AddPostViewModel()
{
    // As a child object, pick_ is deleted only after this class's own members are gone. Its
    // sources are dropped here, while the picker and engine are still held.
    pick_->removeSuggestionSources();
}

void AddPostViewModel::setAccount(const boost::shared_ptr<ic::Account>& account)
{
    // Clear the old sources first, or switching accounts would pile up suggestions of the previous
    // one beside the new.
    pick_->removeSuggestionSources();
    if (picker_)
        pick_->addSuggestionsSource(picker_, 3);
    pick_->addSuggestionsSource(
        QSharedPointer<TandrelBase::ViewModel::InstagramLocationSuggestions>::create(engine_, account), 6);
}

boost::shared_ptr<ic::Place> AddPostViewModel::place() const
{
    // The cast gives null when nothing is attached or the location is of another kind, and the
    // post then has no place.
    const auto place =
        container_->attachedLocation().dynamicCast<TandrelBase::ViewModel::LocationSuggestionViewModel>();
    return place ? place->place() : boost::shared_ptr<ic::Place>();
}

void AddPostViewModel::setCaption(const QString& caption)
{
    // An unchanged text ends here, which also stops a two-way binding from echoing it back
    // endlessly.
    if (caption == caption_)
        return;
    // A text one unit over the limit is refused whole, not cut, while one exactly at the limit
    // passes. The length counts UTF-16 units, so an emoji outside the basic plane takes two.
    if (caption.size() > maxCaptionLength())
    {
        // The stored caption stays as it was; the signal makes a bound view read it again and drop
        // the refused text.
        emit captionChanged();
        return;
    }
    caption_ = caption;
    // The error must be set before the signal, since captionChanged also triggers readyChanged and
    // listeners may ask isReady() at once.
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
    // While a new photo loads the draft still holds the one it replaces.
    return photoDraft_->isReady() && !photoDraft_->isLoading() && captionError_ == NoError;
}

void AddPostViewModel::edit(const boost::shared_ptr<ic::Post>& post)
{
    // A null post leaves the current draft untouched.
    if (!post)
        return;
    // Only the first publication's path is taken as the photo.
    const auto publications = post->GetPublications();
    if (!publications.empty() && publications.front())
        photoDraft_->setImage(QString::fromStdString(publications.front()->GetPath()));
    caption_ = QString::fromStdString(post->GetCaption());
    const auto place = post->GetPlace();
    // The place is wrapped in the type that place() casts back to, so it survives into post(). A
    // post without a place clears the location.
    container_->setAttachedLocation(
        place ? QSharedPointer<TandrelBase::ViewModel::LocationSuggestionViewModel>::create(place, nullptr)
              : nullptr);
    emit captionChanged();
    emit linkInBioChanged();
}

// Builds the parameters from the current state without changing the draft. Callers have to check
// isReady() or the returned type, as an unready draft still yields an object.
ic::PostParameters AddPostViewModel::post() const
{
    ic::PostParameters parameters;
    if (!isReady())
    {
        // Marks the unready result with a zero type; place, caption and photo stay unfilled.
        parameters.type = static_cast<ic::PostType>(0);
        return parameters;
    }
    parameters.place = place();
    parameters.type = ic::PostType::FeedPhoto;
    parameters.caption = caption_.toStdString();
    parameters.publications.push_back(photoDraft_->sdkPublication());
    return parameters;
}

void AddPostViewModel::reset()
{
    // Caption, error and location are cleared before the photo draft is reset, so whoever reacts
    // to its signals already finds the rest empty.
    captionError_ = NoError;
    caption_.clear();
    linkInBio_.clear();
    container_->setAttachedLocation(nullptr);
    photoDraft_->reset();
    emit captionChanged();
    emit linkInBioChanged();
}

} // namespace ViewModel
