#pragma once

// Settings of relationship tasks: which change they make.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

// Stored as read, so values outside the named ones survive a round trip.
enum RelationshipActionType : int
{
    RelationshipActionNone = -1,
    RelationshipActionFollow = 0,
    RelationshipActionUnfollow = 1,
    RelationshipActionBlock = 2,
    RelationshipActionUnblock = 3,
    // A follow that skips the unfollow-list and black-list tests.
    RelationshipActionFollowUnlisted = 4,
};

class ActionTaskRelationshipSettings : public ActionTaskSettings
{
public:
    static boost::shared_ptr<ActionTaskRelationshipSettings> create();
    // Member names match exactly, the class name in any letter case; null
    // for another class or version. The JSON library's parse error and its
    // type errors 302 and 306 are not caught.
    static boost::shared_ptr<ActionTaskRelationshipSettings> create(const std::string& json);
    static boost::shared_ptr<ActionTaskRelationshipSettings> create(const char* json)
    {
        return create(std::string(json));
    }
    static boost::shared_ptr<ActionTaskRelationshipSettings> create(const nlohmann::json& value);

    void actionType(RelationshipActionType type);
    RelationshipActionType actionType() const;

    int version() const override;
    std::string className() const override;
    void toJson(nlohmann::json& value) const override;

protected:
    ActionTaskRelationshipSettings();

private:
    RelationshipActionType actionType_;
};

} // namespace instagramcommunity
} // namespace velquor
