#pragma once

// The base of every location the screens show, and its one kind here: a
// view of one engine place (a suggestion of the place search, a place of a
// recent location).

#include <QEnableSharedFromThis>
#include <QGeoCoordinate>
#include <QObject>
#include <QSharedPointer>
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
class SearchTaskPostSettingsSetter;
} // namespace instagramcommunity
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
    // Writes "title" and "type"; kinds add their own members and criteria.
    virtual void updateSearchSettings(
        const boost::shared_ptr<velquor::instagramcommunity::SearchTaskPostSettingsSetter>& setter,
        nlohmann::json& json);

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
    // Adds the place to the criteria, then "query", "address" and, when
    // both are known, "latitude" and "longitude".
    void updateSearchSettings(
        const boost::shared_ptr<velquor::instagramcommunity::SearchTaskPostSettingsSetter>& setter,
        nlohmann::json& json) override;

private:
    boost::shared_ptr<velquor::instagramcommunity::Place> place_;
};

// The slot of the location chosen for a post.
class LocationContainerViewModel : public QObject, public QEnableSharedFromThis<LocationContainerViewModel>
{
    Q_OBJECT

signals:
    void textChanged();
    void attachedLocationViewModelChanged();

private:
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(LocationViewModel* attachedLocationViewModel READ attachedLocationViewModel WRITE
                   setAttachedLocationViewModel NOTIFY attachedLocationViewModelChanged)

public:
    explicit LocationContainerViewModel(QObject* parent = nullptr);

    // The attached location's title; empty when nothing is attached.
    QString text() const;
    LocationViewModel* attachedLocationViewModel() const { return attached_.data(); }
    // Attaches the shared pointer that owns location: nothing is attached
    // when location is null or no longer owned.
    void setAttachedLocationViewModel(LocationViewModel* location);
    void setAttachedLocation(const QSharedPointer<LocationViewModel>& location);
    QSharedPointer<LocationViewModel> attachedLocation() const { return attached_; }

private:
    QSharedPointer<LocationViewModel> attached_;
};

} // namespace ViewModel
} // namespace TandrelBase
