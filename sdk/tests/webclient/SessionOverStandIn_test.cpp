// An account's session against the site stand-in over real TLS: paging
// every list to its end, the headers builder and session put on the wire,
// losing the session, and one session shared by many threads.

#include "StandInFixture.h"

#include <atomic>
#include <functional>
#include <iterator>
#include <thread>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/GraphQueries.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>

namespace ig = velquor::instagram;
using velquor::http::HttpCookies;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;
using velquor::testkit::GraphList;
using velquor::testkit::InstagramStandIn;
using velquor::testkit::RouteOptions;
using velquor::testkit::StandInExchange;
using velquor::testkit::StandInFixture;
using velquor::testkit::StandInUser;

namespace
{

using OverStandIn = StandInFixture;

// One parsed reply in a shape shared by users, posts and comments, so that a single loop can page
// through lists that have different parsers.
struct Page
{
    std::vector<std::string> ids;
    ig::PageInfoDescription info;
};

// Likers and followed accounts are read here too, with the Followers type, so the parser has to
// take all three kinds of reply under that one type.
Page userPage(const std::string& text)
{
    Page page;
    std::vector<ig::UserDescription> users;
    ig::searchUsersParseJson(text, ig::SearchUsersType::Followers, page.info, users);
    for (const auto& user : users)
        page.ids.push_back(user.userId);
    return page;
}

// The type picks which list of the reply is read: one hashtag body gives its recent posts under
// Tag and its top posts under TagTopPosts.
Page postPage(const std::string& text, ig::SearchPhotosType type)
{
    Page page;
    std::vector<ig::InstagramElementDescription> posts;
    ig::parseMediaJson(text, type, posts, page.info);
    for (const auto& post : posts)
        page.ids.push_back(post.id);
    return page;
}

Page commentPage(const std::string& text)
{
    Page page;
    std::vector<ig::CommentDescription> comments;
    ig::parseCommentsJson(text, comments, page.info);
    for (const auto& comment : comments)
        page.ids.push_back(comment.id);
    return page;
}

std::vector<std::string> expectedIds(GraphList list, const std::string& subject, std::size_t count)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(InstagramStandIn::itemId(list, subject, i));
    return ids;
}

