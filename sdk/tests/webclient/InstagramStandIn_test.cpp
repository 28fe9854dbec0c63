// The site stand-in itself, seen through the client the engine uses: its
// sessions and cookies, its pages, its GraphQL paging and its faults.

#include "StandInFixture.h"

#include <nlohmann/json.hpp>

#include <velquor/http/HttpDownloaderHelper.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/GraphQueries.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

namespace ig = velquor::instagram;
using velquor::http::HttpCookies;
using velquor::http::HttpSimpleResponse;
using velquor::testkit::GraphList;
using velquor::testkit::InstagramStandIn;
using velquor::testkit::RouteFault;
using velquor::testkit::RouteOptions;
using velquor::testkit::StandInExchange;
using velquor::testkit::StandInFixture;
using velquor::testkit::StandInUser;

namespace
{

class StandIn : public StandInFixture
{
protected:
    // Registers the account before logging in under the same name. GraphQL requests address it by
    // id "77", and with ten followers a page of four leaves more to fetch, so the first page comes
    // with a cursor.
    boost::shared_ptr<ig::InstagramSession> annaWithTenFollowers()
    {
        StandInUser anna("anna", "77");
        anna.followers = 10;
        site.addUser(anna);
        return loggedIn("anna");
    }
};

// Every Set-Cookie value of the reply under its name.
std::map<std::string, std::string> setCookies(const HttpSimpleResponse& r)
{
    // A name set twice in one reply keeps the last value, since each assignment replaces the
    // earlier one.
    std::map<std::string, std::string> out;
    for (const auto& header : r.headers.items)
        if (header.name == "Set-Cookie")
        {
            // "csrftoken=abc; Path=/" is cut at the first ";" to "csrftoken=abc", then split at
            // the first "=" into csrftoken and abc, so a value may itself contain "=". Without a
            // ";" the whole header value is the pair.
            const std::string pair = header.value.substr(0, header.value.find(';'));
            out[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        }
    return out;
}

std::string headerOf(const HttpSimpleResponse& r, const std::string& name)
{
    // A missing header and an empty one both come back as an empty string, so a caller comparing
    // with "" rules out both at once.
    const auto found = ig::details::findHeader(r.headers, name);
    return found ? found->value : std::string();
}

// A reachability probe asks the start page with HEAD: the page's status and
// header, no body.
TEST_F(StandIn, HeadAsksWhatGetWouldAnswer)
{
    velquor::http::HttpDownloaderHelper probe(context->getHttpContext());
    EXPECT_TRUE(probe.DownloadPage(site.url("/"), true));
    // Exactly one request: the probe must not follow its HEAD with a GET. The ASSERT also guards
    // lastRequest() below, which needs a recorded request.
    ASSERT_EQ(site.server().requests().size(), 1u);
    EXPECT_EQ(site.server().lastRequest().method, "HEAD");
    EXPECT_EQ(probe.GetResponse().content, "");
    // The fault is registered for GET, yet the HEAD probe has to run into it, because HEAD is
    // answered by the GET route.
    site.setFault("GET", "/", RouteFault::ServerError);
    EXPECT_FALSE(probe.DownloadPage(site.url("/"), true));
}

TEST_F(StandIn, SessionCookiesPagesAndCsrf)
{
    site.addUser(StandInUser("mira.holm", "1702004", "Mira Holm"));
    site.route("POST", "/web/likes/*",
               [](StandInExchange&) { return InstagramStandIn::jsonReply(R"({"status":"ok"})"); });

    // Anonymous: a token, no viewer, no user id.
    const auto anonymous = ig::InstagramSession::create(siteAddress, {}, {}, {});
    HttpSimpleResponse r = perform(anonymous, ig::prepareSimpleGetPageRequest(site.url("/"), HttpCookies()));
    ASSERT_FALSE(r.error) << r.error.message();
    auto cookies = setCookies(r);
    EXPECT_EQ(cookies.count("ds_user_id"), 0u);
    // Checked with count() before operator[] is used, because operator[] inserts an empty value
    // for a missing name, and that would equal an empty token read from the page.
    ASSERT_EQ(cookies.count("csrftoken"), 1u);
    EXPECT_EQ(ig::getIGCsrf(r.content), cookies["csrftoken"]);
    EXPECT_EQ(ig::getIGRolloutHash(r.content), site.rolloutHash());
    auto shared = nlohmann::json::parse(ig::extractJsonAfterRegex(r.content, "window\\._sharedData\\s*="));
    EXPECT_TRUE(shared["config"]["viewer"].is_null());

    // Logged in: the viewer, the session's token and user id on every reply.
    const auto session = loggedIn("mira.holm");
    r = perform(session, ig::prepareSimpleGetPageRequest(site.url("/"), HttpCookies()));
    ASSERT_FALSE(r.error) << r.error.message();
    cookies = setCookies(r);
    EXPECT_EQ(cookies["ds_user_id"], "1702004");
    EXPECT_EQ(ig::getIGCsrf(r.content), cookies["csrftoken"]);
    shared = nlohmann::json::parse(ig::extractJsonAfterRegex(r.content, "window\\._sharedData\\s*="));
    EXPECT_EQ(shared["config"]["viewer"]["username"], "mira.holm");

    // The claim the session sends is answered with a new one, which it sends next.
    std::vector<std::string> claims;
    // Two rounds show the hand-over: the first request sends "0" and its reply sets a claim, the
    // second sends a claim starting with "hmac.". Each reply must also carry a claim other than
    // the one just sent.
    for (int i = 0; i < 2; ++i)
    {
        r = perform(session, ig::prepareAjaxPostRequest(site.url("/web/likes/1/like/"), HttpCookies(),
                                                        site.url("/"), ""));
        EXPECT_FALSE(r.error) << r.error.message();
        claims.push_back(site.server().lastRequest().header("x-ig-www-claim"));
        EXPECT_NE(headerOf(r, "x-ig-set-www-claim"), "");
        EXPECT_NE(headerOf(r, "x-ig-set-www-claim"), claims.back());
    }
    EXPECT_EQ(claims[0], "0");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // relogin and location checks use the same form.
    EXPECT_EQ(claims[1].rfind("hmac.", 0), 0u);
    EXPECT_EQ(site.server().lastRequest().header("X-Instagram-Ajax"), site.rolloutHash());

    // A POST whose token differs from its cookie, or has none; sent without
    // the session, which would put the cookie's token in.
    for (const char* token : {"forged", ""})
    {
        SCOPED_TRACE(token);
        HttpCookies cookies;
        cookies.SetCookie("sessionid", sessionId);
        cookies.SetCookie("csrftoken", "cookie-token");
        velquor::http::HttpSimpleRequest forged =
            ig::prepareAjaxPostRequest(site.url("/web/likes/1/like/"), cookies, site.url("/"), "");
        // The header is overwritten after the builder has run, so the cookie stays "cookie-token"
        // while the header says "forged" or nothing.
        forged.headers.FindOrAdd("X-CSRFtoken").value = token;
        r = perform(nullptr, forged);
        EXPECT_EQ(r.error.value(), 403);
        // The reply body stays readable although r.error is set, so a refused request can still be
        // examined for its JSON status.
        EXPECT_EQ(nlohmann::json::parse(r.content)["status"], "fail");
        EXPECT_EQ(site.server().lastRequest().header("X-CSRFtoken"), token);
    }
    // A profile page hands out a new token: the one before it no longer
    // passes, the new one does.
    velquor::testkit::InstagramStandInProfiles profiles(site);
    velquor::testkit::StandInProfile tove;
    tove.user = StandInUser("tove", "1702005");
    profiles.addProfile(tove);
    r = perform(session, ig::prepareSimpleGetPageRequest(site.url("/tove/"), HttpCookies()));
    ASSERT_FALSE(r.error) << r.error.message();
    // This is the token the session sent when asking for the page. It has to be read before
    // another request is performed, as lastRequest() then describes that one.
    const std::string stale = site.server().lastRequest().cookie("csrftoken");
    const std::string fresh = setCookies(r)["csrftoken"];
    EXPECT_FALSE(fresh.empty());
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(ig::getIGCsrf(r.content), fresh);
    // The two requests are built alike and differ only in the token, so the 403 for the stale one
    // is due to its age. An error value of 0 means the reply came without an error.
    for (const auto& [token, status] : {std::make_pair(stale, 403), std::make_pair(fresh, 0)})
    {
        HttpCookies cookies;
        cookies.SetCookie("sessionid", sessionId);
        cookies.SetCookie("csrftoken", token);
        r = perform(nullptr,
                    ig::prepareAjaxPostRequest(site.url("/web/likes/1/like/"), cookies, site.url("/"), ""));
        EXPECT_EQ(r.error.value(), status) << (token == fresh ? "fresh" : "stale");
    }
    r = perform(anonymous,
                ig::prepareAjaxPostRequest(site.url("/web/likes/1/like/"), HttpCookies(), site.url("/"), ""));
    // The redirect surfaces as an error with value 302 instead of the login page's content.
    EXPECT_EQ(r.error.value(), 302) << "a POST without a session goes to the login page first";

    // Switched off, the user id cookie is not sent: the session sees another account.
    site.setUserIdCookie(false);
    r = perform(session, ig::prepareAjaxGetRequest(site.url("/mira.holm/"), HttpCookies(), ""));
    EXPECT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(setCookies(r).count("ds_user_id"), 0u);
    // One entry for the whole test: the earlier replies on this session, which carried the user id
    // cookie, reported nothing. The response itself has no error, so the account change shows up
    // only here.
    ASSERT_EQ(relogins.size(), 1u);
    // Nothing stands between "got = " and the comma because the cookie is absent, so the id
    // received is empty.
    EXPECT_EQ(relogins[0].rfind("account change detected: expected = 1702004, got = ,", 0), 0u)
        << relogins[0];
}

// A held reply is made as its request arrives (here it ends the session)
// and sent only on its cue; other requests are answered meanwhile, and the
// next request of the route is not held.
TEST_F(StandIn, AHeldReplyWaitsForItsCueWhileOthersAreAnswered)
{
    const auto session = loggedIn("anna");
    site.route(
        "GET", "/test/late/",
        [](StandInExchange& exchange)
        {
            exchange.endSession();
            return InstagramStandIn::jsonReply("{}");
        },
        RouteOptions{false, true});
    // The hold has to be in place before the request goes out, or the reply could be sent before
    // the test looks at it.
    const auto cue = site.holdNext("GET", "/test/late/");
    // Shared with the callback, so the promise outlives this scope if an ASSERT ends the test
    // while the reply is still pending.
    auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
    velquor::AsyncHttpRequestSession::create(context, session)
        ->perform(ig::prepareAjaxGetRequest(site.url("/test/late/"), HttpCookies(), ""),
                  [done](const HttpSimpleResponse& r) { done->set_value(r); });
    auto late = done->get_future();
    // Once this returns, the handler has already run. That is why the session is gone on the next
    // line although the client has received nothing yet.
    ASSERT_TRUE(cue->waitUntilHeld());
    EXPECT_TRUE(site.sessions().empty());

    const HttpSimpleResponse other =
        perform(nullptr, ig::prepareSimpleGetPageRequest(site.url("/"), HttpCookies()));
    EXPECT_FALSE(other.error) << other.error.message();
    // A wait of zero seconds only polls: timeout here means that the held reply has still not
    // arrived after another request was fully answered.
    EXPECT_EQ(late.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    cue->release();
    // The wait is bounded because get() on a future that never becomes ready would block the whole
    // test run.
    ASSERT_EQ(late.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const HttpSimpleResponse r = late.get();
    EXPECT_FALSE(r.error) << r.error.message();
    // The expected value is two quote characters, not an empty string, so a reply without the
    // cookie, for which operator[] gives "", fails the check.
    EXPECT_EQ(setCookies(r)["sessionid"], "\"\"");
    EXPECT_FALSE(
        perform(nullptr, ig::prepareAjaxGetRequest(site.url("/test/late/"), HttpCookies(), "")).error);
    // The held request, the start page and the second request of the route make three, so the
    // client did not repeat the held request while it waited.
    EXPECT_EQ(site.server().requests().size(), 3u);
}

TEST_F(StandIn, SubjectPagesReadByThePageReader)
{
    StandInUser anna("anna", "77", "Anna");
    // Only the user is made private. The loop expects isPrivate for the User case alone, so a
    // reader that carried the flag over to tags or places would fail.
    anna.isPrivate = true;
    anna.posts = 30;
    site.addUser(anna);
    site.addTag("Sunset", 60);
    site.addPlace("213385402", "Old Harbour", 10);
    const auto session = loggedIn("anna");
    struct Case
    {
        ig::SearchPhotosType type;
        std::string subject;
        std::string id;
        std::string name;
    };
    // The expected fields differ by type: a tag has no id and its name comes back in lower case,
    // while a place is asked for by id and slug but read back as the bare id and its display name.
    const Case cases[] = {
        {ig::SearchPhotosType::User, "anna", "77", "anna"},
        {ig::SearchPhotosType::Tag, "Sunset", "", "sunset"},
        {ig::SearchPhotosType::Location, "213385402/old-harbour", "213385402", "Old Harbour"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subject);
        const HttpSimpleResponse r =
            perform(session, ig::prepareSimpleGetPageRequest(
                                 ig::makeSearchPhotosReferer(siteAddress, c.type, c.subject), HttpCookies()));
        ASSERT_FALSE(r.error) << r.error.message();
        const ig::SearchPhotosQueryDescription subject = ig::parseSearchPhotosHtmlResult(c.type, r.content);
        EXPECT_EQ(subject.id, c.id);
        EXPECT_EQ(subject.name, c.name);
        EXPECT_EQ(subject.isPrivate, c.type == ig::SearchPhotosType::User);
    }
    // An unknown subject is the site's 404 page.
    const HttpSimpleResponse r =
        perform(session, ig::prepareSimpleGetPageRequest(site.url("/nobody/"), HttpCookies()));
    EXPECT_TRUE(ig::isHttpNotFound(r.error));
}

TEST_F(StandIn, GraphqlErrorsAndLoginRedirect)
{
    const auto session = annaWithTenFollowers();
    const auto settings = ig::InternalSettigns::createDefault();

    // A page, and its cursor, which is opaque and needs escaping.
    HttpSimpleResponse r =
        perform(session, ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), site.url("/anna/"),
                                                    "77", "", 4, ig::SearchUsersType::Followers));
    ASSERT_FALSE(r.error) << r.error.message();
    std::vector<ig::UserDescription> users;
    ig::PageInfoDescription pageInfo;
    ig::searchUsersParseJson(r.content, ig::SearchUsersType::Followers, pageInfo, users);
    // Four is the page size asked for, while pageInfo.count below is the total of ten. The ASSERT
    // protects users[3], the last entry of the page, whose position counts from zero.
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[3].userId, InstagramStandIn::itemId(GraphList::Followers, "77", 3));
    EXPECT_EQ(pageInfo.count.value_or(-1), 10);
    // The foreign cursor case below dereferences this cursor, so the test cannot go on without
    // one.
    ASSERT_TRUE(pageInfo.endCursor);
    EXPECT_NE(pageInfo.endCursor->find_first_of("+/"), std::string::npos);

    struct Case
    {
        const char* name;
        std::string url;
        int status;
    };
    const std::string query = siteAddress.origin + "/graphql/query/?";
    // The first three addresses are written by hand, since the builder would not produce such
    // variables: "%7B" alone is an unclosed "{", and the other text decodes to {"id":"77"} with no
    // first. The foreign cursor belongs to the followers list but is sent with the following
    // query. An unknown user id is not an error: it is answered with 200.
    const Case cases[] = {
        {"unknown hash",
         query + "query_hash=0123456789abcdef0123456789abcdef&variables=%7B%22id%22%3A%2277%22%7D", 400},
        {"not JSON", query + settings->getFollowersQuery() + "&variables=%7B", 400},
        {"no first", query + settings->getFollowersQuery() + "&variables=%7B%22id%22%3A%2277%22%7D", 400},
        {"foreign cursor",
         ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), "", "77", *pageInfo.endCursor, 4,
                                    ig::SearchUsersType::Following)
             .url,
         400},
        {"unknown user",
         ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), "", "78", "", 4,
                                    ig::SearchUsersType::Following)
             .url,
         200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        r = perform(session, ig::prepareAjaxGetRequest(c.url, HttpCookies(), ""));
        // A 200 leaves the error code empty, so the table's 200 is compared as 0. The other
        // statuses appear as the error's own value.
        EXPECT_EQ(r.error.value(), c.status == 200 ? 0 : c.status) << r.content;
        if (c.status == 400)
        {
            EXPECT_TRUE(ig::isBadRequestError(r.error));
        }
    }

    // A newer hash, as remote query settings would bring it: the built-in one is unknown now.
    site.setQueryHash(GraphList::Followers, "00112233445566778899aabbccddeeff");
    const auto remote = ig::InternalSettigns::createFromJson(
        R"({"followersQuery":"query_hash=00112233445566778899aabbccddeeff"})");
    for (const auto& used : {settings, remote})
    {
        r = perform(session, ig::searchUsersMakeRequest(siteAddress, used, HttpCookies(), "", "77", "", 4,
                                                        ig::SearchUsersType::Followers));
        // The settings are compared as pointers, which tells the two loop entries apart: the
        // built-in hash gets 400 and the replaced one gets an answer.
        EXPECT_EQ(r.error.value(), used == settings ? 400 : 0);
    }

    // After the session ends: a 302 to the absolute login address, not followed.
    site.endSession(sessionId);
    // Counting before and after shows that the redirect was not followed: following it would have
    // added a second request for the login page.
    const std::size_t before = site.server().requests().size();
    r = perform(session, ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), "", "77", "", 4,
                                                    ig::SearchUsersType::Followers));
    EXPECT_EQ(site.server().requests().size(), before + 1);
    const std::string location = headerOf(r, "location");
    // The original path and query travel in next with "?" and "=" escaped as %3F and %3D, so they
    // remain part of that one parameter.
    EXPECT_EQ(location.rfind(site.url("/accounts/login/?next=/graphql/query/%3Fquery_hash%3D"), 0), 0u)
        << location;
    // The 400 replies earlier in the test must not have asked for a new login, only this redirect
    // does.
    ASSERT_EQ(relogins.size(), 1u);
    EXPECT_EQ(relogins[0].rfind("login redirection detected", 0), 0u) << relogins[0];
}

