/*
 * Holds the emoji catalogue in one list and shows it through several sorted filters: the recently
 * used emoji first, then one filter per section. Picking an emoji only changes its timestamp, and
 * the dynamic recent filter moves it accordingly. Timestamps are read from storage when the picker
 * is built and written back when it is destroyed. init() lets all callers share one picker for as
 * long as somebody holds it.
 */
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"

#include <QDateTime>
#include <QHash>
#include <QPixmap>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Qml/ImageProvider.h>
#include <velquor/emoji/Emoji.h>

#include "TandrelBase/Model/EmojiStorage.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// Tied to the role names the picker passes to its model: "timestamp" is the first of them and so
// is expected right after ObjectRole. Putting another name before it would break the sorting and
// filtering of the recent group.
constexpr int kTimestampRole = Base::NotifyListModel::ObjectRole + 1;

// The reference is weak, so this static does not keep the picker alive; its destructor, which
// saves the picks, runs when the last holder lets go.
QWeakPointer<EmojiPickerViewModel>& livePicker()
{
    static QWeakPointer<EmojiPickerViewModel> picker;
    return picker;
}

// The unchecked cast holds because the constructor puts nothing but EmojiViewModel objects into
// the list.
EmojiViewModel* emojiAt(const QModelIndex& index)
{
    return static_cast<EmojiViewModel*>(index.data(Base::NotifyListModel::ObjectRole).value<QObject*>());
}

} // namespace

// The catalogue entry is dereferenced at once, so it must not be null.
EmojiViewModel::EmojiViewModel(const velquor::Emoji::One* emoji, Section section,
                               const QSharedPointer<Base::Qml::ImageProvider>& provider, QObject* parent)
    : QObject(parent), index_(emoji->index()), code_(emoji->text), section_(section), provider_(provider)
{
}

// More than a getter: the first read draws the emoji and stores the picture with the provider
// under the decimal index, so index 42 is found under "42". Later reads find the picture and skip
// the drawing.
int EmojiViewModel::index() const
{
    if (provider_)
    {
        const QString key = QString::number(index_);
        if (!provider_->containsPixmap(key))
        {
            if (const velquor::Emoji::One* emoji = velquor::Emoji::ByIndex(index_))
                provider_->updatePixmap(key, emoji->emojiDraw());
        }
    }
    return index_;
}

// A timestamp of 0 means the emoji is not among the recent ones; any value above 0 puts it there.
void EmojiViewModel::setTimestamp(qint64 value)
{
    if (value == timestamp_)
        return;
    timestamp_ = value;
    emit timestampChanged();
}

// Takes a plain int, so a value outside the known sections is possible and gives an empty header.
QString EmojiViewModel::sectionHeader(int section)
{
    switch (section)
    {
    case People:
        return tr("People");
    case Nature:
        return tr("Nature");
    case Food:
        return tr("Food");
    case Activity:
        return tr("Activity");
    case Travel:
        return tr("Travel");
    case Objects:
        return tr("Objects");
    case Symbols:
        return tr("Symbols");
    default:
        return QString();
    }
}

// Reads the shared list directly when it can, which spares a trip through QVariant for each row
// filtered or compared. This relies on model rows matching list positions; without a list, or
// outside its range, the model is asked.
const EmojiViewModel* EmojiListFilter::item(int sourceRow) const
{
    if (items_ && sourceRow >= 0 && sourceRow < items_->count())
        return static_cast<const EmojiViewModel*>((items_->begin() + sourceRow)->data());
    return emojiAt(sourceModel()->index(sourceRow, 0));
}

RecentEmojiListFilter::RecentEmojiListFilter(QObject* parent) : EmojiListFilter(parent)
{
    // A changed timestamp moves an emoji into, within or out of the group.
    setSortRole(kTimestampRole);
    setFilterRole(kTimestampRole);
    setDynamicSortFilter(true);
}

QString RecentEmojiListFilter::header() const
{
    return tr("Frequently Used");
}

bool RecentEmojiListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const EmojiViewModel* emoji = item(sourceRow);
    return emoji && emoji->timestamp() > 0;
}

// Only rows accepted by the filter are compared, so neither item is null. The order is ascending,
// and the descending sort set by the picker puts the newest pick first.
bool RecentEmojiListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return item(left)->timestamp() < item(right)->timestamp();
}

SectionEmojiFilter::SectionEmojiFilter(EmojiViewModel::Section section, QObject* parent)
    : EmojiListFilter(parent), section_(section)
{
    setDynamicSortFilter(true);
}

QString SectionEmojiFilter::header() const
{
    return EmojiViewModel::sectionHeader(section_);
}

bool SectionEmojiFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const EmojiViewModel* emoji = item(sourceRow);
    return emoji && emoji->section() == section_;
}

// The comparison is reversed because the picker sorts descending: of entries 7 and 3, 7 counts as
// the lesser and so comes after 3, which gives catalogue order. index() would be the wrong thing
// to compare, as it draws pictures.
bool SectionEmojiFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return item(left)->catalogueIndex() > item(right)->catalogueIndex();
}

