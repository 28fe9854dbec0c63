/*
 * Keeps a list of recently used locations, newest use first, with one row selected or none (-1),
 * and mirrors additions, uses and clearing to an optional storage. A location's title is its
 * identity, both for finding its row and for updating its timestamp. Since rows move whenever a
 * location is added or used, each such change also adjusts selectedIndex_ so that it keeps
 * pointing at the same location. Without a storage the list works in memory only.
 */
#include "TandrelBase/ViewModel/RecentLocationsViewModel.h"

#include <chrono>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>

#include "TandrelBase/ViewModel/LocationViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

RecentLocationsViewModel::RecentLocationsViewModel(const boost::shared_ptr<Model::LocationStorage>& storage,
                                                   QObject* parent)
    : QObject(parent), storage_(storage), list_(new Base::NotifyList(this)),
      model_(new Base::NotifyListModel(list_, {}, this))
{
}

RecentLocationsViewModel::~RecentLocationsViewModel() = default;

void RecentLocationsViewModel::setSelectedIndex(int index)
{
    if (selectedIndex_ == index)
        return;
    selectedIndex_ = index;
    emit selectedIndexChanged();
}

LocationViewModel* RecentLocationsViewModel::selectedLocation() const
{
    if (selectedIndex_ < 0)
        return nullptr;
    return qobject_cast<LocationViewModel*>(list_->at(selectedIndex_).data());
}

// With row 2 moved up, a selection at 2 becomes 0, one at 0 or 1 grows by one, and one at 3 stays,
// since rows below the moved one keep their places.
void RecentLocationsViewModel::moveToTop(int row)
{
    if (row <= 0)
        return;
    list_->move(row, 0);
    // The marked row stays the chosen location.
    if (selectedIndex_ == row)
        setSelectedIndex(0);
    else if (selectedIndex_ >= 0 && selectedIndex_ < row)
        setSelectedIndex(selectedIndex_ + 1);
}

QSharedPointer<LocationViewModel> RecentLocationsViewModel::updateSelectedLocation()
{
    // Fetched before the move, because moveToTop() changes selectedIndex_.
    const auto location = list_->at<LocationViewModel>(selectedIndex_);
    if (!location)
        return location;
    moveToTop(selectedIndex_);
    if (storage_)
    {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        storage_->updateLocationTimestamp(location->title().toStdString(), now.count());
    }
    return location;
}

void RecentLocationsViewModel::clearSelection()
{
    // Unlike setSelectedIndex(), this emits even when nothing was selected.
    selectedIndex_ = -1;
    emit selectedIndexChanged();
}

// The comparison is exact and case-sensitive, unlike the search in getSuggestions().
int RecentLocationsViewModel::findRecentLocation(const QString& title) const
{
    for (int row = 0; row < list_->count(); ++row)
    {
        const auto location = list_->at<LocationViewModel>(row);
        if (location && location->title() == title)
            return row;
    }
    return -1;
}

void RecentLocationsViewModel::addLocation(const QSharedPointer<LocationViewModel>& location)
{
    if (!location)
        return;
    if (storage_)
        storage_->addLocation(createDbLocation(location));
    const int row = findRecentLocation(location->title());
    if (row < 0)
    {
        // The new row pushes the others down, so a selection at 2 must become 3 to stay on its
        // location.
        list_->prepend(location);
        if (selectedIndex_ >= 0)
            setSelectedIndex(selectedIndex_ + 1);
        return;
    }
    // A known title takes the new object in place first and then moves up, so the list never holds
    // the title twice on this path.
    list_->replace(row, location);
    if (row == 0 && selectedIndex_ == 0)
        emit selectedIndexChanged(); // the selected object is a new one
    else
        moveToTop(row);
}

void RecentLocationsViewModel::restoreLocations()
{
    if (!storage_)
        return;
    // Records that give no location are left out, and the rest join the list in one append, in
    // storage order. Titles already listed are not looked for, so this expects a list not yet
    // filled.
    Base::NotifyList::Items items;
    for (const auto& record : storage_->locations())
    {
        if (const auto location = restoreLocationFromDb(record))
            items.append(location);
    }
    if (!items.isEmpty())
        list_->append(items);
}

QMap<int, QList<QSharedPointer<LocationViewModel>>>
RecentLocationsViewModel::getSuggestions(const QString& text) const
{
    QMap<int, QList<QSharedPointer<LocationViewModel>>> groups;
    if (text.isEmpty())
        return groups;
    for (int row = 0; row < list_->count(); ++row)
    {
        const auto location = list_->at<LocationViewModel>(row);
        if (!location)
            continue;
        const QString title = location->title();
        int count = 0;
        // Each search resumes one character after the last hit, so overlapping matches count:
        // "ana" is found twice in "Banana", at 1 and 3.
        for (int at = title.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
             at = title.indexOf(text, at + 1, Qt::CaseInsensitive))
            ++count;
        if (count > 0)
            groups[count].append(location);
    }
    return groups;
}

void RecentLocationsViewModel::clearRecentLocations()
{
    list_->clear();
    if (storage_)
        storage_->clearRecentLocations();
    selectedIndex_ = -1;
    emit selectedIndexChanged();
}

} // namespace ViewModel
} // namespace TandrelBase
