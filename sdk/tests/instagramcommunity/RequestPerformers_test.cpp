// Request performers: the factory, the debug performer's canned replies, and
// the user refresh over them against the site stand-in.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <nlohmann/json.hpp>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include "CoreTestSupport.h"
#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
using velquor::http::HttpRequestPerform;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;
namespace testkit = velquor::testkit;

namespace
{

// Answers every request at once with its URL as content.
class EchoPerformer : public HttpRequestPerform
{
public:
    void perform(const HttpSimpleRequest& request, Callback callback) override
    {
        ++calls;
        HttpSimpleResponse reply;
        reply.content = "echo " + request.url;
        callback(reply);
    }
    int calls = 0;
};

// Runs the debug performer over an EchoPerformer, so a test can tell a faked reply from one that
// was passed on: passed-on requests come back as "echo " plus the URL and raise the call count.
class Performers : public test::DatabaseTest
{
protected:
    // This override hides the base set-up, so it has to call it itself, and does so before open().
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
    }

    // The debug performer's reply, or "none" when none came in time.
    std::string fake(const std::string& url, const std::string& content = std::string())
    {
        // Shared with the callback, so a reply that comes after the wait has ended still writes to
        // a live promise. The local copy matters too: if the callback is dropped unused, the
        // promise survives and the wait times out instead of throwing broken_promise.
        auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
        HttpSimpleRequest request;
        request.url = url;
        request.content = content;
        const velquor::http::HttpRequestPerformPtr performer =
            ICHttpRequestPerformActionDebug::create(core_, echo_);
        performer->perform(request, [done](const HttpSimpleResponse& reply) { done->set_value(reply); });
        // Taking the future after perform is fine, because a value already set stays in the
        // promise until it is read.
        auto future = done->get_future();
        // "none" is kept apart from an empty reply, which is returned as "". A test that expects
        // "none" spends the whole five seconds here.
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return "none";
        return future.get().content;
    }

    // Both members point to one object: echoImpl_ lets tests read the call count, echo_ is the
    // interface type that create takes. Members are initialised in declaration order, so echoImpl_
    // has to stay first.
    boost::shared_ptr<EchoPerformer> echoImpl_ = boost::make_shared<EchoPerformer>();
    velquor::http::HttpRequestPerformPtr echo_ = echoImpl_;
};

} // namespace

// Covers a null account and an account made by name only. Both must yield the asynchronous
// performer, and the two calls must not share one instance.
TEST_F(Performers, FactoryGivesTheEnginePerformerWithoutAnAccountOfItsOwn)
{
    const auto plain = ICHttpRequestPerform::create(core_, boost::shared_ptr<Account>());
    EXPECT_TRUE(boost::dynamic_pointer_cast<velquor::AsyncHttpRequestPerform>(plain));
    const auto forAccount = ICHttpRequestPerform::create(core_, Account::create(boost::none, "me"));
    EXPECT_TRUE(boost::dynamic_pointer_cast<velquor::AsyncHttpRequestPerform>(forAccount));
    EXPECT_NE(plain, forAccount);
}

