#pragma once

// Settings of like tasks: whether they like or unlike.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

// Stored as read, so values outside the named ones survive a round trip.
enum LikeActionType : int
{
    LikeActionNone = -1,
    LikeActionUnlike = 0,
    LikeActionLike = 1,
};

class ActionTaskLikeSettings : public ActionTaskSettings
{
public:
    static boost::shared_ptr<ActionTaskLikeSettings> create();
    // Member names match exactly, the class name in any letter case; null
    // for another class or version. The JSON library's parse error and its
    // type errors 302 and 306 are not caught.
    static boost::shared_ptr<ActionTaskLikeSettings> create(const std::string& json);
    static boost::shared_ptr<ActionTaskLikeSettings> create(const char* json)
    {
        return create(std::string(json));
    }
    static boost::shared_ptr<ActionTaskLikeSettings> create(const nlohmann::json& value);

    void actionType(LikeActionType type);
    LikeActionType actionType() const;

    int version() const override;
    std::string className() const override;
    void toJson(nlohmann::json& value) const override;

protected:
    ActionTaskLikeSettings();

private:
    LikeActionType actionType_;
};

} // namespace instagramcommunity
} // namespace velquor
