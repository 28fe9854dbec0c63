#pragma once

// The settings of an action task, one kind per family of actions, stored as
// their JSON text in the task's row.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/common/JsonBasedSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionTaskSettings : public JsonBasedSettings
{
public:
    // Reads any kind, chosen by the exact "class"; null for an object of no
    // known kind or one its kind rejects. Text that is not JSON throws the
    // JSON library's parse error; a value that is not an object its type
    // error 306; a "class" that is not a string its type error 302; the like
    // and relationship kinds let their type errors through as well.
    static boost::shared_ptr<ActionTaskSettings> create(const std::string& json);
    static boost::shared_ptr<ActionTaskSettings> create(const char* json)
    {
        return create(std::string(json));
    }
    static boost::shared_ptr<ActionTaskSettings> create(const nlohmann::json& value);
    // The default settings of a type; null for a type without settings.
    static boost::shared_ptr<ActionTaskSettings> create(InstagramActionType type);

protected:
    ActionTaskSettings() = default;
};

} // namespace instagramcommunity
} // namespace velquor
