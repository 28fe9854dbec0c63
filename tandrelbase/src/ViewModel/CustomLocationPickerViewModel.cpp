/*
 * Feeds a location picker from two sources: recent locations that match a typed query, and places
 * found by scanning an area of the map. searchLocations() prunes the manual list and starts a
 * scan, whose batches locationsReceived() appends until the last one ends the searching state.
 * seen_ holds the ids of listed places so that none is added twice by a scan, and it has to change
 * together with the list.
 */
#include "TandrelBase/ViewModel/CustomLocationPickerViewModel.h"

#include <QGeoRectangle>

#include <Base/Dispatch.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/NotifySelectionModel.h>

#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>

#include "TandrelBase/ViewModel/LocationViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"
#include "TandrelBase/ViewModel/RecentLocationsViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

CustomLocationPickerViewModel::CustomLocationPickerViewModel(
    const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
    const QSharedPointer<MapViewModel>& mapViewModel,
    const QSharedPointer<RecentLocationsViewModel>& recentLocations, QObject* parent)
    : ILocationSuggestionsSource(parent), engine_(engine), mapViewModel_(mapViewModel),
      recentLocations_(recentLocations), manualList_(new Base::NotifyList(this)),
      manualModel_(new Base::NotifyListModel(manualList_, {}, this)),
      manualSelection_(new Base::NotifySelectionModel(manualModel_))
{
    manualSelection_->setParent(this);
    // Whether a search is possible depends on the visible map area, so each viewport change is
    // passed on as a possible change of searchAvailable().
    if (mapViewModel_)
        connect(mapViewModel_.data(), &MapViewModel::mapViewPortChanged, this,
                &CustomLocationPickerViewModel::searchAvailableChanged);
}

CustomLocationPickerViewModel::~CustomLocationPickerViewModel()
{
    // The map is shared and may outlive the picker. Cutting the connections here stops its signals
    // before the members are destroyed, earlier than QObject's own cleanup would.
    if (mapViewModel_)
        disconnect(mapViewModel_.data(), nullptr, this, nullptr);
    manualList_->clear();
}

