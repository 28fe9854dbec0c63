/*
 * Sends real requests through an InstagramSession to a loopback server and checks both what
 * arrives there and what the session reports back. The fixture maps the site's host name to the
 * local port, so URLs and the Host header look as they would on the site. A test first registers
 * its replies on the server, then creates a session and calls perform(), which blocks until the
 * response is in. Each test runs twice, over plain HTTP and over TLS, as chosen by the bool
 * parameter.
 */
#include <velquor/instagram/InstagramSession.h>

#include <future>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

namespace ig = velquor::instagram;
using velquor::AsyncContext;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

namespace
{

// The site's own host name, connected to a loopback server through the
// connection settings' connect-to map.
class SessionOverNetwork : public ::testing::TestWithParam<bool>
{
protected:
    // The same parameter selects the scheme in site(), so server and URLs agree.
    SessionOverNetwork() : server(velquor::testkit::ServerOptions{GetParam()}) {}

    // The site's address with the scheme the server speaks.
    std::string site(const std::string& path) const
    {
        return std::string(GetParam() ? "https" : "http") + "://www.instagram.test" + path;
    }

    // Runs before each test body, so the mapping is in place before the first request. The port is
    // read from the running server and not fixed. The CA file lets the client accept the test
    // certificate in the TLS run.
    void SetUp() override
    {
        context = boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
        context->getHttpContext().connectionSettings()->connectTo["www.instagram.test"] =
            "127.0.0.1:" + std::to_string(server.port());
        context->getHttpContext().connectionSettings()->caFile =
            velquor::testkit::TestCertificates::instance().caFile();
    }
    // Anything printed to stdout while the context shuts down is captured and dropped, which keeps
    // the test output readable. The two capture calls have to stay paired around dispose().
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        context->dispose();
        testing::internal::GetCapturedStdout();
    }

