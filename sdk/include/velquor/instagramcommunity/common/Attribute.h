#pragma once

// Named text attributes of the user and post records.

#include <string>

namespace velquor
{
namespace instagramcommunity
{

class Attribute
{
public:
    virtual void attribute(const std::string& name, const std::string& value) = 0;
    // Empty when missing.
    virtual std::string attribute(const std::string& name) const = 0;
    virtual ~Attribute();
};

} // namespace instagramcommunity
} // namespace velquor
