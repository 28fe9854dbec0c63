/*
 * Builds the GET requests that page through photos, users, likes and comments over the site's
 * GraphQL address, and reads the answers back into description objects. A subject, an optional
 * cursor and a page size become a small JSON object, which is percent-encoded behind the query
 * text taken from the settings and sent with the caller's cookies and a matching referer. An empty
 * cursor asks for the first page; later pages pass the cursor of the page before. The functions
 * share no state, so a caller carries ids and cursors from one call to the next.
 */
#include <velquor/instagram/GraphQueries.h>

#include <sstream>

#include <boost/format.hpp>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpUtils.h>
#include <velquor/instagram/DescriptionsJson.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/json/JsonWriter.h>
#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagram
{

namespace
{

// The page's embedded record is the site's text.
nlohmann::json parseChecked(const std::string& text)
{
    // The depth check has to see the raw text before the parser does, since parsing is what would
    // build the nested values.
    velquor::json::checkDepth(text);
    // Malformed or empty text makes parse throw. Nothing here catches it, so the exception passes
    // through parseSearchPhotosHtmlResult to its caller.
    return nlohmann::json::parse(text);
}

std::string queryAddress(const SiteAddress& site, const std::string& query, const std::string& variables)
{
    // Only the variables are encoded; the query text goes in as it stands and must already be fit
    // for a URL. The percent signs of the encoded text are harmless here, because boost::format
    // does not scan its arguments for directives.
    return site.origin +
           (boost::format("/graphql/query/?%1%&variables=%2%") % query % http::UrlEncode(variables)).str();
}

// {"<key>":"<value>","first":n[,"after":"<cursor>"]} with the streaming
// writer's escapes ("/" becomes "\/").
std::string writeVariables(const char* key, const std::string& value, const std::string& cursor, int pageSize)
{
    std::ostringstream stream;
    {
        // The inner scope destroys the writer before the stream is read, so anything it writes on
        // closing is part of the returned text. With key "id", value "17", no cursor and a page
        // size of 12 the result is {"id":"17","first":12}.
        velquor::details::JsonWriter writer(stream, true);
        writer.write(key, value);
        writer.write("first", pageSize);
        // The "after" member is left out, not sent empty, when there is no cursor; that is how a
        // first page is asked for.
        if (!cursor.empty())
            writer.write("after", cursor);
    }
    return stream.str();
}

bool isTrimmed(char c)
{
    return c == '#' || c == ' ' || c == '\t' || c == '\n';
}

} // namespace

// Types without a page of their own here, such as Saved, give an empty string.
std::string makeSearchPhotosRef(SearchPhotosType type)
{
    switch (type)
    {
    case SearchPhotosType::User:
        return "users::show";
    case SearchPhotosType::Tag:
        return "tags::show";
    case SearchPhotosType::Location:
        return "locations::show";
    default:
        return std::string();
    }
}

// The subject is appended directly to site.root for a user, so root must end in a slash, while
// origin must not, as the other paths bring their own.
std::string makeSearchPhotosReferer(const SiteAddress& site, SearchPhotosType type,
                                    const std::string& subject)
{
    switch (type)
    {
    case SearchPhotosType::User:
        // Encoding leaves the site's name characters (letters, digits, "_",
        // ".") as they are, and keeps anything else out of the path.
        return site.root + http::UrlEncode(subject) + "/";
    case SearchPhotosType::Tag:
        return site.origin + "/explore/tags/" + http::UrlEncode(subject) + "/";
    case SearchPhotosType::Location:
        return site.origin + "/explore/locations/" + http::UrlEncode(subject) + "/";
    default:
        return site.root;
    }
}

std::string createSearchLocationVariables(const std::string& id, const std::string& cursor, int pageSize)
{
    return writeVariables("id", id, cursor, pageSize);
}

// Serves saved posts as well as a user's own posts: both are looked up by the user's id, and only
// the query text differs.
std::string createSearchUserPostsVariables(const std::string& id, const std::string& cursor, int pageSize)
{
    return writeVariables("id", id, cursor, pageSize);
}

// Normalizes a typed tag before it becomes a variable: " #Sunset " is cut to "Sunset" and then
// lowered to "sunset". Marks inside the tag are kept, because trimming works from the two ends
// only.
std::string createSearchTagVariables(const std::string& tag, const std::string& cursor, int pageSize)
{
    std::string::size_type first = 0, last = tag.size();
    // Both loops stop where first and last meet, so a tag made up only of trimmed characters, such
    // as "##", ends as an empty name without reading out of range.
    while (first < last && isTrimmed(tag[first]))
        ++first;
    while (last > first && isTrimmed(tag[last - 1]))
        --last;
    std::string name = tag.substr(first, last - first);
    // ASCII only: the user's locale must not change which tag is asked for.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return writeVariables("tag_name", name, cursor, pageSize);
}

// Returns the full address and hands the bare JSON back through variables. An empty address means
// that the subject or settings were missing or the type has no query; variables is then left
// untouched.
std::string makeSearchPhotosQuery2(const SiteAddress& site, const InternalSettignsPtr& settings,
                                   const std::string& subject, const std::string& cursor,
                                   SearchPhotosType type, std::string& variables)
{
    if (subject.empty() || !settings)
        return std::string();
    std::string text, query;
    switch (type)
    {
    case SearchPhotosType::User:
        text = createSearchUserPostsVariables(subject, cursor, settings->getUserPostsPageSize());
        query = settings->getUserPostsQuery();
        break;
    case SearchPhotosType::Tag:
        // Tags ask for a quarter of the configured page size, in whole-number division: a setting
        // of 50 requests 12.
        text = createSearchTagVariables(subject, cursor, settings->getTagsPageSize() / 4);
        query = settings->getTagPostsQuery();
        break;
    case SearchPhotosType::Location:
        text = createSearchLocationVariables(subject, cursor, settings->getLocationsPageSize());
        query = settings->getLocationPostsQuery();
        break;
    case SearchPhotosType::Saved:
        text = createSearchUserPostsVariables(subject, cursor, settings->getUserPostsPageSize());
        query = settings->getSavedPostQuery();
        break;
    default:
        return std::string();
    }
    variables = text;
    return queryAddress(site, query, text);
}

// Takes two subjects because they can differ: subject goes into the query, where users and
// locations are given by id, while refererSubject forms the page path, where a user is given by
// name.
http::HttpSimpleRequest makeSearchPhotosRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies, const std::string& subject,
                                                const std::string& refererSubject, const std::string& cursor,
                                                SearchPhotosType type)
{
    std::string variables;
    const std::string url = makeSearchPhotosQuery2(site, settings, subject, cursor, type, variables);
    // The view properties are added to a copy, so the caller's cookies stay as they were.
    http::HttpCookies copy = cookies;
    setIgViewProperties(copy);
    return prepareAjaxGetRequest(url, copy, makeSearchPhotosReferer(site, type, refererSubject));
}

