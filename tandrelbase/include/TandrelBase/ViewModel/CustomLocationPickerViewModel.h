#pragma once

// The picker that scans the visible map area (narrower than 8 km) for
// Instagram places, batch by batch, listing each place once; also the
// suggestion source that answers a typed text with matching recent
// locations. Handing the chosen place back is the application's subclass.

#include <set>
#include <string>
#include <vector>

#include <QGeoCoordinate>
#include <QGeoShape>
#include <QPointer>
#include <QSharedPointer>

#include <boost/shared_ptr.hpp>

#include "TandrelBase/ViewModel/LocationSuggestions.h"

namespace velquor
{
namespace instagramcommunity
{
class CancellationToken;
}
} // namespace velquor

namespace Base
{
class NotifySelectionModel;
}

namespace TandrelBase
{
namespace ViewModel
{

class LocationContainerViewModel;
class LocationSuggestionViewModel;
class MapViewModel;
class RecentLocationsViewModel;

class CustomLocationPickerViewModel : public ILocationSuggestionsSource
{
    Q_OBJECT

public:
    enum State
    {
        DefaultState = 0,
        SearchingState = 1
    };
    Q_ENUM(State)

signals:
    void stateChanged();
    void searchAvailableChanged();
    void mapViewKept();

public:
    Q_INVOKABLE void searchLocations(const QGeoShape& region);
    Q_INVOKABLE void stopSearching();
    // Row of item in the manual list; -1 when absent.
    Q_INVOKABLE int indexOf(QObject* item) const;
    Q_INVOKABLE virtual void
    attachLocationViewModel(TandrelBase::ViewModel::LocationContainerViewModel* value) = 0;
    // Stops a scan and forgets the places found.
    Q_INVOKABLE virtual void clear();
    // Where the picker's map was left; the picker's next map in this run
    // opens there, not at the account's position nor the map's default.
    Q_INVOKABLE void keepMapView(const QGeoCoordinate& center, double zoomLevel);

private:
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool searchAvailable READ searchAvailable NOTIFY searchAvailableChanged)
    Q_PROPERTY(double maxSearchDiameter READ maxSearchDiameter CONSTANT)
    // Invalid until a map of the picker was left.
    Q_PROPERTY(QGeoCoordinate keptMapCenter READ keptMapCenter NOTIFY mapViewKept)
    Q_PROPERTY(double keptMapZoomLevel READ keptMapZoomLevel NOTIFY mapViewKept)
    Q_PROPERTY(TandrelBase::ViewModel::MapViewModel* mapViewModel READ mapViewModel CONSTANT)
    Q_PROPERTY(Base::NotifyListModel* manualLocationsList READ manualLocationsList CONSTANT)
    Q_PROPERTY(Base::NotifySelectionModel* manualLocationsSelection READ manualLocationsSelection CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::RecentLocationsViewModel* recentLocationsViewModel READ
                   recentLocationsViewModel CONSTANT)

public:
    // Metres; a wider view cannot be scanned.
    static constexpr double kMaxSearchDiameter = 8000;

    CustomLocationPickerViewModel(
        const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
        const QSharedPointer<MapViewModel>& mapViewModel,
        const QSharedPointer<RecentLocationsViewModel>& recentLocations, QObject* parent = nullptr);
    ~CustomLocationPickerViewModel() override;

    void setAccount(const boost::shared_ptr<velquor::instagramcommunity::Account>& account);

    // Answers at once with the recent locations matching the text.
    void makeSuggestions(const QString& query) override;
    // The fewest occurrences first, cut to limit.
    QList<QSharedPointer<QObject>> suggestions(int limit) const override;

    State state() const { return state_; }
    // The viewport's width is below the limit (a viewport not yet known
    // counts as 0 m wide).
    bool searchAvailable() const;
    double maxSearchDiameter() const { return kMaxSearchDiameter; }
    QGeoCoordinate keptMapCenter() const { return keptMapCenter_; }
    double keptMapZoomLevel() const { return keptMapZoomLevel_; }
    MapViewModel* mapViewModel() const { return mapViewModel_.data(); }
    Base::NotifyListModel* manualLocationsList() const { return manualModel_; }
    Base::NotifySelectionModel* manualLocationsSelection() const { return manualSelection_; }
    RecentLocationsViewModel* recentLocationsViewModel() const { return recentLocations_.data(); }
    Base::NotifyList* manualList() const { return manualList_; }

protected:
    QSharedPointer<RecentLocationsViewModel> recentLocations() const { return recentLocations_; }
    LocationContainerViewModel* attachedContainer() const;
    void setAttachedContainer(LocationContainerViewModel* container);
    // Lists an attached place as if a scan had found it.
    void addSeenLocation(const QSharedPointer<LocationSuggestionViewModel>& location);

private:
    void setState(State state);
    void locationsReceived(const std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>& places,
                           int progress, bool done);

    boost::shared_ptr<velquor::instagramcommunity::Account> account_;
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    QSharedPointer<MapViewModel> mapViewModel_;
    QSharedPointer<RecentLocationsViewModel> recentLocations_;
    QString query_;
    QPointer<LocationContainerViewModel> attachedContainer_;
    State state_ = DefaultState;
    boost::shared_ptr<velquor::instagramcommunity::CancellationToken> scanToken_;
    Base::NotifyList* manualList_;
    Base::NotifyListModel* manualModel_;
    Base::NotifySelectionModel* manualSelection_;
    std::set<std::string> seen_;
    QGeoCoordinate keptMapCenter_;
    double keptMapZoomLevel_ = 0;
};

} // namespace ViewModel
} // namespace TandrelBase
