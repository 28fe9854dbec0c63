/*
 * Keeps named string attributes in a KeyValueMap and turns them to and from JSON. Values are held
 * plain in memory; on writing, each is base64-encoded behind a marker, and reading undoes this.
 */
#include "velquor/EnableAttribute.h"

#include "velquor/base64.h"

namespace velquor
{
namespace
{
const std::string marker = "_BASE64_";
} // namespace

EnableAttribute::EnableAttribute() = default;
EnableAttribute::EnableAttribute(const EnableAttribute& other) = default;
EnableAttribute& EnableAttribute::operator=(const EnableAttribute& other) = default;
EnableAttribute::~EnableAttribute() = default;

void EnableAttribute::setAttribute(const std::string& name, const std::string& value)
{
    // An empty value means removal, and getAttribute returns an empty string for a missing name
    // too.
    if (value.empty())
        attributes_.erase(name);
    else
        attributes_.set(name, value);
}

std::string EnableAttribute::getAttribute(const std::string& name) const
{
    return attributes_.get(name);
}

std::string EnableAttribute::serializeAttributes() const
{
    // Encodes a copy, so the attributes held here stay plain.
    KeyValueMap encoded(attributes_);
    for (auto& entry : encoded)
        entry.second =
            marker + utils::base64_encode(reinterpret_cast<const unsigned char*>(entry.second.data()),
                                          static_cast<unsigned int>(entry.second.size()));
    return keyValueToJson(encoded);
}

void EnableAttribute::deserializeAttributes(const std::string& text)
{
    // Empty text keeps the current attributes; other text replaces them all.
    if (text.empty())
        return;
    KeyValueMap read = jsonToKeyValue(text);
    for (auto& entry : read)
    {
        // Values without the marker are taken as they stand.
        if (entry.second.compare(0, marker.size(), marker) == 0)
            entry.second = utils::base64_decode(entry.second.substr(marker.size()));
    }
    attributes_.swap(read);
}

} // namespace velquor