// An empty string here means the address is not faked. The upper-case FOLLOW row shows that the
// action matches in any case, and the row with nothing between the slashes shows that an id is
// required.
TEST(DebugReplies, CannedContentByAddress)
{
    // Replies are compared as text, not as parsed JSON, so the space after the colon is part of
    // what is checked.
    const std::string ok = "{\"status\": \"ok\"}";
    const struct
    {
        const char* url;
        std::string content;
    } cases[] = {
        {"https://www.instagram.com/web/friendships/123/FOLLOW/",
         "{\"result\": \"following\", \"status\": \"ok\"}"},
        {"https://www.instagram.com/web/friendships/123/follow/",
         "{\"result\": \"following\", \"status\": \"ok\"}"},
        {"https://www.instagram.com/web/friendships/123/unfollow/", ok},
        {"https://www.instagram.com/web/friendships/123/block/", ok},
        {"https://www.instagram.com/web/likes/55/unlike/", ok},
        {"https://www.instagram.com/web/likes/55/like/", ok},
        {"https://www.instagram.com/web/comments/55/delete/77/", ok},
        {"https://www.instagram.com/zed/", ""},
        {"https://www.instagram.com/graphql/query/?query_hash=1", ""},
        {"https://www.instagram.com/web/friendships//follow/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.content, ICHttpRequestPerformActionDebug::cannedContent(c.url, "")) << c.url;
}

TEST(DebugReplies, CommentTextIsDecodedAndStaysJson)
{
    const std::string url = "https://www.instagram.com/web/comments/55/add/";
    // In the first row "+" becomes a space, %22 a quote, %5C a backslash, %0A a newline, and the
    // last four escapes the four UTF-8 bytes of one emoji. The bare "&replied_to=" stays in the
    // text, while a body without comment_text gives an empty text.
    const struct
    {
        std::string content;
        std::string text;
    } cases[] = {
        {"comment_text=Nice+%22shot%22%5C%0A%F0%9F%98%80&replied_to=",
         "Nice \"shot\"\\\n\xF0\x9F\x98\x80&replied_to="},
        {"comment_text=a%26b", "a&b"},
        {"", ""},
        {"other=1", ""},
    };
    for (const auto& c : cases)
    {
        const std::string reply = ICHttpRequestPerformActionDebug::cannedContent(url, c.content);
        // parse throws on malformed input, so a quote, backslash or newline copied into the reply
        // without escaping fails the test here, before any field is compared.
        const nlohmann::json json = nlohmann::json::parse(reply);
        EXPECT_EQ(c.text, json["text"]) << c.content;
        EXPECT_EQ("ok", json["status"]);
        EXPECT_EQ("fake_user", json["from"]["username"]);
        // The ids are pinned by form only: strings of exactly 17 and 9 digits. regex_match has to
        // cover the whole string, and get<std::string> throws if the id is a JSON number.
        EXPECT_TRUE(boost::regex_match(json["id"].get<std::string>(), boost::regex("[0-9]{17}")));
        EXPECT_TRUE(boost::regex_match(json["from"]["id"].get<std::string>(), boost::regex("[0-9]{9}")));
        EXPECT_TRUE(json["created_time"].is_number());
    }
}

TEST_F(Performers, FakedRepliesComeFromTheMainThreadOthersPassThrough)
{
    EXPECT_EQ("{\"status\": \"ok\"}", fake("https://www.instagram.com/web/likes/1/like/"));
    // Still zero: the faked like was answered without touching the wrapped performer. The next
    // request is not faked and raises the count to one.
    EXPECT_EQ(0, echoImpl_->calls);
    EXPECT_EQ("echo https://www.instagram.com/zed/", fake("https://www.instagram.com/zed/"));
    EXPECT_EQ(1, echoImpl_->calls);
    const auto lines = logLines(4, "ActionDebug");
    // Two requests went through but one line is expected, since just the faked one is logged.
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].find("!!! FAKE action: url: https://www.instagram.com/web/likes/1/like/"));
}

// Checks two stages: a core that is disposed but still held, then a performer that outlives the
// fixture's own pointer to the core.
TEST_F(Performers, NoFakedReplyOnceTheEngineIsDisposed)
{
    core_->dispose();
    EXPECT_EQ("none", fake("https://www.instagram.com/web/likes/1/like/"));
    // Made before the reset because create needs the core; perform must then cope with the pointer
    // being gone.
    const auto performer = ICHttpRequestPerformActionDebug::create(core_, echo_);
    core_.reset();
    bool called = false;
    HttpSimpleRequest request;
    request.url = "https://www.instagram.com/web/likes/1/like/";
    performer->perform(request, [&called](const HttpSimpleResponse&) { called = true; });
    EXPECT_FALSE(called);
}

// --- the user refresh against the stand-in ------------------------------------------

namespace
{

class RefreshOverSite : public test::StandInAccountTest
{
protected:
    // The refresh's result, or a timeout failure.
    template <class Record> RefreshResult refresh(const Record& record, const RefreshSettings& settings)
    {
        // The promise is shared for the same reason as in Performers::fake. It also guards the
        // callback count: a second call makes set_value throw future_error.
        auto done = std::make_shared<std::promise<RefreshResult>>();
        record->refreshData(settings, [done](const RefreshResult& result) { done->set_value(result); });
        auto future = done->get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            // ADD_FAILURE marks the test failed but lets it run on, so a result still has to be
            // returned. It carries timed_out, which keeps callers from taking it for a success;
            // tests that expect an error still fail through the recorded failure.
            ADD_FAILURE() << "no refresh result";
            RefreshResult none;
            none.response.error = boost::system::errc::make_error_code(boost::system::errc::timed_out);
            return none;
        }
        return future.get();
    }

