#pragma once

// Settings of interact tasks, which treat the last posts of each found user:
// how many, whether they are liked or commented, and for commenting the
// comment settings, nested whole.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

// Stored as read, so values outside the named ones survive a round trip.
enum InteractActionType : int
{
    InteractActionNone = 0,
    InteractActionLike = 1,
    InteractActionComment = 2,
};

class ActionTaskInteractUserSettings : public ActionTaskSettings
{
public:
    static boost::shared_ptr<ActionTaskInteractUserSettings> create();
    // Null unless the text holds interact settings of version 2 or 3; never
    // throws for bad input. Unreadable nested comment settings read as none.
    static boost::shared_ptr<ActionTaskInteractUserSettings> create(const std::string& json);
    static boost::shared_ptr<ActionTaskInteractUserSettings> create(const char* json)
    {
        return create(std::string(json));
    }
    static boost::shared_ptr<ActionTaskInteractUserSettings> create(const nlohmann::json& value);

    void lastPhotosCount(int count);
    int lastPhotosCount() const;

    void actionType(InteractActionType type);
    InteractActionType actionType() const;

    // Shared with whoever set them; may be null.
    void commentSettings(const boost::shared_ptr<ActionTaskCommentSettings>& settings);
    boost::shared_ptr<ActionTaskCommentSettings> commentSettings() const;

    int version() const override;
    std::string className() const override;
    void toJson(nlohmann::json& value) const override;

protected:
    ActionTaskInteractUserSettings();

private:
    int lastPhotosCount_;
    InteractActionType actionType_;
    boost::shared_ptr<ActionTaskCommentSettings> commentSettings_;
};

} // namespace instagramcommunity
} // namespace velquor
