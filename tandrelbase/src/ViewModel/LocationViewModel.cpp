/*
 * Describes the locations a search can use and converts them to and from JSON. The base class
 * carries a title; LocationSuggestionViewModel adds a Place with its id, address and coordinates.
 * updateSearchSettings writes a location into JSON and the search settings, and the JSON
 * constructors read the same keys back. A maker registered at start-up lets SearchLocationFactory
 * build suggestions by type, and LocationContainerViewModel holds the location now attached and
 * signals when it changes.
 */
#include "TandrelBase/ViewModel/LocationViewModel.h"

#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include "TandrelBase/Model/Place.h"
#include "TandrelBase/Model/SearchLocationFactory.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// A missing key or a value of another type gives an empty string, so an incomplete description
// does not throw.
std::string jsonText(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Coordinates are taken only as a pair: a latitude of 51.5 without a numeric longitude leaves both
// at 0. The "query" key holds the place's id.
boost::shared_ptr<velquor::instagramcommunity::Place> placeFromJson(const nlohmann::json& json)
{
    double latitude = 0;
    double longitude = 0;
    const auto lat = json.find("latitude");
    const auto lng = json.find("longitude");
    if (lat != json.end() && lng != json.end() && lat->is_number() && lng->is_number())
    {
        latitude = lat->get<double>();
        longitude = lng->get<double>();
    }
    return Model::Place::create(jsonText(json, "query"), jsonText(json, "title"), jsonText(json, "address"),
                                latitude, longitude);
}

// The factory is given this object's address, so it must have static lifetime. It stands above the
// registration because objects in one source file are initialised in order.
Model::SearchLocationMaker<LocationSuggestionViewModel> suggestionMaker;

// Suggestions are the one kind made from a description here.
const bool suggestionMakerRegistered = []
{
    Model::SearchLocationFactory::instance().registerMaker(Model::LocationTypeNamespace::Suggestions,
                                                           &suggestionMaker);
    // The value only gives the constant an initialiser; what matters is that the lambda runs
    // during static initialisation.
    return true;
}();

} // namespace

LocationViewModel::LocationViewModel(const QString& title, QObject* parent) : QObject(parent), title_(title)
{
}

// JSON that is not an object gives an empty title.
LocationViewModel::LocationViewModel(const nlohmann::json& json, QObject* parent)
    : QObject(parent),
      title_(QString::fromStdString(json.is_object() ? jsonText(json, "title") : std::string()))
{
}

// The type is written as its enum number, so renumbering LocationType would change the meaning of
// JSON already written.
void LocationViewModel::updateSearchSettings(
    const boost::shared_ptr<velquor::instagramcommunity::SearchTaskPostSettingsSetter>&, nlohmann::json& json)
{
    json["title"] = title().toStdString();
    json["type"] = static_cast<int>(type());
}

// A null place is accepted: the title is then empty, and the getters below return empty values.
LocationSuggestionViewModel::LocationSuggestionViewModel(
    const boost::shared_ptr<velquor::instagramcommunity::Place>& place, QObject* parent)
    : LocationViewModel(QString::fromStdString(place ? place->name() : std::string()), parent), place_(place)
{
}

LocationSuggestionViewModel::LocationSuggestionViewModel(const nlohmann::json& json, QObject* parent)
    : LocationViewModel(json, parent), place_(placeFromJson(json))
{
}

Model::LocationTypeNamespace::LocationType LocationSuggestionViewModel::type() const
{
    return Model::LocationTypeNamespace::Suggestions;
}

QString LocationSuggestionViewModel::description() const
{
    return place_ ? QString::fromStdString(place_->address()) : QString();
}

QString LocationSuggestionViewModel::query() const
{
    return place_ ? QString::fromStdString(place_->id()) : QString();
}

// Both parts must be present, otherwise the result is an invalid coordinate and not one at 0, 0.
QGeoCoordinate LocationSuggestionViewModel::coordinate() const
{
    if (!place_ || !place_->lat() || !place_->lng())
        return QGeoCoordinate();
    return QGeoCoordinate(*place_->lat(), *place_->lng());
}

void LocationSuggestionViewModel::updateSearchSettings(
    const boost::shared_ptr<velquor::instagramcommunity::SearchTaskPostSettingsSetter>& setter,
    nlohmann::json& json)
{
    // The base class writes title and type first; the rest here is what a suggestion adds.
    LocationViewModel::updateSearchSettings(setter, json);
    const std::string id = place_ ? place_->id() : std::string();
    // The setter may be null, in which case only the JSON is filled.
    if (setter)
        setter->addLocation(
            velquor::instagramcommunity::LocationStruct{id, place_ ? place_->name() : std::string()});
    json["query"] = id;
    json["address"] = place_ ? place_->address() : std::string();
    if (place_ && place_->lat() && place_->lng())
    {
        json["latitude"] = *place_->lat();
        json["longitude"] = *place_->lng();
    }
    else
    {
        // The JSON may already hold the coordinates of another location; left in, they would be
        // read back as this place's.
        json.erase("latitude");
        json.erase("longitude");
    }
}

LocationContainerViewModel::LocationContainerViewModel(QObject* parent) : QObject(parent) {}

QString LocationContainerViewModel::text() const
{
    return attached_ ? attached_->title() : QString();
}

// Joins the ownership the object already has; wrapping the raw pointer in a new QSharedPointer
// would create a second owner and a double delete. The location must therefore already be held by
// a QSharedPointer.
void LocationContainerViewModel::setAttachedLocationViewModel(LocationViewModel* location)
{
    if (location == attached_.data())
        return;
    attached_ = location ? location->sharedFromThis() : QSharedPointer<LocationViewModel>();
    emit attachedLocationViewModelChanged();
    emit textChanged();
}

// text() is taken from the attached location, so its signal has to go out together with the one
// for the location.
void LocationContainerViewModel::setAttachedLocation(const QSharedPointer<LocationViewModel>& location)
{
    if (location == attached_)
        return;
    attached_ = location;
    emit attachedLocationViewModelChanged();
    emit textChanged();
}

} // namespace ViewModel
} // namespace TandrelBase
