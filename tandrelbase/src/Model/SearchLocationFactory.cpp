/*
 * Turns a JSON description into a location view model by handing it to the maker registered for
 * its numeric type. Makers must be registered first; a type without one gives a null pointer.
 */
#include "TandrelBase/Model/SearchLocationFactory.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "TandrelBase/ViewModel/LocationViewModel.h"

namespace TandrelBase
{
namespace Model
{

ISearchLocationMaker::~ISearchLocationMaker() = default;

// Built on the first call, so makers can register even during static initialisation.
SearchLocationFactory& SearchLocationFactory::instance()
{
    static SearchLocationFactory factory;
    return factory;
}

void SearchLocationFactory::registerMaker(LocationTypeNamespace::LocationType type,
                                          ISearchLocationMaker* maker)
{
    makers_.emplace(type, maker);
}

QSharedPointer<ViewModel::LocationViewModel>
SearchLocationFactory::createLocation(const nlohmann::json& description, QObject* parent) const
{
    if (!description.is_object())
        return {};
    const auto type = description.find("type");
    if (type == description.end() || type->is_null())
        return {};
    // A real is truncated toward zero; a value no kind can have names none.
    const double number = type->get<double>();
    // Checked before the cast, since converting an out-of-range double to quint8 is undefined. For
    // example, 2.9 becomes 2 and -0.5 becomes 0, while 256 is refused.
    if (!(number > -1 && number < 256))
        return {};
    const auto kind =
        static_cast<LocationTypeNamespace::LocationType>(static_cast<quint8>(std::trunc(number)));
    const auto found = makers_.find(kind);
    if (found == makers_.end() || found->second == nullptr)
        return {};
    return found->second->createFromMetaData(description, parent);
}

} // namespace Model
} // namespace TandrelBase
