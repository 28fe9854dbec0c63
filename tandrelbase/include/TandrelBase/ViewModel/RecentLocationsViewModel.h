#pragma once

// The locations the user attached to posts, most recently used first during
// a run, mirrored in the application database's recent-location storage. A
// location with the title of a listed one replaces it. How a location
// becomes a stored record and back is the subclass's.

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include "TandrelBase/Model/LocationStorage.h"

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace TandrelBase
{
namespace ViewModel
{

class LocationViewModel;

class RecentLocationsViewModel : public QObject
{
    Q_OBJECT

signals:
    void selectedIndexChanged();

public:
    Q_INVOKABLE void clearRecentLocations();

private:
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(LocationViewModel* selectedLocation READ selectedLocation NOTIFY selectedIndexChanged)
    Q_PROPERTY(Base::NotifyListModel* locationsListModel READ locationsListModel CONSTANT)

public:
    // The list stays empty until the subclass calls restoreLocations().
    RecentLocationsViewModel(const boost::shared_ptr<Model::LocationStorage>& storage,
                             QObject* parent = nullptr);
    ~RecentLocationsViewModel() override;

    int selectedIndex() const { return selectedIndex_; }
    // Not checked against the list: the view writes row numbers or -1.
    void setSelectedIndex(int index);
    LocationViewModel* selectedLocation() const;
    Base::NotifyListModel* locationsListModel() const { return model_; }
    Base::NotifyList* locations() const { return list_; }

    // Moves the selected row (there must be one) to the top, where the
    // selection follows it, and stamps its stored record with now.
    QSharedPointer<LocationViewModel> updateSelectedLocation();
    void clearSelection();
    // First row with exactly this title; -1 when none.
    int findRecentLocation(const QString& title) const;
    // Stores it, then replaces the row of the same title and moves it to the
    // top, or inserts it first.
    void addLocation(const QSharedPointer<LocationViewModel>& location);
    // The locations whose titles hold text (any case, overlapping
    // occurrences counted), grouped by that count, rows in list order.
    QMap<int, QList<QSharedPointer<LocationViewModel>>> getSuggestions(const QString& text) const;

protected:
    // Empty when the record cannot be shown.
    virtual QSharedPointer<LocationViewModel>
    restoreLocationFromDb(const Model::LocationStorage::Location& record) = 0;
    virtual Model::LocationStorage::Location
    createDbLocation(const QSharedPointer<LocationViewModel>& location) = 0;
    void restoreLocations();

private:
    // Moves a row to the top, the selection following its row.
    void moveToTop(int row);

    boost::shared_ptr<Model::LocationStorage> storage_;
    int selectedIndex_ = -1;
    Base::NotifyList* list_;
    Base::NotifyListModel* model_;
};

} // namespace ViewModel
} // namespace TandrelBase
