/*
 * Turns the JSON text of a search into a SearchSettigns, for two layouts of the document.
 * parseSearchSettigns goes through the text once for the version alone and then hands the whole
 * text to the parser for that version. Both parsers let readCommon try a value first and handle
 * only the paths it refuses. Both also fill the single fields and the lists, but version 1 does so
 * value by value, while version 2 copies the first list entries at the end.
 */
#include <velquor/instagramcommunity/services/search/SearchSettigns.h>

#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>

#include <velquor/json/JsmpParseJsonResponse.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using jsmn::JsonValue;

bool isPath(const std::string& path, const char* expected)
{
    return boost::algorithm::iequals(path, expected);
}

// Strips the characters at the front only: ##cats gives cats, while a text made up of nothing else
// gives an empty string.
std::string withoutLeading(const std::string& text, const char* characters)
{
    const std::string::size_type first = text.find_first_not_of(characters);
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Cuts separators at both ends and leaves inner ones alone. For ", ann;" first is 2 and the last
// kept position is 4, so 4 - 2 + 1 = 3 characters remain: ann.
std::string trimmedName(const std::string& text)
{
    static const char* const kSeparators = ",; \n\t";
    const std::string::size_type first = text.find_first_not_of(kSeparators);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kSeparators) - first + 1);
}

// The values both versions read the same way; false for another path.
bool readCommon(SearchSettigns& settings, const std::string& path, const std::string& value)
{
    // Paths and keywords are compared without regard to case. A checkActivity value other than
    // true, such as 1, turns the check off.
    if (isPath(path, "root.type"))
        settings.type = SearchSettigns::parseSearchType(value);
    else if (isPath(path, "root.followersOf"))
        settings.followersOf = value;
    else if (isPath(path, "root.commentersOf"))
        settings.commentersOf = value;
    else if (isPath(path, "root.readableQuery"))
        settings.readableQuery = value;
    else if (isPath(path, "root.checkActivity"))
        settings.checkActivity = boost::algorithm::iequals(value, "true");
    else if (isPath(path, "root.date"))
        settings.date = jsmn::numericValue<long long>(value, 0);
    else if (isPath(path, "root.maxResultCount"))
        settings.maxResultCount = jsmn::numericValue<int>(value, SearchTaskSettings::kNoLimit);
    else
        return false;
    return true;
}

} // namespace

// An unknown word gives 0 and no error, unlike parseSearchOperator, which throws.
int SearchSettigns::parseSearchType(const std::string& text)
{
    if (boost::algorithm::iequals(text, "users"))
        return 2;
    if (boost::algorithm::iequals(text, "photos"))
        return 1;
    if (boost::algorithm::iequals(text, "checkuser"))
        return 3;
    return 0;
}

// There is no default operator: an unknown or empty word throws from inside the value handler of
// the version 2 parser, and nothing here catches it.
SearchOperator parseSearchOperator(const std::string& text)
{
    if (boost::algorithm::iequals(text, "union"))
        return SearchOperator::Union;
    if (boost::algorithm::iequals(text, "intersection"))
        return SearchOperator::Intersection;
    throw std::runtime_error("Invalid search json: searchOperator");
}

// Parses one location object cut out of a larger document, so the length is needed: the text does
// not end where the object ends. The object is the root here, hence root.id and not
// root.locations.id.
LocationStruct parseLocation(const char* text, int length)
{
    LocationStruct location;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            if (isPath(path, "root.id"))
                location.id = value.text;
            else if (isPath(path, "root.text"))
                location.text = value.text;
        },
        jsmn::ObjectHandler());
    parser.parse(text, length);
    return location;
}

// A document without a version entry is read as version 1. A version other than 1 or 2 gives
// default settings instead of an error.
SearchSettigns parseSearchSettigns(const std::string& text)
{
    int version = 1;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            if (isPath(path, "root.version"))
                version = jsmn::numericValue<int>(value.text, 1);
        },
        jsmn::ObjectHandler());
    parser.parse(text);
    switch (version)
    {
    case 1:
        return parseSearchSettignsVer1(text);
    case 2:
        return parseSearchSettignsVer2(text);
    default:
        return SearchSettigns();
    }
}

SearchSettigns parseSearchSettignsVer1(const std::string& text)
{
    SearchSettigns settings;
    LocationStruct location;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& v = value.text;
            if (readCommon(settings, path, v))
                return;
            if (isPath(path, "root.hashtag"))
            {
                settings.hashtag = withoutLeading(v, "#");
                settings.hashtags.push_back(settings.hashtag);
            }
            else if (isPath(path, "root.username"))
            {
                settings.username = v;
                settings.userNames.push_back(v);
            }
            else if (isPath(path, "root.location"))
                location.id = v;
            // The place's text sits beside its id in the document.
            else if (isPath(path, "root.humanReadableLocation"))
                location.text = v;
        },
        jsmn::ObjectHandler());
    parser.parse(text);
    // The id and the text are separate entries that can come in either order, so they are joined
    // only after parsing. A text without an id is dropped.
    if (!location.id.empty())
    {
        settings.location = location.id;
        settings.locations.push_back(location);
    }
    return settings;
}

SearchSettigns parseSearchSettignsVer2(const std::string& text)
{
    SearchSettigns settings;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const JsonValue& value)
        {
            const std::string& v = value.text;
            if (readCommon(settings, path, v))
                return;
            if (isPath(path, "root.hashtags"))
            {
                const std::string hashtag = withoutLeading(v, "#");
                if (!hashtag.empty())
                    settings.hashtags.push_back(hashtag);
            }
            else if (isPath(path, "root.hashtagOperator"))
                settings.hashtagOperator = parseSearchOperator(v);
            else if (isPath(path, "root.userNames"))
            {
                if (!v.empty())
                    settings.userNames.push_back(trimmedName(v));
            }
            else if (isPath(path, "root.locationOperator"))
                settings.locationOperator = parseSearchOperator(v);
            else if (isPath(path, "root.classificators"))
            {
                if (!v.empty())
                    settings.classificators.push_back(v);
            }
        },
        [&](const std::string& path, int start, int end)
        {
            if (!isPath(path, "root.locations"))
                return;
            // start and end are offsets into text, with end just past the object: 40 and 75 give a
            // slice of 35 bytes. The slice is parsed by itself to keep each id with its own text,
            // and a location without an id is left out.
            const LocationStruct location = parseLocation(text.data() + start, end - start);
            if (!location.id.empty())
                settings.locations.push_back(location);
        });
    parser.parse(text);
    // The single fields repeat the first entry of each list and keep their defaults when the list
    // is empty.
    if (!settings.hashtags.empty())
        settings.hashtag = settings.hashtags.front();
    if (!settings.locations.empty())
        settings.location = settings.locations.front().id;
    if (!settings.userNames.empty())
        settings.username = settings.userNames.front();
    return settings;
}

} // namespace instagramcommunity
} // namespace velquor
