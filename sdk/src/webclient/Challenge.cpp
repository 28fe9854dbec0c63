/*
 * Finds the verification choices in a challenge page and returns them as label and value pairs.
 * The work narrows step by step: the HTML yields its shared JSON, that yields content objects,
 * those yield choice objects, and each choice yields two texts. From the JSON on, a step passes
 * the next one a range of the same buffer, which is parsed again as a document of its own.
 */
#include "velquor/instagram/Challenge.h"

#include "details/ReaderText.h"
#include "velquor/instagram/RequestBuilders.h"
#include "velquor/json/JsmpParseJsonResponse.h"

namespace velquor
{
namespace instagram
{
namespace
{

using details::endsWithNoCase;
using details::equalsNoCase;

// Every object whose key path ends with `suffix`, as a range of `text`.
template <class Visit> void forEachObject(const char* text, int length, const char* suffix, Visit visit)
{
    if (text == nullptr || length <= 0)
        return;
    jsmn::ParseJsonResponse parser(jsmn::ParseJsonResponse::ElementHandler(),
                                   [&](const std::string& path, int start, int end)
                                   {
                                       // Guards the range before it is used as pointer arithmetic.
                                       // The visitor gets a pointer into `text`, valid only as
                                       // long as that buffer lives.
                                       if (endsWithNoCase(path, suffix) && start >= 0 && end <= length &&
                                           start < end)
                                           visit(text + start, end - start);
                                   });
    parser.parse(text, length);
}

} // namespace

ChallengeChoice parseChallengeChoice(const char* text, int length)
{
    ChallengeChoice choice;
    if (text == nullptr || length <= 0)
        return choice;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const jsmn::JsonValue& value)
        {
            // The slice is parsed alone, so its paths start at "root" again, wherever the object
            // sat in the page.
            if (equalsNoCase(path, "root.label"))
                choice.label = value.text;
            else if (equalsNoCase(path, "root.value"))
                choice.value = value.text;
        },
        jsmn::ObjectHandler());
    parser.parse(text, length);
    return choice;
}

ChallengeElement parseChallengeContent(const char* text, int length)
{
    ChallengeElement element;
    forEachObject(text, length, "fields.values",
                  [&](const char* object, int size)
                  {
                      ChallengeChoice choice = parseChallengeChoice(object, size);
                      // The value is what a choice request posts, so an entry without one could
                      // not be selected.
                      if (!choice.value.empty())
                          element.choices.push_back(std::move(choice));
                  });
    return element;
}

std::vector<ChallengeChoice> parseChallengeJson(const char* text, int length)
{
    std::vector<ChallengeChoice> choices;
    forEachObject(text, length, "Challenge.extraData.content",
                  [&](const char* object, int size)
                  {
                      // The first content object with a usable choice wins; later ones are not
                      // parsed.
                      if (choices.empty())
                          choices = parseChallengeContent(object, size).choices;
                  });
    return choices;
}

std::vector<ChallengeChoice> parseChallengeJson(const std::string& text)
{
    return parseChallengeJson(text.data(), static_cast<int>(text.size()));
}

std::vector<ChallengeChoice> processChallengeHtml(const std::string& html)
{
    // The pattern allows blanks before the equals sign. Empty extracted text gives an empty list.
    return parseChallengeJson(extractJsonAfterRegex(html, "window\\._sharedData\\s*="));
}

} // namespace instagram
} // namespace velquor