TEST_F(StandIn, FaultsPerRoute)
{
    const auto session = annaWithTenFollowers();
    const auto settings = ig::InternalSettigns::createDefault();
    // Built once and sent for every case, so differences between the results come from the fault
    // and not from the request.
    const auto followers = ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), "", "77", "", 4,
                                                      ig::SearchUsersType::Followers);
    struct Case
    {
        RouteFault fault;
        std::function<bool(const HttpSimpleResponse&)> seen;
    };
    const auto status = [](int value)
    { return [value](const HttpSimpleResponse& r) { return r.error.value() == value; }; };
    // HTTP statuses have an error category of their own. An error from another category means that
    // no complete reply was received, which is how a stall, a reset and a cut body are told from a
    // 404 or 500.
    const auto transportError = [](const HttpSimpleResponse& r)
    { return r.error && r.error.category() != velquor::http::get_http_error_category(); };
    const Case cases[] = {
        {RouteFault::NotFound, status(404)},
        {RouteFault::TooManyRequests,
         [](const HttpSimpleResponse& r) { return ig::isTooManyRequestsError(r.error); }},
        {RouteFault::ServerError, status(500)},
        {RouteFault::Stall, transportError},
        {RouteFault::Reset, transportError},
        {RouteFault::CutBody, transportError},
        {RouteFault::HtmlAsJson,
         [](const HttpSimpleResponse& r)
         {
             std::vector<ig::UserDescription> users;
             ig::PageInfoDescription pageInfo;
             // HTML in place of JSON is no HTTP error, so it goes unnoticed until the body is
             // parsed. The case passes only if the parser throws and r.error is empty.
             EXPECT_THROW(
                 ig::searchUsersParseJson(r.content, ig::SearchUsersType::Followers, pageInfo, users),
                 nlohmann::json::exception);
             return !r.error;
         }},
    };
    // These settings belong to the context that the requests use, so a change made through this
    // pointer affects later requests until it is undone.
    const auto connection = context->getHttpContext().connectionSettings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // Only the stall waits for a time-out (the open one: no reply header
        // comes); the rest keep the product's, which a loaded machine needs.
        const std::int32_t openTimeout = connection->openTimeout;
        const std::int32_t readTimeout = connection->readTimeout;
        if (c.fault == RouteFault::Stall)
        {
            connection->openTimeout = 2000;
            connection->readTimeout = 2000;
        }
        site.setFault("GET", "/graphql/*", c.fault, 1);
        // EXPECT rather than ASSERT, so that a failing case still reaches the lines restoring the
        // time-outs. They are restored before the second request, which has to succeed under the
        // normal limits.
        EXPECT_TRUE(c.seen(perform(session, followers)));
        connection->openTimeout = openTimeout;
        connection->readTimeout = readTimeout;
        // Once only: the next request is answered.
        const HttpSimpleResponse r = perform(session, followers);
        EXPECT_FALSE(r.error) << r.error.message();
    }
    // None of the faults may be taken for a lost session.
    EXPECT_TRUE(relogins.empty());
}

} // namespace
