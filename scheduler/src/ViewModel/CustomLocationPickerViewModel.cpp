/*
 * Lets the user pick a place from a manual list or from recently used ones and attach it to a
 * container. attachLocationViewModel() starts a session for a container and offers the place it
 * already has; apply() then writes the choice of the current page back to it. Places chosen by
 * hand are wrapped in a type of their own, which is how the recent list knows to store the place
 * itself and can rebuild it later.
 */
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"

#include <chrono>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/NotifySelectionModel.h>

#include <velquor/instagramcommunity/records/Place.h>

namespace ViewModel
{

namespace tb = TandrelBase::ViewModel;
using LocationType = TandrelBase::Model::LocationTypeNamespace::LocationType;

// This value separates hand-picked places from plain suggestions: createDbLocation() stores a
// place for this type, and attachLocationViewModel() branches on it.
LocationType ManualLocationViewModel::type() const
{
    return TandrelBase::Model::LocationTypeNamespace::ManualPlace;
}

RecentLocationsViewModel::RecentLocationsViewModel(
    const boost::shared_ptr<TandrelBase::Model::LocationStorage>& storage, QObject* parent)
    : tb::RecentLocationsViewModel(storage, parent), selectedList_(new Base::NotifyList(this)),
      selectedModel_(new Base::NotifyListModel(selectedList_, {}, this))
{
    // Runs in this constructor, where virtual calls already reach this class's overrides; from the
    // base constructor they would not. The connection follows afterwards, so selection changes
    // during loading are not mirrored.
    restoreLocations();
    connect(this, &tb::RecentLocationsViewModel::selectedIndexChanged, this,
            &RecentLocationsViewModel::onSelectedIndexChanged);
}

RecentLocationsViewModel::~RecentLocationsViewModel() = default;

// Keeps selectedList_ at no more than one item, a copy of the current selection for the view. A
// negative index means nothing is selected and leaves it empty.
void RecentLocationsViewModel::onSelectedIndexChanged()
{
    selectedList_->clear();
    if (selectedIndex() >= 0)
        if (const auto item = locations()->at(selectedIndex()))
            selectedList_->append(item);
}

QSharedPointer<tb::LocationViewModel>
RecentLocationsViewModel::restoreLocationFromDb(const TandrelBase::Model::LocationStorage::Location& record)
{
    // Checks the optional list, its size and its first entry before use, as a record can be stored
    // without a place. Null means there is no location to show for it.
    if (!record.places || record.places->empty() || !record.places->front())
        return nullptr;
    return QSharedPointer<ManualLocationViewModel>::create(record.places->front(), nullptr);
}

// Produces what restoreLocationFromDb() reads: a one-element list of places for a manual location.
// For other types the list stays unset, and restoring such a record gives null.
TandrelBase::Model::LocationStorage::Location
RecentLocationsViewModel::createDbLocation(const QSharedPointer<tb::LocationViewModel>& location)
{
    TandrelBase::Model::LocationStorage::Location record;
    record.title = location->title().toStdString();
    record.timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (location->type() == TandrelBase::Model::LocationTypeNamespace::ManualPlace)
        if (const auto place = location.dynamicCast<tb::LocationSuggestionViewModel>())
            record.places.emplace(1, place->place());
    return record;
}

CustomLocationPickerViewModel::CustomLocationPickerViewModel(
    const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
    const boost::shared_ptr<TandrelBase::Model::LocationStorage>& storage,
    const QSharedPointer<tb::MapViewModel>& mapViewModel, QObject* parent)
    : tb::CustomLocationPickerViewModel(engine, mapViewModel,
                                        QSharedPointer<RecentLocationsViewModel>::create(storage), parent)
{
    // applyAvailable() depends on the page and on both selections, so each of the three has to
    // announce a possible change.
    connect(this, &CustomLocationPickerViewModel::pageChanged, this,
            &CustomLocationPickerViewModel::applyAvailableChanged);
    connect(recentLocationsViewModel(), &tb::RecentLocationsViewModel::selectedIndexChanged, this,
            &CustomLocationPickerViewModel::applyAvailableChanged);
    connect(manualLocationsSelection(), &QItemSelectionModel::selectionChanged, this,
            &CustomLocationPickerViewModel::applyAvailableChanged);
}

CustomLocationPickerViewModel::~CustomLocationPickerViewModel() = default;

RecentLocationsViewModel* CustomLocationPickerViewModel::recent() const
{
    // The cast needs no check, because the constructor hands exactly this type to the base class.
    return static_cast<RecentLocationsViewModel*>(recentLocationsViewModel());
}

void CustomLocationPickerViewModel::setPage(Page page)
{
    if (page_ == page)
        return;
    page_ = page;
    emit pageChanged();
}

// Emits even when the page was already the manual one, unlike setPage(), so the view and
// applyAvailable() are refreshed after each reset.
void CustomLocationPickerViewModel::resetPage()
{
    page_ = ManualPage;
    emit pageChanged();
}

// The manual page needs exactly one selected row; none or several make applying unavailable.
bool CustomLocationPickerViewModel::applyAvailable() const
{
    switch (page_)
    {
    case ManualPage:
        return manualLocationsSelection()->selectedIndexes().size() == 1;
    case RecentPage:
        return recentLocationsViewModel()->selectedLocation() != nullptr;
    }
    return false;
}

void CustomLocationPickerViewModel::attachLocationViewModel(tb::LocationContainerViewModel* value)
{
    // The previous session's state is cleared before the new container is set and its place added.
    // A null container is accepted and simply leaves no place to offer.
    tb::CustomLocationPickerViewModel::clear();
    resetPage();
    setAttachedContainer(value);
    if (value)
        if (const auto attached = value->attachedLocation())
        {
            const auto place = attached.dynamicCast<tb::LocationSuggestionViewModel>();
            // A suggestion is listed as it is, while a manual place is wrapped in a new
            // suggestion, so the manual list holds suggestions in both cases. apply() makes a
            // manual location from the chosen one again.
            if (place && attached->type() == TandrelBase::Model::LocationTypeNamespace::Suggestions)
                addSeenLocation(place);
            else if (place && attached->type() == TandrelBase::Model::LocationTypeNamespace::ManualPlace)
                addSeenLocation(
                    QSharedPointer<tb::LocationSuggestionViewModel>::create(place->place(), nullptr));
        }
    // With just the attached place in the list this selects that single row, which lets
    // applyAvailable() be true from the start.
    manualLocationsSelection()->selectAll();
    resetPage();
}

// Does nothing without a container or a selection, so the attached location stays as it was in
// those cases.
void CustomLocationPickerViewModel::apply()
{
    tb::LocationContainerViewModel* container = attachedContainer();
    if (!container)
        return;
    if (page_ == RecentPage)
    {
        if (!recentLocationsViewModel()->selectedLocation())
            return;
        container->setAttachedLocation(recentLocationsViewModel()->updateSelectedLocation());
        return;
    }
    if (page_ != ManualPage)
        return;
    const QModelIndexList selected = manualLocationsSelection()->selectedIndexes();
    if (selected.isEmpty())
        return;
    auto* row =
        manualLocationsList()->data(selected.front(), Base::NotifyListModel::ObjectRole).value<QObject*>();
    const auto* place = qobject_cast<tb::LocationSuggestionViewModel*>(row);
    if (!place)
        return;
    // Wrapped as a manual location before it is added to the recent ones, since createDbLocation()
    // would store a plain suggestion without its place. The recent list and the container are
    // given the same object.
    const auto location = QSharedPointer<ManualLocationViewModel>::create(place->place(), nullptr);
    recentLocationsViewModel()->addLocation(location);
    container->setAttachedLocation(location);
}

void CustomLocationPickerViewModel::clear()
{
    tb::CustomLocationPickerViewModel::clear();
    resetPage();
}

} // namespace ViewModel