void CustomLocationPickerViewModel::setAccount(
    const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
{
    account_ = account;
}

// Nothing is searched here: the query is stored first, because suggestions() reads it when a
// receiver of the signal asks for results.
void CustomLocationPickerViewModel::makeSuggestions(const QString& query)
{
    query_ = query;
    emit suggestionsReady(query);
}

// A limit of 0 or less means no limit. Whole groups are added until the limit is reached and the
// surplus is then cut: with a limit of 5 and groups of 3, 4 and 2, the loop stops at 7 entries and
// the first 5 are returned.
QList<QSharedPointer<QObject>> CustomLocationPickerViewModel::suggestions(int limit) const
{
    QList<QSharedPointer<QObject>> result;
    if (!recentLocations_)
        return result;
    const auto groups = recentLocations_->getSuggestions(query_);
    for (auto group = groups.cbegin(); group != groups.cend() && (limit <= 0 || result.size() < limit);
         ++group)
        for (const auto& location : group.value())
            result.append(location);
    if (limit > 0 && result.size() > limit)
        result = result.mid(0, limit);
    return result;
}

// Measures the top edge of the visible area in metres. Without a map a search is allowed, and an
// invalid area counts as width 0.
bool CustomLocationPickerViewModel::searchAvailable() const
{
    if (!mapViewModel_)
        return true;
    const QGeoRectangle box = mapViewModel_->mapViewPort().boundingGeoRectangle();
    const double width = box.isValid() ? box.topLeft().distanceTo(box.topRight()) : 0;
    return width < kMaxSearchDiameter;
}

int CustomLocationPickerViewModel::indexOf(QObject* item) const
{
    return item ? manualList_->indexOf(item) : -1;
}

// Signals even when the state is unchanged, for example when stopSearching() is called with no
// scan running.
void CustomLocationPickerViewModel::setState(State state)
{
    state_ = state;
    emit stateChanged();
}

// The scan covers the bounding rectangle, while rows are kept by the region itself. For a circle,
// a row in a corner of the rectangle is removed but may be found again by the scan.
void CustomLocationPickerViewModel::searchLocations(const QGeoShape& region)
{
    using velquor::instagramcommunity::GeoPoint;
    const QGeoRectangle box = region.boundingGeoRectangle();
    velquor::instagramcommunity::GeoBoundary boundary;
    boundary.polygons().resize(1);
    // The ring starts and ends at the bottom right corner, so its five points close the rectangle.
    auto& ring = boundary.polygons().front().outer();
    for (const QGeoCoordinate& corner :
         {box.bottomRight(), box.topRight(), box.topLeft(), box.bottomLeft(), box.bottomRight()})
        ring.push_back(GeoPoint(corner.latitude(), corner.longitude()));
    boundary.correct();

    // Selected rows and rows inside the new area stay; the others may be
    // found again.
    const QModelIndexList selected = manualSelection_->selectedIndexes();
    // Runs from the end because the selected indexes were taken beforehand and carry plain row
    // numbers. With row 1 selected, removing row 3 leaves it at 1, whereas removing row 0 first
    // would shift it and the saved index would name its neighbour.
    for (int row = manualList_->count() - 1; row >= 0; --row)
    {
        const auto location = manualList_->at<LocationSuggestionViewModel>(row);
        if (selected.contains(manualModel_->index(row)) ||
            (location && region.contains(location->coordinate())))
            continue;
        // Forgetting the place lets a later scan list it again. This works only if query() gives
        // the same text as the place id that locationsReceived() stored.
        if (location)
            seen_.erase(location->query().toStdString());
        manualList_->remove(row);
    }

    setState(SearchingState);
    if (!engine_)
        return;
    // The token is kept so that stopSearching() can cancel the scan; results arrive through
    // locationsReceived().
    scanToken_ = engine_->scanLocations(
        account_, boundary,
        Base::Dispatch::executableInContextThread(
            this, Base::Dispatch::bind(&CustomLocationPickerViewModel::locationsReceived, this)));
}

// May run several times for one scan; only the call with done set returns the picker to its
// default state, even if that batch is empty.
void CustomLocationPickerViewModel::locationsReceived(
    const std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>& places, int, bool done)
{
    Base::NotifyList::Items batch;
    for (const auto& place : places)
    {
        if (!place || !place->lat() || !place->lng())
            continue;
        // insert() reports false for an id that is already there, which filters repeats within a
        // batch and across batches.
        if (!seen_.insert(place->id()).second)
            continue;
        batch.append(QSharedPointer<LocationSuggestionViewModel>::create(place, nullptr));
    }
    // The batch goes in with one call, so the list is not changed once per place.
    if (!batch.isEmpty())
        manualList_->append(batch);
    if (done)
        setState(DefaultState);
}

void CustomLocationPickerViewModel::stopSearching()
{
    if (scanToken_ && !scanToken_->expired())
        scanToken_->cancel();
    setState(DefaultState);
}

// The scan is stopped before the list is emptied. seen_ has to be emptied too, or the next scan
// would skip places that are no longer listed.
void CustomLocationPickerViewModel::clear()
{
    stopSearching();
    manualList_->clear();
    seen_.clear();
}

// An invalid centre is ignored, and an unchanged view does not signal again.
void CustomLocationPickerViewModel::keepMapView(const QGeoCoordinate& center, double zoomLevel)
{
    if (!center.isValid() || (center == keptMapCenter_ && zoomLevel == keptMapZoomLevel_))
        return;
    keptMapCenter_ = center;
    keptMapZoomLevel_ = zoomLevel;
    emit mapViewKept();
}

LocationContainerViewModel* CustomLocationPickerViewModel::attachedContainer() const
{
    return attachedContainer_.data();
}

void CustomLocationPickerViewModel::setAttachedContainer(LocationContainerViewModel* container)
{
    attachedContainer_ = container;
}

// Lists a location that did not come from a scan and records its id, so a scan that finds the same
// place does not add it a second time.
void CustomLocationPickerViewModel::addSeenLocation(
    const QSharedPointer<LocationSuggestionViewModel>& location)
{
    if (!location)
        return;
    seen_.insert(location->query().toStdString());
    manualList_->append(location);
}

} // namespace ViewModel
} // namespace TandrelBase
