/*
 * Manages the user's caption templates between the storage and a sorted list for the view. Each
 * template holds its working text beside the last saved one, so edits and deletions remain mere
 * marks until save() writes them or rejectChanges() takes them back. addCaption() and
 * updateCaption() are the exceptions and write to the storage at once. A proxy model sorts the
 * rows by timestamp, which means that row numbers in the view differ from positions in the
 * underlying list.
 */
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"

#include <QDateTime>

#include <boost/uuid/uuid.hpp>

#include <Base/Logger.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>

#include "Scheduler/LogChannel.h"

namespace ViewModel
{

namespace
{

// Whole seconds, so templates saved in one pass often share a timestamp; lessThan() settles such
// ties by text.
std::int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Created on first use and then shared by all calls.
const Base::Logger<Quillmoor::LogChannel, CaptionTemplatesViewModel>& templatesLog()
{
    static const Base::Logger<Quillmoor::LogChannel, CaptionTemplatesViewModel> log;
    return log;
}

} // namespace

// --- one template ---

CaptionViewModel::CaptionViewModel(QObject* parent) : QObject(parent) {}

QSharedPointer<CaptionViewModel> CaptionViewModel::createFromDB(const Model::CaptionStorage::Caption& caption)
{
    auto result = QSharedPointer<CaptionViewModel>::create();
    result->id_ = caption.id;
    result->text_ = QString::fromStdString(caption.text);
    // Equal texts mark the template as unchanged, and this copy is what setDeleted(false) and
    // reset() go back to.
    result->savedText_ = result->text_;
    result->timestamp_ = caption.timestamp;
    return result;
}

Model::CaptionStorage::Caption CaptionViewModel::convertToDB() const
{
    Model::CaptionStorage::Caption caption;
    caption.id = id_;
    caption.text = text_.toStdString();
    // The same value that addCaption() writes and the constructor looks for; records with another
    // type are not listed as templates.
    caption.type = 1;
    caption.timestamp = timestamp_;
    return caption;
}

void CaptionViewModel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    emit textChanged();
}

// Only marks the template; the stored record goes when save() runs. Taking the mark back also
// drops any unsaved edit, because the text returns to the saved one.
void CaptionViewModel::setDeleted(bool deleted)
{
    if (deleted_ == deleted)
        return;
    deleted_ = deleted;
    if (!deleted)
        setText(savedText_);
    emit deletedChanged();
}

void CaptionViewModel::setTimestamp(qint64 timestamp)
{
    if (timestamp_ == timestamp)
        return;
    timestamp_ = timestamp;
    emit timestampChanged();
}

void CaptionViewModel::reset()
{
    if (deleted_)
    {
        // Cleared before the text is restored, so a listener to textChanged already sees the
        // template as kept.
        deleted_ = false;
        setText(savedText_);
        emit deletedChanged();
    }
    setText(savedText_);
}

// --- sort order ---

bool CaptionTemplatesFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* leftCaption = qobject_cast<CaptionViewModel*>(
        sourceModel()->data(left, Base::NotifyListModel::ObjectRole).value<QObject*>());
    const auto* rightCaption = qobject_cast<CaptionViewModel*>(
        sourceModel()->data(right, Base::NotifyListModel::ObjectRole).value<QObject*>());
    if (!leftCaption || !rightCaption)
        return left.row() < right.row();
    if (leftCaption->timestamp() != rightCaption->timestamp())
        return leftCaption->timestamp() < rightCaption->timestamp();
    return rightCaption->text() < leftCaption->text();
}

// --- the templates ---

CaptionTemplatesViewModel::CaptionTemplatesViewModel(const boost::shared_ptr<Model::CaptionStorage>& storage,
                                                     QObject* parent)
    : QObject(parent), storage_(storage), list_(new Base::NotifyList),
      listModel_(new Base::NotifyListModel(list_, {QStringLiteral("timestamp")})),
      filter_(new CaptionTemplatesFilter)
{
    filter_->setSourceModel(listModel_);
    Base::NotifyList::Items templates;
    // The storage is used without a check here and later, so it must not be null.
    for (const auto& caption : storage_->captions())
    {
        if (caption.type != 1)
            continue;
        const auto model = CaptionViewModel::createFromDB(caption);
        connectCaption(model.data());
        templates.append(model);
    }
    list_->append(templates);
    filter_->sort(0, Qt::DescendingOrder);
}

