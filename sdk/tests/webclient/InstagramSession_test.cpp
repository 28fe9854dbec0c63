/*
 * Tests how a session decorates outgoing requests and what it learns from replies. updateRequest
 * adds the remembered claim, rollout hash and token, and also notes the user and session ids that
 * later replies are judged by. processResponse and processResponseTo take new values from a reply
 * and call the relogin handler when the login appears lost. That memory makes the order of calls
 * matter: reset empties it, clone copies it, and a reply to a request from before a reset must
 * neither change nor report anything. The helper functions are tested first, and a run with
 * several threads on one session comes last.
 */
#include <velquor/instagram/InstagramSession.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagram/RequestBuilders.h>

namespace ig = velquor::instagram;
using velquor::http::HttpCookies;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;

namespace
{

// Keeps the order, the spelling and any repeats of the headers, so comparing the result checks all
// three and not just which names are present.
std::vector<std::string> headerPairs(const HttpSimpleRequest& request)
{
    std::vector<std::string> out;
    for (const auto& header : request.headers.items)
        out.push_back(header.name + "=" + header.value);
    return out;
}

// Builds a bare request without the headers the request builders would set, so whatever is found
// after updateRequest was added by the session.
HttpSimpleRequest request(const std::string& url,
                          boost::beast::http::verb method = boost::beast::http::verb::get)
{
    HttpSimpleRequest r;
    r.url = url;
    r.method = method;
    return r;
}

// The error field keeps its default, which the session takes for a successful reply; tests that
// need a failure set it themselves.
HttpSimpleResponse reply(const std::string& url)
{
    HttpSimpleResponse r;
    r.url = url;
    return r;
}

TEST(InstagramSessionHelpers, SiteTest)
{
    struct Case
    {
        const char* url;
        bool site;
    };
    // The domain must match whole labels at the end of the host, so "cdninstagram.com" and a host
    // that merely starts with the site's name are refused. Letter case, the port and the scheme do
    // not matter. An upload path is refused even on the site's own host, and text that is no URL
    // gives false.
    const Case cases[] = {
        {"https://www.instagram.com/", true},
        {"https://instagram.com/x", true},
        {"https://i.WWW.Instagram.COM:443/x?y", true},
        {"http://www.instagram.com", true},
        {"https://www.instagram.com/rupload_igphoto/1", false},
        {"https://www.instagram.com.evil.example/", false},
        {"https://instagram.org/", false},
        {"https://cdninstagram.com/", false},
        {"https://localhost/", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ig::details::queringInstagram(ig::SiteAddress::defaults(), c.url), c.site);
    }

    // Another site's session takes only its own domain for the site.
    const ig::SiteAddress other = ig::SiteAddress::forHost("instagram.test", "www.instagram.test");
    EXPECT_TRUE(ig::details::queringInstagram(other, "https://www.instagram.test/"));
    EXPECT_TRUE(ig::details::queringInstagram(other, "https://i.instagram.TEST/x"));
    EXPECT_FALSE(ig::details::queringInstagram(other, "https://www.instagram.com/"));

    // A session and its clones decorate the requests of their own site only.
    const auto session = ig::InstagramSession::create(other, {}, {}, {});
    // The clone must keep the site address as well as the remembered values, otherwise it would
    // decorate the wrong one of the two requests below.
    const auto copy = session->clone();
    // The cast gives both list elements the same pointer type, which the braced list needs,
    // because clone returns the base class pointer.
    for (const auto& s : {boost::static_pointer_cast<velquor::http::HttpSessionEmulator>(session), copy})
    {
        HttpSimpleRequest own = request("https://www.instagram.test/graphql/query/?variables=x");
        HttpSimpleRequest foreign = request("https://www.instagram.com/graphql/query/?variables=x");
        s->updateRequest(own);
        s->updateRequest(foreign);
        // "0" is the claim sent as long as the site has not handed one out, so it marks a request
        // the session has decorated.
        EXPECT_EQ(own.headers.GetHeader("x-ig-www-claim"), "0");
        EXPECT_EQ(foreign.headers.GetHeader("x-ig-www-claim"), "");
    }
}

// The query is the decoded variables parameter for a graphql URL, whatever the method, and the
// page path for certain pages fetched with GET. Everything else gives an empty string.
TEST(InstagramSessionHelpers, SignatureQuery)
{
    using boost::beast::http::verb;
    struct Case
    {
        const char* url;
        verb method;
        std::string query;
    };
    // The graphql path matches in any letter case and the variables end at the next "&", so
    // "variables=x&y=1" gives "x". The login ajax address is cut back to "/accounts/login/". A
    // profile path needs its trailing slash: "/anna/" is returned, while "/anna" gives nothing, as
    // do the root, a tag page and a POST to a profile.
    const Case cases[] = {
        {"https://www.instagram.com/graphql/query/?query_hash=a&variables=%7B%22id%22%7D", verb::get,
         "{\"id\"}"},
        {"https://www.instagram.com/graphql/query/?query_hash=a&variables=%7B%7D", verb::post, "{}"},
        {"https://www.instagram.com/GRAPHQL/query/?variables=x&y=1", verb::get, "x"},
        {"https://www.instagram.com/graphql/query/?query_hash=a", verb::get, ""},
        {"https://www.instagram.com/accounts/login/", verb::get, "/accounts/login/"},
        {"https://www.instagram.com/accounts/login/ajax/", verb::get, "/accounts/login/"},
        {"https://www.instagram.com/accounts/activity/?__a=1", verb::get, "/accounts/activity/"},
        {"https://www.instagram.com/p/Bx1/", verb::get, "/p/Bx1/"},
        {"https://www.instagram.com/anna/", verb::get, "/anna/"},
        {"https://www.instagram.com/anna/?__a=1", verb::get, "/anna/"},
        {"https://www.instagram.com/", verb::get, ""},
        {"https://www.instagram.com/explore/tags/x/", verb::get, ""},
        {"https://www.instagram.com/anna", verb::get, ""},
        {"https://www.instagram.com/anna/", verb::post, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(
            ig::details::extractQueryForSignature(ig::SiteAddress::defaults(), request(c.url, c.method)),
            c.query);
    }
}

TEST(InstagramSessionHelpers, Headers)
{
    velquor::http::HttpHeaders headers;
    // Name and value are compared without regard to case, but the value as a whole, so
    // "XMLHttpRequest2" does not count.
    headers.SetHeader("x-requested-with", "xmlHTTPrequest");
    EXPECT_TRUE(ig::details::requestedWithXmlHttpRequest(headers));
    headers.SetHeader("X-Requested-With", "XMLHttpRequest2");
    EXPECT_FALSE(ig::details::requestedWithXmlHttpRequest(headers));
    EXPECT_FALSE(ig::details::requestedWithXmlHttpRequest(velquor::http::HttpHeaders()));

    HttpSimpleResponse r;
    EXPECT_EQ(ig::details::getResponseType(r), "");
    EXPECT_FALSE(ig::details::isHtmlRepsonse(r));
    // Capitals and a charset parameter must not keep a reply from being recognised as HTML.
    r.headers.SetHeader("Content-Type", "Text/HTML; charset=utf-8");
    EXPECT_TRUE(ig::details::isHtmlRepsonse(r));
    // The name has to match completely; a prefix such as "content-typ" finds nothing.
    EXPECT_FALSE(ig::details::findHeader(r.headers, "content-typ"));
}

// What the builders and the session together put on the wire.
TEST(InstagramSession, HeadersAfterUpdate)
{
    const auto session = ig::InstagramSession::create();
    // The same jar goes into all cases but the upload, so a missing token in the foreign host case
    // means that the session withheld it.
    HttpCookies cookies;
    cookies.SetCookie("csrftoken", "tok");
    cookies.SetCookie("ds_user_id", "7");
    const std::string gql = "https://www.instagram.com/graphql/query/?query_hash=a&variables=%7B%7D";
    typedef std::vector<std::string> Names;
    struct Case
    {
        const char* what;
        HttpSimpleRequest request;
        Names expected;
    };
    // The expected lists hold the builder's headers first and the session's additions after them.
    // The root page gains only the token, while "/anna/" also gains X-Requested-With, the claim
    // and the app id. The POST already has a token header from its builder and must not get a
    // second one in other spelling. The upload and the foreign host fail the site test and keep
    // just what their builders set.
    const Case cases[] = {
        {"graphql get",
         ig::prepareAjaxGetRequest(gql, cookies, "r"),
         {"Accept-Language=en-US", "Pragma=no-cache", "Cache-Control=no-cache", "Referer=r",
          "X-Requested-With=XMLHttpRequest", "x-ig-www-claim=0", "X-IG-App-ID=936619743392459",
          "x-csrftoken=tok"}},
        {"graphql page load",
         ig::prepareSimpleGetPageRequest(gql, cookies),
         {"Accept-Language=en-US",
          "Accept=text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
          "Pragma=no-cache", "Cache-Control=no-cache", "X-Requested-With=XMLHttpRequest", "x-ig-www-claim=0",
          "X-IG-App-ID=936619743392459", "x-csrftoken=tok"}},
        {"profile page",
         ig::prepareSimpleGetPageRequest("https://www.instagram.com/anna/", cookies),
         {"Accept-Language=en-US",
          "Accept=text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
          "Pragma=no-cache", "Cache-Control=no-cache", "X-Requested-With=XMLHttpRequest", "x-ig-www-claim=0",
          "X-IG-App-ID=936619743392459", "x-csrftoken=tok"}},
        {"root page",
         ig::prepareSimpleGetPageRequest("https://www.instagram.com/", cookies),
         {"Accept-Language=en-US",
          "Accept=text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
          "Pragma=no-cache", "Cache-Control=no-cache", "x-csrftoken=tok"}},
        {"post",
         ig::prepareAjaxPostRequest("https://www.instagram.com/web/likes/1/like/", cookies, "", ""),
         {"X-CSRFtoken=tok", "Accept-Language=en-US", "X-Instagram-Ajax=1", "X-Requested-With=XMLHttpRequest",
          "Accept=application/json, text/javascript, */*; q=0.01",
          "Content-Type=application/x-www-form-urlencoded; charset=UTF-8", "Pragma=no-cache",
          "Cache-Control=no-cache", "x-ig-www-claim=0", "X-IG-App-ID=936619743392459"}},
        {"upload",
         ig::prepareAjaxPostRequest("https://www.instagram.com/rupload_igphoto/fb_1", HttpCookies(), "", ""),
         {"Accept-Language=en-US", "X-Instagram-Ajax=1", "X-Requested-With=XMLHttpRequest",
          "Accept=application/json, text/javascript, */*; q=0.01",
          "Content-Type=application/x-www-form-urlencoded; charset=UTF-8", "Pragma=no-cache",
          "Cache-Control=no-cache"}},
        {"foreign host",
         ig::prepareAjaxGetRequest("https://example.com/graphql/query/?variables=1", cookies, ""),
         {"Accept-Language=en-US", "Pragma=no-cache", "Cache-Control=no-cache",
          "X-Requested-With=XMLHttpRequest"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // updateRequest edits the request in place and the table is const, so each case works on a
        // copy.
        HttpSimpleRequest r = c.request;
        session->updateRequest(r);
        EXPECT_EQ(headerPairs(r), c.expected);
    }
}

TEST(InstagramSession, RememberedValuesAndReset)
{
    const auto session = ig::InstagramSession::create();
    HttpSimpleResponse page = reply("https://www.instagram.com/");
    page.headers.SetHeader("Content-Type", "text/html");
    page.headers.SetHeader("x-ig-set-www-claim", "hmac.AR1");
    // The rollout hash is read from the page body, the claim from a header and the token from the
    // cookies, so this one reply covers all three sources.
    page.content = R"(<script>window._sharedData = {"rollout_hash":"abc123"};</script>)";
    page.cookies.SetCookie("csrftoken", "jarToken");
    session->processResponse(page);

    // This request has no cookies or headers of its own, so the three values checked next can only
    // come from the session.
    HttpSimpleRequest post = request("https://www.instagram.com/x/y/", boost::beast::http::verb::post);
    session->updateRequest(post);
    EXPECT_EQ(post.headers.GetHeader("x-ig-www-claim"), "hmac.AR1");
    EXPECT_EQ(post.headers.GetHeader("X-Instagram-Ajax"), "abc123");
    EXPECT_EQ(post.headers.GetHeader("x-csrftoken"), "jarToken");

    // A clone carries the values; a claim holding a line break is not taken.
    const auto copy = session->clone();
    HttpSimpleResponse bad = reply("https://www.instagram.com/");
    // Appended directly to the list, so the line break reaches the session whatever SetHeader
    // would do with it.
    bad.headers.items.push_back({"x-ig-set-www-claim", "x\r\ny"});
    session->processResponse(bad);
    HttpSimpleRequest again = request("https://www.instagram.com/x/y/", boost::beast::http::verb::post);
    session->updateRequest(again);
    EXPECT_EQ(again.headers.GetHeader("x-ig-www-claim"), "hmac.AR1");

    // After the reset the token and the rollout hash are gone and the claim is back at "0", so the
    // request carries that single header.
    session->reset();
    HttpSimpleRequest after = request("https://www.instagram.com/x/y/", boost::beast::http::verb::post);
    session->updateRequest(after);
    EXPECT_EQ(headerPairs(after), (std::vector<std::string>{"x-ig-www-claim=0"}));

    // The clone was made before the reset and has its own state, so it still sends the earlier
    // claim and hash.
    HttpSimpleRequest cloned = request("https://www.instagram.com/x/y/", boost::beast::http::verb::post);
    copy->updateRequest(cloned);
    EXPECT_EQ(cloned.headers.GetHeader("x-ig-www-claim"), "hmac.AR1");
    EXPECT_EQ(cloned.headers.GetHeader("X-Instagram-Ajax"), "abc123");

    // An HTML page without a rollout hash empties it.
    HttpSimpleResponse plain = reply("https://www.instagram.com/");
    plain.headers.SetHeader("Content-Type", "text/html");
    copy->processResponse(plain);
    HttpSimpleRequest third = request("https://www.instagram.com/x/y/", boost::beast::http::verb::post);
    copy->updateRequest(third);
    EXPECT_EQ(third.headers.GetHeader("X-Instagram-Ajax"), "");
}

TEST(InstagramSession, ReloginAndSessionIdCallbacks)
{
    // The handlers capture these lists by reference, so they are declared before the session that
    // holds the handlers.
    std::vector<std::string> relogins, sessionIds;
    const auto session = ig::InstagramSession::create([&](const std::string& t) { relogins.push_back(t); },
                                                      [&](const std::string& t) { sessionIds.push_back(t); });
    const std::string url = "https://www.instagram.com/anna/";

    // A redirect to the login page is not followed and is reported once.
    velquor::http::HttpHeaders redirect;
    redirect.SetHeader("Location", "https://www.instagram.com/accounts/login/?next=/anna/");
    // The return value says whether the redirect may be followed. The report itself comes from
    // processResponse, whose message names the URL of the reply.
    EXPECT_FALSE(session->processRedirect(redirect));
    velquor::http::HttpHeaders other;
    other.SetHeader("Location", "https://www.instagram.com/anna/");
    EXPECT_TRUE(session->processRedirect(other));
    HttpSimpleResponse lost = reply(url);
    lost.headers = redirect;
    session->processResponse(lost);
    ASSERT_EQ(relogins.size(), 1u);
    EXPECT_EQ(relogins[0], "login redirection detected, url = " + url);
    relogins.clear();

    // The request carried ds_user_id 7: a reply with 7 is fine, one without
    // it or with 8 is an account change; a failed reply is not checked.
    HttpSimpleRequest r = request(url);
    r.cookies.SetCookie("ds_user_id", "7");
    session->updateRequest(r);
    struct Case
    {
        const char* user;
        bool failed;
        std::string expected;
    };
    // The 7 noted by updateRequest stays the expected id for the whole table: the third row is
    // still measured against it after the mismatch in the second.
    const Case cases[] = {
        {"7", false, ""},
        {"", false, "account change detected: expected = 7, got = , url = " + url},
        {"8", false, "account change detected: expected = 7, got = 8, url = " + url},
        {"", true, ""},
        {"8", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.user) + (c.failed ? " failed" : ""));
        HttpSimpleResponse answer = reply(url);
        // For an empty user no cookie is set at all, so these rows test an absent id and not an
        // empty one.
        if (*c.user)
            answer.cookies.SetCookie("ds_user_id", c.user);
        if (c.failed)
            answer.error = boost::system::error_code(500, velquor::http::get_http_error_category());
        session->processResponse(answer);
        EXPECT_EQ(relogins,
                  c.expected.empty() ? std::vector<std::string>() : std::vector<std::string>{c.expected});
        relogins.clear();
    }

    // An empty id and a quoted empty one stand for no session and are not passed on, so only "abc"
    // reaches the handler. The replies come from another host: session ids are reported from there
    // too, yet the missing ds_user_id does not count as an account change.
    for (const char* value : {"", "\"\"", "abc"})
    {
        HttpSimpleResponse answer = reply("https://example.com/");
        answer.cookies.SetCookie("sessionid", value);
        session->processResponse(answer);
    }
    EXPECT_EQ(sessionIds, std::vector<std::string>{"abc"});
    EXPECT_TRUE(relogins.empty());
}

// A reply judges the session only when its request went out under the
// session in use: the first one since the last reset, then the one the site
// handed over or ended. A late answer to the old session's request after a
// new login reports nothing.
TEST(InstagramSession, OnlyRepliesUnderTheSessionInUseReportALoss)
{
    std::vector<std::string> relogins;
    const auto session = ig::InstagramSession::create([&](const std::string& t) { relogins.push_back(t); });
    const std::string url = "https://www.instagram.com/anna/";
    // Returns the request as the session updated it, so that a row can pair it with a reply long
    // after it was prepared. Preparing it is what tells the session which id is in use.
    const auto sentUnder = [&](const char* id)
    {
        HttpSimpleRequest r = request(url);
        r.cookies.SetCookie("sessionid", id);
        r.cookies.SetCookie("ds_user_id", "7");
        session->updateRequest(r);
        return r;
    };
    const std::string change = "account change detected: expected = 7, got = , url = " + url;
    const std::string toLogin = "login redirection detected, url = " + url;
    const HttpSimpleResponse lost = reply(url);
    // This reply carries the right user id, so the redirect to the login page is the only thing
    // left to report.
    HttpSimpleResponse redirected = reply(url);
    redirected.headers.SetHeader("Location", "https://www.instagram.com/accounts/login/?next=/anna/");
    redirected.cookies.SetCookie("ds_user_id", "7");
    // Hands over session C with the user unchanged, so taking it must move the session in use from
    // B to C without a report.
    HttpSimpleResponse handed = reply(url);
    handed.cookies.SetCookie("sessionid", "C");
    handed.cookies.SetCookie("ds_user_id", "7");
    // The site ends a session with a quoted empty id, given here both as the raw header and as the
    // parsed cookie. The reply has no user id, which is why its row expects an account change.
    HttpSimpleResponse ended = reply(url);
    ended.headers.SetHeader("Set-Cookie", "sessionid=\"\"; Max-Age=0; Path=/");
    ended.cookies.SetCookie("sessionid", "\"\"");

    // Prepared before the reset, so A belongs to the old login; B, the first id sent afterwards,
    // becomes the one in use.
    const HttpSimpleRequest old = sentUnder("A");
    session->reset(); // a new login
    const HttpSimpleRequest current = sentUnder("B");
    // Keeps the request first sent under C, so that a later row can answer that same request after
    // C has ended.
    HttpSimpleRequest underC;
    struct Case
    {
        const char* name;
        // A function and not a stored request, because some rows must call updateRequest only when
        // their turn comes, after the earlier rows have changed the session in use.
        std::function<HttpSimpleRequest()> sent;
        const HttpSimpleResponse* answer;
        std::vector<std::string> relogins;
    };
    // The rows share one session and run in order, each starting from the state the previous one
    // left. Moving or removing a row changes what the later ones mean.
    const Case cases[] = {
        {"old session, no user id", [&] { return old; }, &lost, {}},
        {"old session, to the login page", [&] { return old; }, &redirected, {}},
        {"session in use, no user id", [&] { return current; }, &lost, {change}},
        {"session in use, to the login page", [&] { return current; }, &redirected, {toLogin}},
        // From here the site's session C is the one in use.
        {"session in use, hands over C", [&] { return current; }, &handed, {}},
        {"B after C was handed over", [&] { return current; }, &lost, {}},
        {"C, no user id", [&] { return underC = sentUnder("C"); }, &lost, {change}},
        // The site ends C: requests without a session are the ones in use.
        {"C, ended", [&] { return sentUnder("C"); }, &ended, {change}},
        {"C after it ended", [&] { return underC; }, &lost, {}},
        {"no session, to the login page", [&] { return sentUnder("\"\""); }, &redirected, {toLogin}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so a report cannot carry over into the next comparison.
        relogins.clear();
        session->processResponseTo(c.sent(), *c.answer);
        EXPECT_EQ(relogins, c.relogins);
    }
}

// After a new login, the late answer to a request of the old session, which
// deletes the old session id and hands out a token, a claim and a rollout
// hash of its own, leaves the new session's cookies and headers as they were;
// such an answer to a request of the new session is recorded.
TEST(InstagramSession, ALateReplyOfTheOldSessionChangesNothingOfTheNewOne)
{
    std::vector<std::string> relogins;
    // The session starts with this jar for the site's host, which makes A the old session without
    // a login step.
    HttpCookies oldJar;
    oldJar.SetCookie("sessionid", "A");
    oldJar.SetCookie("csrftoken", "tokenA");
    const auto session =
        ig::InstagramSession::create(ig::InstagramSession::Jars{{"www.instagram.com", oldJar}},
                                     [&](const std::string& t) { relogins.push_back(t); });
    // The request starts out without cookies or headers, so those it returns with come from the
    // session's own jar and memory.
    const auto prepared = [&](const std::string& url, boost::beast::http::verb method)
    {
        HttpSimpleRequest r = request(url, method);
        session->updateRequest(r);
        return r;
    };
    // A POST to the site shows the whole state at once: both cookies, the token header, the claim
    // and the rollout hash.
    const auto post = [&]
    { return prepared("https://www.instagram.com/web/likes/1/like/", boost::beast::http::verb::post); };
    // Builds a reply that tries to replace everything the session remembers. The parameter named
    // session is the cookie text and hides the outer variable of that name.
    const auto answer = [](const std::string& url, const char* session, const char* token, const char* claim,
                           const char* rollout)
    {
        HttpSimpleResponse r = reply(url);
        r.headers.SetHeader("Content-Type", "text/html; charset=utf-8");
        r.content = std::string("\"rollout_hash\":\"") + rollout + "\"";
        r.headers.SetHeader("x-ig-set-www-claim", claim);
        // As the transfer reads them: the quoted empty value deletes.
        r.headers.items.push_back({"Set-Cookie", std::string("sessionid=") + session + "; Path=/"});
        r.headers.items.push_back({"Set-Cookie", std::string("csrftoken=") + token + "; Path=/"});
        // Parsed from the headers just added, so the cookies and the raw Set-Cookie lines agree as
        // they would in a real transfer.
        r.cookies = velquor::http::ParseHttpCookies(r.headers);
        return r;
    };
    const std::string page = "https://www.instagram.com/anna/";
    const HttpSimpleRequest old = prepared(page, boost::beast::http::verb::get);
    // The test means nothing unless the old request really went out under A, so it stops here
    // otherwise.
    ASSERT_EQ(old.cookies.GetValue("sessionid"), "A");

    session->reset(); // a new login
    // This request is prepared after the reset and therefore belongs to the new login, so its
    // reply is taken in full: session B with its token, claim and hash.
    session->processResponseTo(
        prepared("https://www.instagram.com/accounts/login/ajax/", boost::beast::http::verb::post),
        answer(page, "B", "tokenB", "hmac.B", "rolloutB"));
    const auto expectSent = [&](const HttpSimpleRequest& r, const char* session, const char* token,
                                const char* claim, const char* rollout)
    {
        EXPECT_EQ(r.cookies.GetValue("sessionid"), session);
        EXPECT_EQ(r.cookies.GetValue("csrftoken"), token);
        // A missing header gives an empty string, so it fails the comparison instead of
        // dereferencing an empty result.
        const auto header = [&r](const char* name)
        {
            const auto found = ig::details::findHeader(r.headers, name);
            return found ? found->value : std::string();
        };
        EXPECT_EQ(header("x-csrftoken"), token);
        EXPECT_EQ(header("x-ig-www-claim"), claim);
        EXPECT_EQ(header("X-Instagram-Ajax"), rollout);
    };
    {
        SCOPED_TRACE("after the new login");
        expectSent(post(), "B", "tokenB", "hmac.B", "rolloutB");
    }

    // The quoted empty id would delete B from the jar if it were applied, and the next request
    // would go out without a session.
    session->processResponseTo(old, answer(page, "\"\"", "tokenLate", "hmac.late", "rolloutLate"));
    {
        SCOPED_TRACE("after the old session's late reply");
        expectSent(post(), "B", "tokenB", "hmac.B", "rolloutB");
    }
    EXPECT_TRUE(relogins.empty());

    // The counterpart to the check above: the same kind of reply to a current request must be
    // recorded, so a session that simply ignored later replies would fail here.
    session->processResponseTo(post(), answer(page, "B", "tokenB2", "hmac.B2", "rolloutB2"));
    {
        SCOPED_TRACE("after a reply to the new session");
        expectSent(post(), "B", "tokenB2", "hmac.B2", "rolloutB2");
    }
}

// The relogin handler may reset the session it is called from.
TEST(InstagramSession, CallbackMayResetTheSession)
{
    // Declared before it is assigned, because the handler refers to the session that create has
    // yet to return. The handler runs only once a reply is processed, when the pointer is set.
    boost::shared_ptr<ig::InstagramSession> session;
    int calls = 0;
    session = ig::InstagramSession::create(
        [&](const std::string&)
        {
            ++calls;
            // This enters the session again from inside processResponse, so the handler must be
            // called without a plain mutex held, or the call would hang here.
            session->reset();
        });
    HttpSimpleRequest r = request("https://www.instagram.com/anna/");
    r.cookies.SetCookie("ds_user_id", "7");
    session->updateRequest(r);
    // The request carried user id 7 and this reply has none, which is the account change that sets
    // off the handler.
    session->processResponse(reply("https://www.instagram.com/anna/"));
    EXPECT_EQ(calls, 1);
    // This releases the pointer, unlike session->reset(), which clears the session's memory. The
    // handler holds the pointer by reference, so it does not keep the session alive.
    session.reset();
}

// Eight threads run 200 rounds each on one session, mixing updates, replies, resets and clones. No
// particular header value is expected, since that depends on timing; the test must finish and
// report no relogin.
TEST(InstagramSession, ManyThreads)
{
    // Atomic because the handler can run on any of the threads.
    std::atomic<int> relogins(0);
    const auto session = ig::InstagramSession::create([&](const std::string&) { ++relogins; });
    std::vector<std::thread> threads;
    // The thread number is captured by value, since the loop changes it while earlier threads are
    // already running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    HttpSimpleRequest r = request("https://www.instagram.com/graphql/query/?variables=%7B%7D",
                                                  boost::beast::http::verb::post);
                    // Requests and replies all carry user 7, so no interleaving may look like an
                    // account change, not even one with a reset between a request and its reply.
                    r.cookies.SetCookie("ds_user_id", "7");
                    session->updateRequest(r);
                    HttpSimpleResponse a = reply("https://www.instagram.com/");
                    a.headers.SetHeader("Content-Type", "text/html");
                    // The claim differs by thread and the hash by round, so the threads keep
                    // overwriting each other's values.
                    a.headers.SetHeader("x-ig-set-www-claim", "c" + std::to_string(t));
                    a.content = "\"rollout_hash\":\"h" + std::to_string(i) + "\"";
                    a.cookies.SetCookie("ds_user_id", "7");
                    session->processResponse(a);
                    // True for rounds 0, 50, 100 and 150, which makes four resets per thread and
                    // 32 in all.
                    if (i % 50 == 0)
                        session->reset();
                    // The result is dropped; the call is there to read the whole state while other
                    // threads write it.
                    session->clone();
                }
            });
    // Joining first makes the final count complete and keeps the captured locals alive until no
    // thread uses them.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(relogins.load(), 0);
}

} // namespace
