#pragma once

// The base of every location the screens show, and its one kind here: a
// view of one engine place (a suggestion of the place search, a place of a
// recent location).

#include <QGeoCoordinate>
#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <nlohmann/json_fwd.hpp>

#include <Base/InheritableEnableSharedFromThis.h>

#include "TandrelBase/Model/LocationType.h"

namespace velquor
{
namespace instagramcommunity
{
class Place;
}
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class LocationViewModel : public QObject, public Base::InheritableEnableSharedFromThis<LocationViewModel>
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(quint8 type READ type CONSTANT)

public:
    LocationViewModel(const QString& title, QObject* parent);
    // The title from "title" (empty when missing).
    LocationViewModel(const nlohmann::json& json, QObject* parent);

    virtual QString title() const { return title_; }
    virtual Model::LocationTypeNamespace::LocationType type() const = 0;
    virtual QString description() const = 0;

private:
    QString title_;
};

class LocationSuggestionViewModel : public LocationViewModel,
                                    public Base::InheritableEnableSharedFromThis<LocationSuggestionViewModel>
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate CONSTANT)

public:
    using Base::InheritableEnableSharedFromThis<LocationSuggestionViewModel>::sharedFromThis;

    LocationSuggestionViewModel(const boost::shared_ptr<velquor::instagramcommunity::Place>& place,
                                QObject* parent);
    // "title", "query", "address", and "latitude" with "longitude" (both or
    // neither: else 0 and 0).
    LocationSuggestionViewModel(const nlohmann::json& json, QObject* parent);

    Model::LocationTypeNamespace::LocationType type() const override;
    QString description() const override;
    QString query() const;
    boost::shared_ptr<velquor::instagramcommunity::Place> place() const { return place_; }
    // Invalid unless the place has both coordinates.
    QGeoCoordinate coordinate() const;

private:
    boost::shared_ptr<velquor::instagramcommunity::Place> place_;
};

} // namespace ViewModel
} // namespace TandrelBase
