#pragma once

// The settings of an action task, one kind per family of actions, stored as
// their JSON text in the task's row.

#include <velquor/instagramcommunity/JsonBasedSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionTaskSettings : public JsonBasedSettings
{
protected:
    ActionTaskSettings() = default;
};

} // namespace instagramcommunity
} // namespace velquor
