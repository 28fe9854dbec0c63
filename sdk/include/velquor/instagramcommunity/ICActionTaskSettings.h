#pragma once

// The settings of an action task, one kind per family of actions, stored as
// their JSON text in the task's row.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/InstagramActionType.h>
#include <velquor/instagramcommunity/JsonBasedSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionTaskSettings : public JsonBasedSettings
{
public:
    // The settings stored as text; null for text that is not a JSON object.
    // Kinds without a reader of their own keep the object as it was read, so
    // serialize gives back the stored text.
    static boost::shared_ptr<ActionTaskSettings> create(const std::string& json);
    // The default settings of a type; null for a type without settings.
    static boost::shared_ptr<ActionTaskSettings> create(InstagramActionType type);

protected:
    ActionTaskSettings() = default;
};

} // namespace instagramcommunity
} // namespace velquor