CaptionTemplatesViewModel::~CaptionTemplatesViewModel()
{
    // The captions are shared and may live on, so they are detached before this object goes.
    for (const auto& item : *static_cast<const Base::NotifyList*>(list_))
        if (auto* caption = qobject_cast<CaptionViewModel*>(item.data()))
            disconnectCaption(caption);
    // These three have no parent and are deleted by hand, readers before what they read: the
    // filter uses the model, and the model uses the list.
    delete filter_;
    delete listModel_;
    delete list_;
}

void CaptionTemplatesViewModel::addCaption(const QString& caption)
{
    Model::CaptionStorage::Caption record;
    record.text = caption.toStdString();
    record.type = 1;
    record.timestamp = now();
    const boost::uuids::uuid id = storage_->addCaption(record);
    // A nil id means the storage refused the record. It is then not listed, as the view would show
    // a template that does not exist.
    if (id.is_nil())
    {
        templatesLog().write(QStringLiteral("The template was not stored"), Base::Log::WarningLevel);
        return;
    }
    // Set before the view model is built, so that a later save() can update or remove the right
    // record.
    record.id = id;
    const auto model = CaptionViewModel::createFromDB(record);
    connectCaption(model.data());
    list_->append(model);
}

// The index is a row as sorted in the view, hence the lookup through filter_ and not list_.
void CaptionTemplatesViewModel::updateCaption(int index)
{
    if (index < 0 || index >= filter_->rowCount())
        return;
    auto* caption = qobject_cast<CaptionViewModel*>(
        filter_->data(filter_->index(index, 0), Base::NotifyListModel::ObjectRole).value<QObject*>());
    if (!caption)
        return;
    // May move the row to another place at once, which makes index outdated; the code below relies
    // on the pointer alone.
    caption->setTimestamp(now());
    const boost::uuids::uuid id = storage_->updateCaption(caption->convertToDB());
    if (!id.is_nil())
        caption->setId(id);
}

// Goes through list_ rather than the sorted rows, because the new timestamps reorder those during
// the loop. A template marked as deleted is removed even if it was edited too.
void CaptionTemplatesViewModel::save()
{
    for (int i = 0; i < list_->count();)
    {
        auto* caption = qobject_cast<CaptionViewModel*>(list_->at(i).data());
        if (!caption)
        {
            ++i;
            continue;
        }
        if (caption->isDeleted())
        {
            // Without an id there is no stored record to remove.
            if (caption->id())
                storage_->removeCaption(*caption->id());
            // Has to precede the removal, which may release the last reference and leave the
            // pointer dangling.
            disconnectCaption(caption);
            list_->remove(i);
            // No increment: the next item has moved into position i. After removing B from A, B,
            // C, the C is at index 1 and would otherwise be skipped.
            continue;
        }
        if (caption->isEdited())
        {
            caption->setTimestamp(now());
            const boost::uuids::uuid id = storage_->updateCaption(caption->convertToDB());
            // A text the storage did not take still shows as edited.
            if (!id.is_nil())
            {
                caption->setId(id);
                caption->applyNewText();
            }
        }
        ++i;
    }
}

// Templates added with addCaption() stay, since they are already stored; just unsaved texts and
// deletion marks are undone.
void CaptionTemplatesViewModel::rejectChanges()
{
    for (int i = 0; i < list_->count(); ++i)
        if (auto* caption = qobject_cast<CaptionViewModel*>(list_->at(i).data()))
            caption->reset();
}

// One empty text blocks saving for the whole list. The result depends on the texts, which is why
// connectCaption() ties textChanged to saveAvailableChanged.
bool CaptionTemplatesViewModel::isSaveAvailable() const
{
    for (int i = 0; i < list_->count(); ++i)
        if (auto* caption = qobject_cast<CaptionViewModel*>(list_->at(i).data());
            caption && caption->text().isEmpty())
            return false;
    return true;
}

int CaptionTemplatesViewModel::count() const
{
    return list_->count();
}

// Counts positions in list_, in the order templates were loaded and added, unlike updateCaption(),
// which takes a sorted row.
CaptionViewModel* CaptionTemplatesViewModel::at(int index) const
{
    return qobject_cast<CaptionViewModel*>(list_->at(index).data());
}

void CaptionTemplatesViewModel::connectCaption(CaptionViewModel* caption)
{
    connect(caption, &CaptionViewModel::textChanged, this, &CaptionTemplatesViewModel::saveAvailableChanged);
}

void CaptionTemplatesViewModel::disconnectCaption(CaptionViewModel* caption)
{
    disconnect(caption, &CaptionViewModel::textChanged, this,
               &CaptionTemplatesViewModel::saveAvailableChanged);
}

} // namespace ViewModel