    // Turns the callback interface into a blocking call: the callback fills the promise and the
    // test thread waits on its future. The callback holds a reference to the local promise, which
    // stays alive because get() does not return before the value is set. A promise takes only one
    // value, so the callback must run just once.
    HttpSimpleResponse perform(const boost::shared_ptr<ig::InstagramSession>& session,
                               const HttpSimpleRequest& request)
    {
        std::promise<HttpSimpleResponse> done;
        velquor::AsyncHttpRequestSession::create(context, session)
            ->perform(request, [&](const HttpSimpleResponse& r) { done.set_value(r); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    // The names of the headers the client chose, in the order they were sent.
    std::vector<std::string> ours()
    {
        // Both spellings of the token header are listed because both are in use: the POST builder
        // writes X-CSRFtoken, while the XHR GET below is expected to carry x-csrftoken.
        return server.lastRequest().headerNamesAmong({"Accept-Language", "Accept", "Pragma", "Cache-Control",
                                                      "Referer", "X-Requested-With", "x-ig-www-claim",
                                                      "X-IG-App-ID", "x-csrftoken", "X-CSRFtoken",
                                                      "X-Instagram-Ajax", "Content-Type"});
    }

    // A session on the site the server stands for.
    boost::shared_ptr<ig::InstagramSession>
    session(const ig::InstagramSession::Callback& relogin = {},
            const ig::InstagramSession::Callback& sessionId = {}) const
    {
        return ig::InstagramSession::create(ig::SiteAddress::forHost("instagram.test", "www.instagram.test"),
                                            {}, relogin, sessionId);
    }

    // Declared before the context, so it is destroyed after it and outlives the client side.
    LoopbackServer server;
    boost::shared_ptr<AsyncContext> context;
};

// The first five names are those the XHR GET builder sets. The claim, app id and token headers
// follow them on the wire, though the request was built without them.
TEST_P(SessionOverNetwork, HostHeaderAndHeaderOrderOnTheWire)
{
    server.on("GET", "/graphql/query/", Reply::withBody("{}").header("Content-Type", "application/json"));
    const auto session = this->session();
    velquor::http::HttpCookies cookies;
    cookies.SetCookie("csrftoken", "tok");
    const HttpSimpleResponse r =
        perform(session, ig::prepareAjaxGetRequest(site("/graphql/query/?query_hash=a&variables=%7B%7D"),
                                                   cookies, site("/")));
    EXPECT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(server.lastRequest().header("Host"), "www.instagram.test");
    // The XHR GET has no Accept of its own: the transport's default comes last.
    EXPECT_EQ(ours(), (std::vector<std::string>{"Accept-Language", "Pragma", "Cache-Control", "Referer",
                                                "X-Requested-With", "x-ig-www-claim", "X-IG-App-ID",
                                                "x-csrftoken", "Accept"}));
}

TEST_P(SessionOverNetwork, LoginRedirectIsNotFollowedAndReportedOnce)
{
    server.on("GET", "/anna/",
              Reply::redirect(302, "https://www.instagram.test/accounts/login/?next=/anna/"));
    // The login page does have a reply, so following the redirect would show up as a second
    // request in the count below.
    server.on("GET", "/accounts/login/", Reply::withBody("login page"));
    std::vector<std::string> relogins;
    const auto session = this->session([&](const std::string& t) { relogins.push_back(t); });
    perform(session, ig::prepareSimpleGetPageRequest(site("/anna/"), velquor::http::HttpCookies()));
    EXPECT_EQ(server.requests().size(), 1u);
    // ASSERT and not EXPECT, because the next line reads the first element.
    ASSERT_EQ(relogins.size(), 1u);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the URL
    // after it open.
    EXPECT_EQ(relogins[0].rfind("login redirection detected, url = ", 0), 0u) << relogins[0];
}

// Separates three outcomes: the same account goes on quietly, a new session id is reported through
// its own callback, and a lost session asks for a new login.
TEST_P(SessionOverNetwork, AccountChangeAndSessionIds)
{
    server.on("GET", "/same/", Reply::withBody("{}").header("Set-Cookie", "ds_user_id=7; Path=/"));
    server.on("GET", "/gone/", Reply::withBody("{}").header("Set-Cookie", "sessionid=\"\"; Path=/"));
    server.on("GET", "/new/",
              Reply::withBody("{}")
                  .header("Set-Cookie", "sessionid=s2; Path=/")
                  .header("Set-Cookie", "ds_user_id=7; Path=/"));
    server.on("GET", "/fail/", Reply::withStatus(500));
    std::vector<std::string> relogins, sessionIds;
    const auto session = this->session([&](const std::string& t) { relogins.push_back(t); },
                                       [&](const std::string& t) { sessionIds.push_back(t); });
    velquor::http::HttpCookies cookies;
    // The account the session compares against: the "expected = 7" in the message below comes from
    // this cookie.
    cookies.SetCookie("ds_user_id", "7");
    struct Case
    {
        const char* path;
        std::size_t relogins;
    };
    // "/gone/" has to stay last. The loop clears relogins before each request, and the checks
    // after it read the message this path leaves behind. A new session id for the same user and a
    // plain 500 must not ask for a login.
    const Case cases[] = {{"/same/", 0}, {"/new/", 0}, {"/fail/", 0}, {"/gone/", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        relogins.clear();
        perform(session, ig::prepareAjaxGetRequest(site(c.path), cookies, ""));
        EXPECT_EQ(relogins.size(), c.relogins);
    }
    ASSERT_EQ(relogins.size(), 1u);
    // The reply blanks sessionid, and the message then shows an empty account after "got = ".
    EXPECT_EQ(relogins[0], "account change detected: expected = 7, got = , url = " + site("/gone/"));
    // This list is not cleared between requests, so it covers all four paths: only "/new/" reports
    // an id, and the blanked one from "/gone/" is not passed on.
    EXPECT_EQ(sessionIds, std::vector<std::string>{"s2"});
}

// Bool() supplies false and true, and the lambda turns them into the readable test suffixes Plain
// and Tls.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, SessionOverNetwork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Tls" : "Plain"; });

} // namespace
