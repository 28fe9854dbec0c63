#pragma once

// A bag of named text attributes for engine objects. Stored as a compact
// JSON object whose values are "_BASE64_" followed by the Base64 of the
// attribute's bytes, so any bytes survive the JSON text.

#include "velquor/KeyValueMap.h"

#include <string>

namespace velquor
{

class EnableAttribute
{
public:
    // An empty value removes the attribute.
    void setAttribute(const std::string& name, const std::string& value);
    // The empty string when the attribute is missing.
    std::string getAttribute(const std::string& name) const;

    std::string serializeAttributes() const;
    // Replaces every attribute with those in the text; an empty text leaves
    // them unchanged. Values without the marker are kept as read.
    void deserializeAttributes(const std::string& text);

protected:
    EnableAttribute();
    EnableAttribute(const EnableAttribute& other);
    EnableAttribute& operator=(const EnableAttribute& other);
    ~EnableAttribute();

private:
    KeyValueMap attributes_;
};

} // namespace velquor