    std::size_t pageRequests(const std::string& name)
    {
        std::size_t n = 0;
        for (const auto& request : site_.server().requests())
            n += request.path() == "/" + name + "/";
        return n;
    }
};

// The fixed numbers are repeated in the tests: 42 followers, two posts by default and "Full " plus
// the name as full name. Change them here and the expectations have to follow.
testkit::StandInProfile profile(const std::string& name, std::size_t posts = 2)
{
    testkit::StandInProfile p;
    p.user = testkit::StandInUser(name, "", "Full " + name);
    p.user.posts = posts;
    p.user.followers = 42;
    p.user.following = 7;
    return p;
}

} // namespace

TEST_F(RefreshOverSite, PageAndJsonFormFillTheRecordAndStoreThePicture)
{
    profiles_.addProfile(profile("zed"));
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "zed");
    RefreshSettings settings;
    settings.downloadThumbnail = true;
    const RefreshResult result = refresh(record, settings);
    // Stops the test at once, as the checks below would only repeat the same failure.
    ASSERT_FALSE(result.response.error) << result.response.error.message();
    EXPECT_NE(std::string::npos, result.response.content.find("\"graphql\"")); // the page, not the picture
    EXPECT_EQ("Full zed", record->fullName());
    EXPECT_EQ(42, record->followersCount());
    EXPECT_TRUE(record->isFullyInitialized());
    ASSERT_TRUE(record->availablePosts());
    EXPECT_EQ(2u, record->availablePosts()->size());

    const std::string stored = record->profilePicPath();
    // The picture is filed under users, in a directory named by two upper-case hex digits, with a
    // name of 32 hex digits and the extension.
    EXPECT_TRUE(boost::regex_match(stored, boost::regex(".*/users/[0-9A-F]{2}/[0-9A-F]{32}\\.jpg")))
        << stored;
    // Binary mode keeps the bytes as stored, without newline translation, so they can be compared
    // with the served picture.
    std::ifstream in(stored, std::ios::binary);
    EXPECT_EQ(testkit::InstagramStandInProfiles::jpeg(), std::string(std::istreambuf_iterator<char>(in), {}));
    const auto pictures = profiles_.pictures().requests();
    // Must stop on a mismatch, because pictures[0] is read next.
    ASSERT_EQ(1u, pictures.size());
    // The account's cookies must not go out with the picture request. Both the raw header and the
    // parsed cookies are checked.
    EXPECT_EQ(0u, pictures[0].headerCount("Cookie"));
    EXPECT_EQ(0u, pictures[0].cookies.size());

    // The JSON form; a picture already there is not fetched again.
    settings.userPage = 0;
    // downloadThumbnail is still set from the first refresh, so a picture count that stays at one
    // comes from the stored picture and not from the settings.
    EXPECT_FALSE(refresh(record, settings).response.error);
    EXPECT_EQ(1u, profiles_.pictures().requests().size());
    const auto requests = site_.server().requests();
    ASSERT_FALSE(requests.empty());
    // A userPage of 0 asks for the same path with the __a=1 query.
    EXPECT_EQ("/zed/?__a=1", requests.back().target);
    EXPECT_EQ(stored, record->profilePicPath());
}

// Refreshes one record twice: first with default settings, which must leave the picture path
// empty, then with the download switched on, which must fetch the picture the first pass left out.
TEST_F(RefreshOverSite, PngPictureAndDefaultsFetchNoPicture)
{
    testkit::StandInProfile p = profile("pin", 0);
    // The address ends in .png, and so must the stored file; the default profile in the test above
    // ends up as .jpg.
    p.pictureUrl = "https://" + testkit::InstagramStandInProfiles::pictureHost() + "/p/pin.png";
    profiles_.addProfile(p);
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "pin");
    EXPECT_FALSE(refresh(record, RefreshSettings()).response.error);
    EXPECT_TRUE(profiles_.pictures().requests().empty());
    EXPECT_EQ("", record->profilePicPath());
    EXPECT_FALSE(record->availablePosts()); // no posts: left as they were
    RefreshSettings settings;
    settings.downloadThumbnail = true;
    EXPECT_FALSE(refresh(record, settings).response.error);
    EXPECT_TRUE(boost::regex_match(record->profilePicPath(), boost::regex(".*/[0-9A-F]{32}\\.png")));
}

