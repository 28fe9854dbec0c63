#pragma once

// Template definitions of the tolerant accessors, for readers that need them
// for their own types (which bring their own from_json).

#include "velquor/json/NlohmannJson.h"

#include <limits>
#include <type_traits>
#include <utility>

#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <nlohmann/json.hpp>

namespace velquor
{
namespace json
{
namespace details
{

inline const nlohmann::json* member(const nlohmann::json& value, const std::string& key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The library casts a floating number to an integer unchecked, which is
// undefined outside the integer's range; such a number does not convert.
template <class T> bool fitsInteger(const nlohmann::json& m)
{
    if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value)
    {
        if (m.is_number_float())
        {
            const double d = m.get<double>();
            return d > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
                   d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        }
    }
    return true;
}

// The member converted by the JSON library; empty when it is not present or
// does not convert.
template <class T> boost::optional<T> memberAs(const nlohmann::json* m)
{
    if (m == nullptr || !fitsInteger<T>(*m))
        return boost::none;
    try
    {
        return m->get<T>();
    }
    catch (const nlohmann::json::exception&)
    {
        return boost::none;
    }
}

} // namespace details

template <class T> T tryGet(const nlohmann::json& value, const std::string& key, const T& fallback)
{
    boost::optional<T> converted = details::memberAs<T>(details::member(value, key));
    return converted ? std::move(*converted) : fallback;
}

template <class T>
void tryGet(const nlohmann::json& value, const std::string& key, boost::optional<T>& target)
{
    boost::optional<T> converted = details::memberAs<T>(details::member(value, key));
    if (converted)
        target = std::move(*converted);
}

template <class T> T tryGetLexicalCast(const nlohmann::json& value, const std::string& key, const T& fallback)
{
    const nlohmann::json* m = details::member(value, key);
    if (const boost::optional<T> converted = details::memberAs<T>(m))
        return *converted;
    T text;
    if (m != nullptr && m->is_string() &&
        boost::conversion::try_lexical_convert(m->get_ref<const std::string&>(), text))
        return text;
    return fallback;
}

} // namespace json
} // namespace velquor