// Reads the name and ids a later query needs out of a page's HTML. The shared data record is cut
// from the page first, and the wanted object is then cut from that record by its key, so the
// levels between them need not be known.
SearchPhotosQueryDescription parseSearchPhotosHtmlResult(SearchPhotosType type, const std::string& page)
{
    SearchPhotosQueryDescription result;
    result.type = type;
    const std::string shared = extractJsonAfterRegex(page, "window\\._sharedData\\s*=");
    // A page without the record is not an error: the result carries the type and otherwise default
    // values.
    if (shared.empty())
        return result;
    switch (type)
    {
    case SearchPhotosType::Tag:
    {
        // A tag gets no id, as tag queries go by name.
        TagDescription tag;
        from_json(parseChecked(extractJsonAfterRegex(shared, "\"hashtag\"\\s*:")), tag);
        result.name = tag.name;
        break;
    }
    case SearchPhotosType::Location:
    {
        PlaceDescription place;
        from_json(parseChecked(extractJsonAfterRegex(shared, "\"LocationsPage\"\\s*:")), place);
        result.name = place.name;
        result.id = place.id;
        break;
    }
    // User and Saved both end here, since each is described by the user object.
    default:
    {
        UserDescription user;
        from_json(parseChecked(extractJsonAfterRegex(shared, "\"user\"\\s*:")), user);
        result.name = user.userName;
        result.id = user.userId;
        // These flags are optional in the parsed user; an absent one is reported as false, so the
        // result cannot tell "no" from "not stated".
        result.followedByMe = user.followedByMe.value_or(false);
        result.isPrivate = user.isPrivate.value_or(false);
        result.requestedByMe = user.requestedByMe.value_or(false);
        break;
    }
    }
    return result;
}

