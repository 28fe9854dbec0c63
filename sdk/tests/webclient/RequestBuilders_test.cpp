/*
 * Checks the functions that build requests and pick values out of replies, without any network
 * traffic. Most tests are tables: each row holds an input and its expected result, and a loop runs
 * the function under a trace that identifies the row. The request tests look at header order,
 * header values, cookies and body. The others feed in error codes, captions, page text and JSON,
 * including malformed input, for which the scrapers are expected to return an empty string and the
 * logout check false.
 */
#include <velquor/instagram/RequestBuilders.h>

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>

#include <velquor/http/HttpErrors.h>

namespace ig = velquor::instagram;
using velquor::http::HttpCookies;
using velquor::http::HttpSimpleRequest;

namespace
{

// Keeps order and duplicates, so comparing the result with a list also catches an extra, repeated
// or moved header.
std::vector<std::string> headerNames(const HttpSimpleRequest& request)
{
    std::vector<std::string> out;
    for (const auto& header : request.headers.items)
        out.push_back(header.name);
    return out;
}

// Builds a jar with exactly one cookie, which lets a table row create its input in place.
HttpCookies jar(const std::string& name, const std::string& value)
{
    HttpCookies cookies;
    cookies.SetCookie(name, value);
    return cookies;
}

typedef std::vector<std::string> Names;

// Pins the exact sequence of header names for each kind of request, since the order is part of
// what is tested and not only the presence.
TEST(RequestBuilders, HeaderOrder)
{
    const HttpCookies none;
    const HttpCookies token = jar("csrftoken", "tok");
    struct Case
    {
        const char* what;
        HttpSimpleRequest request;
        Names expected;
    };
    // An empty or omitted referer leaves the Referer header out. A usable csrftoken cookie puts
    // X-CSRFtoken in front of all the others. An empty token, or one with a line break that would
    // split the header, drops that header and leaves the rest of the order unchanged.
    const Case cases[] = {
        {"page",
         ig::prepareSimpleGetPageRequest("u", none, "r"),
         {"Accept-Language", "Accept", "Pragma", "Cache-Control", "Referer"}},
        {"page, no referer",
         ig::prepareSimpleGetPageRequest("u", none),
         {"Accept-Language", "Accept", "Pragma", "Cache-Control"}},
        {"xhr get",
         ig::prepareAjaxGetRequest("u", none, "r"),
         {"Accept-Language", "Pragma", "Cache-Control", "Referer", "X-Requested-With"}},
        {"xhr get, no referer",
         ig::prepareAjaxGetRequest("u", none, ""),
         {"Accept-Language", "Pragma", "Cache-Control", "X-Requested-With"}},
        {"post, no token",
         ig::prepareAjaxPostRequest("u", none, "r", "a=1"),
         {"Accept-Language", "X-Instagram-Ajax", "X-Requested-With", "Accept", "Content-Type", "Pragma",
          "Cache-Control", "Referer"}},
        {"post, empty token",
         ig::prepareAjaxPostRequest("u", jar("csrftoken", ""), "r", "a=1"),
         {"Accept-Language", "X-Instagram-Ajax", "X-Requested-With", "Accept", "Content-Type", "Pragma",
          "Cache-Control", "Referer"}},
        {"post, token",
         ig::prepareAjaxPostRequest("u", token, "", "a=1"),
         {"X-CSRFtoken", "Accept-Language", "X-Instagram-Ajax", "X-Requested-With", "Accept", "Content-Type",
          "Pragma", "Cache-Control"}},
        {"post, token with a line break",
         ig::prepareAjaxPostRequest("u", jar("csrftoken", "a\r\nb"), "", ""),
         {"Accept-Language", "X-Instagram-Ajax", "X-Requested-With", "Accept", "Content-Type", "Pragma",
          "Cache-Control"}},
    };
    for (const Case& c : cases)
    {
        // The rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(headerNames(c.request), c.expected);
        EXPECT_EQ(c.request.url, "u");
    }
}

TEST(RequestBuilders, Values)
{
    const HttpSimpleRequest page = ig::prepareSimpleGetPageRequest("https://x/", jar("a", "b"), "ref");
    EXPECT_EQ(page.method, boost::beast::http::verb::get);
    EXPECT_EQ(page.headers.GetHeader("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    EXPECT_EQ(page.headers.GetHeader("Referer"), "ref");
    EXPECT_EQ(page.cookies.GetValue("a"), "b");

    // The body must arrive exactly as given: "%20" stays "%20" and is not encoded a second time.
    // The token header takes its value from the csrftoken cookie.
    const HttpSimpleRequest post =
        ig::prepareAjaxPostRequest("https://x/", jar("csrftoken", "tok"), "", "a=1&b=%20");
    EXPECT_EQ(post.method, boost::beast::http::verb::post);
    EXPECT_EQ(post.content, "a=1&b=%20");
    EXPECT_EQ(post.headers.GetHeader("X-CSRFtoken"), "tok");
    EXPECT_EQ(post.headers.GetHeader("Accept"), "application/json, text/javascript, */*; q=0.01");
    EXPECT_EQ(post.headers.GetHeader("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(post.headers.GetHeader("X-Instagram-Ajax"), "1");
    EXPECT_EQ(post.headers.GetHeader("Accept-Language"), "en-US");
}

// Each predicate has to look at the category as well as the number, so every row states the answer
// of all four.
TEST(RequestBuilders, ErrorPredicates)
{
    const auto http = [](int status)
    { return boost::system::error_code(status, velquor::http::get_http_error_category()); };
    // Same numbers in another category: 429 or 404 here is not an HTTP status, and no predicate
    // may accept it.
    const auto other = [](int value)
    { return boost::system::error_code(value, boost::system::generic_category()); };
    struct Case
    {
        boost::system::error_code error;
        bool tooMany, bad, instagram, notFound;
    };
    // In these rows isInstagramError holds exactly where one of the first two does: 429, 400 and
    // 403. A 404 is only "not found", and 500 and the empty error code match nothing.
    const Case cases[] = {
        {http(429), true, false, true, false},    {http(400), false, true, true, false},
        {http(403), false, true, true, false},    {http(404), false, false, false, true},
        {http(500), false, false, false, false},  {other(429), false, false, false, false},
        {other(404), false, false, false, false}, {boost::system::error_code(), false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error.message() + " " + std::to_string(c.error.value()));
        EXPECT_EQ(ig::isTooManyRequestsError(c.error), c.tooMany);
        EXPECT_EQ(ig::isBadRequestError(c.error), c.bad);
        EXPECT_EQ(ig::isInstagramError(c.error), c.instagram);
        EXPECT_EQ(ig::isHttpNotFound(c.error), c.notFound);
    }
}

TEST(RequestBuilders, TagsAndMentions)
{
    typedef std::vector<std::wstring> W;
    // A second # ends the running tag and starts the next, so "#beach#sea" gives two. An
    // underscore and an accented letter belong to a tag, while a comma or "!" ends it, and the
    // lone # at the end gives nothing.
    EXPECT_EQ(ig::extractTags(u8"Sunset #beach#sea and #sun_set, #\u00e9te! #"),
              (W{L"beach", L"sea", L"sun_set", L"\u00e9te"}));
    // U+2116 is a symbol and not a letter, so the tag stops before it.
    EXPECT_EQ(ig::extractTags(u8"#a\u2116b"), (W{L"a"}));
    // Repeated tags are kept in order of appearance. The backslash stays in the tag, the
    // apostrophe and the vertical tab end it, and "#(" yields no tag.
    EXPECT_EQ(ig::extractTags("#x #x #y\\z #q'r #(p) #t\x0bu"), (W{L"x", L"x", L"y\\z", L"q", L"t"}));
    // A dot ends a mention, so "@anna.b" gives "anna".
    EXPECT_EQ(ig::extractUsers("with @anna.b and @bob"), (W{L"anna", L"bob"}));
    // An @ inside a word still starts a mention, the hyphen ends it, and a lone @ gives nothing.
    EXPECT_EQ(ig::extractUsers("mail a@b-c @"), (W{L"b"}));
    EXPECT_TRUE(ig::extractTags("").empty());
}

TEST(RequestBuilders, PageTokens)
{
    struct Case
    {
        const char* page;
        std::string csrf, rollout, gis;
    };
    // Blanks or a tab around the colon are accepted. A missing key and an empty value both come
    // back as an empty string, so callers cannot tell them apart.
    const Case cases[] = {
        {R"({"csrf_token":"abc","rollout_hash":"r1","rhx_gis":"g"})", "abc", "r1", "g"},
        {R"({"csrf_token" :  "abc", "rollout_hash"	:"r1"})", "abc", "r1", ""},
        {R"({"other":"x"})", "", "", ""},
        {R"({"csrf_token":""})", "", "", ""},
        // A value that would break the header layer counts as absent.
        {"{\"csrf_token\":\"a\rb\",\"rollout_hash\":\"r\nx\",\"rhx_gis\":\"g\x01\"}", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ig::getIGCsrf(c.page), c.csrf);
        EXPECT_EQ(ig::getIGRolloutHash(c.page), c.rollout);
        EXPECT_EQ(ig::getIGGis(c.page), c.gis);
    }
}

TEST(RequestBuilders, ScrapersSurviveRegexComplexity)
{
    // A long run of blanks before a colon that never comes drives the
    // matcher towards its complexity limit; whatever it decides, the answer is
    // "not found", never an exception.
    const std::string page = "\"csrf_token\"" + std::string(200000, ' ') + "x";
    EXPECT_NO_THROW(EXPECT_EQ(ig::getIGCsrf(page), ""));
    // The nested repetition can backtrack heavily, and the page contains no "b" to match. Only the
    // absence of an exception is checked here, not the result.
    EXPECT_NO_THROW(ig::extractJsonAfterRegex(page, "(a*)*b"));
}

TEST(RequestBuilders, JsonAfterMarker)
{
    // The object ends at its matching brace. The "}" inside the string value must not count, and
    // the script text after the object is cut off.
    EXPECT_EQ(ig::extractJsonAfterRegex(R"(<script>window._sharedData = {"a":"}","b":{"c":1}};</script>)",
                                        "window\\._sharedData\\s*="),
              R"({"a":"}","b":{"c":1}})");
    EXPECT_EQ(ig::extractJsonAfterRegex("no marker", "window\\._sharedData\\s*="), "");
    // The marker is found but the object never closes, so nothing is returned instead of a
    // fragment.
    EXPECT_EQ(ig::extractJsonAfterRegex("m = {\"a\":1", "m ="), "");
}

TEST(RequestBuilders, SignatureDigest)
{
    EXPECT_EQ(ig::makeIGGis("a", "b", "c", "d"), "5191e5acc16dec8ba06bff6613d27285"); // MD5("a:d")
    // The two middle arguments do not enter the digest: changing "b" and "c" to "x" and "y" gives
    // the same result.
    EXPECT_EQ(ig::makeIGGis("a", "x", "y", "d"), "5191e5acc16dec8ba06bff6613d27285");
    EXPECT_EQ(ig::makeIGGis("", "", "", ""), "853ae90f0351324bd73ea615e6487517"); // MD5(":")
    // An MD5 digest has 16 bytes, written as two hex digits each.
    EXPECT_EQ(ig::makeIGGis("a", "b", "c", "d").size(), 32u);
    EXPECT_NE(ig::makeIGGis("a", "b", "c", "d"), ig::makeIGGis("a", "b", "c", "e"));
}

TEST(RequestBuilders, LogoutReplies)
{
    struct Case
    {
        const char* text;
        bool logout;
    };
    // The message must equal login_required as a whole, ignoring case, so "login_required_x"
    // fails. A logout_reason key counts by its presence, even when null, and still counts when
    // message is not a string. A top-level array, empty text and text after the closing brace all
    // give false.
    const Case cases[] = {
        {R"({"message":"login_required"})", true},
        {R"({"message":"Login_Required","status":"fail"})", true},
        {R"({"logout_reason":3})", true},
        {R"({"logout_reason":null})", true},
        {R"({"message":5})", false},
        {R"({"message":5,"logout_reason":1})", true},
        {R"({"message":"login_required_x"})", false},
        {R"({"status":"ok"})", false},
        {R"(["login_required"])", false},
        {"", false},
        {"not json", false},
        {R"({"message":"login_required"} x)", false},
        // A dotless i must not pass for an "I", whatever the locale.
        {"{\"message\":\"log\xC4\xB1n_required\"}", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ig::isLogoutJson(c.text), c.logout);
    }
}

} // namespace
