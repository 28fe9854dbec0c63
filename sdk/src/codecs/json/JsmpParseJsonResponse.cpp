/*
 * Passes what a streaming JSON parse reports on to caller-supplied callbacks instead of building a
 * document. Elements go out as key and value, starting objects as key, start and end, and a
 * handler that was left empty is skipped. The first two classes form a chain in which the derived
 * one adds object reports, while the Ex variant stands apart and hands values over as optional
 * text.
 */
#include "velquor/json/JsmpParseJsonResponse.h"

#include <utility>

namespace velquor
{
namespace jsmn
{

ParserSaxCallback::ParserSaxCallback(ElementHandler elementHandler)
    : ParserSax(false), elementHandler_(std::move(elementHandler))
{
}

ParserSaxCallback::~ParserSaxCallback() = default;

void ParserSaxCallback::onElement(const std::string& key, const JsonValue& value)
{
    if (elementHandler_)
        elementHandler_(key, value);
}

ParseJsonResponse::ParseJsonResponse(ElementHandler elementHandler, ObjectHandler objectHandler)
    : ParserSaxCallback(std::move(elementHandler)), objectHandler_(std::move(objectHandler))
{
}

ParseJsonResponse::~ParseJsonResponse() = default;

void ParseJsonResponse::onStartObject(int start, int end)
{
    // Reported before the path moves into the object.
    if (objectHandler_)
        objectHandler_(key(), start, end);
    ParserSaxCallback::onStartObject(start, end);
}

ParseJsonResponseEx::ParseJsonResponseEx(ElementHandler elementHandler, ObjectHandler objectHandler)
    : ParserSax(false), elementHandler_(std::move(elementHandler)), objectHandler_(std::move(objectHandler))
{
}

ParseJsonResponseEx::~ParseJsonResponseEx() = default;

void ParseJsonResponseEx::onElement(const std::string& key, const JsonValue& value)
{
    if (!elementHandler_)
        return;
    // A JSON null arrives as boost::none, so the handler can tell it from a value whose text is
    // empty.
    if (value.isNull())
        elementHandler_(key, boost::none);
    else
        elementHandler_(key, value.text);
}

void ParseJsonResponseEx::onStartObject(int start, int end)
{
    if (objectHandler_)
        objectHandler_(key(), start, end);
    ParserSax::onStartObject(start, end);
}

} // namespace jsmn
} // namespace velquor
