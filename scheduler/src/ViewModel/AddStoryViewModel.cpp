/*
 * Keeps the parts of a story as a list of photo drafts that, while there is room, ends in an empty
 * draft acting as the slot for the next photo. Filling that slot fires the draft's imageChanged,
 * which appends a fresh one until kMaxParts is reached. Drafts are connected and disconnected in
 * answer to the list's own change signal, so code that alters the list need not do it. story()
 * turns the filled drafts into parameters for the scheduler, and isReady() says whether that may
 * be done now.
 */
#include "Scheduler/ViewModel/AddStoryViewModel.h"

#include <Base/ListChangedSignalArgs.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Qml/ImageProvider.h>

#include "Scheduler/ViewModel/PhotoDraftViewModel.h"

namespace ViewModel
{

namespace ic = velquor::instagramcommunity;

AddStoryViewModel::AddStoryViewModel(const QSharedPointer<Base::Qml::ImageProvider>& imageProvider,
                                     QObject* parent)
    : QObject(parent), imageProvider_(imageProvider), drafts_(new Base::NotifyList(this)),
      model_(new Base::NotifyListModel(drafts_, {}, this))
{
    // Connected before the first draft is added, since listChanged() is what hooks up a draft's
    // signals.
    connect(drafts_, &Base::NotifyList::listChanged, this, &AddStoryViewModel::listChanged);
    drafts_->clear();
    addNewDraft();
}

AddStoryViewModel::~AddStoryViewModel()
{
    // Drafts are shared and may outlive this object, so their signals are cut off here. The list
    // is a child of this object and is still alive at this point.
    for (const auto& item : *static_cast<const Base::NotifyList*>(drafts_))
        disconnectDraft(qobject_cast<PhotoDraftViewModel*>(item.data()));
}

QSharedPointer<PhotoDraftViewModel> AddStoryViewModel::draftAt(int index) const
{
    return drafts_->at<PhotoDraftViewModel>(index);
}

void AddStoryViewModel::addNewDraft()
{
    drafts_->append(QSharedPointer<PhotoDraftViewModel>::create(ic::PostType::Story, imageProvider_));
}

// The last draft if it has no photo yet, otherwise null. Null thus means either that the story is
// full or that the slot has just been filled and its successor is not yet appended.
QSharedPointer<PhotoDraftViewModel> AddStoryViewModel::placeholder() const
{
    const auto last = draftAt(drafts_->count() - 1);
    return last && !last->isReady() ? last : nullptr;
}

void AddStoryViewModel::appendPlaceholderIfMissing()
{
    if (drafts_->count() < kMaxParts && !placeholder())
        addNewDraft();
}

void AddStoryViewModel::reset()
{
    drafts_->clear();
    addNewDraft();
}

// Refuses an index without a draft and the empty slot itself. In a full story there is no slot, so
// removing a part makes room and a new one is appended; otherwise the existing slot is still last
// and nothing is added.
bool AddStoryViewModel::remove(int index)
{
    const auto draft = draftAt(index);
    if (!draft || draft == placeholder())
        return false;
    drafts_->remove(index);
    appendPlaceholderIfMissing();
    return true;
}

bool AddStoryViewModel::canAddPhoto() const
{
    return !placeholder().isNull();
}

bool AddStoryViewModel::setImage(const QString& path)
{
    const auto target = placeholder();
    return target && target->setImage(path);
}

bool AddStoryViewModel::addFromClipboard()
{
    const auto target = placeholder();
    return target && target->setFromClipboard();
}

// Unlike setImage(), which fills the empty slot, this addresses a given card and so can also
// replace the photo of a filled one.
bool AddStoryViewModel::dropUrl(int index, const QUrl& url)
{
    const auto target = draftAt(index);
    return target && target->setImageUrl(url);
}

void AddStoryViewModel::draftImageChanged(bool wasReady)
{
    auto* sender = qobject_cast<PhotoDraftViewModel*>(QObject::sender());
    // Reacts solely to a draft going from empty to filled. Replacing a photo arrives with wasReady
    // true and must not add a slot. sender() works only when this slot is called by a signal.
    if (!sender || wasReady || !sender->isReady())
        return;
    if (drafts_->indexOf(sender) == drafts_->count() - 1)
        appendPlaceholderIfMissing();
}

void AddStoryViewModel::connectDraft(PhotoDraftViewModel* draft)
{
    if (!draft)
        return;
    // Qt calls slots in the order they were connected, so the new slot is appended before
    // readyChanged tells listeners to look at the list.
    connect(draft, &PhotoDraftViewModel::imageChanged, this, &AddStoryViewModel::draftImageChanged);
    // A part's photo or error decides readiness as much as the list does.
    connect(draft, &PhotoDraftViewModel::imageChanged, this, &AddStoryViewModel::readyChanged);
    connect(draft, &PhotoDraftViewModel::errorChanged, this, &AddStoryViewModel::readyChanged);
    connect(draft, &PhotoDraftViewModel::loadingChanged, this, &AddStoryViewModel::readyChanged);
}

void AddStoryViewModel::disconnectDraft(PhotoDraftViewModel* draft)
{
    // The null arguments match every signal of the draft and every slot of this object, so a
    // connection added to connectDraft() is covered without a change here.
    if (draft)
        disconnect(draft, nullptr, this, nullptr);
}

void AddStoryViewModel::listChanged(const Base::ListChangedSignalArgs& args)
{
    switch (args.action())
    {
    case Base::ListChangedSignalArgs::Add:
        for (const auto& item : args.items())
            connectDraft(qobject_cast<PhotoDraftViewModel*>(item.data()));
        break;
    case Base::ListChangedSignalArgs::Remove:
    case Base::ListChangedSignalArgs::Reset:
        for (const auto& item : args.oldItems())
            disconnectDraft(qobject_cast<PhotoDraftViewModel*>(item.data()));
        break;
    default:
        break;
    }
    emit readyChanged();
}

void AddStoryViewModel::edit(const boost::shared_ptr<ic::Post>& post)
{
    drafts_->clear();
    QList<QSharedPointer<QObject>> parts;
    if (post)
    {
        for (const auto& publication : post->GetPublications())
        {
            // Null publications and those beyond kMaxParts are left out.
            if (publication && parts.size() < kMaxParts)
                parts.append(QSharedPointer<PhotoDraftViewModel>::create(ic::PostType::Story, publication,
                                                                         imageProvider_));
        }
    }
    if (!parts.isEmpty())
        drafts_->append(parts);
    // Two loaded parts give three drafts, the last one empty. A null post leaves just the empty
    // one, as after reset().
    if (drafts_->count() < kMaxParts)
        addNewDraft();
}

ic::PostParameters AddStoryViewModel::story() const
{
    ic::PostParameters parameters;
    parameters.type = drafts_->count() > 1 ? ic::PostType::MultiPartStory : ic::PostType::Story;
    for (int i = 0; i < drafts_->count(); ++i)
    {
        const auto draft = draftAt(i);
        // Leaves out the empty slot and the parts already posted, so editing a partly posted story
        // does not send those again.
        if (draft && draft->isReady() && draft->status() != Model::Publication::Posted)
            parameters.publications.push_back(draft->sdkPublication());
    }
    return parameters;
}

// Counts filled drafts only: three photos and the empty slot give 3. AddPublicationViewModel
// passes this number to the posting time check.
int AddStoryViewModel::partsCount() const
{
    int filled = 0;
    for (int i = 0; i < drafts_->count(); ++i)
    {
        const auto draft = draftAt(i);
        if (draft && draft->isReady())
            ++filled;
    }
    return filled;
}

// One loading draft or one filled draft with an error holds back the whole story. An error on an
// unfilled draft does not, as that draft is not sent. At least one photo is required.
bool AddStoryViewModel::isReady() const
{
    for (int i = 0; i < drafts_->count(); ++i)
    {
        const auto draft = draftAt(i);
        // A part still loading would go out as the photo it replaces.
        if (draft &&
            (draft->isLoading() || (draft->isReady() && draft->error() != PhotoDraftViewModel::NoError)))
            return false;
    }
    return partsCount() > 0;
}

} // namespace ViewModel
