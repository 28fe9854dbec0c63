/*
 * Keeps a single like choice and turns it into versioned JSON and back. Text is depth-checked and
 * parsed, then the shared choice helpers handle the JSON value in both directions.
 */
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>

#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

#include "../../details/MakeSharedHelper.h"
#include "common/details/SettingsReading.h"

namespace velquor
{
namespace instagramcommunity
{

// Starts at -1 cast to the enum, and the create() without arguments hands the object out like
// that, so a caller should set a type before using it.
ActionTaskLikeSettings::ActionTaskLikeSettings() : actionType_(static_cast<LikeActionType>(-1)) {}

boost::shared_ptr<ActionTaskLikeSettings> ActionTaskLikeSettings::create()
{
    return velquor::details::makeShared<ActionTaskLikeSettings>();
}

boost::shared_ptr<ActionTaskLikeSettings> ActionTaskLikeSettings::create(const std::string& json)
{
    // Runs before the parser sees the text. Malformed JSON then makes parse throw rather than
    // return null.
    velquor::json::checkDepth(json);
    return create(nlohmann::json::parse(json));
}

boost::shared_ptr<ActionTaskLikeSettings> ActionTaskLikeSettings::create(const nlohmann::json& value)
{
    // The name and number repeat what className() and version() return, so change them together.
    return details::readChoiceSettings<ActionTaskLikeSettings, LikeActionType>(value,
                                                                               "ActionTaskLikeSettings", 3);
}

void ActionTaskLikeSettings::actionType(LikeActionType type)
{
    actionType_ = type;
}

LikeActionType ActionTaskLikeSettings::actionType() const
{
    return actionType_;
}

int ActionTaskLikeSettings::version() const
{
    return 3;
}

std::string ActionTaskLikeSettings::className() const
{
    return "ActionTaskLikeSettings";
}

void ActionTaskLikeSettings::toJson(nlohmann::json& value) const
{
    details::writeChoiceSettings(*this, value);
}

} // namespace instagramcommunity
} // namespace velquor
