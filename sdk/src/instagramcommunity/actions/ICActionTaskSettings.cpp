#include <velquor/instagramcommunity/ICActionTaskSettings.h>

#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/ICActionTaskInteractUserSettings.h>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Settings of a kind read back as the object that was stored.
class StoredActionTaskSettings : public ActionTaskSettings
{
public:
    explicit StoredActionTaskSettings(nlohmann::json value) : value_(std::move(value)) {}

    int version() const override
    {
        const auto found = value_.find("version");
        return found != value_.end() && found->is_number_integer() ? found->get<int>() : 0;
    }

    std::string className() const override
    {
        const auto found = value_.find("class");
        return found != value_.end() && found->is_string() ? found->get<std::string>() : std::string();
    }

    void toJson(nlohmann::json& value) const override { value = value_; }

private:
    nlohmann::json value_;
};

} // namespace

boost::shared_ptr<ActionTaskSettings> ActionTaskSettings::create(const std::string& json)
{
    nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object())
        return boost::shared_ptr<ActionTaskSettings>();
    return velquor::details::makeShared<StoredActionTaskSettings>(std::move(value));
}

boost::shared_ptr<ActionTaskSettings> ActionTaskSettings::create(InstagramActionType type)
{
    switch (type)
    {
    case InstagramActionType::Comment:
        return ActionTaskCommentSettings::create();
    case InstagramActionType::InteractByLike:
    case InstagramActionType::InteractByComment:
        return ActionTaskInteractUserSettings::create();
    default:
        return boost::shared_ptr<ActionTaskSettings>();
    }
}

} // namespace instagramcommunity
} // namespace velquor
