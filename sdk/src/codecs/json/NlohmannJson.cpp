/*
 * Looks up members of nlohmann::json values that may be absent, walks whole trees and limits
 * nesting. Lookups by key rest on details::member, whose null result means there is nothing to
 * read. The depth check scans raw text rather than a parsed value, so it can run ahead of a parse.
 * The explicit instantiations at the end emit the lookup templates for the listed types.
 */
#include "velquor/json/NlohmannJsonImpl.h"

#include <utility>
#include <vector>

namespace velquor
{
namespace json
{

bool exists(const nlohmann::json& value, const std::string& key)
{
    return details::member(value, key) != nullptr;
}

bool exists(const nlohmann::json& value, const JsonPointer& pointer)
{
    try
    {
        // at() throws for a path that does not resolve, which counts as absent, and so does a null
        // found there.
        return !value.at(pointer).is_null();
    }
    catch (const nlohmann::json::exception&)
    {
        return false;
    }
}

std::string tryGet(const nlohmann::json& value, const std::string& key, const char* fallback)
{
    const nlohmann::json* m = details::member(value, key);
    // No conversion is tried: a member holding the number 5 gives the fallback, not "5".
    if (m == nullptr || !m->is_string())
        return fallback;
    return m->get_ref<const std::string&>();
}

void checkDepth(const std::string& text, int limit)
{
    const std::size_t at = jsonTooDeepAt(text.data(), text.size(), limit);
    // An offset of 0 is reported as byte 1.
    if (at != std::string::npos)
        throw nlohmann::json::parse_error::create(
            101, at + 1, "nesting deeper than " + std::to_string(limit) + " levels", nullptr);
}

// Visits each child before that child's own children and descends only where the visitor returns
// true. The root itself is not reported, so a scalar root causes no calls. For {"a":[1,2],"b":3},
// with true returned throughout, the keys passed are "a", "", "" and "b".
void iterate_recursive(const nlohmann::json& value, const Visitor& visitor)
{
    // An explicit stack: documents come from outside and may nest deeply.
    struct Level
    {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    static const std::string noKey;
    std::vector<Level> levels;
    if (value.is_structured())
        levels.push_back(Level{&value, value.cbegin()});
    while (!levels.empty())
    {
        Level& level = levels.back();
        if (level.next == level.container->cend())
        {
            levels.pop_back();
            continue;
        }
        // Advanced before the push below, which may reallocate the vector and leave the level
        // reference dangling.
        const auto current = level.next++;
        const bool isObject = level.container->is_object();
        const nlohmann::json& child = *current;
        if (visitor(isObject ? current.key() : noKey, child) && child.is_structured())
            levels.push_back(Level{&child, child.cbegin()});
    }
}

template bool tryGet<bool>(const nlohmann::json&, const std::string&, const bool&);
template std::string tryGet<std::string>(const nlohmann::json&, const std::string&, const std::string&);
template int tryGet<int>(const nlohmann::json&, const std::string&, const int&);
template double tryGet<double>(const nlohmann::json&, const std::string&, const double&);

template void tryGet<std::string>(const nlohmann::json&, const std::string&, boost::optional<std::string>&);
template void tryGet<bool>(const nlohmann::json&, const std::string&, boost::optional<bool>&);
template void tryGet<int>(const nlohmann::json&, const std::string&, boost::optional<int>&);
template void tryGet<unsigned int>(const nlohmann::json&, const std::string&, boost::optional<unsigned int>&);
template void tryGet<long long>(const nlohmann::json&, const std::string&, boost::optional<long long>&);
template void tryGet<double>(const nlohmann::json&, const std::string&, boost::optional<double>&);

template double tryGetLexicalCast<double>(const nlohmann::json&, const std::string&, const double&);
template int tryGetLexicalCast<int>(const nlohmann::json&, const std::string&, const int&);
template unsigned int tryGetLexicalCast<unsigned int>(const nlohmann::json&, const std::string&,
                                                      const unsigned int&);

} // namespace json
} // namespace velquor
