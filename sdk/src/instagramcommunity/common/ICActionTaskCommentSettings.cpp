/*
 * Holds weighted comment texts and a flag for posts already commented on, and converts them to and
 * from versioned JSON. Reading is event driven: readSettingsEvents reports scalars and nested
 * objects, which fill a fresh object that is handed out only if the class name and version fit. A
 * JSON value is first dumped to text so that both inputs share that path.
 */
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "common/details/SettingsReading.h"

namespace velquor
{
namespace instagramcommunity
{

ActionTaskCommentSettings::ActionTaskCommentSettings() : skipCommented_(false) {}

boost::shared_ptr<ActionTaskCommentSettings> ActionTaskCommentSettings::create()
{
    return velquor::details::makeShared<ActionTaskCommentSettings>();
}

boost::shared_ptr<ActionTaskCommentSettings> ActionTaskCommentSettings::create(const std::string& json)
{
    // Fields are filled while the events arrive, before the envelope is known to match. The check
    // at the end therefore decides whether the filled object is returned or dropped.
    const boost::shared_ptr<ActionTaskCommentSettings> settings = create();
    details::SettingsEnvelope envelope;
    details::readSettingsEvents(
        json, envelope,
        [&settings](const std::string& path, const jsmn::JsonValue& value)
        {
            if (details::samePath(path, "root.skipCommentedPosts"))
                settings->skipCommented_ = jsmn::boolValue(value.text).value_or(false);
        },
        [&settings](const std::string& path, const std::string& object)
        {
            if (details::samePath(path, "root.variations"))
                settings->addVariation(object);
        });
    // The class name is compared without regard to case, but the version must be exactly 2.
    // Otherwise the caller gets a null pointer and has to test for it.
    if (!boost::algorithm::iequals(envelope.className, "ActionTaskCommentSettings") || envelope.version != 2)
        return boost::shared_ptr<ActionTaskCommentSettings>();
    return settings;
}

boost::shared_ptr<ActionTaskCommentSettings> ActionTaskCommentSettings::create(const nlohmann::json& value)
{
    // Invalid UTF-8 is replaced during the dump, where the default handler would throw.
    return create(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Runs a second event pass over the text of one variation, so its paths start at root again. A
// text that is missing or empty drops the variation, whatever its weight.
void ActionTaskCommentSettings::addVariation(const std::string& object)
{
    Comment comment;
    details::SettingsEnvelope ignored;
    details::readSettingsEvents(
        object, ignored,
        [&comment](const std::string& path, const jsmn::JsonValue& value)
        {
            // A weight of "-5" is raised to 0, and one that isn't an integer also becomes 0.
            if (details::samePath(path, "root.text"))
                comment.text = value.text;
            else if (details::samePath(path, "root.weight"))
                comment.weight = std::max(0, details::settingsInteger(value.text).value_or(0));
        },
        boost::function<void(const std::string&, const std::string&)>());
    if (!comment.text.empty())
        comments_.push_back(comment);
}

void ActionTaskCommentSettings::add(const Comment& comment)
{
    // Appended as given: the text and weight rules of addVariation apply only to variations read
    // from JSON.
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
    // Replaces whatever the caller's value held before.
    value = nlohmann::json::object();
    value["class"] = className();
    // A number, not a JSON boolean: readers take both, older ones only this.
    value["skipCommentedPosts"] = skipCommented_ ? 1 : 0;
    // Without comments the key is left out entirely, and reading such a text gives an empty list
    // again.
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
