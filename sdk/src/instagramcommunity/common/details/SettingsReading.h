#pragma once

// What the settings kinds share in reading their text: the event-driven
// reading of the comment and interact kinds, and the library reading of the
// like and relationship twins.

#include <string>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <nlohmann/json.hpp>

#include <velquor/json/JsmnSaxParser.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// The class name and version of a text read event by event; the version is
// 1 until the text says otherwise.
struct SettingsEnvelope
{
    std::string className;
    int version = 1;
};

// Walks the text, reporting "root.class" and "root.version" into the
// envelope and every other scalar and object to the kind. Text that cannot be
// tokenised reports nothing.
void readSettingsEvents(const std::string& json, SettingsEnvelope& envelope,
                        const boost::function<void(const std::string&, const jsmn::JsonValue&)>& onValue,
                        const boost::function<void(const std::string&, const std::string&)>& onObject);

// A decimal integer with an optional sign in the 32-bit range; nothing else.
boost::optional<int> settingsInteger(const std::string& text);

inline bool samePath(const std::string& path, const char* expected)
{
    return boost::algorithm::iequals(path, expected);
}

// The like and relationship kinds: "version", "class" and "actionType" read
// in that order through the library, whose type errors escape.
template <class Kind, class Choice>
boost::shared_ptr<Kind> readChoiceSettings(const nlohmann::json& value, const std::string& className,
                                           int version)
{
    const int readVersion = value.value("version", 0);
    const std::string readClass = value.value("class", std::string());
    const int actionType = value.value("actionType", -1);
    if (!boost::algorithm::iequals(readClass, className) || readVersion != version)
        return boost::shared_ptr<Kind>();
    const boost::shared_ptr<Kind> settings = Kind::create();
    settings->actionType(static_cast<Choice>(actionType));
    return settings;
}

template <class Kind> void writeChoiceSettings(const Kind& settings, nlohmann::json& value)
{
    value = nlohmann::json::object();
    value["actionType"] = static_cast<int>(settings.actionType());
    value["class"] = settings.className();
    value["version"] = settings.version();
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