// Runs one paging loop over a table of eight lists. Each row brings its request builder, its
// reader, the full list of ids and the number of requests that the list should take.
TEST_F(OverStandIn, EveryListPagedToItsEnd)
{
    StandInUser anna("anna", "77");
    anna.posts = 50;
    anna.saved = 7;
    anna.followers = 100;
    anna.following = 25;
    site.addUser(anna);
    site.addTag("sunset", 60);
    site.addPlace("213385402", "Old Harbour", 30);
    // The post gets 100 likers and 100 comments, which the last two rows of the table page
    // through.
    site.addPost("Bq1aA", 100, 100);
    const auto session = loggedIn("anna");
    // Tags at 24 ask for 6 a page.
    const auto settings = ig::InternalSettigns::createDefault();
    // The hashtag row depends on this default: 60 posts at 6 a page make its 10 pages. If the
    // default changes, the test stops here instead of failing later on a page count.
    ASSERT_EQ(settings->getTagsPageSize(), 24);

    using Build = std::function<HttpSimpleRequest(const std::string& cursor)>;
    using Read = std::function<Page(const std::string& text)>;
    // The inner lambda copies what it uses, because type and subject are parameters of the outer
    // call and are gone by the time the loop builds a request. The cookies are passed empty, so
    // the account's cookies have to come from the session.
    const auto posts = [&](ig::SearchPhotosType type, const std::string& subject) -> Build
    {
        return [=](const std::string& cursor) {
            return ig::makeSearchPhotosRequest(siteAddress, settings, HttpCookies(), subject, subject, cursor,
                                               type);
        };
    };
    // As with posts, the list type is copied into the returned builder. No page size is passed
    // here, unlike in the threaded test, which asks for 10 users explicitly.
    const auto users = [&](ig::SearchUsersType type) -> Build
    {
        return [=](const std::string& cursor)
        {
            return ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), site.url("/anna/"), "77",
                                              cursor, type);
        };
    };
    const auto postReader = [](ig::SearchPhotosType type) -> Read
    { return [type](const std::string& text) { return postPage(text, type); }; };
    struct Case
    {
        const char* name;
        Build build;
        Read read;
        std::vector<std::string> ids;
        // The exact number of requests expected, which also sets the limit at which the loop below
        // gives up.
        std::size_t pages;
    };
    // The hashtag is asked for as "#Sunset" but has to yield the ids of "sunset", so the row also
    // covers the leading sign and the capital letter. The likers and comments builders hold
    // references to locals of this test, which outlive the table.
    const Case cases[] = {
        {"hashtag", posts(ig::SearchPhotosType::Tag, "#Sunset"), postReader(ig::SearchPhotosType::Tag),
         expectedIds(GraphList::TagPosts, "sunset", 60), 10},
        {"user posts", posts(ig::SearchPhotosType::User, "77"), postReader(ig::SearchPhotosType::User),
         expectedIds(GraphList::UserPosts, "77", 50), 2},
        {"place", posts(ig::SearchPhotosType::Location, "213385402"),
         postReader(ig::SearchPhotosType::Location), expectedIds(GraphList::PlacePosts, "213385402", 30), 2},
        {"saved", posts(ig::SearchPhotosType::Saved, "77"), postReader(ig::SearchPhotosType::Saved),
         expectedIds(GraphList::SavedPosts, "77", 7), 1},
        {"followers", users(ig::SearchUsersType::Followers), userPage,
         expectedIds(GraphList::Followers, "77", 100), 5},
        {"following", users(ig::SearchUsersType::Following), userPage,
         expectedIds(GraphList::Following, "77", 25), 2},
        {"likers",
         [&](const std::string& cursor)
         { return ig::searchUsersLikesRequest(siteAddress, settings, HttpCookies(), "Bq1aA", cursor); },
         userPage, expectedIds(GraphList::Likers, "Bq1aA", 100), 3},
        {"comments",
         [&](const std::string& cursor)
         {
             return ig::makeCommentsRequest(siteAddress, settings, HttpCookies(), "Bq1aA", cursor,
                                            settings->getCommentsPageSize());
         },
         commentPage, expectedIds(GraphList::Comments, "Bq1aA", 100), 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        std::string cursor;
        std::size_t pages = 0;
        // An empty cursor asks for the first page. The limit of twice the expected pages ends a
        // list that never reports its end: the hashtag row would stop after 20 requests and then
        // fail the page count instead of running on.
        for (bool more = true; more && pages < 2 * c.pages; ++pages)
        {
            const HttpSimpleResponse r = perform(session, c.build(cursor));
            // A failed request ends the whole test, not just this row, since the cursor for the
            // next page would be missing.
            ASSERT_FALSE(r.error) << r.error.message() << " " << r.content;
            const Page page = c.read(r.content);
            ids.insert(ids.end(), page.ids.begin(), page.ids.end());
            // The count in a reply is the size of the whole list, not of the page: each of the ten
            // hashtag pages has to say 60. A missing count becomes -1, which no list size can
            // equal.
            EXPECT_EQ(page.info.count.value_or(-1), static_cast<int>(c.ids.size()));
            // A reply that doesn't say whether more follows is taken as the last page, so a flag
            // lost too early shows up as too few pages and ids.
            more = page.info.hasNextPage.value_or(false);
            if (more)
            {
                ASSERT_TRUE(page.info.endCursor);
                // A cursor equal to the one just sent would fetch the same page again.
                EXPECT_NE(*page.info.endCursor, cursor);
                cursor = *page.info.endCursor;
            }
        }
        EXPECT_EQ(pages, c.pages);
        // Comparing the joined pages in order catches an id that is repeated or skipped where two
        // pages meet, as well as a wrong order.
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_TRUE(relogins.empty());
}

TEST_F(OverStandIn, TopPostsComeWithTheFirstPageOnly)
{
    // Twelve recent posts and nine top posts. At 6 a page the recent ones need a second page, so
    // the first reply has a cursor to go on with.
    site.addTag("sunset", 12, 9);
    const auto session = loggedIn("anna");
    const auto settings = ig::InternalSettigns::createDefault();
    HttpSimpleResponse r =
        perform(session, ig::makeSearchPhotosRequest(siteAddress, settings, HttpCookies(), "sunset", "sunset",
                                                     "", ig::SearchPhotosType::Tag));
    ASSERT_FALSE(r.error) << r.error.message();
    // The same body is read twice, here for the top posts and below for the cursor of the recent
    // ones.
    const Page first = postPage(r.content, ig::SearchPhotosType::TagTopPosts);
    EXPECT_EQ(first.ids, expectedIds(GraphList::TagPosts, "top:sunset", 9));
    const std::string cursor = *postPage(r.content, ig::SearchPhotosType::Tag).info.endCursor;
    r = perform(session, ig::makeSearchPhotosRequest(siteAddress, settings, HttpCookies(), "sunset", "sunset",
                                                     cursor, ig::SearchPhotosType::Tag));
    EXPECT_TRUE(postPage(r.content, ig::SearchPhotosType::TagTopPosts).ids.empty());
}

// The names of the headers builder and session chose, in the order sent.
std::vector<std::string> ours(const velquor::testkit::RecordedRequest& request)
{
    // The token header is listed in both spellings because the profile GET is expected to send
    // x-csrftoken, as its last header, and the POSTs X-CSRFtoken, as their first. Headers outside
    // this list, such as Cookie, don't take part in the comparison.
    return request.headerNamesAmong({"Accept-Language", "Accept", "Pragma", "Cache-Control", "Referer",
                                     "X-Requested-With", "x-ig-www-claim", "X-IG-App-ID", "x-csrftoken",
                                     "X-CSRFtoken", "X-Instagram-Ajax", "Content-Type"});
}

// Sends four kinds of request over one session and compares the names, order and some values of
// the headers that arrived, then does one POST again after a reset. The requests build on each
// other, so their order matters.
TEST_F(OverStandIn, HeaderOrderOnTheWire)
{
    site.addUser(StandInUser("anna", "77"));
    site.route("POST", "/web/comments/*",
               [](StandInExchange&) { return InstagramStandIn::jsonReply(R"({"status":"ok"})"); });
    site.route(
        "POST", "/rupload_igphoto/*",
        [](StandInExchange&) { return InstagramStandIn::jsonReply(R"({"status":"ok"})"); },
        RouteOptions{false, false});
    site.route(
        "POST", "/foreign/*",
        [](StandInExchange&) { return InstagramStandIn::jsonReply(R"({"status":"ok"})"); },
        RouteOptions{false, false});
    const auto session = loggedIn("anna");

    // The start page gives the token and the rollout hash.
    HttpSimpleResponse r = perform(session, ig::prepareSimpleGetPageRequest(site.url("/"), HttpCookies()));
    ASSERT_FALSE(r.error) << r.error.message();
    HttpCookies cookies;
    cookies.SetCookie("csrftoken", ig::getIGCsrf(r.content));
    // With an empty token the X-CSRFtoken check further down could pass by comparing nothing with
    // nothing.
    ASSERT_FALSE(cookies.GetValue("csrftoken").empty());

    const std::vector<std::string> post = {"X-CSRFtoken",      "Accept-Language", "X-Instagram-Ajax",
                                           "X-Requested-With", "Accept",          "Content-Type",
                                           "Pragma",           "Cache-Control",   "Referer",
                                           "x-ig-www-claim",   "X-IG-App-ID"};
    // The same as the list above without its last two names, x-ig-www-claim and X-IG-App-ID, which
    // must not go out with an upload or to another host.
    const std::vector<std::string> bareFormPost = {"X-CSRFtoken",      "Accept-Language", "X-Instagram-Ajax",
                                                   "X-Requested-With", "Accept",          "Content-Type",
                                                   "Pragma",           "Cache-Control",   "Referer"};
    struct Case
    {
        const char* name;
        HttpSimpleRequest request;
        std::vector<std::string> headers;
        std::string ajax;  // X-Instagram-Ajax sent, "" for none
        std::string claim; // x-ig-www-claim sent, "" for none
    };
    // The profile page is one segment deep: the session treats it as XHR.
    const Case cases[] = {
        {"profile GET",
         ig::prepareSimpleGetPageRequest(site.url("/anna/"), cookies, site.url("/")),
         {"Accept-Language", "Accept", "Pragma", "Cache-Control", "Referer", "X-Requested-With",
          "x-ig-www-claim", "X-IG-App-ID", "x-csrftoken"},
         "",
         "0"},
        {"POST",
         ig::prepareAjaxPostRequest(site.url("/web/comments/1/add/"), cookies, site.url("/p/x/"), "a=b"),
         post, site.rolloutHash(), "hmac"},
        {"upload URL",
         ig::prepareAjaxPostRequest(site.url("/rupload_igphoto/fb_uploader_1"), cookies, site.url("/"), "x"),
         bareFormPost, "1", ""},
        {"foreign host",
         ig::prepareAjaxPostRequest(site.server().url("localhost", "/foreign/1/"), cookies, site.url("/"),
                                    "a=b"),
         bareFormPost, "1", ""},
    };
    // The rows depend on their order. The profile GET still sends the claim "0", and the POST
    // after it must send one starting with "hmac", which the session can only have taken from a
    // reply in between.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        r = perform(session, c.request);
        EXPECT_FALSE(r.error) << r.error.message() << " " << r.content;
        const auto sent = site.server().lastRequest();
        EXPECT_EQ(ours(sent), c.headers);
        EXPECT_EQ(sent.header("X-Instagram-Ajax"), c.ajax);
        // Only the start of the claim is compared: one character for "0", four for "hmac".
        EXPECT_EQ(sent.header("x-ig-www-claim").substr(0, c.claim.size()), c.claim);
        // Needed beside the prefix check, which holds for any header when the expected claim is
        // "": the first zero characters of "hmac..." are "" too. This line makes sure that such a
        // request carries no claim at all.
        EXPECT_EQ(sent.header("x-ig-www-claim").empty(), c.claim.empty());
        // Picks out the POST rows by their first header; the profile GET starts with
        // Accept-Language and is skipped.
        if (c.headers.front() == "X-CSRFtoken")
        {
            EXPECT_EQ(sent.header("X-CSRFtoken"), cookies.GetValue("csrftoken"));
        }
    }

    // After reset: the first claim again and no rollout hash; the cookies are gone.
    session->reset();
    // The cookies given to the builder still hold the token, so the header names and their order
    // stay those of a normal POST. Only the values that the session had learned fall back, to "0"
    // and "1".
    r = perform(session, ig::prepareAjaxPostRequest(site.url("/web/comments/1/add/"), cookies,
                                                    site.url("/p/x/"), "a=b"));
    const auto sent = site.server().lastRequest();
    EXPECT_EQ(ours(sent), post);
    EXPECT_EQ(sent.header("x-ig-www-claim"), "0");
    EXPECT_EQ(sent.header("X-Instagram-Ajax"), "1");
    for (const auto& cookie : sent.cookies)
        EXPECT_NE(cookie.name, "sessionid");
    // The redirect to the login page reaches the caller as an error whose value is the HTTP
    // status.
    EXPECT_EQ(r.error.value(), 302);
    // The size is tested first so that relogins[0] is read only when it exists. A search with
    // rfind from position 0 that returns 0 means "starts with".
    EXPECT_TRUE(relogins.size() == 1 && relogins[0].rfind("login redirection detected", 0) == 0);
}

