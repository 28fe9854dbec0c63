// A follow action's reading of its task's settings, which copies relationship
// settings directly, against the form it replaced (the settings' text read
// back): the same null or the same action type and text for every kind of
// settings, the action types out of range included.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/actions/ActionFollow.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>

using namespace velquor::instagramcommunity;

namespace
{

std::string described(const boost::shared_ptr<ActionTaskRelationshipSettings>& settings)
{
    if (!settings)
        return "null";
    return std::to_string(static_cast<int>(settings->actionType())) + " " + settings->serialize();
}

boost::shared_ptr<ActionTaskSettings> relationship(int type)
{
    const auto settings = ActionTaskRelationshipSettings::create();
    settings->actionType(static_cast<RelationshipActionType>(type));
    return settings;
}

TEST(RelationshipSettingsCopy, ReadsAsTheSettingsTextReadBack)
{
    std::vector<boost::shared_ptr<ActionTaskSettings>> table = {
        ActionTaskLikeSettings::create(),
        ActionTaskSettings::create(InstagramActionType::Follow),
        ActionTaskSettings::create(InstagramActionType::Like),
        ActionTaskSettings::create(
            std::string(R"({"actionType":1,"class":"ActionTaskRelationshipSettings","version":2})")),
    };
    for (const int type : {-1, 0, 1, 2, 3, 4, 5, 99, INT_MIN, INT_MAX})
        table.push_back(relationship(type));
    for (const auto& settings : table)
    {
        ASSERT_TRUE(settings);
        const auto copy = ActionFollow::checkSettings(settings);
        EXPECT_EQ(described(ActionTaskRelationshipSettings::create(settings->serialize())), described(copy))
            << settings->serialize();
        // A copy: changing it leaves the task's settings as they were.
        if (copy)
        {
            EXPECT_NE(copy.get(), settings.get());
        }
    }
    EXPECT_EQ("null", described(ActionFollow::checkSettings(nullptr)));
}

} // namespace
