#include <velquor/instagramcommunity/ICActionTaskCommentSettings.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

ActionTaskCommentSettings::ActionTaskCommentSettings() : skipCommented_(false) {}

boost::shared_ptr<ActionTaskCommentSettings> ActionTaskCommentSettings::create()
{
    return velquor::details::makeShared<ActionTaskCommentSettings>();
}

void ActionTaskCommentSettings::add(const Comment& comment)
{
    comments_.push_back(comment);
}

const std::vector<ActionTaskCommentSettings::Comment>& ActionTaskCommentSettings::commentVariations() const
{
    return comments_;
}

void ActionTaskCommentSettings::skipCommented(bool skip)
{
    skipCommented_ = skip;
}

bool ActionTaskCommentSettings::skipCommented() const
{
    return skipCommented_;
}

int ActionTaskCommentSettings::version() const
{
    return 2;
}

std::string ActionTaskCommentSettings::className() const
{
    return "ActionTaskCommentSettings";
}

void ActionTaskCommentSettings::toJson(nlohmann::json& value) const
{
    value = nlohmann::json::object();
    value["class"] = className();
    // A number, not a JSON boolean: readers take both, older ones only this.
    value["skipCommentedPosts"] = skipCommented_ ? 1 : 0;
    if (!comments_.empty())
    {
        nlohmann::json variations = nlohmann::json::array();
        for (const Comment& comment : comments_)
            variations.push_back({{"text", comment.text}, {"weight", comment.weight}});
        value["variations"] = std::move(variations);
    }
    value["version"] = version();
}

} // namespace instagramcommunity
} // namespace velquor
