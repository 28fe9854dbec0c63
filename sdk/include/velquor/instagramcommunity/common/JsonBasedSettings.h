#pragma once

// The bases of the engine's stored settings: each kind names itself and its
// format version, and the JSON-based ones write their text through toJson.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagramcommunity
{

class SerializableSettings
{
public:
    virtual int version() const = 0;
    virtual std::string className() const = 0;
    virtual std::string serialize() const = 0;
    virtual ~SerializableSettings();
};

class JsonBasedSettings : public SerializableSettings
{
public:
    // The compact text of toJson: no blanks, members of every object in byte
    // order of their names, non-ASCII characters as they are.
    std::string serialize() const override;
    // Replaces value with the settings' object.
    virtual void toJson(nlohmann::json& value) const = 0;
};

} // namespace instagramcommunity
} // namespace velquor
