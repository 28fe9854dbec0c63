#pragma once

// Ready-made event readers that hand each scalar, and optionally where each
// object starts and ends in the text, to callables.

#include "velquor/json/JsmnSaxParser.h"

#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>

namespace velquor
{
namespace jsmn
{

// (key path, byte offset of the opening brace, one past the closing brace);
// the path is that of the object itself.
using ObjectHandler = boost::function<void(const std::string&, int, int)>;

class ParserSaxCallback : public ParserSax
{
public:
    using ElementHandler = boost::function<void(const std::string&, const JsonValue&)>;

    // An empty handler makes element events no-ops.
    explicit ParserSaxCallback(ElementHandler elementHandler);
    ~ParserSaxCallback() override;

protected:
    void onElement(const std::string& key, const JsonValue& value) override;

private:
    ElementHandler elementHandler_;
};

class ParseJsonResponse : public ParserSaxCallback
{
public:
    ParseJsonResponse(ElementHandler elementHandler, ObjectHandler objectHandler);
    ~ParseJsonResponse() override;

protected:
    void onStartObject(int start, int end) override;

private:
    ObjectHandler objectHandler_;
};

// Delivers bare null (any letter case) as an empty optional.
class ParseJsonResponseEx : public ParserSax
{
public:
    using ElementHandler = boost::function<void(const std::string&, const boost::optional<std::string>&)>;

    ParseJsonResponseEx(ElementHandler elementHandler, ObjectHandler objectHandler);
    ~ParseJsonResponseEx() override;

protected:
    void onElement(const std::string& key, const JsonValue& value) override;
    void onStartObject(int start, int end) override;

private:
    ElementHandler elementHandler_;
    ObjectHandler objectHandler_;
};

} // namespace jsmn
} // namespace velquor
