#pragma once

// Turns a JSON description of a location into a location view model of the
// kind its "type" names. Makers register while static objects are built;
// afterwards the factory is only read.

#include <map>

#include <QObject>
#include <QSharedPointer>

#include <nlohmann/json_fwd.hpp>

#include "TandrelBase/Model/LocationType.h"

namespace TandrelBase
{
namespace ViewModel
{
class LocationViewModel;
}

namespace Model
{

class ISearchLocationMaker
{
public:
    virtual ~ISearchLocationMaker();
    virtual QSharedPointer<ViewModel::LocationViewModel> createFromMetaData(const nlohmann::json& description,
                                                                            QObject* parent) = 0;
};

// T is built from (json, parent) and derives from
// Base::InheritableEnableSharedFromThis; the QSharedPointer links it.
template <class T> class SearchLocationMaker : public ISearchLocationMaker
{
public:
    QSharedPointer<ViewModel::LocationViewModel> createFromMetaData(const nlohmann::json& description,
                                                                    QObject* parent) override
    {
        return QSharedPointer<T>(new T(description, parent));
    }
};

class SearchLocationFactory
{
public:
    static SearchLocationFactory& instance();

    // The first maker of a type stays.
    void registerMaker(LocationTypeNamespace::LocationType type, ISearchLocationMaker* maker);
    // Null without a non-null "type", for a "type" outside 0 to 255 and for a
    // kind without a maker; a "type" that is not a number throws the JSON
    // library's type error.
    QSharedPointer<ViewModel::LocationViewModel> createLocation(const nlohmann::json& description,
                                                                QObject* parent) const;

private:
    SearchLocationFactory() = default;

    std::map<LocationTypeNamespace::LocationType, ISearchLocationMaker*> makers_;
};

} // namespace Model
} // namespace TandrelBase