EmojiPickerViewModel::EmojiPickerViewModel(const boost::shared_ptr<Model::EmojiStorage>& storage,
                                           const QSharedPointer<Base::Qml::ImageProvider>& provider,
                                           QObject* parent)
    : QObject(parent), storage_(storage), provider_(provider), items_(new Base::NotifyList),
      model_(new Base::NotifyListModel(items_, {QStringLiteral("timestamp")}))
{
    auto* recent = new RecentEmojiListFilter(this);
    recent->setItems(items_);
    recent->setSourceModel(model_);
    recent->sort(0, Qt::DescendingOrder);
    // Must be the first filter: selectEmoji() takes filters_.first() as the recent group, so the
    // sections start at index 1.
    filters_.append(recent);

    velquor::Emoji::Init();
    // The plain pointers stay valid because the list holds a strong reference to each item.
    QHash<QString, EmojiViewModel*> byCode;
    // The number is cast to both section enums, so the two have to number their sections alike.
    for (int section = EmojiViewModel::People; section <= EmojiViewModel::Symbols; ++section)
    {
        auto* filter = new SectionEmojiFilter(static_cast<EmojiViewModel::Section>(section), this);
        filter->setItems(items_);
        filter->setSourceModel(model_);
        filter->sort(0, Qt::DescendingOrder);
        filters_.append(filter);

        Base::NotifyList::Items emoji;
        for (const velquor::Emoji::One* one :
             velquor::Emoji::GetSection(static_cast<velquor::Emoji::Section>(section)))
        {
            // Its picture is drawn when a view first asks for its index: the
            // sheet is decoded when the picker first opens, not at start.
            auto item = QSharedPointer<EmojiViewModel>::create(
                one, static_cast<EmojiViewModel::Section>(section), provider_);
            // A code that occurs twice maps to its last item, so a stored timestamp is given to
            // one item only.
            byCode.insert(item->code(), item.data());
            emoji.append(item);
        }
        // One change per section.
        items_->append(emoji);
    }

    // Codes the catalogue no longer has are skipped.
    if (storage_)
    {
        for (const Model::EmojiStorage::Emoji& stored : storage_->emojiArray())
        {
            const auto found = byCode.constFind(QString::fromStdString(stored.code));
            if (found != byCode.constEnd())
                found.value()->setTimestamp(stored.timestamp);
        }
    }
}

// This is the only place where picks are saved, so they reach the storage when the picker goes
// away, not at each selection.
EmojiPickerViewModel::~EmojiPickerViewModel()
{
    if (storage_)
    {
        std::vector<Model::EmojiStorage::Emoji> picks;
        for (const Base::NotifyList::Item& item : qAsConst(*items_))
        {
            const auto* emoji = static_cast<const EmojiViewModel*>(item.data());
            if (emoji->timestamp() > 0)
                picks.push_back({emoji->code().toStdString(), emoji->timestamp()});
        }
        storage_->replaceEmoji(picks);
    }
    // Only the pointers are dropped here; the filters are children of the picker and are deleted
    // by QObject afterwards.
    filters_.clear();
    // The model is built on the list, so it goes first.
    delete model_;
    delete items_;
}

// While a picker is alive, it is returned as it is and both arguments are ignored.
QSharedPointer<EmojiPickerViewModel>
EmojiPickerViewModel::init(const boost::shared_ptr<Model::EmojiStorage>& storage,
                           const QSharedPointer<Base::Qml::ImageProvider>& provider)
{
    if (QSharedPointer<EmojiPickerViewModel> live = livePicker().toStrongRef())
        return live;
    QSharedPointer<EmojiPickerViewModel> picker(new EmojiPickerViewModel(storage, provider));
    livePicker() = picker;
    return picker;
}

// Null when no picker is alive. The plain pointer does not keep the picker alive, so some other
// holder has to.
QObject* EmojiPickerViewModel::instance()
{
    return livePicker().toStrongRef().data();
}

// The index is a row of the chosen filter, not a catalogue index. Out-of-range values are ignored.
void EmojiPickerViewModel::selectEmoji(int filterIndex, int index)
{
    if (filterIndex < 0 || filterIndex >= filters_.size())
        return;
    auto* filter = static_cast<QSortFilterProxyModel*>(filters_.at(filterIndex));
    if (index < 0 || index >= filter->rowCount())
        return;
    // Resolved to the object before timestamps change, because each change can reorder the filter
    // and make the row mean another emoji.
    EmojiViewModel* selected = emojiAt(filter->index(index, 0));
    if (!selected)
        return;

    // A full group gives up its oldest pick, even when the selected emoji is
    // already in it.
    auto* recent = static_cast<QSortFilterProxyModel*>(filters_.first());
    // The newest pick is in row 0, so the oldest is in the last row. With a limit of 16 and 16
    // picks, row 15 is cleared and a new emoji brings the count back to 16; if the selected one
    // was already in the group and not the oldest, 15 remain.
    const int count = recent->rowCount();
    const int limit = storage_ ? storage_->maxEmojiCount() : 16;
    if (count >= limit)
    {
        if (EmojiViewModel* oldest = emojiAt(recent->index(count - 1, 0)))
            oldest->setTimestamp(0);
    }
    // Set after the clearing above, so an emoji that was itself the oldest pick returns to the
    // front instead of dropping out.
    selected->setTimestamp(QDateTime::currentSecsSinceEpoch());
}

} // namespace ViewModel
} // namespace TandrelBase