// Takes one session through a login as someone else, a logout and the redirect to the login page,
// checking after each step which relogin text and which session ids were reported.
TEST_F(OverStandIn, LosingTheSession)
{
    site.addUser(StandInUser("anna", "77"));
    site.addUser(StandInUser("bob", "88"));
    // What a login and a logout route of the site do.
    std::mutex bobMutex;
    // Written by the route handler and read by the test at the end, both under bobMutex.
    std::string bobSession;
    site.route("POST", "/test/switch/",
               [&](StandInExchange& exchange)
               {
                   const std::string id = exchange.beginSession("bob").id;
                   std::lock_guard<std::mutex> lock(bobMutex);
                   bobSession = id;
                   return InstagramStandIn::jsonReply(R"({"status":"ok"})");
               });
    site.route("POST", "/test/logout/",
               [](StandInExchange& exchange)
               {
                   exchange.endSession();
                   return InstagramStandIn::jsonReply(R"({"status":"ok"})");
               });
    site.route("GET", "/test/broken/",
               [](StandInExchange&) { return InstagramStandIn::jsonReply("{}", 500); });
    site.route(
        "GET", "/test/empty-session/",
        [](StandInExchange&)
        { return InstagramStandIn::jsonReply("{}").header("Set-Cookie", "sessionid=; Path=/"); },
        RouteOptions{false, true});

    std::vector<std::string> sessionIds;
    const auto sessionIdCallback = [&](const std::string& id) { sessionIds.push_back(id); };
    // The session is built by hand because loggedIn passes an empty session id callback. The id
    // placed in the jar at the start is not reported as new: the first step expects no ids.
    velquor::http::HttpCookies jar;
    jar.SetCookie("sessionid", site.issueSession("anna").id);
    ig::InstagramSession::Jars jars;
    jars[InstagramStandIn::host()] = jar;
    const auto session =
        ig::InstagramSession::create(siteAddress, jars, reloginCallback(), sessionIdCallback);
    // The session itself puts the token of its cookie jar into a POST.
    const auto post = [&](const std::string& path) {
        return perform(session, ig::prepareAjaxPostRequest(site.url(path), HttpCookies(), site.url("/"), ""));
    };
    const auto get = [&](const std::string& path)
    { return perform(session, ig::prepareAjaxGetRequest(site.url(path), HttpCookies(), "")); };
    struct Step
    {
        std::function<HttpSimpleResponse()> run;
        const char* relogin; // the start of the relogin text, "" for none
        // The total reported since the test began, not in this step alone, because sessionIds is
        // never cleared. It goes 0, 0, 1, 1, 1: only the switch to the other account adds one.
        std::size_t sessionIds;
    };
    // Each step starts from the state left by the one before. The switch is reported as 77 to 88
    // because the first step learned 77, and the logout expects 88 because the switch set it.
    const Step steps[] = {
        // Learns the user id.
        {[&] { return get("/anna/"); }, "", 0},
        // Failed replies are silent, though they set no user id.
        {[&] { return get("/test/broken/"); }, "", 0},
        // Another account's session: a new id, and the account changed.
        {[&] { return post("/test/switch/"); },
         "account change detected: expected = 77, got = 88, url = ", 1},
        // Logged out: the two-quote id is none; no user id is a change too.
        {[&] { return post("/test/logout/"); }, "account change detected: expected = 88, got = , url = ", 1},
        // Then every page goes to the login page, reported once.
        {[&] { return get("/anna/"); }, "login redirection detected, url = ", 1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(i);
        // Cleared for each step, so the texts seen below belong to this step alone.
        relogins.clear();
        // The reply itself is not looked at, since some steps are meant to fail; only what the
        // callbacks received counts.
        steps[i].run();
        // Looks at the first character because relogin is a plain char pointer, and comparing it
        // with "" would compare addresses. The front() in the message is evaluated only when the
        // expectation fails, that is, when there is an entry to show.
        if (*steps[i].relogin == '\0')
            EXPECT_TRUE(relogins.empty()) << relogins.front();
        else
        {
            ASSERT_EQ(relogins.size(), 1u);
            // The expected text ends at "url = ", so the address after it is left open.
            EXPECT_EQ(relogins[0].rfind(steps[i].relogin, 0), 0u) << relogins[0];
        }
        EXPECT_EQ(sessionIds.size(), steps[i].sessionIds);
    }
    {
        std::lock_guard<std::mutex> lock(bobMutex);
        // Exactly one id, that of the switched session: the logout's cookie must not have been
        // passed on as an id.
        EXPECT_EQ(sessionIds, std::vector<std::string>{bobSession});
    }

    // An empty session id is no new session either.
    const auto visitor = ig::InstagramSession::create(siteAddress, {}, reloginCallback(), sessionIdCallback);
    perform(visitor, ig::prepareAjaxGetRequest(site.url("/test/empty-session/"), HttpCookies(), ""));
    // Still the single id from the switch step, so the visitor's reply has added none.
    EXPECT_EQ(sessionIds.size(), 1u);
}

// One account's session used from eight threads at once: every request gets
// the session's cookies and headers, every reply is its own, and nothing is
// reported lost.
TEST_F(OverStandIn, EightThreadsOnOneSession)
{
    StandInUser anna("anna", "77");
    // More than the 10 asked for below, as are the 30 comments, so a correct reply is a full page
    // of exactly 10 ids.
    anna.followers = 40;
    site.addUser(anna);
    site.addPost("Bq1aA", 0, 30);
    site.route("POST", "/web/likes/*",
               [](StandInExchange&) { return InstagramStandIn::jsonReply(R"({"status":"ok"})"); });
    const auto session = loggedIn("anna");
    // Sent once before the threads start, to get the token that their POSTs share. It is the extra
    // 1 in the request total at the end.
    HttpSimpleResponse r = perform(session, ig::prepareSimpleGetPageRequest(site.url("/"), HttpCookies()));
    ASSERT_FALSE(r.error) << r.error.message();
    HttpCookies cookies;
    cookies.SetCookie("csrftoken", ig::getIGCsrf(r.content));
    const auto settings = ig::InternalSettigns::createDefault();

    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The thread number is copied into the lambda because the loop goes on changing it. The rest
    // is held by reference, which works because the threads are joined before those locals go
    // away.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    // Neighbouring threads send different kinds in the same round: thread 0 goes
                    // 0, 1, 2, 0, 1, 2 and thread 1 goes 1, 2, 0, 1, 2, 0. Six rounds give each
                    // thread every kind twice, 16 requests of each kind in all.
                    const int kind = (t + round) % 3;
                    const HttpSimpleRequest request =
                        kind == 0 ? ig::searchUsersMakeRequest(siteAddress, settings, HttpCookies(), "", "77",
                                                               "", 10, ig::SearchUsersType::Followers)
                        : kind == 1
                            ? ig::makeCommentsRequest(siteAddress, settings, HttpCookies(), "Bq1aA", "", 10)
                            : ig::prepareAjaxPostRequest(
                                  site.url("/web/likes/" + std::to_string(t) + "/like/"), cookies,
                                  site.url("/"), "");
                    // Waits for the reply, so a thread has one request under way at a time and the
                    // session sees at most eight at once.
                    const HttpSimpleResponse reply = perform(session, request);
                    const std::vector<std::string> ids = kind == 0   ? userPage(reply.content).ids
                                                         : kind == 1 ? commentPage(reply.content).ids
                                                                     : std::vector<std::string>{};
                    // A reply handed to the wrong kind of request is caught here: the short status
                    // body of a like can't give ten ids, and a page of users or comments doesn't
                    // equal that body.
                    const bool right = !reply.error &&
                                       (kind == 2 ? reply.content == R"({"status":"ok"})" : ids.size() == 10);
                    if (!right)
                        ++failures;
                }
            });
    // The results below are read only after all threads have ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(relogins.empty());
    const auto sent = site.server().requests();
    // 1 start page and 8 times 6 requests make 49. A higher number would mean that something was
    // sent twice.
    EXPECT_EQ(sent.size(), 1u + kThreads * kRounds);
    for (const auto& request : sent)
        EXPECT_TRUE(site.sessionOf(request)) << request.target;
}

} // namespace
