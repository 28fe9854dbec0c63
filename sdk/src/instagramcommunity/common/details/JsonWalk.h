#pragma once
// Walks a JSON text, handing each scalar's upper-cased path ("ROOT.KEY") and
// text to f; false when the text is not JSON or f throws.

#include <exception>
#include <string>

#include <boost/algorithm/string/case_conv.hpp>

#include <velquor/json/JsmpParseJsonResponse.h>

namespace velquor
{
namespace instagramcommunity
{

template <class F> bool walkJsonScalars(const std::string& text, F f)
{
    try
    {
        jsmn::ParserSaxCallback parser([&](const std::string& path, const jsmn::JsonValue& value)
                                       { f(boost::algorithm::to_upper_copy(path), value.text); });
        return parser.parse(text);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace instagramcommunity
} // namespace velquor
