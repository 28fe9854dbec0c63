/*
 * Pins the URLs, variables JSON, cookies and Referer values that the query builders produce, and
 * what the matching readers take out of pages and replies. A builder combines a site address,
 * settings and a subject into a URL or a request, and signals refusal with an empty URL. The
 * tables pair inputs with literal expected text, since a query's hash and the byte layout of its
 * variables both matter here. A test site stands in for the default one throughout, and the
 * settings come from the defaults, from a small JSON text or from a subclass with empty queries.
 */
#include <velquor/instagram/GraphQueries.h>

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpUtils.h>

namespace ig = velquor::instagram;
using ig::SearchPhotosType;
using ig::SearchUsersType;
using velquor::http::HttpCookies;
using velquor::http::HttpSimpleRequest;

namespace
{

// Not Instagram's own site, so a builder that ignores its site shows.
const ig::SiteAddress kSite = ig::SiteAddress::forHost("instagram.test", "www.instagram.test");
// Spelled out apart from kSite, so the expected URLs do not depend on how forHost derives an
// origin.
const char* const kOrigin = "https://www.instagram.test";

// Settings whose query texts are empty, as a broken remote copy might make
// them if they were taken unchecked.
class EmptyQueries : public ig::InternalSettignsFromJson
{
public:
    // Only the three getters below are replaced; the others keep what the base class returns for
    // an empty JSON object.
    EmptyQueries() : ig::InternalSettignsFromJson("{}") {}
    std::string getLikesQuery() const override { return ""; }
    std::string getCommentsQuery() const override { return ""; }
    std::string getFollowersQuery() const override { return ""; }
};

// Returns the decoded text after "&variables=", whose length is the 11 skipped here. It reads to
// the end of the URL, so it relies on variables being the last parameter. A URL without the marker
// gives an empty string, which makes the comparison with expected JSON fail.
std::string variablesOf(const std::string& url)
{
    const std::string::size_type at = url.find("&variables=");
    return at == std::string::npos ? std::string() : velquor::http::UrlDecode(url.substr(at + 11));
}

// Compares text rather than parsed JSON, so key order, spacing and escapes count: a slash in a
// cursor is expected as \/. An empty cursor leaves out the "after" key instead of sending it
// empty.
TEST(GraphQueries, VariablesAreByteExact)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Tag names are trimmed of whitespace and hash signs at both ends and then lowercased:
    // "##Summer2019#" becomes "summer2019", while the inner hash sign of "summer #time" stays. A
    // tag made of hash signs alone still builds, with an empty name.
    const Case cases[] = {
        {ig::createSearchUserPostsVariables("123", "", 48), R"({"id":"123","first":48})"},
        {ig::createSearchLocationVariables("77", "QVFB/x==", 24),
         R"({"id":"77","first":24,"after":"QVFB\/x=="})"},
        {ig::createSearchTagVariables("#Sunset ", "", 6), R"({"tag_name":"sunset","first":6})"},
        {ig::createSearchTagVariables("##Summer2019#", "c", 6),
         R"({"tag_name":"summer2019","first":6,"after":"c"})"},
        {ig::createSearchTagVariables("\t summer #time\n", "", 6),
         R"({"tag_name":"summer #time","first":6})"},
        {ig::createSearchTagVariables("###", "", 6), R"({"tag_name":"","first":6})"},
        // Only ASCII letters change case; other bytes pass unchanged.
        {ig::createSearchTagVariables(u8"\u00c9T\u00c9", "", 6),
         u8"{\"tag_name\":\"\u00c9t\u00c9\",\"first\":6}"},
        {ig::createSearchTagVariables("ISTANBUL", "", 6), R"({"tag_name":"istanbul","first":6})"},
        {ig::createSearchUsersVariables("5", "a\"b\\c", 24), R"({"id":"5","first":24,"after":"a\"b\\c"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// Each kind selects its own query hash, page size and variables. With the default settings, users
// and saved posts ask for 48 items, tags for 6 and locations for 24; users and saved posts share
// the same variables and differ in the hash alone.
TEST(GraphQueries, PostQueriesPerKind)
{
    const ig::InternalSettignsPtr settings = ig::InternalSettigns::createDefault();
    struct Case
    {
        SearchPhotosType type;
        const char* subject;
        const char* cursor;
        std::string query;
        std::string variables;
    };
    const Case cases[] = {
        {SearchPhotosType::User, "42", "", "query_hash=58b6785bea111c67129decbe6a448951",
         R"({"id":"42","first":48})"},
        {SearchPhotosType::Tag, "Beach", "c/1", "query_hash=174a5243287c5f3a7de741089750ab3b",
         R"({"tag_name":"beach","first":6,"after":"c\/1"})"},
        {SearchPhotosType::Location, "99", "", "query_hash=1b84447a4d8b6d6d0426fefb34514485",
         R"({"id":"99","first":24})"},
        {SearchPhotosType::Saved, "42", "", "query_hash=8c86fed24fa03a8a2eea2a70a80c7b6b",
         R"({"id":"42","first":48})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The starting text shows that a successful build overwrites the output parameter; the
        // refusal test uses the same text to show the opposite.
        std::string variables = "untouched";
        const std::string url =
            ig::makeSearchPhotosQuery2(kSite, settings, c.subject, c.cursor, c.type, variables);
        EXPECT_EQ(variables, c.variables);
        EXPECT_EQ(url, std::string(kOrigin) + "/graphql/query/?" + c.query +
                           "&variables=" + velquor::http::UrlEncode(c.variables));
    }
    // The loop encodes its expectation with UrlEncode, so a change in that function would alter
    // both sides alike. This literal fixes the encoding itself: {"id":"42","first":48} must become
    // %7B%22id%22%3A%2242%22%2C%22first%22%3A48%7D.
    std::string variablesSink;
    EXPECT_EQ(ig::makeSearchPhotosQuery2(kSite, settings, "42", "", SearchPhotosType::User, variablesSink),
              std::string(kOrigin) + "/graphql/query/"
                                     "?query_hash=58b6785bea111c67129decbe6a448951&variables=%7B%22id%22%3A%"
                                     "2242%22%2C%22first%22%3A48%7D");
}

// An empty subject, null settings, the kinds Media and Collections, and the value 99 are all
// refused the same way: the URL comes back empty and the output parameter keeps its old text.
TEST(GraphQueries, PostQueryRefusals)
{
    const ig::InternalSettignsPtr settings = ig::InternalSettigns::createDefault();
    struct Case
    {
        ig::InternalSettignsPtr settings;
        const char* subject;
        SearchPhotosType type;
    };
    const Case cases[] = {
        {settings, "", SearchPhotosType::User},
        {ig::InternalSettignsPtr(), "42", SearchPhotosType::User},
        {settings, "42", SearchPhotosType::Media},
        {settings, "42", SearchPhotosType::Collections},
        {settings, "42", static_cast<SearchPhotosType>(99)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::string variables = "untouched";
        EXPECT_EQ(ig::makeSearchPhotosQuery2(kSite, c.settings, c.subject, "", c.type, variables), "");
        EXPECT_EQ(variables, "untouched");
    }
    // At request level a refusal shows in the URL alone. The headers are still filled in, with the
    // site root as Referer, so a caller has to test the URL to notice it.
    const HttpSimpleRequest request =
        ig::makeSearchPhotosRequest(kSite, settings, HttpCookies(), "42", "who", "", SearchPhotosType::Media);
    EXPECT_EQ(request.url, "");
    EXPECT_EQ(request.headers.GetHeader("Referer"), std::string(kOrigin) + "/");
    EXPECT_EQ(request.headers.GetHeader("X-Requested-With"), "XMLHttpRequest");

    // A tag page size below 4 asks for no posts at all, as the site does.
    const ig::InternalSettignsPtr small = ig::InternalSettigns::createFromJson(R"({"tagsPageSize":3})");
    std::string variables;
    ig::makeSearchPhotosQuery2(kSite, small, "x", "", SearchPhotosType::Tag, variables);
    EXPECT_EQ(variables, R"({"tag_name":"x","first":0})");
}

// User, tag and location name a page of their own as Referer; the other kinds listed fall back to
// the site root with an empty ref, including Saved, which does have a query.
TEST(GraphQueries, Referers)
{
    struct Case
    {
        SearchPhotosType type;
        const char* subject;
        std::string referer;
        std::string ref;
    };
    const std::string o = kOrigin;
    // The subject is encoded as a single path segment, so the slash in "12/paris" becomes %2F and
    // the space in "sun set" becomes %20.
    const Case cases[] = {
        {SearchPhotosType::User, "anna.b_1", o + "/anna.b_1/", "users::show"},
        // Not a site name: encoded, so it cannot leave the profile path.
        {SearchPhotosType::User, "a/../b?c", o + "/a%2F..%2Fb%3Fc/", "users::show"},
        {SearchPhotosType::Tag, "sun set", o + "/explore/tags/sun%20set/", "tags::show"},
        {SearchPhotosType::Location, "12/paris", o + "/explore/locations/12%2Fparis/", "locations::show"},
        {SearchPhotosType::Saved, "x", o + "/", ""},
        {SearchPhotosType::Media, "x", o + "/", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(ig::makeSearchPhotosReferer(kSite, c.type, c.subject), c.referer);
        EXPECT_EQ(ig::makeSearchPhotosRef(c.type), c.ref);
    }
}

TEST(GraphQueries, UserListQueries)
{
    const ig::InternalSettignsPtr settings = ig::InternalSettigns::createDefault();
    HttpCookies cookies;
    cookies.SetCookie("csrftoken", "t");

    // The overloads differ in where the page size stands: after the cursor as here, directly after
    // the settings, or nowhere, in which case the following list below asks for 24.
    const HttpSimpleRequest followers = ig::searchUsersMakeRequest(kSite, settings, cookies, "https://ref/",
                                                                   "42", "", 24, SearchUsersType::Followers);
    EXPECT_EQ(followers.url, std::string(kOrigin) +
                                 "/graphql/query/?query_hash=c76146de99bb02f6415203be841dd25a&variables=" +
                                 velquor::http::UrlEncode(R"({"id":"42","first":24})"));
    // The Referer and the cookies come from the caller and pass through unchanged; unlike the post
    // builders, this one is handed the page address ready made.
    EXPECT_EQ(followers.headers.GetHeader("Referer"), "https://ref/");
    EXPECT_EQ(followers.cookies.GetValue("csrftoken"), "t");

    const HttpSimpleRequest following =
        ig::searchUsersMakeRequest(kSite, settings, cookies, "", "42", "c/d", SearchUsersType::Following);
    // The offset 16 is the length of "/graphql/query/?", so the hash must be the first parameter.
    // The "&" in the search text makes sure that the hash ends there.
    EXPECT_EQ(following.url.find("query_hash=d04b0a864b4b54837c0d870b0e77e076&"),
              std::string(kOrigin).size() + 16);
    EXPECT_EQ(variablesOf(following.url), R"({"id":"42","first":24,"after":"c\/d"})");
    // The 7 in front of the cookies is the page size and replaces the 24 seen above.
    EXPECT_EQ(variablesOf(ig::searchUsersMakeRequest(kSite, settings, 7, cookies, "", "42", "",
                                                     SearchUsersType::Following)
                              .url),
              R"({"id":"42","first":7})");

    // The remaining calls are the refusals: an unknown kind, an empty user id, null settings
    // through two of the overloads, and a settings object whose followers query is empty.
    EXPECT_EQ(ig::searchUsersMakeRequest(kSite, settings, cookies, "", "42", "", 24,
                                         static_cast<SearchUsersType>(3))
                  .url,
              "");
    EXPECT_EQ(
        ig::searchUsersMakeRequest(kSite, settings, cookies, "", "", "", 24, SearchUsersType::Followers).url,
        "");
    EXPECT_EQ(ig::searchUsersMakeRequest(kSite, ig::InternalSettignsPtr(), cookies, "", "42", "",
                                         SearchUsersType::Followers)
                  .url,
              "");
    EXPECT_EQ(ig::searchUsersMakeRequest(kSite, ig::InternalSettignsPtr(), 5, cookies, "", "42", "",
                                         SearchUsersType::Followers)
                  .url,
              "");
    // An empty query text is refused here, whereas the likers and comments builders still produce
    // a URL from one. Code shared between them would have to keep that difference.
    EXPECT_EQ(ig::searchUsersMakeRequest(kSite, boost::make_shared<EmptyQueries>(), cookies, "", "42", "", 24,
                                         SearchUsersType::Followers)
                  .url,
              "");

    // The two names are easily swapped: Following reads "edge_follow" and Followers reads
    // "edge_followed_by". The values 0 and 3 give an empty string instead of an exception.
    EXPECT_EQ(ig::searchUsersGetType(SearchUsersType::Following), "edge_follow");
    EXPECT_EQ(ig::searchUsersGetType(SearchUsersType::Followers), "edge_followed_by");
    EXPECT_EQ(ig::searchUsersGetType(static_cast<SearchUsersType>(0)), "");
    EXPECT_EQ(ig::searchUsersGetType(static_cast<SearchUsersType>(3)), "");
}

TEST(GraphQueries, LikersAndComments)
{
    const ig::InternalSettignsPtr settings = ig::InternalSettigns::createDefault();
    const HttpCookies cookies;

    // Without a page size argument 40 likers are requested. These variables have their keys in
    // alphabetical order and a plain slash, as nlohmann::json writes them, whereas the comments
    // query below puts the shortcode first and escapes the slash.
    const HttpSimpleRequest likers = ig::searchUsersLikesRequest(kSite, settings, cookies, "Bx1", "c/d");
    EXPECT_EQ(likers.url, std::string(kOrigin) +
                              "/graphql/query/?query_hash=d5d763b1e2acf209d62d22d184488e57&variables=" +
                              velquor::http::UrlEncode(R"({"after":"c/d","first":40,"shortcode":"Bx1"})"));
    EXPECT_EQ(likers.headers.GetHeader("Referer"), std::string(kOrigin) + "/p/Bx1/liked_by/");
    EXPECT_EQ(variablesOf(ig::searchUsersLikesRequest(kSite, settings, cookies, "Bx1", "", 12).url),
              R"({"first":12,"shortcode":"Bx1"})");

    const HttpSimpleRequest comments = ig::makeCommentsRequest(kSite, settings, cookies, "Bx1", "c/d", 40);
    EXPECT_EQ(comments.url, std::string(kOrigin) +
                                "/graphql/query/?query_hash=97b41c52301f77ce508f55e66d17620e&variables=" +
                                velquor::http::UrlEncode(R"({"shortcode":"Bx1","first":40,"after":"c\/d"})"));
    // The comments Referer has no trailing slash, while the likers one ends in "/liked_by/".
    EXPECT_EQ(comments.headers.GetHeader("Referer"), std::string(kOrigin) + "/p/Bx1");

    // Empty query texts are still built.
    const auto empty = boost::make_shared<EmptyQueries>();
    // The prefix is 17 characters past the origin: the 16 of "/graphql/query/?" and the "&" that
    // follows at once because there is no query text between them.
    EXPECT_EQ(ig::searchUsersLikesRequest(kSite, empty, cookies, "Bx1", "", 3)
                  .url.substr(0, std::string(kOrigin).size() + 17),
              std::string(kOrigin) + "/graphql/query/?&");
    EXPECT_EQ(ig::makeCommentsRequest(kSite, empty, cookies, "Bx1", "", 3)
                  .url.substr(0, std::string(kOrigin).size() + 17),
              std::string(kOrigin) + "/graphql/query/?&");

    // An empty shortcode and null settings are refused with an empty URL by both builders, without
    // reaching the JSON error tested last.
    EXPECT_EQ(ig::searchUsersLikesRequest(kSite, settings, cookies, "", "", 3).url, "");
    EXPECT_EQ(ig::searchUsersLikesRequest(kSite, ig::InternalSettignsPtr(), cookies, "x", "", 3).url, "");
    EXPECT_EQ(ig::makeCommentsRequest(kSite, settings, cookies, "", "", 3).url, "");
    EXPECT_EQ(ig::makeCommentsRequest(kSite, ig::InternalSettignsPtr(), cookies, "x", "", 3).url, "");
    // The JSON library refuses text that is not UTF-8.
    EXPECT_THROW(ig::searchUsersLikesRequest(kSite, settings, cookies, "\xff", "", 3),
                 nlohmann::json::exception);
}

// The reader takes the subject's id, name and flags from the shared data of an HTML page, looking
// under a different object for each kind.
TEST(GraphQueries, SubjectPages)
{
    struct Case
    {
        SearchPhotosType type;
        std::string page;
        std::string id, name;
        bool followed, isPrivate, requested;
    };
    // Wraps the JSON in the script assignment the reader looks for; the trailing semicolon shows
    // that it must stop at the end of the JSON value.
    const auto page = [](const std::string& shared)
    { return "<html><script>window._sharedData = " + shared + ";</script></html>"; };
    // Flags missing from the JSON read as false. A tag's id stays empty although the page has
    // "55", so a tag is known by its name alone. A LocationsPage entry without a location, and a
    // page with no shared data, give empty results rather than an exception.
    const Case cases[] = {
        {SearchPhotosType::User,
         page(
             R"({"entry_data":{"ProfilePage":[{"graphql":{"user":{"id":"7","username":"anna","is_private":true,"followed_by_viewer":true,"requested_by_viewer":false}}}]}})"),
         "7", "anna", true, true, false},
        {SearchPhotosType::User,
         page(R"({"entry_data":{"ProfilePage":[{"graphql":{"user":{"id":"7","username":"anna"}}}]}})"), "7",
         "anna", false, false, false},
        {SearchPhotosType::Tag,
         page(R"({"entry_data":{"TagPage":[{"graphql":{"hashtag":{"id":"55","name":"beach"}}}]}})"), "",
         "beach", false, false, false},
        {SearchPhotosType::Location,
         page(R"({"entry_data":{"LocationsPage":[{"location":{"id":"99","name":"Paris"}}]}})"), "99", "Paris",
         false, false, false},
        {SearchPhotosType::Location, page(R"({"entry_data":{"LocationsPage":[{"top":{}}]}})"), "", "", false,
         false, false},
        {SearchPhotosType::User, "<html>no shared data</html>", "", "", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        const ig::SearchPhotosQueryDescription d = ig::parseSearchPhotosHtmlResult(c.type, c.page);
        // The type is echoed from the argument, even when nothing could be read from the page.
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.followedByMe, c.followed);
        EXPECT_EQ(d.isPrivate, c.isPrivate);
        EXPECT_EQ(d.requestedByMe, c.requested);
    }
    // Shared data present but the subject's object missing: the caller logs
    // the parser's error.
    EXPECT_THROW(ig::parseSearchPhotosHtmlResult(SearchPhotosType::Tag, page(R"({"entry_data":{}})")),
                 nlohmann::json::exception);
}

// The reply holds an "edge_followed_by" list, yet reading it as Following must give the same users
// and cursor. The two runs are compared with each other and not with literals, so what is fixed
// here is that the kind makes no difference.
TEST(GraphQueries, UserListReadersIgnoreKind)
{
    const std::string reply =
        R"({"data":{"user":{"edge_followed_by":{"count":2,"page_info":{"has_next_page":true,"end_cursor":"e"},"edges":[{"node":{"id":"1","username":"a"}},{"node":{"id":"2","username":"b"}}]}}},"status":"ok"})";
    std::vector<ig::UserDescription> first, second;
    ig::PageInfoDescription infoFirst, infoSecond;
    const bool a = ig::searchUsersParseJson(reply, SearchUsersType::Followers, infoFirst, first);
    const bool b = ig::searchUsersParseJson(reply, SearchUsersType::Following, infoSecond, second);
    EXPECT_EQ(a, b);
    // This has to stop the test on a mismatch, because the loop indexes the second list by the
    // size of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].userId, second[i].userId);
    EXPECT_EQ(infoFirst.endCursor, infoSecond.endCursor);
}

} // namespace
