#include <velquor/instagramcommunity/common/JsonBasedSettings.h>

#include <nlohmann/json.hpp>

namespace velquor
{
namespace instagramcommunity
{

SerializableSettings::~SerializableSettings() = default;

std::string JsonBasedSettings::serialize() const
{
    nlohmann::json value;
    toJson(value);
    // A text that is not UTF-8 gets replacement characters rather than
    // failing the write of the whole settings.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace instagramcommunity
} // namespace velquor
