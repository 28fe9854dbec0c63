#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "velquor/json/NlohmannJson.h"

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// One whole JSON document, strictly; a leading UTF-8 byte-order mark is
// skipped and anything after the document is an error. Throws the JSON
// library's parse error, also for a text nested too deep.
inline nlohmann::json parseJsonText(const std::string& text)
{
    velquor::json::checkDepth(text);
    static const char bom[] = "\xEF\xBB\xBF";
    const std::size_t skip = text.compare(0, 3, bom) == 0 ? 3 : 0;
    return nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(skip), text.end());
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
