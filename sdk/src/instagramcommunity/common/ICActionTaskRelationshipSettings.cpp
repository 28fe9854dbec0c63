/*
 * Keeps a single relationship choice, such as follow or block, and turns it into versioned JSON
 * and back. It works like the like settings, with its own enum, class name and version, and leaves
 * the JSON layout to the shared choice helpers.
 */
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>

#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

#include "../../details/MakeSharedHelper.h"
#include "common/details/SettingsReading.h"

namespace velquor
{
namespace instagramcommunity
{

// The -1 stands until a type is set or read; ActionTaskSettings::create sets one right after
// creating the object.
ActionTaskRelationshipSettings::ActionTaskRelationshipSettings()
    : actionType_(static_cast<RelationshipActionType>(-1))
{
}

boost::shared_ptr<ActionTaskRelationshipSettings> ActionTaskRelationshipSettings::create()
{
    return velquor::details::makeShared<ActionTaskRelationshipSettings>();
}

boost::shared_ptr<ActionTaskRelationshipSettings>
ActionTaskRelationshipSettings::create(const std::string& json)
{
    velquor::json::checkDepth(json);
    // Malformed text throws here, so callers of this overload need to handle an exception.
    return create(nlohmann::json::parse(json));
}

boost::shared_ptr<ActionTaskRelationshipSettings>
ActionTaskRelationshipSettings::create(const nlohmann::json& value)
{
    // Keep the 2 in step with version() and the name with className() when the format changes.
    return details::readChoiceSettings<ActionTaskRelationshipSettings, RelationshipActionType>(
        value, "ActionTaskRelationshipSettings", 2);
}

void ActionTaskRelationshipSettings::actionType(RelationshipActionType type)
{
    actionType_ = type;
}

RelationshipActionType ActionTaskRelationshipSettings::actionType() const
{
    return actionType_;
}

int ActionTaskRelationshipSettings::version() const
{
    return 2;
}

std::string ActionTaskRelationshipSettings::className() const
{
    return "ActionTaskRelationshipSettings";
}

void ActionTaskRelationshipSettings::toJson(nlohmann::json& value) const
{
    details::writeChoiceSettings(*this, value);
}

} // namespace instagramcommunity
} // namespace velquor
