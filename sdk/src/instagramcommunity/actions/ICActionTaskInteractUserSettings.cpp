#include <velquor/instagramcommunity/ICActionTaskInteractUserSettings.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

ActionTaskInteractUserSettings::ActionTaskInteractUserSettings()
    : lastPhotosCount_(1), actionType_(InteractActionNone)
{
}

boost::shared_ptr<ActionTaskInteractUserSettings> ActionTaskInteractUserSettings::create()
{
    return velquor::details::makeShared<ActionTaskInteractUserSettings>();
}

void ActionTaskInteractUserSettings::lastPhotosCount(int count)
{
    lastPhotosCount_ = count;
}

int ActionTaskInteractUserSettings::lastPhotosCount() const
{
    return lastPhotosCount_;
}

void ActionTaskInteractUserSettings::actionType(InteractActionType type)
{
    actionType_ = type;
}

InteractActionType ActionTaskInteractUserSettings::actionType() const
{
    return actionType_;
}

void ActionTaskInteractUserSettings::commentSettings(
    const boost::shared_ptr<ActionTaskCommentSettings>& settings)
{
    commentSettings_ = settings;
}

boost::shared_ptr<ActionTaskCommentSettings> ActionTaskInteractUserSettings::commentSettings() const
{
    return commentSettings_;
}

int ActionTaskInteractUserSettings::version() const
{
    return 3;
}

std::string ActionTaskInteractUserSettings::className() const
{
    return "ActionTaskInteractUserSettings";
}

void ActionTaskInteractUserSettings::toJson(nlohmann::json& value) const
{
    value = nlohmann::json::object();
    value["actionType"] = static_cast<int>(actionType_);
    value["class"] = className();
    nlohmann::json nested; // null when there are no comment settings
    if (commentSettings_)
        commentSettings_->toJson(nested);
    value["commentSettings"] = std::move(nested);
    value["lastPhotosCount"] = lastPhotosCount_;
    value["version"] = version();
}

} // namespace instagramcommunity
} // namespace velquor
