/*
 * Builds the right settings object either from JSON, by its class name, or from an action type,
 * with the matching choice preset. It also provides the event reader that the comment and interact
 * settings parse with. JSON dispatch looks only at the class member; the chosen kind then does its
 * own checks, so a null result can come from either step.
 */
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

#include <nlohmann/json.hpp>

#include <velquor/json/NlohmannJson.h>

#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/json/JsmpParseJsonResponse.h>

#include "common/details/SettingsReading.h"

namespace velquor
{
namespace instagramcommunity
{

namespace details
{

// Drives one parse and sorts its events. The class and version go into the envelope and are not
// forwarded, other scalars go to onValue, and nested objects go to onObject as text cut from the
// input. Either callback may be empty. The parse result isn't returned, so callers judge by the
// envelope.
void readSettingsEvents(const std::string& json, SettingsEnvelope& envelope,
                        const boost::function<void(const std::string&, const jsmn::JsonValue&)>& onValue,
                        const boost::function<void(const std::string&, const std::string&)>& onObject)
{
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const jsmn::JsonValue& value)
        {
            if (samePath(path, "root.class"))
                envelope.className = value.text;
            else if (samePath(path, "root.version"))
                envelope.version = settingsInteger(value.text).value_or(envelope.version);
            else if (onValue)
                onValue(path, value);
        },
        [&](const std::string& path, int start, int end)
        {
            // The offsets are checked before the cut because substr throws for a start beyond the
            // end of the text. The end is exclusive: start 8 and end 20 give 12 characters.
            if (onObject && start >= 0 && end >= start && static_cast<std::size_t>(end) <= json.size())
                onObject(path,
                         json.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        });
    parser.parse(json);
}

// An empty result lets each caller pick its own fallback, for example 0 for a comment weight and 1
// for the photo count.
boost::optional<int> settingsInteger(const std::string& text)
{
    // The reader's own conversion takes a sign and digits only, range-checked.
    return jsmn::numericValue<int>(text);
}

} // namespace details

boost::shared_ptr<ActionTaskSettings> ActionTaskSettings::create(const std::string& json)
{
    // Guards against deep nesting before the parse, which throws on malformed text.
    velquor::json::checkDepth(json);
    return create(nlohmann::json::parse(json));
}

boost::shared_ptr<ActionTaskSettings> ActionTaskSettings::create(const nlohmann::json& value)
{
    // A missing class reads as empty and ends in the null return. A value that isn't an object, or
    // a class that isn't a string, throws instead. The comparisons below are case sensitive.
    const std::string className = value.value("class", std::string());
    if (className == "ActionTaskCommentSettings")
        return ActionTaskCommentSettings::create(value);
    if (className == "ActionTaskInteractUserSettings")
        return ActionTaskInteractUserSettings::create(value);
    if (className == "ActionTaskLikeSettings")
        return ActionTaskLikeSettings::create(value);
    if (className == "ActionTaskRelationshipSettings")
        return ActionTaskRelationshipSettings::create(value);
    return boost::shared_ptr<ActionTaskSettings>();
}

namespace
{

template <class Kind, class Choice> boost::shared_ptr<ActionTaskSettings> choiceDefaults(Choice choice)
{
    // Kind needs a create() without arguments and an actionType setter that takes Choice.
    const boost::shared_ptr<Kind> settings = Kind::create();
    settings->actionType(choice);
    return settings;
}

// Only the action is preset: the photo count stays 1 and no comment settings are attached, even
// for the comment action.
boost::shared_ptr<ActionTaskSettings> interactDefaults(InteractActionType choice)
{
    const boost::shared_ptr<ActionTaskInteractUserSettings> settings =
        ActionTaskInteractUserSettings::create();
    settings->actionType(choice);
    return settings;
}

} // namespace

// Several action types share one settings class and differ only in the preset choice. Interacting
// by like or comment uses the interact settings, not the plain like or comment ones. Types without
// a case, such as RemoveComment, give null.
boost::shared_ptr<ActionTaskSettings> ActionTaskSettings::create(InstagramActionType type)
{
    switch (type)
    {
    case InstagramActionType::Follow:
        return choiceDefaults<ActionTaskRelationshipSettings>(RelationshipActionFollow);
    case InstagramActionType::Unfollow:
        return choiceDefaults<ActionTaskRelationshipSettings>(RelationshipActionUnfollow);
    case InstagramActionType::Block:
        return choiceDefaults<ActionTaskRelationshipSettings>(RelationshipActionBlock);
    case InstagramActionType::Unblock:
        return choiceDefaults<ActionTaskRelationshipSettings>(RelationshipActionUnblock);
    case InstagramActionType::Like:
        return choiceDefaults<ActionTaskLikeSettings>(LikeActionLike);
    case InstagramActionType::Unlike:
        return choiceDefaults<ActionTaskLikeSettings>(LikeActionUnlike);
    case InstagramActionType::InteractByLike:
        return interactDefaults(InteractActionLike);
    case InstagramActionType::Comment:
        return ActionTaskCommentSettings::create();
    case InstagramActionType::InteractByComment:
        return interactDefaults(InteractActionComment);
    default:
        return boost::shared_ptr<ActionTaskSettings>();
    }
}

} // namespace instagramcommunity
} // namespace velquor