TEST_F(RefreshOverSite, FailuresReachTheCallbackOnce)
{
    using testkit::ProfileShape;
    using testkit::RouteFault;
    const struct
    {
        const char* name;
        // With a fault the request itself goes wrong; with none the site answers and the shape
        // decides how the page is broken. Each row uses one of the two.
        boost::optional<RouteFault> fault;
        ProfileShape shape;
        // Unreadable page (error 2 of "velquor.ic.instagram") rather than a
        // failed reply.
        bool parseError;
    } cases[] = {
        {"gone", RouteFault::NotFound, ProfileShape::Normal, false},
        {"busy", RouteFault::TooManyRequests, ProfileShape::Normal, false},
        {"reset", RouteFault::Reset, ProfileShape::Normal, false},
        {"empty", boost::none, ProfileShape::EmptyBody, true},
        {"cut", boost::none, ProfileShape::CutJson, true},
        {"nojson", boost::none, ProfileShape::NoJson, true},
    };
    for (const auto& c : cases)
    {
        testkit::StandInProfile p = profile(c.name);
        p.shape = c.shape;
        // The profile is added even for rows with a fault, so the fault is the sole reason for the
        // failure.
        profiles_.addProfile(p);
        if (c.fault)
            site_.setFault("GET", std::string("/") + c.name + "/", *c.fault);
        const UserImpl::Ptr record = UserImpl::create(core_, account_, c.name);
        RefreshSettings settings;
        // Switched on so that the empty picture list after the loop means something: a failed
        // refresh must end before the picture is asked for.
        settings.downloadThumbnail = true;
        const RefreshResult result = refresh(record, settings);
        ASSERT_TRUE(result.response.error) << c.name;
        if (c.parseError)
            EXPECT_EQ(boost::system::error_code(2, getInstagramErrorCategory()), result.response.error)
                << c.name;
        else
            EXPECT_NE(&getInstagramErrorCategory(), &result.response.error.category()) << c.name;
        EXPECT_FALSE(record->isFullyInitialized()) << c.name;
        EXPECT_EQ("", record->profilePicPath()) << c.name;
    }
    EXPECT_TRUE(profiles_.pictures().requests().empty());
    // One line each: three failed replies, three unreadable pages.
    std::size_t failed = 0, unreadable = 0;
    // Each find gives a bool that adds 0 or 1. The six rows split into three and three, so a new
    // row in the table changes one of the totals below.
    for (const std::string& line : logLines(2, "UserImpl"))
    {
        failed += line.find("refreshData for user '") != std::string::npos;
        unreadable += line.find("parse error: ") != std::string::npos;
    }
    EXPECT_EQ(3u, failed);
    EXPECT_EQ(3u, unreadable);
}

TEST_F(RefreshOverSite, BadNameSendsNothing)
{
    // The name holds slashes and "..", which would alter the request path. It has to be refused
    // before anything is sent, yet the error still arrives through the callback, since refresh
    // gets its result from there.
    const UserImpl::Ptr record = UserImpl::createAccount(core_, account_, "x/../admin");
    const RefreshResult result = refresh(record, RefreshSettings());
    EXPECT_EQ(boost::system::error_code(1, getGeneralErrorCategory()), result.response.error);
    EXPECT_TRUE(site_.server().requests().empty());
}

// --- post pages ---------------------------------------------------------------------

