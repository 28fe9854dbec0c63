/*
 * Stores how to interact with a user: a photo count, an action type and optional nested comment
 * settings. Parsing follows the event path of the comment settings, and the nested object's text
 * is passed on to ActionTaskCommentSettings::create. Serialization mirrors this by letting the
 * nested object write itself. The nested settings are held by shared pointer, so changes made
 * through another holder also appear in the output.
 */
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "common/details/SettingsReading.h"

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

boost::shared_ptr<ActionTaskInteractUserSettings>
ActionTaskInteractUserSettings::create(const std::string& json)
{
    const boost::shared_ptr<ActionTaskInteractUserSettings> settings = create();
    details::SettingsEnvelope envelope;
    details::readSettingsEvents(
        json, envelope,
        [&settings](const std::string& path, const jsmn::JsonValue& value)
        {
            // A count that isn't an integer falls back to 1, the constructor's default; an integer
            // is taken without a range check.
            if (details::samePath(path, "root.lastPhotosCount"))
                settings->lastPhotosCount_ = details::settingsInteger(value.text).value_or(1);
            else if (details::samePath(path, "root.actionType"))
                settings->actionType_ =
                    static_cast<InteractActionType>(details::settingsInteger(value.text).value_or(0));
        },
        [&settings](const std::string& path, const std::string& object)
        {
            // Nested settings of the wrong class or version give a null pointer here, and the
            // outer settings are still accepted without them.
            if (details::samePath(path, "root.commentSettings"))
                settings->commentSettings_ = ActionTaskCommentSettings::create(object);
        });
    // Version 2 is still read, but toJson writes version(), so such settings come out as version 3
    // once saved.
    if (!boost::algorithm::iequals(envelope.className, "ActionTaskInteractUserSettings") ||
        (envelope.version != 2 && envelope.version != 3))
        return boost::shared_ptr<ActionTaskInteractUserSettings>();
    return settings;
}

boost::shared_ptr<ActionTaskInteractUserSettings>
ActionTaskInteractUserSettings::create(const nlohmann::json& value)
{
    return create(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
    // Null is allowed and removes the nested settings.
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
    // The key is written even when there is nothing nested. Its null is not an object, so reading
    // it back leaves the pointer null.
    value["commentSettings"] = std::move(nested);
    value["lastPhotosCount"] = lastPhotosCount_;
    // Must stay one of the versions that create accepts, or saved settings could no longer be
    // loaded.
    value["version"] = version();
}

} // namespace instagramcommunity
} // namespace velquor
