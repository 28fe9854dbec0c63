// A location's JSON form from arbitrary bytes: reading never fails, and what
// a location writes reads back to the same title, place, address and
// coordinates.

#include <TandrelBase/ViewModel/LocationViewModel.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const nlohmann::json description =
        nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (description.is_discarded())
        return 0;

    const auto location =
        QSharedPointer<TandrelBase::ViewModel::LocationSuggestionViewModel>::create(description, nullptr);
    // Coordinates are always there once read, even as 0 and 0.
    if (!location->place() || !location->place()->lat() || !location->place()->lng())
        std::abort();

    nlohmann::json written = nlohmann::json::object();
    const auto setter = velquor::instagramcommunity::SearchTaskPostSettingsSetter::create();
    location->updateSearchSettings(setter, written);
    if (setter->locations().size() != 1 || setter->locations().front().id != location->place()->id())
        std::abort();

    const TandrelBase::ViewModel::LocationSuggestionViewModel again(written, nullptr);
    if (again.title() != location->title() || again.query() != location->query() ||
        again.description() != location->description())
        std::abort();
    // NaN never compares equal; every other number comes back as it was.
    const double lat = *location->place()->lat();
    const double lng = *location->place()->lng();
    if (!std::isnan(lat) && !std::isnan(lng) &&
        (*again.place()->lat() != lat || *again.place()->lng() != lng))
        std::abort();
    return 0;
}