TEST_F(RefreshOverSite, PostPageFillsTheRecordAndMakesItsOwner)
{
    // Refreshes a post twice, first from its page and then from the JSON form with the owner
    // refreshed too, and checks that both passes work on the same owner object.
    testkit::StandInPostPage page;
    page.shortCode = "Bq1aA";
    page.owner = profile("mira");
    page.caption = "Harbour at dawn";
    page.likes = 7;
    // Expected in two places below: as the viewer's like on the post and as likedByMe on its
    // owner.
    page.likedByViewer = true;
    page.comments = 2;
    page.commentAuthors = {"31", "32"};
    profiles_.addPostPage(page);
    const PhotoImpl::Ptr record = PhotoImpl::create(core_, account_, "Bq1aA");

    RefreshSettings settings;
    // 1 asks for the plain page at /p/Bq1aA/; the 0 set further down asks for the same path with
    // __a=1.
    settings.postPage = 1;
    const RefreshResult result = refresh(record, settings);
    ASSERT_FALSE(result.response.error) << result.response.error.message();
    EXPECT_NE(std::string::npos, result.response.content.find("shortcode_media"));
    EXPECT_EQ("/p/Bq1aA/", site_.server().lastRequest().target);
    EXPECT_EQ("Harbour at dawn", record->title());
    EXPECT_EQ(7, record->likesCount());
    EXPECT_EQ(true, record->likedByMe());
    EXPECT_EQ(2, record->commentsCount());
    EXPECT_EQ("mira", record->userName());
    // Held across the second refresh, so that the later comparison is of object identity and not
    // just of equal names.
    const boost::shared_ptr<User> owner = record->user();
    EXPECT_EQ("mira", owner->userName());
    EXPECT_EQ(site_.user("mira")->id, owner->userId());
    EXPECT_EQ(42, owner->followersCount()); // from the owner object of the page
    EXPECT_EQ(true, owner->likedByMe());

    // The JSON form, and the owner refreshed after it: the callback gets the
    // owner's page, and the post keeps its owner object.
    settings.postPage = 0;
    settings.refreshOwner = true;
    const RefreshResult withOwner = refresh(record, settings);
    ASSERT_FALSE(withOwner.response.error) << withOwner.response.error.message();
    EXPECT_NE(std::string::npos, withOwner.response.content.find("\"user\""));
    const auto requests = site_.server().requests();
    // Needed before the subtraction below: size() is unsigned, so with fewer than two requests
    // size() - 2 would wrap round to a huge index.
    ASSERT_GE(requests.size(), 2u);
    // The order is fixed: the post comes second to last and its owner last, so the owner is
    // refreshed only after the post's reply.
    EXPECT_EQ("/p/Bq1aA/?__a=1", requests[requests.size() - 2].target);
    EXPECT_EQ("/mira/", requests.back().path());
    EXPECT_EQ(owner, record->user());
    EXPECT_TRUE(owner->getImpl()->isFullyInitialized());
}