std::string searchUsersGetType(SearchUsersType type)
{
    switch (type)
    {
    case SearchUsersType::Following:
        return "edge_follow";
    case SearchUsersType::Followers:
        return "edge_followed_by";
    default:
        return std::string();
    }
}

std::string createSearchUsersVariables(const std::string& id, const std::string& cursor, int pageSize)
{
    return writeVariables("id", id, cursor, pageSize);
}

// A default-constructed request is the sign that nothing can be sent: no id, no settings, a type
// other than the two handled, or no query text configured for it.
http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               const http::HttpCookies& cookies, const std::string& referer,
                                               const std::string& id, const std::string& cursor, int pageSize,
                                               SearchUsersType type)
{
    if (id.empty() || !settings)
        return http::HttpSimpleRequest();
    std::string query;
    if (type == SearchUsersType::Followers)
        query = settings->getFollowersQuery();
    else if (type == SearchUsersType::Following)
        query = settings->getFollowingQuery();
    else
        return http::HttpSimpleRequest();
    if (query.empty())
        return http::HttpSimpleRequest();
    return prepareAjaxGetRequest(queryAddress(site, query, createSearchUsersVariables(id, cursor, pageSize)),
                                 cookies, referer);
}

http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               int pageSize, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& id,
                                               const std::string& cursor, SearchUsersType type)
{
    if (!settings)
        return http::HttpSimpleRequest();
    return searchUsersMakeRequest(site, settings, cookies, referer, id, cursor, pageSize, type);
}

http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               const http::HttpCookies& cookies, const std::string& referer,
                                               const std::string& id, const std::string& cursor,
                                               SearchUsersType type)
{
    // The check must come before the call below, because the page size is read from settings while
    // the arguments are evaluated, ahead of the called overload's own check.
    if (!settings)
        return http::HttpSimpleRequest();
    return searchUsersMakeRequest(site, settings, cookies, referer, id, cursor,
                                  settings->getRelationshipPageSize(), type);
}

// The type is ignored, as followers and following replies are read by the same parser.
bool searchUsersParseJson(const std::string& text, SearchUsersType, PageInfoDescription& pageInfo,
                          std::vector<UserDescription>& users)
{
    return parseUsersJson(text, users, pageInfo);
}

http::HttpSimpleRequest searchUsersLikesRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies,
                                                const std::string& shortCode, const std::string& cursor,
                                                int pageSize)
{
    if (shortCode.empty() || !settings)
        return http::HttpSimpleRequest();
    // This object is built with nlohmann rather than writeVariables, so the text differs: keys
    // come out sorted and "/" is not escaped. A first page of 24 for "abc" gives
    // {"first":24,"shortcode":"abc"}. dump throws if a string is not valid UTF-8.
    nlohmann::json variables = nlohmann::json::object();
    variables["shortcode"] = shortCode;
    variables["first"] = pageSize;
    if (!cursor.empty())
        variables["after"] = cursor;
    return prepareAjaxGetRequest(queryAddress(site, settings->getLikesQuery(), variables.dump()), cookies,
                                 (boost::format("%1%/p/%2%/liked_by/") % site.origin % shortCode).str());
}

http::HttpSimpleRequest searchUsersLikesRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies,
                                                const std::string& shortCode, const std::string& cursor)
{
    return searchUsersLikesRequest(site, settings, cookies, shortCode, cursor,
                                   settings->getCommentsPageSize());
}

bool searchUsersLikesParseJson(const std::string& text, PageInfoDescription& pageInfo,
                               std::vector<UserDescription>& users)
{
    return parseUsersJson(text, users, pageInfo);
}

// Needs a short code, not a numeric id, since the same value is both the query variable and the
// path of the post page used as referer.
http::HttpSimpleRequest makeCommentsRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                            const http::HttpCookies& cookies, const std::string& shortCode,
                                            const std::string& cursor, int pageSize)
{
    if (shortCode.empty() || !settings)
        return http::HttpSimpleRequest();
    return prepareAjaxGetRequest(queryAddress(site, settings->getCommentsQuery(),
                                              writeVariables("shortcode", shortCode, cursor, pageSize)),
                                 cookies, (boost::format("%1%/p/%2%") % site.origin % shortCode).str());
}

} // namespace instagram
} // namespace velquor