TEST_F(RefreshOverSite, PostPageFailuresReachTheCallbackOnce)
{
    using testkit::ProfileShape;
    using testkit::RouteFault;
    const struct
    {
        const char* code;
        boost::optional<RouteFault> fault;
        ProfileShape shape;
        // The reply's own failure, else value 2 of "velquor.ic.general".
        bool replyError;
        // Expected start of the log line. An empty body is logged as an error, while cut or absent
        // JSON is logged as an exception, although all three give the callback the same value 2.
        const char* logLine;
    } cases[] = {
        {"Gone1", RouteFault::NotFound, ProfileShape::Normal, true, "refreshData error: "},
        {"Busy1", RouteFault::TooManyRequests, ProfileShape::Normal, true, "refreshData error: "},
        {"Reset1", RouteFault::Reset, ProfileShape::Normal, true, "refreshData error: "},
        {"Empty1", boost::none, ProfileShape::EmptyBody, false, "refreshData error: "},
        {"Cut1", boost::none, ProfileShape::CutJson, false, "refreshData exception: "},
        {"NoJson1", boost::none, ProfileShape::NoJson, false, "refreshData exception: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        testkit::StandInPostPage page;
        page.shortCode = c.code;
        // Each row gets an owner of its own, such as "oGone1".
        page.owner = profile(std::string("o") + c.code);
        // Must not show up in the record: the title is expected to be empty after each failure.
        page.caption = "kept";
        page.shape = c.shape;
        profiles_.addPostPage(page);
        if (c.fault)
            site_.setFault("GET", std::string("/p/") + c.code + "/", *c.fault);
        const PhotoImpl::Ptr record = PhotoImpl::create(core_, account_, c.code);
        RefreshSettings settings;
        // Asks for the owner as well, so the last loop can show that a failed post refresh never
        // goes on to the owner's page.
        settings.refreshOwner = true;
        const RefreshResult result = refresh(record, settings);
        ASSERT_TRUE(result.response.error);
        if (c.replyError)
            EXPECT_NE(&getGeneralErrorCategory(), &result.response.error.category());
        else
            EXPECT_EQ(boost::system::error_code(2, getGeneralErrorCategory()), result.response.error);
        EXPECT_EQ("", record->title());
        // The log grows from row to row, so the last line is the one that belongs to this row.
        const auto lines = logLines(2, "PhotoImpl");
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 looks only at the start of the string, so a result of 0 means
        // "starts with".
        EXPECT_EQ(0u, lines.back().rfind(c.logLine, 0)) << lines.back();
    }
    // No owner page was asked for.
    for (const auto& request : site_.server().requests())
        EXPECT_EQ(0u, request.path().rfind("/p/", 0)) << request.target;
}

// Two Cores in one process, each made with its own site: an account's login
// on each goes only to its own Core's site. Every name leads each Core to its
// own server, so a request for another site would show in the Host header.
TEST(Sites, EachCoreLogsInOnItsOwnSite)
{
    // Members are destroyed in reverse order, so the fixture with its Core goes before the server
    // it talks to.
    struct Side
    {
        std::string host;
        testkit::LoopbackServer server{testkit::ServerOptions{true}};
        test::CoreFixture fixture;
    };
    Side sides[2];
    // One host is the tail of the other, so a loose comparison would mix them up; the checks below
    // compare the whole Host value.
    sides[0].host = "www.instagram.test";
    sides[1].host = "instagram.test";
    for (Side& side : sides)
    {
        // Every request gets an empty JSON object. The login need not succeed, as the test looks
        // only at which requests were sent.
        side.server.on("*", "/*", testkit::Reply::withBody("{}"));
        CoreOptions options = test::withoutRealServices(CoreOptions());
        options.site = velquor::instagram::SiteAddress::forHost("instagram.test", side.host);
        side.fixture.restart(options);
        // Read after the restart, so that these settings belong to the Core made with this side's
        // site.
        const auto settings = side.fixture.core->getHttpContext().connectionSettings();
        // Instagram's own names too: a request that missed its site stays here.
        for (const char* name :
             {"www.instagram.test", "instagram.test", "www.instagram.com", "instagram.com"})
            settings->connectTo[name] = "127.0.0.1:" + std::to_string(side.server.port());
        // Lets the client accept the certificate of the local server.
        settings->caFile = testkit::TestCertificates::instance().caFile();
        settings->openTimeout = 10000;
        settings->readTimeout = 10000;
    }

    for (Side& side : sides)
    {
        SCOPED_TRACE(side.host);
        const boost::shared_ptr<AccountImpl> account = AccountImpl::create(side.fixture.core, "anna");
        auto done = std::make_shared<std::promise<void>>();
        // Only the first callback sets the promise, because a second set_value would throw. The
        // counter is atomic and shared, so it stays valid for a call that comes after this
        // iteration has ended.
        auto calls = std::make_shared<std::atomic<int>>(0);
        account->auth("anna", std::string("pw"),
                      [done, calls](const boost::shared_ptr<Account>&)
                      {
                          if (++*calls == 1)
                              done->set_value();
                      });
        ASSERT_EQ(std::future_status::ready, done->get_future().wait_for(std::chrono::seconds(30)));
    }

    // Checked only once both logins have called back, so a request that the second login sent to
    // the wrong side would be seen too.
    for (Side& side : sides)
    {
        SCOPED_TRACE(side.host);
        const std::string origin = "https://" + side.host;
        const auto requests = side.server.requests();
        // The start page, the login page's data and the login form at least.
        ASSERT_GE(requests.size(), 3u);
        bool posted = false;
        for (const auto& request : requests)
        {
            EXPECT_EQ(side.host, request.header("Host")) << request.target;
            const std::string referer = request.header("Referer");
            // A request without a Referer is accepted; one that has it must name its own site. The
            // slash after the origin ends the host name, so a longer host with the same beginning
            // does not pass.
            if (!referer.empty())
            {
                EXPECT_EQ(0u, referer.rfind(origin + "/", 0)) << referer;
            }
            if (request.path() == "/accounts/login/ajax/")
            {
                // Records that the login form was really sent. Without this flag the Origin check
                // could be skipped for every request and the test would still pass.
                posted = true;
                EXPECT_EQ(origin, request.header("Origin"));
            }
        }
        EXPECT_TRUE(posted);
    }
}
