// The sources at the head of a search chain over the site stand-in: the
// post source's filters, paging records, date limit and route faults on
// pages written by the test, with a registered, logged-in account on a real
// Core and context.db.

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <functional>
#include <future>
#include <locale>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include <velquor/Redaction.h>
#include <velquor/base64.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/GetUsersListAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync3.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsync.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchUsersByBioAsync.h>
#include <velquor/testkit/InstagramStandInComments.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/InstagramStandInPostPages.h>
#include <velquor/testkit/Waiting.h>

#include "StageTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
namespace instagram = velquor::instagram;
using boost::system::error_code;
using testkit::GraphList;
using testkit::StandInListedPost;
using testkit::StandInListPage;
using velquor::KeyValueMap;

namespace search_sources_test
{

// The time listed() gives a post by default. The date cases count from it in seconds.
constexpr std::int64_t kNewest = 1700000000;
// A default time_point is the epoch, which the post source takes as no date limit;
// DateLimitPassesOverOnlyPostsTakenBeforeIt checks that.
const std::chrono::system_clock::time_point kNoLimit{};

// One report of a user source: the user's name, "" for an empty result.
struct Found
{
    std::string name;
    error_code error;
    bool final = false;
};

// Runs a user source step by step and keeps one Found per report. The closing report is kept too,
// so a full run has one entry more than its users and empty results. A small value for most stops
// the source early, which lets a test read its state in the middle of a list.
std::vector<Found> driveUsers(velquor::AsyncContext& engine, SearchAsyncBase& source, std::size_t most = 1000)
{
    return test::driveStage<Found>(
        engine, source,
        [](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final)
        {
            // A null result and a result without a user both become "". Tests that must tell them
            // apart, such as the one for fixed lists, convert the reports themselves.
            const boost::shared_ptr<User> user = result ? result->user() : nullptr;
            return Found{user ? user->userName() : std::string(), error, final};
        },
        most);
}

// The users delivered, in order. Empty results, errors without a user and the closing report drop
// out here, so tests count those on the full list.
std::vector<std::string> namesIn(const std::vector<Found>& reports)
{
    std::vector<std::string> names;
    for (const Found& r : reports)
        if (!r.name.empty())
            names.push_back(r.name);
    return names;
}

// The moderate unit shortened, so retries run in milliseconds.
class FastSettings : public CoreSettingsBase
{
public:
    explicit FastSettings(std::chrono::milliseconds unit) : unit_(unit) {}
    // Just this duration is replaced; other settings keep what CoreSettingsBase gives.
    std::chrono::nanoseconds regularHttpModerateDuration() const override { return unit_; }

private:
    std::chrono::milliseconds unit_;
};

// A post source's report. The photo itself is kept as well, so that a test can look at its owner
// and place once the run is over.
struct Sourced
{
    std::string id; // the post's id, "" for an empty result
    error_code error;
    bool final = false;
    boost::shared_ptr<Photo> photo;
};

// The counterpart of driveUsers() for posts: one entry per report, the closing one included.
std::vector<Sourced> drive(velquor::AsyncContext& engine, SearchAsyncBase& source, std::size_t most = 1000)
{
    return test::driveStage<Sourced>(
        engine, source,
        [](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final)
        {
            const boost::shared_ptr<Photo> photo = result ? result->photo() : nullptr;
            return Sourced{photo ? photo->id() : std::string(), error, final, photo};
        },
        most);
}

std::vector<std::string> idsIn(const std::vector<Sourced>& reports)
{
    std::vector<std::string> ids;
    for (const Sourced& r : reports)
        if (!r.id.empty())
            ids.push_back(r.id);
    return ids;
}

// Error codes are equal only if both value and category match. general(2) and instagramError(2)
// are therefore different errors, and these helpers keep the two apart in the expectations.
error_code general(int value)
{
    return error_code(value, getGeneralErrorCategory());
}

error_code instagramError(int value)
{
    return error_code(value, getInstagramErrorCategory());
}

error_code httpStatus(int status)
{
    return error_code(status, velquor::http::get_http_error_category());
}

// A post for a listing with the fields the filters look at. An empty takenAt leaves the post
// without a time and an empty placeId without a place, both of which the sources must cope with.
// The owner is 5001 unless the test changes it.
StandInListedPost listed(std::string id, std::string caption = {},
                         std::optional<std::int64_t> takenAt = kNewest,
                         std::optional<std::string> placeId = std::nullopt, std::string placeName = {})
{
    StandInListedPost post;
    post.id = std::move(id);
    post.caption = std::move(caption);
    post.takenAt = takenAt;
    post.ownerId = "5001";
    post.placeId = std::move(placeId);
    post.placeName = std::move(placeName);
    return post;
}

// One page of a listing. The argument after is the cursor that asks for this page, "" for the
// first; cursor is what the page itself offers for the next. An empty hasNext leaves has_next_page
// out of the reply, which is not the same as false.
StandInListPage listPage(std::string after, std::vector<StandInListedPost> posts,
                         std::optional<bool> hasNext = false,
                         std::optional<std::string> cursor = std::nullopt)
{
    StandInListPage page;
    page.after = std::move(after);
    page.posts = std::move(posts);
    page.hasNextPage = hasNext;
    page.endCursor = std::move(cursor);
    return page;
}

// Sets the process's locale, C and C++ alike, for the life of the object.
class ProcessLocale
{
public:
    // previous_ copies the global C++ locale before anything changes. Constructing std::locale
    // from a name the system does not have throws, so setlocale() tries the name first and ok()
    // tells the test to skip it.
    explicit ProcessLocale(const char* name) : previous_(std::locale())
    {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
        if (ok_)
            std::locale::global(std::locale(name));
    }
    ~ProcessLocale()
    {
        // Setting a named C++ locale as the global one changes the C locale too, so the explicit
        // "C" has to come second. The C locale ends as "C" whatever it was before.
        std::locale::global(previous_);
        std::setlocale(LC_ALL, "C");
    }
    bool ok() const { return ok_; }

private:
    std::locale previous_;
    bool ok_ = false;
};

// A logged-in account on a real Core, with the site's post listings under the test's control. The
// helpers build sources in one line and read back what those sources asked the site for.
class SearchSources : public test::StandInLoggedInTest
{
protected:
    // A user of the site whose posts are `pages`; its id.
    std::string userWithPages(const std::string& name, std::vector<StandInListPage> pages)
    {
        // The site assigns the id when the user is added, and the pages are filed under that id,
        // so the user must exist first.
        site_.addUser(testkit::StandInUser(name));
        const std::string id = site_.user(name)->id;
        posts_.setPages(GraphList::UserPosts, id, std::move(pages));
        return id;
    }

    // The requests of the site whose path is `path`.
    std::vector<testkit::RecordedRequest> requestsTo(const std::string& path)
    {
        // Covers what the server has recorded since the last clearRequests(), in order of arrival.
        std::vector<testkit::RecordedRequest> found;
        for (const auto& request : site_.server().requests())
            if (request.path() == path)
                found.push_back(request);
        return found;
    }

    // The decoded GraphQL variables of each query sent so far.
    std::vector<nlohmann::json> graphVariables()
    {
        // Tests read the cursor, the page size and the target id from here. A query without
        // variables counts as an empty object, so it neither breaks the parsing nor drops out of
        // the count.
        std::vector<nlohmann::json> out;
        for (const auto& request : requestsTo("/graphql/query/"))
            out.push_back(
                nlohmann::json::parse(testkit::queryParameter(request.query(), "variables").value_or("{}")));
        return out;
    }

    // A user with a profile page for refreshes.
    void profile(const std::string& name, std::size_t followers = 0, std::size_t following = 0,
                 bool isPrivate = false, bool followed = false)
    {
        // followers and following set how many users the generated lists hold. isPrivate and
        // followed together decide whether a source may walk those lists.
        testkit::StandInProfile p;
        p.user = testkit::StandInUser(name);
        p.user.followers = followers;
        p.user.following = following;
        p.user.isPrivate = isPrivate;
        p.followedByViewer = followed;
        profiles_.addProfile(p);
    }

    // Turns off the reload of every user found. Users then come straight from the list, and the
    // recorded requests are just those for the front page, the target and the list pages, which is
    // what the counting tests rely on.
    static KeyValueMap noRefresh()
    {
        KeyValueMap settings;
        settings.set(SearchUsersAsync::kDisableUserUpdate, "1");
        return settings;
    }

    // Settings are applied after creation, while options and state go into create(). The default
    // settings switch the refresh off; a test that wants refreshed users passes an empty
    // KeyValueMap.
    boost::shared_ptr<SearchUsersAsync> users(const std::string& query,
                                              const KeyValueMap& settings = noRefresh(),
                                              const KeyValueMap& options = {}, const KeyValueMap& state = {},
                                              bool checkActivity = false)
    {
        const auto source = SearchUsersAsync::create(core_, account_, query, checkActivity, options, state);
        source->applySettings(settings);
        return source;
    }

    testkit::InstagramStandInPostPages posts_{site_};
};

// --- post source -----------------------------------------------------------------------

// Tags and places match the same whatever the process's locale: a Turkish
// locale must not lower "I" to a dotless "ı".
TEST_F(SearchSources, PostFiltersMatchAlikeUnderCAndTurkish)
{
    instagram::SimpleLocation lake;
    lake.id = "777";
    lake.name = "Lake";
    userWithPages("nina",
                  {listPage("", {listed("a0", "view #ISTANBUL", kNewest, "777", "Lake"),
                                 listed("a1", "#Kedi"), listed("a2", "no tags at all"),
                                 listed("a3", "#other"), listed("a4", "#istanbul", kNewest, "888", "Far"),
                                 listed("a5", "#\xC4\xB0stanbul"), listed("a6", "#kedi#Istanbul")})});
    site_.addPlace("777", "Lake", 0, 0);
    // b0 names no place and b1 has the id without a name: both are kept and named "Lake" after the
    // searched place. b2 belongs to place 999 and is dropped. b3 keeps its own name, "Lake shore".
    posts_.setPages(GraphList::PlacePosts, "777",
                    {listPage("", {listed("b0"), listed("b1", "", kNewest, "777", ""),
                                   listed("b2", "", kNewest, "999", "Other"),
                                   listed("b3", "#IST", kNewest, "777", "Lake shore")})});

    // The skip at the end is decided after the loop, so the checks under "C" run even where the
    // Turkish locale is missing.
    bool turkishTried = false;
    for (const char* name : {"C", "tr_TR.UTF-8"})
    {
        const ProcessLocale locale(name);
        if (!locale.ok())
            continue;
        turkishTried = turkishTried || std::string(name) != "C";

        // The tag list is one string with a comma, a blank and mixed case, so splitting, trimming
        // and case folding are tested along with the match itself.
        auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "nina", "istanbul, KEDI",
                                                                lake, kNoLimit, {}));
        EXPECT_EQ((std::vector<std::string>{"a0", "a1", "a6"}), idsIn(reports)) << name;
        EXPECT_FALSE(reports.back().error) << name;
        for (const Sourced& r : reports)
            if (r.photo)
            {
                // The delivered post belongs to nina, the user searched for, although the listing
                // says owner 5001.
                ASSERT_TRUE(r.photo->user()) << name;
                EXPECT_EQ("nina", r.photo->user()->userName()) << name << " " << r.id;
            }

        // A place search keeps posts of its place or of none, and names
        // those whose place has no name after it.
        reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "", "", lake, kNoLimit, {}));
        EXPECT_EQ((std::vector<std::string>{"b0", "b1", "b3"}), idsIn(reports)) << name;
        const std::vector<std::string> places = {"Lake", "Lake", "Lake shore"};
        // n counts photos and i counts reports, so a report without a photo does not shift the
        // expected names.
        for (std::size_t i = 0, n = 0; i < reports.size(); ++i)
            if (reports[i].photo)
            {
                const auto place = reports[i].photo->place();
                ASSERT_TRUE(place) << name << " " << reports[i].id;
                EXPECT_EQ("777", place->id()) << name;
                EXPECT_EQ(places[n++], place->name()) << name << " " << reports[i].id;
            }

        // "LOC:" in capitals is a place query in any locale.
        reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "LOC:777", kNoLimit, {}));
        EXPECT_EQ((std::vector<std::string>{"b0", "b1", "b3"}), idsIn(reports)) << name;
    }
    if (!turkishTried)
        GTEST_SKIP() << "tr_TR.UTF-8 is not generated (scripts/install-deps makes it)";
}

TEST_F(SearchSources, PagingRecordsDecideTheNextPageOrTheEnd)
{
    // asked lists the "after" value of each page request. It shows where the source stopped as
    // well as which cursor it used; delivered counts the posts over all pages.
    struct Case
    {
        const char* name;
        std::vector<StandInListPage> pages;
        std::vector<std::string> asked; // the "after" of each page request
        std::size_t delivered;
        error_code end;
    };
    // Makes the reply say "end_cursor": null in JSON. That differs from the text "null", which the
    // neighbouring cases pass as an ordinary string.
    auto withNull = [](StandInListPage page)
    {
        page.nullEndCursor = true;
        return page;
    };
    // The last post is x2, so a source that has to make up a cursor from the page must ask for
    // "x2".
    const std::vector<StandInListedPost> three = {listed("x0"), listed("x1"), listed("x2")};
    const std::vector<StandInListedPost> one = {listed("y0")};
    // Without a usable cursor the last post's id takes its place: page "" then "x2", 3 + 1 = 4
    // posts. An empty page has no such id, so the search ends there. One empty page is passed
    // over, but a second in a row ends the search, so c2 is not asked for. A missing has_next_page
    // ends it with an error after the posts of that page.
    const std::vector<Case> cases = {
        {"next page, no cursor: the last post's id",
         {listPage("", three, true), listPage("x2", one)},
         {"", "x2"},
         4,
         {}},
        {"cursor text null", {listPage("", three, true, "null"), listPage("x2", one)}, {"", "x2"}, 4, {}},
        {"cursor text NULL", {listPage("", three, true, "NULL"), listPage("x2", one)}, {"", "x2"}, 4, {}},
        {"cursor JSON null", {withNull(listPage("", three, true)), listPage("x2", one)}, {"", "x2"}, 4, {}},
        {"a cursor", {listPage("", three, true, "c1"), listPage("c1", one)}, {"", "c1"}, 4, {}},
        {"no has_next_page", {listPage("", three, std::nullopt, "c1")}, {""}, 3, instagramError(2)},
        {"empty page claiming more without a cursor", {listPage("", {}, true)}, {""}, 0, {}},
        {"empty page claiming more with a null cursor", {listPage("", {}, true, "null")}, {""}, 0, {}},
        {"two empty pages",
         {listPage("", {}, true, "c1"), listPage("c1", {}, true, "c2")},
         {"", "c1"},
         0,
         {}},
        {"an empty page between pages with posts",
         {listPage("", {}, true, "c1"), listPage("c1", three, true, "c2"), listPage("c2", {}, true, "c3"),
          listPage("c3", one, false)},
         {"", "c1", "c2", "c3"},
         4,
         {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        // A user of its own for each case, so that asked() returns the page requests of this case
        // alone.
        const std::string name = "pager" + std::to_string(i);
        const std::string id = userWithPages(name, c.pages);
        const auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, name, kNoLimit, {}));
        EXPECT_EQ(c.delivered, idsIn(reports).size()) << c.name;
        EXPECT_TRUE(reports.back().final) << c.name;
        EXPECT_EQ(c.end, reports.back().error) << c.name;
        EXPECT_EQ(c.asked, posts_.asked(GraphList::UserPosts, id)) << c.name;
    }
}

TEST_F(SearchSources, DateLimitPassesOverOnlyPostsTakenBeforeIt)
{
    using std::chrono::seconds;
    using std::chrono::system_clock;
    const auto context = core_->accountContext(account_).lock();
    ASSERT_TRUE(context && context->blackList());
    // Olga, id 6001, is on the account's black list. Her post k0 is recent but may not be
    // delivered, which separates "nothing to deliver" from "everything too old".
    ASSERT_TRUE(test::addToList(*context->blackList(), User::create(core_, account_, "olga", "6001")));
    StandInListedPost blackListed = listed("k0", "", kNewest);
    blackListed.ownerId = "6001";

    struct Case
    {
        const char* name;
        system_clock::time_point limit;
        std::vector<StandInListPage> pages;
        std::vector<std::string> delivered;
        std::vector<std::string> asked;
    };
    const auto at = [](std::int64_t t) { return system_clock::time_point(seconds(t)); };
    // With the limit at kNewest, d0 is a minute newer and d1 is exactly on the limit, so both
    // pass. d2 is one second older and goes. d3 has no time and d4 has time 0; neither can be
    // called old, so both stay.
    const std::vector<StandInListedPost> mixed = {listed("d0", "", kNewest + 60), listed("d1", "", kNewest),
                                                  listed("d2", "", kNewest - 1),
                                                  listed("d3", "", std::nullopt), listed("d4", "", 0)};
    const std::vector<StandInListedPost> old = {listed("o0", "", kNewest - 10),
                                                listed("o1", "", kNewest - 20)};
    // A page where every post is too old ends the search, even though it offers cursor c1: only ""
    // is asked for. In the last case the page gives no post either, but k0 on it is recent, so c1
    // is asked for and n0 arrives. The decision therefore has to look at dates before the black
    // list.
    const std::vector<Case> cases = {
        {"the limit itself is recent", at(kNewest), {listPage("", mixed)}, {"d0", "d1", "d3", "d4"}, {""}},
        {"the epoch turns the test off", at(0), {listPage("", mixed)}, {"d0", "d1", "d2", "d3", "d4"}, {""}},
        {"before the epoch too", at(-86400), {listPage("", old)}, {"o0", "o1"}, {""}},
        {"a page of older posts ends", at(kNewest), {listPage("", old, true, "c1")}, {}, {""}},
        {"a recent black-listed post keeps paging",
         at(kNewest),
         {listPage("", {old[0], blackListed}, true, "c1"), listPage("c1", {listed("n0")})},
         {"n0"},
         {"", "c1"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const std::string name = "dated" + std::to_string(i);
        const std::string id = userWithPages(name, c.pages);
        const auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, name, c.limit, {}));
        EXPECT_EQ(c.delivered, idsIn(reports)) << c.name;
        EXPECT_FALSE(reports.back().error) << c.name;
        EXPECT_EQ(c.asked, posts_.asked(GraphList::UserPosts, id)) << c.name;
    }
}

// Every request of a run, faulted once: refusals worth repeating are told
// without ending and the same request goes again; the rest end the search.
TEST_F(SearchSources, EachRouteFaultEndsTheSearchOrRepeatsTheRequest)
{
    using testkit::RouteFault;
    userWithPages("faulted", {listPage("", {listed("f0"), listed("f1")})});
    struct Case
    {
        std::string path;
        RouteFault fault;
        error_code first;
        bool final;
    };
    std::vector<Case> cases;
    // The three requests a user's post search makes: the front page, the profile and the post
    // listing. A refusal has to be handled alike on each of them.
    for (const std::string path : {"/", "/faulted/", "/graphql/query/"})
    {
        // 400 and 429 are told and the request is repeated, while 404 and 500 end the search at
        // once.
        cases.push_back({path, RouteFault::BadRequest, httpStatus(400), false});
        cases.push_back({path, RouteFault::TooManyRequests, httpStatus(429), false});
        cases.push_back({path, RouteFault::NotFound, httpStatus(404), true});
        cases.push_back({path, RouteFault::ServerError, httpStatus(500), true});
    }
    // Unreadable pages: the profile cannot be read, the post page is empty
    // and says nothing of a next page.
    cases.push_back({"/faulted/", RouteFault::HtmlAsJson, instagramError(2), true});
    cases.push_back({"/graphql/query/", RouteFault::HtmlAsJson, instagramError(2), true});
    for (const Case& c : cases)
    {
        const std::string label = c.path + " " + std::to_string(static_cast<int>(c.fault));
        site_.clearFaults();
        // The fault applies once, so a repeated request meets a healthy site and the run can
        // finish.
        site_.setFault("GET", c.path, c.fault, 1);
        const auto reports =
            drive(*core_, *SearchPhotosAsync::create(core_, account_, "faulted", kNoLimit, {}));
        ASSERT_FALSE(reports.empty()) << label;
        EXPECT_EQ(c.first, reports[0].error) << label;
        EXPECT_EQ(c.final, reports[0].final) << label;
        // A final fault must be the one and only report. After a passing fault the same run still
        // delivers both posts and ends without an error.
        if (c.final)
            EXPECT_EQ(1u, reports.size()) << label;
        else
        {
            EXPECT_EQ((std::vector<std::string>{"f0", "f1"}), idsIn(reports)) << label;
            EXPECT_FALSE(reports.back().error) << label;
        }
    }
    // A reset connection is worth repeating; a cut reply is not.
    for (const std::string path : {"/", "/graphql/query/"})
    {
        site_.clearFaults();
        site_.setFault("GET", path, RouteFault::Reset, 1);
        auto reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "faulted", kNoLimit, {}));
        // Only the final flag is checked for a reset, not the exact code, because that one comes
        // from the connection and not from the site.
        EXPECT_FALSE(reports[0].final) << path << " " << reports[0].error.message();
        EXPECT_EQ((std::vector<std::string>{"f0", "f1"}), idsIn(reports)) << path;

        site_.clearFaults();
        // Here the reply starts but breaks off in the middle. It is reported as an error and as
        // the end, in a single report.
        site_.setFault("GET", path, RouteFault::CutBody, 1);
        reports = drive(*core_, *SearchPhotosAsync::create(core_, account_, "faulted", kNoLimit, {}));
        ASSERT_EQ(1u, reports.size()) << path;
        EXPECT_TRUE(reports[0].error) << path;
        EXPECT_TRUE(reports[0].final) << path;
    }
    site_.clearFaults();
    // The unreadable replies were logged cut short.
    for (const std::string& line : logLines(2, "SearchPhotosAsync"))
        EXPECT_LT(line.size(), velquor::kLoggedTextLimit + 300u) << line;
    // Keeps the loop above from passing merely because there were no lines to measure.
    EXPECT_FALSE(logLines(2, "SearchPhotosAsync").empty());
}

// --- user source -----------------------------------------------------------------------

TEST_F(SearchSources, UserQueriesNameTheirListByAPrefixInAnyCase)
{
    struct Case
    {
        std::string query;
        SearchUsersAsync::Type type;
        std::string rest;
    };
    // The prefix is matched without regard to case and the rest is kept as written, including the
    // blank in " nina" and the empty rest of "followers:". An unknown or missing prefix gives
    // Invalid and an empty rest. Whether the rest is usable is decided later, when the source
    // runs.
    const std::vector<Case> cases = {
        {"FOLLOWERS:nina", SearchUsersAsync::Followers, "nina"},
        {"Following:nina", SearchUsersAsync::Following, "nina"},
        {"likersOfPost:ABC_1-x", SearchUsersAsync::LikersOfPost, "ABC_1-x"},
        {"COMMENTERSOFPOST:ABC", SearchUsersAsync::CommentersOfPost, "ABC"},
        {"followers: nina", SearchUsersAsync::Followers, " nina"},
        {"followers:", SearchUsersAsync::Followers, ""},
        {"nina", SearchUsersAsync::Invalid, ""},
        {"followerz:nina", SearchUsersAsync::Invalid, ""},
    };
    for (const Case& c : cases)
    {
        const auto source = users(c.query);
        EXPECT_EQ(c.type, source->type()) << c.query;
        EXPECT_EQ(c.rest, source->query()) << c.query;
    }

    // Nothing that is not a name or a short code reaches an address.
    site_.server().clearRequests();
    // Each of these ends with a single final report, general(1), before any request is made. The
    // blank, the slashes and the question mark would otherwise become part of an address.
    for (const std::string query : {"followers:", "nina", "followers: nina", "following:../accounts/edit",
                                    "likersofpost:a/b", "commentersofpost:x?y=1"})
    {
        const auto reports = driveUsers(*core_, *users(query));
        ASSERT_EQ(1u, reports.size()) << query;
        EXPECT_EQ(general(1), reports[0].error) << query;
        EXPECT_TRUE(reports[0].final) << query;
    }
    EXPECT_TRUE(site_.server().requests().empty());
    // Six queries, six lines in the log: each refusal is logged once.
    std::size_t told = 0;
    for (const std::string& line : logLines(2, ""))
        told += line.find("SearchUsersAsync::process: invalid query") != std::string::npos ? 1 : 0;
    EXPECT_EQ(6u, told);
}

TEST_F(SearchSources, FollowersAndFollowingsComePageByPage)
{
    profile("nina", 30, 5);
    const std::string ninaId = site_.user("nina")->id;
    site_.server().clearRequests();
    auto source = users("followers:nina");
    auto reports = driveUsers(*core_, *source);
    // 30 followers and the closing report.
    ASSERT_EQ(31u, reports.size());
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ("u" + testkit::InstagramStandIn::itemId(GraphList::Followers, ninaId, i), reports[i].name)
            << i;
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    // Once the end was reported a further step is refused: the return value is false and the
    // callback is not called.
    EXPECT_FALSE(source->continueProcess([](auto&&...) { ADD_FAILURE(); }));
    EXPECT_EQ(1u, requestsTo("/").size());
    const int pageSize = core_->getInternalSettings()->getRelationshipPageSize();
    const auto variables = graphVariables();
    // The number of pages, rounded up. Were the page size 12, (30 + 11) / 12 would give 3 queries.
    ASSERT_EQ(static_cast<std::size_t>((30 + pageSize - 1) / pageSize), variables.size());
    EXPECT_EQ(ninaId, variables[0]["id"]);
    EXPECT_EQ(pageSize, variables[0]["first"]);
    // The first page is asked for without any cursor, not with an empty one.
    EXPECT_FALSE(variables[0].contains("after"));

    // The state names the page being handed out, so a rebuilt source reads
    // it again.
    KeyValueMap state;
    source->writeState(state);
    ASSERT_EQ(variables.back()["after"], state.get(SearchUsersAsync::kLastIdKey));
    site_.server().clearRequests();
    source = users("followers:nina", noRefresh(), {}, state);
    KeyValueMap written;
    source->writeState(written);
    // A source that has not made a step yet must hand back the cursor it was given, or saving the
    // state early would lose the place.
    EXPECT_EQ(state.get(SearchUsersAsync::kLastIdKey), written.get(SearchUsersAsync::kLastIdKey));
    reports = driveUsers(*core_, *source);
    // What is left on the last page. With a page size of 12 and 3 queries that would be 30 - 2 *
    // 12 = 6 users.
    EXPECT_EQ(30u - (variables.size() - 1) * static_cast<std::size_t>(pageSize), namesIn(reports).size());
    ASSERT_EQ(1u, graphVariables().size());
    EXPECT_EQ(state.get(SearchUsersAsync::kLastIdKey), graphVariables()[0]["after"]);

    // A restart runs the front page and target again, and pages on from
    // the cursor it has.
    site_.server().clearRequests();
    source->restart();
    // The cursor survives restart(), so the same last page comes again and not the list from its
    // beginning.
    EXPECT_EQ(namesIn(reports), namesIn(driveUsers(*core_, *source)));
    EXPECT_EQ(1u, requestsTo("/").size());

    EXPECT_EQ(5u, namesIn(driveUsers(*core_, *users("following:nina"))).size());
}

TEST_F(SearchSources, PageSizeAndPagePauseAreSettings)
{
    profile("nina", 12);
    struct Case
    {
        std::string value;
        std::optional<int> first; // nullopt: the built-in size
    };
    // Zero, a negative number and text that is no number fall back to the built-in size instead of
    // failing the search. The 12 followers arrive whatever the size is.
    const std::vector<Case> cases = {
        {"5", 5}, {"0", std::nullopt}, {"-5", std::nullopt}, {"many", std::nullopt}};
    const int builtIn = core_->getInternalSettings()->getRelationshipPageSize();
    for (const Case& c : cases)
    {
        KeyValueMap settings = noRefresh();
        settings.set(SearchUsersAsync::kPageSize, c.value);
        // Creating the source comes before clearRequests(), so graphVariables()[0] below is the
        // first page request of this run.
        const auto source = users("followers:nina", settings);
        site_.server().clearRequests();
        EXPECT_EQ(12u, namesIn(driveUsers(*core_, *source)).size()) << c.value;
        ASSERT_FALSE(graphVariables().empty()) << c.value;
        EXPECT_EQ(c.first.value_or(builtIn), graphVariables()[0]["first"]) << c.value;
    }
    // The four runs together leave a single line at this level.
    EXPECT_EQ(1u, logLines(2, "SearchUsersAsync").size());

    // A bad value ends the reading there; the keys before it stay.
    const auto source = users("followers:nina", KeyValueMap());
    KeyValueMap bad;
    bad.set(SearchUsersAsync::kPagePause, "1500");
    bad.set(SearchUsersAsync::kIgnoreBlackList, "x");
    // The flags are read before the page pause, so a bad flag throws while the pause is still 0,
    // although its own value was fine. The same holds for the second flag further down. Once both
    // flags are valid the pause is taken, as 1500 milliseconds.
    EXPECT_THROW(source->applySettings(bad), boost::bad_lexical_cast);
    EXPECT_EQ(std::chrono::nanoseconds(0), source->pagePause());
    bad.set(SearchUsersAsync::kIgnoreBlackList, "0");
    bad.set(SearchUsersAsync::kDisableUserUpdate, "on");
    EXPECT_THROW(source->applySettings(bad), boost::bad_lexical_cast);
    EXPECT_EQ(std::chrono::nanoseconds(0), source->pagePause());
    bad.set(SearchUsersAsync::kDisableUserUpdate, "1");
    source->applySettings(bad);
    EXPECT_EQ(std::chrono::milliseconds(1500), source->pagePause());
}

// The one user-source test on real timers: every page request, the first
// included, waits the page pause.
TEST_F(SearchSources, PagePauseSpacesEveryPageRequest)
{
    // Six followers in pages of 3 make two requests. With 60 ms before each, the run takes at
    // least 120 ms; without the pause before the first page it could be done after 60.
    profile("nina", 6);
    KeyValueMap settings = noRefresh();
    settings.set(SearchUsersAsync::kPageSize, "3");
    settings.set(SearchUsersAsync::kPagePause, "60");
    const auto source = users("followers:nina", settings);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(6u, namesIn(driveUsers(*core_, *source)).size());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

TEST_F(SearchSources, PrivateTargetsAreWalkedOnlyWhenFollowedOrOwn)
{
    // Both users are private with four followers each. The only difference is that the account
    // follows "friend".
    profile("hidden", 4, 0, true);
    profile("friend", 4, 0, true, true);
    // The account's own user, also made private. Its list must be walked although nobody follows
    // themselves.
    testkit::StandInProfile own;
    own.user = *site_.user("anna");
    own.user.isPrivate = true;
    own.user.followers = 4;
    profiles_.addProfile(own);
    struct Case
    {
        std::string query;
        std::size_t users;
        error_code end;
    };
    // A private user who is neither followed nor the account itself ends the search with
    // instagramError(1) and no users. An unknown user gives a different error, the 404 of the
    // profile request.
    const std::vector<Case> cases = {
        {"followers:hidden", 0, instagramError(1)},
        {"followers:friend", 4, {}},
        {"followers:anna", 4, {}},
        // An unknown user: the refresh's own error ends the search.
        {"followers:ghost", 0, httpStatus(404)},
    };
    for (const Case& c : cases)
    {
        const auto reports = driveUsers(*core_, *users(c.query));
        EXPECT_EQ(c.users, namesIn(reports).size()) << c.query;
        EXPECT_TRUE(reports.back().final) << c.query;
        EXPECT_EQ(c.end, reports.back().error) << c.query << " " << reports.back().error.message();
    }
}

TEST_F(SearchSources, LikersOfAPostAndAMissingPost)
{
    // A liked post needs two parts on the site: the post page, which the source loads first, and
    // the post with its number of likes, from which the likers' list is made.
    testkit::StandInPostPage liked;
    liked.shortCode = "LIKED1";
    liked.owner.user = testkit::StandInUser("olga");
    profiles_.addPostPage(liked);
    site_.addPost("LIKED1", 7, 0);
    auto reports = driveUsers(*core_, *users("likersofpost:LIKED1"));
    EXPECT_EQ(7u, namesIn(reports).size());
    EXPECT_FALSE(reports.back().error);
    ASSERT_FALSE(graphVariables().empty());
    EXPECT_EQ("LIKED1", graphVariables().back()["shortcode"]);

    // A post that cannot be loaded is told without ending; the next step
    // finds no post and ends, without loading it again.
    site_.server().clearRequests();
    const auto source = users("likersofpost:GONE1");
    // Stops after one report, so that the failed load and the step after it can be looked at
    // separately.
    reports = driveUsers(*core_, *source, 1);
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].error);
    EXPECT_FALSE(reports[0].final);
    // The request count after the failed load. It has to be the same after the next step, which
    // ends with instagramError(2) on the missing post instead of loading it again.
    const std::size_t loads = site_.server().requests().size();
    reports = driveUsers(*core_, *source);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(instagramError(2), reports[0].error);
    EXPECT_TRUE(reports[0].final);
    EXPECT_EQ(loads, site_.server().requests().size());
}

TEST_F(SearchSources, UserPageFaultsEndTheSearchOrRepeatTheRequest)
{
    profile("nina", 3);
    // Repeats wait for the moderate duration; with a unit of 1 ms the repeated cases finish
    // quickly.
    core_->setCoreSettings(std::make_unique<FastSettings>(std::chrono::milliseconds(1)));
    struct Case
    {
        testkit::RouteFault fault;
        error_code first;
        bool final;
    };
    // The refusals that are repeated and those that end the search are divided as in the post
    // source: 429 and 400 on one side, 404 and an unreadable page on the other.
    const std::vector<Case> cases = {
        {testkit::RouteFault::TooManyRequests, httpStatus(429), false},
        {testkit::RouteFault::BadRequest, httpStatus(400), false},
        {testkit::RouteFault::NotFound, httpStatus(404), true},
        {testkit::RouteFault::HtmlAsJson, instagramError(2), true},
    };
    for (const Case& c : cases)
    {
        site_.clearFaults();
        site_.server().clearRequests();
        site_.setFault("GET", "/graphql/query/", c.fault, 1);
        const auto reports = driveUsers(*core_, *users("followers:nina"));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(c.first, reports[0].error) << static_cast<int>(c.fault);
        EXPECT_EQ(c.final, reports[0].final) << static_cast<int>(c.fault);
        if (!c.final)
        {
            EXPECT_EQ(3u, namesIn(reports).size());
            const auto variables = graphVariables();
            ASSERT_EQ(2u, variables.size());
            // The repeated request has to equal the refused one in all its variables, so no page
            // is skipped or asked for with another size.
            EXPECT_EQ(variables[0], variables[1]);
        }
    }
    site_.clearFaults();
    EXPECT_FALSE(logLines(2, "SearchUsers").empty());

    // Behind the pacing stage the refusals never reach the consumer.
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests, 3);
    const auto paced =
        SearchUsersAsyncModerate::create(core_, account_, "followers:nina", false, KeyValueMap(),
                                         KeyValueMap(), std::chrono::nanoseconds::zero());
    paced->applySettings(noRefresh());
    const auto reports = driveUsers(*core_, *paced);
    // Three refusals in a row, yet the consumer sees just the three followers and the end, none of
    // them with an error.
    ASSERT_EQ(4u, reports.size());
    for (const Found& r : reports)
        EXPECT_FALSE(r.error);
    // The pacing stage passes the state of the source it wraps through, so the cursor can be saved
    // from the outside.
    KeyValueMap state;
    paced->writeState(state);
    EXPECT_TRUE(state.exist(SearchUsersAsync::kLastIdKey));
}

// Commenters, with comments written by the test.
class SearchSourcesComments : public SearchSources
{
protected:
    // The source loads the post page before it asks for comments, so the post has to exist with a
    // page of its own.
    void SetUp() override
    {
        SearchSources::SetUp();
        testkit::StandInPostPage post;
        post.shortCode = kCode;
        post.owner.user = testkit::StandInUser("olga");
        profiles_.addPostPage(post);
    }

    // Author and time together form the comment's id, so one author can comment twice. The
    // author's id is derived from the name: equal names get equal ids within a run, between 900000
    // and 989999. A timeless comment is sent without a time.
    static testkit::StandInComment comment(std::string author, std::int64_t at, bool timeless = false)
    {
        testkit::StandInComment c;
        c.id = author + std::to_string(at);
        c.text = "hi";
        c.createdAt = at;
        c.timeless = timeless;
        c.authorId = std::to_string(900000 + std::hash<std::string>()(author) % 90000);
        // Moved last, because the lines above still read the name.
        c.authorName = std::move(author);
        return c;
    }

    static constexpr const char* kCode = "TALK1";
    testkit::InstagramStandInComments comments_{site_};
};

TEST_F(SearchSourcesComments, CommentWindowBoundsAreInclusiveAndSixtyFourBit)
{
    constexpr std::int64_t t = 1600000000;
    // The comments are given out of order and c1 comments twice, at t + 60 and t + 200. One
    // comment, nt, carries no time at all.
    comments_.setComments(kCode, {comment("c0", t), comment("c1", t + 60), comment("c2", t + 120),
                                  comment("c3", t + 180), comment("c4", t + 240), comment("nt", 0, true),
                                  comment("c1", t + 200)});
    struct Case
    {
        std::optional<std::int64_t> start, end;
        std::vector<std::string> names;
    };
    // t plus 2 to the power of 32. Held in 32 bits it would turn back into t and let every comment
    // in, which is what the last case would show.
    const std::int64_t past2106 = (std::int64_t(1) << 32) + t;
    // Both bounds belong to the window: from t + 60 to t + 180 gives c1 and c3 as well as c2,
    // while the second comment of c1, at t + 200, falls out. A comment without a time passes any
    // window. Authors are not merged here: c1 comes twice if both comments fit.
    const std::vector<Case> cases = {
        // The site lists comments oldest first, the one without a time first.
        {std::nullopt, std::nullopt, {"nt", "c0", "c1", "c2", "c3", "c1", "c4"}},
        {t + 60, t + 180, {"nt", "c1", "c2", "c3"}},
        {t + 180, std::nullopt, {"nt", "c3", "c1", "c4"}},
        {std::nullopt, t + 60, {"nt", "c0", "c1"}},
        // Cut to 32 bits this would be t again.
        {past2106, std::nullopt, {"nt"}},
    };
    for (const Case& c : cases)
    {
        KeyValueMap options;
        if (c.start)
            options.set(SearchUsersAsync::kCommentStart, std::to_string(*c.start));
        if (c.end)
            options.set(SearchUsersAsync::kCommentEnd, std::to_string(*c.end));
        const auto reports =
            driveUsers(*core_, *users(std::string("commentersofpost:") + kCode, noRefresh(), options));
        EXPECT_EQ(c.names, namesIn(reports)) << c.start.value_or(-1) << ".." << c.end.value_or(-1);
        EXPECT_FALSE(reports.back().error);
    }
    KeyValueMap bad;
    // The bounds are read when the source is created, so a bad one throws there and not in the
    // first step.
    bad.set(SearchUsersAsync::kCommentEnd, "soon");
    EXPECT_THROW(SearchUsersAsync::create(core_, account_, "commentersofpost:TALK1", false, bad, {}),
                 boost::bad_lexical_cast);
}

TEST_F(SearchSourcesComments, PagingRecordsOfCommentPages)
{
    comments_.setComments(kCode, {comment("c0", 1), comment("c1", 2)});
    // One comment by raw1, the same in every page of this test. Only the paging record around it
    // changes.
    const std::string edges =
        R"("edges":[{"node":{"id":"1","text":"x","created_at":5,"owner":{"id":"901","username":"raw1"}}}])";
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<std::string> names;
        error_code end;
    };
    auto page = [&](const std::string& info)
    {
        return R"({"data":{"shortcode_media":{"edge_media_to_comment":{"count":1,"page_info":)" + info + "," +
               edges + R"(}}},"status":"ok"})";
    };
    // Unlike the post source, comments have no substitute for a cursor: a page that promises more
    // but names no cursor is the normal end. A page without has_next_page still delivers raw1,
    // then ends with instagramError(2). A reply that is not JSON delivers nobody.
    const std::vector<Case> cases = {
        {"next page without a cursor", page(R"({"has_next_page":true})"), {"raw1"}, {}},
        {"cursor NULL", page(R"({"has_next_page":true,"end_cursor":"NULL"})"), {"raw1"}, {}},
        {"cursor null", page(R"({"has_next_page":true,"end_cursor":null})"), {"raw1"}, {}},
        {"no has_next_page", page(R"({"end_cursor":"c"})"), {"raw1"}, instagramError(2)},
        {"not JSON", "<html>unexpected</html>", {}, instagramError(2)},
    };
    for (const Case& c : cases)
    {
        comments_.setRawPage(c.body);
        const auto reports = driveUsers(*core_, *users(std::string("commentersofpost:") + kCode));
        EXPECT_EQ(c.names, namesIn(reports)) << c.name;
        EXPECT_TRUE(reports.back().final) << c.name;
        EXPECT_EQ(c.end, reports.back().error) << c.name;
    }
    const auto parseErrors = logLines(2, "SearchUsers");
    ASSERT_FALSE(parseErrors.empty());
    // The case that is not JSON runs last, so its parse error is the last line logged.
    EXPECT_NE(std::string::npos, parseErrors.back().find("parse error")) << parseErrors.back();
}

TEST_F(SearchSourcesComments, RefreshedUsersAndActivityAndTheBlackList)
{
    using std::chrono::system_clock;
    // Activity is judged against the present, so the post times are computed from the real clock.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t week = 7 * 24 * 3600;
    struct Author
    {
        std::string name;
        std::optional<std::int64_t> lastPost;
    };
    // The limit is one week. "recent" lies 300 s inside it, which leaves time for a slow run, and
    // "stale" one second outside. "silent" has no posts. "banned" is active, so only the black
    // list can keep it away.
    const std::vector<Author> authors = {
        {"recent", now - week + 300}, {"stale", now - week - 1}, {"silent", std::nullopt}, {"banned", now}};
    std::vector<testkit::StandInComment> talk;
    for (const Author& a : authors)
    {
        talk.push_back(comment(a.name, 1000));
        testkit::StandInProfile p;
        p.user = testkit::StandInUser(a.name, talk.back().authorId);
        // The number of posts has to agree with lastPost: a user without a last post shows none.
        p.user.posts = a.lastPost ? 3 : 0;
        p.lastPostTime = a.lastPost;
        profiles_.addProfile(p);
    }
    const auto context = core_->accountContext(account_).lock();
    ASSERT_TRUE(context && context->blackList());
    // "banned" is the last author, so talk.back() still holds its id here.
    ASSERT_TRUE(test::addToList(*context->blackList(),
                                User::create(core_, account_, "banned", talk.back().authorId)));
    comments_.setComments(kCode, talk);

    const std::string query = std::string("commentersofpost:") + kCode;
    struct Case
    {
        const char* name;
        bool checkActivity;
        KeyValueMap settings;
        std::vector<std::string> names;
        std::size_t reports;
    };
    KeyValueMap ignoring;
    ignoring.set(SearchUsersAsync::kIgnoreBlackList, "1");
    KeyValueMap ignoringNoRefresh = noRefresh();
    ignoringNoRefresh.set(SearchUsersAsync::kIgnoreBlackList, "1");
    // Counting the closing report: recent, an empty one for stale and silent make 4. The
    // black-listed user gives no report at all, and a fifth appears once the list is ignored.
    // Without a refresh there is no last post to judge, so stale is delivered despite the activity
    // check. A user with no posts counts as active.
    const std::vector<Case> cases = {
        // The stale user is an empty report of its own.
        {"refreshed, active only", true, KeyValueMap(), {"recent", "silent"}, 4},
        {"refreshed, any activity", false, KeyValueMap(), {"recent", "stale", "silent"}, 4},
        {"black list ignored", true, ignoring, {"recent", "silent", "banned"}, 5},
        {"not refreshed: activity unknown",
         true,
         ignoringNoRefresh,
         {"recent", "stale", "silent", "banned"},
         5},
    };
    for (const Case& c : cases)
    {
        const auto reports = driveUsers(*core_, *users(query, c.settings, {}, {}, c.checkActivity));
        EXPECT_EQ(c.names, namesIn(reports)) << c.name;
        EXPECT_EQ(c.reports, reports.size()) << c.name;
        EXPECT_FALSE(reports.back().error) << c.name;
    }
    EXPECT_FALSE(logLines(4, "SearchUsers").empty());
}

// --- fixed lists ----------------------------------------------------------------------

TEST_F(SearchSources, FixedListsGoByNameAndKeepTheirPlace)
{
    for (const std::string name : {"lia", "max", "ola"})
        profile(name);
    struct Case
    {
        const char* name;
        std::vector<std::string> names;
        // The position is stored as text; "" means that nothing was stored, and the key is then
        // left out of the state.
        std::string index; // stored position
        std::vector<std::string> found;
        std::vector<bool> errors;
    };
    // Names that are unknown or cannot be used give an error each and do not stop the list. A
    // position counts from 0, so "1" starts with max. One at the end, or a negative one, which is
    // read as beyond the end, finishes at once without an error.
    const std::vector<Case> cases = {
        {"empty list", {}, "", {}, {}},
        {"three names", {"lia", "max", "ola"}, "", {"lia", "max", "ola"}, {false, false, false}},
        {"unknown and unusable names are told and passed",
         {"lia", "ghost", "../x", "", "ola"},
         "",
         {"lia", "ola"},
         {false, true, true, true, false}},
        {"a stored position", {"lia", "max", "ola"}, "1", {"max", "ola"}, {false, false}},
        {"a position at the end", {"lia", "max"}, "2", {}, {}},
        {"a position past the end, negative", {"lia", "max"}, "-1", {}, {}},
    };
    for (const Case& c : cases)
    {
        KeyValueMap state;
        if (!c.index.empty())
            state.set(GetUsersListAsync::kIndexKey, c.index);
        const auto source = GetUsersListAsync::create(core_, account_, c.names, state);
        std::vector<std::string> found;
        std::vector<bool> errors;
        // Converts the reports itself instead of using driveUsers(), as it has to see whether the
        // result was null. The errors are collected without the closing report.
        const auto reports = test::driveStage<Found>(
            *core_, *source,
            [&](const boost::shared_ptr<SearchResult>& result, const error_code& error, bool final)
            {
                if (!final)
                    errors.push_back(static_cast<bool>(error));
                // Not found: a null result, not an empty one.
                if (error)
                {
                    EXPECT_FALSE(result) << c.name;
                }
                if (result && result->user())
                    found.push_back(result->user()->userName());
                return Found{"", error, final};
            });
        EXPECT_EQ(c.found, found) << c.name;
        EXPECT_EQ(c.errors, errors) << c.name;
        ASSERT_FALSE(reports.empty()) << c.name;
        EXPECT_TRUE(reports.back().final) << c.name;
        EXPECT_FALSE(reports.back().error) << c.name;
        EXPECT_FALSE(source->continueProcess([](auto&&...) { ADD_FAILURE(); })) << c.name;
        // A restart at the end ends again at once.
        source->restart();
        // The position stays at the end of the list through a restart, so there is one report and
        // it is the end.
        EXPECT_EQ(1u, test::driveStage<Found>(*core_, *source, [](auto&&...) { return Found{}; }).size())
            << c.name;
    }

    // The position written after the second name is 1: a source rebuilt
    // from it gives that name again.
    const auto source = GetUsersListAsync::create(core_, account_, {"lia", "max", "ola"}, {});
    driveUsers(*core_, *source, 2);
    KeyValueMap state;
    source->writeState(state);
    EXPECT_EQ("1", state.get(GetUsersListAsync::kIndexKey));
    EXPECT_EQ((std::vector<std::string>{"max", "ola"}),
              namesIn(driveUsers(*core_,
                                 *GetUsersListAsync::create(core_, account_, {"lia", "max", "ola"}, state))));
    // A stored position that is no number is refused when the source is created.
    state.set(GetUsersListAsync::kIndexKey, "first");
    EXPECT_THROW(GetUsersListAsync::create(core_, account_, {"lia"}, state), boost::bad_lexical_cast);
}

// --- post traversal -------------------------------------------------------------------

TEST(SearchSourcesState, SeenNamesRoundTripThroughTheirText)
{
    using Traversal = SearchPostsTraversalAsync;
    EXPECT_EQ(R"({"users":[]})", Traversal::writeUsers({}));
    // Quotes, backslashes and control characters are escaped as JSON asks for, and the slash is
    // escaped too, which JSON merely allows.
    EXPECT_EQ(R"({"users":[{"u":"a\"b\/c\\d\n\t"}]})", Traversal::writeUsers({"a\"b/c\\d\n\t"}));
    const std::vector<std::unordered_set<std::string>> sets = {
        {},
        {"anna"},
        {"anna", "bo.b", "c_c", "\xC3\xA9mile"},
        {"quote\"d", "slash/ed", "back\\slash", "ctl\b\f\r\n\t"},
    };
    // The texts are not compared here, since the order of an unordered_set is not fixed. What
    // counts is that the same names come back.
    for (const auto& names : sets)
    {
        const std::string text = Traversal::writeUsers(names);
        EXPECT_EQ(names, Traversal::readUsers(text)) << text;
        // It is JSON any reader takes.
        const auto parsed = nlohmann::json::parse(text);
        EXPECT_EQ(names.size(), parsed["users"].size()) << text;
    }
    struct Case
    {
        std::string text;
        std::unordered_set<std::string> names;
    };
    // Reading is lenient: keys match in any case, empty names and entries without the key are
    // passed over, repeated names become one, and a single object stands for a list of one. Text
    // that is not JSON gives no names.
    const std::vector<Case> cases = {
        {"not json", {}},
        {R"({"USERS":[{"U":"x"},{"u":""},{"v":"y"}]})", {"x"}},
        {R"({"users":[{"u":"a"},{"u":"a"}]})", {"a"}},
        {R"({"users":{"u":"solo"}})", {"solo"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.names, Traversal::readUsers(c.text)) << c.text;
}

TEST_F(SearchSources, LikersOfAUsersPostsComeOncePerTraversal)
{
    std::vector<StandInListedPost> posts = {listed("p0"), listed("p1"), listed("p2")};
    userWithPages("nina", {listPage("", posts)});
    for (const StandInListedPost& post : posts)
    {
        testkit::StandInPostPage page;
        // The traversal opens each listed post by its short code, which for these posts is "S"
        // followed by the id. The likers below are filed under the same code.
        page.shortCode = "S" + post.id;
        page.owner.user = testkit::StandInUser("nina");
        profiles_.addPostPage(page);
    }
    // ben likes two posts and must come once. dan is put on the black list below. The last post
    // has no likers, so the traversal has to get past an empty list and still end properly.
    posts_.setLikers("Sp0", {{"7001", "ada"}, {"7002", "ben"}});
    posts_.setLikers("Sp1", {{"7002", "ben"}, {"7003", "cyd"}, {"7004", "dan"}});
    posts_.setLikers("Sp2", {});
    const auto context = core_->accountContext(account_).lock();
    ASSERT_TRUE(context && context->blackList());
    ASSERT_TRUE(test::addToList(*context->blackList(), User::create(core_, account_, "dan", "7004")));

    auto source = SearchPostsTraversalAsync::create(core_, account_, "nina",
                                                    SearchPostsTraversalAsync::Likers, false, {});
    source->applySettings(noRefresh());
    auto reports = driveUsers(*core_, *source);
    EXPECT_EQ((std::vector<std::string>{"ada", "ben", "cyd"}), namesIn(reports));
    // Three users and the end: neither the repeated ben nor the black-listed dan leaves an empty
    // report.
    EXPECT_EQ(4u, reports.size());
    EXPECT_FALSE(reports.back().error);
    EXPECT_FALSE(source->continueProcess([](auto&&...) { ADD_FAILURE(); }));

    KeyValueMap state;
    source->writeState(state);
    // dan is missing from the stored names too: only users who were delivered count as met.
    EXPECT_EQ((std::unordered_set<std::string>{"ada", "ben", "cyd"}),
              SearchPostsTraversalAsync::readUsers(state.get(SearchPostsTraversalAsync::kUsersKey)));
    EXPECT_EQ("1", state.get(SearchPostsTraversalAsync::kPhotosFinishedKey));

    // Restored after the posts were done: the end at the first step.
    reports =
        driveUsers(*core_, *SearchPostsTraversalAsync::create(
                               core_, account_, "nina", SearchPostsTraversalAsync::Likers, false, state));
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].final);
    EXPECT_FALSE(reports[0].error);

    // Restored with the names met: nobody comes twice, even after a restart.
    state.erase(SearchPostsTraversalAsync::kPhotosFinishedKey);
    // With the finished mark removed the posts are walked again. Of ada, ben and cyd only ada is
    // known from the state, so the other two are delivered.
    state.set(SearchPostsTraversalAsync::kUsersKey, SearchPostsTraversalAsync::writeUsers({"ada"}));
    source = SearchPostsTraversalAsync::create(core_, account_, "nina", SearchPostsTraversalAsync::Likers,
                                               false, state);
    source->applySettings(noRefresh());
    EXPECT_EQ((std::vector<std::string>{"ben", "cyd"}), namesIn(driveUsers(*core_, *source)));
    source->restart();
    // The names met stay through a restart. By now they are ada, ben and cyd, so a second walk
    // over the same posts finds nobody new.
    EXPECT_TRUE(namesIn(driveUsers(*core_, *source)).empty());

    // A setting that is not a number ends the traversal with a report.
    source = SearchPostsTraversalAsync::create(core_, account_, "nina", SearchPostsTraversalAsync::Likers,
                                               false, {});
    KeyValueMap bad;
    bad.set(SearchPostsTraversalAsync::kDisableUserUpdate, "yes");
    // No exception here, in contrast to SearchUsersAsync::applySettings(): the bad value is
    // reported in the first step as general(2).
    source->applySettings(bad);
    reports = driveUsers(*core_, *source);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(general(2), reports[0].error);
    EXPECT_TRUE(reports[0].final);

    // An empty name and one with a path in it are refused as a user name with general(1), the code
    // the user source gives for a bad query.
    for (const std::string name : {"", "../nina"})
    {
        reports =
            driveUsers(*core_, *SearchPostsTraversalAsync::create(
                                   core_, account_, name, SearchPostsTraversalAsync::Likers, false, {}));
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(general(1), reports[0].error);
    }
}

TEST_F(SearchSources, TraversalRefreshesUsersAndGivesUpOnThoseThatKeepFailing)
{
    userWithPages("nina", {listPage("", {listed("r0")})});
    testkit::StandInPostPage page;
    page.shortCode = "Sr0";
    page.owner.user = testkit::StandInUser("nina");
    profiles_.addPostPage(page);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::int64_t week = 7 * 24 * 3600;
    struct Liker
    {
        std::string name;
        std::optional<std::int64_t> lastPost;
        bool hasProfile;
    };
    // Each liker takes a different path: active, too long inactive, without posts, without a
    // profile, and one whose profile fails. flaky has posted just now, so nothing but the failures
    // can keep it out of the result.
    const std::vector<Liker> likers = {{"fresh", now - week + 300, true},
                                       {"stale", now - week - 1, true},
                                       {"quiet", std::nullopt, true},
                                       {"gone", std::nullopt, false},
                                       {"flaky", now, true}};
    std::vector<testkit::StandInLiker> listedLikers;
    for (std::size_t i = 0; i < likers.size(); ++i)
    {
        const Liker& l = likers[i];
        listedLikers.push_back({std::to_string(8001 + i), l.name});
        if (!l.hasProfile)
            continue;
        testkit::StandInProfile p;
        p.user = testkit::StandInUser(l.name, listedLikers.back().id);
        p.user.posts = l.lastPost ? 2 : 0;
        p.lastPostTime = l.lastPost;
        profiles_.addProfile(p);
    }
    posts_.setLikers("Sr0", listedLikers);
    // Without a count the fault stays until clearFaults(), so repeating the reload does not help
    // flaky.
    site_.setFault("GET", "/flaky/*", testkit::RouteFault::ServerError);

    const auto source = SearchPostsTraversalAsync::create(core_, account_, "nina",
                                                          SearchPostsTraversalAsync::Likers, true, {});
    const auto reports = driveUsers(*core_, *source);
    site_.clearFaults();
    EXPECT_EQ((std::vector<std::string>{"fresh", "quiet"}), namesIn(reports));
    // fresh, stale (empty), quiet, gone (its error once), flaky (its error
    // three times), the end.
    std::size_t errors = 0, empties = 0;
    for (const Found& r : reports)
        if (!r.final)
        {
            // By report: gone fails once, since a 404 is not worth repeating, and flaky three
            // times before it is given up, which makes 4 errors. stale is the one empty report
            // without an error. With fresh, quiet and the end that makes 8.
            errors += r.error ? 1 : 0;
            empties += !r.error && r.name.empty() ? 1 : 0;
        }
    EXPECT_EQ(4u, errors);
    EXPECT_EQ(1u, empties);
    EXPECT_EQ(8u, reports.size());
    EXPECT_FALSE(reports.back().error);
}

class SearchSourcesCommenters : public SearchSources
{
protected:
    // Members are constructed in the order they are declared, and the lambda of pages_ uses
    // comments_, so comments_ has to come first.
    testkit::InstagramStandInComments comments_{site_};
    // Post pages before the comments, both on the same route.
    testkit::InstagramStandInPostPages pages_{site_, [this](testkit::StandInExchange& exchange)
                                              {
                                                  // A query that is not for a post listing is offered
                                                  // to the comments first. If they have no answer, the
                                                  // site's generated lists take it, so the three share
                                                  // one route.
                                                  if (auto reply = comments_.answer(exchange))
                                                      return std::move(*reply);
                                                  return exchange.site().generatedGraphql(exchange);
                                              }};
};

TEST_F(SearchSourcesCommenters, CommentersInTheWindowOncePostsWithoutCommentsPassed)
{
    constexpr std::int64_t t = 1600000000;
    StandInListedPost none = listed("q1");
    // A post listed with 0 comments is passed without opening it. q3 keeps the count listed()
    // leaves it with, and is passed as well.
    none.comments = 0;
    StandInListedPost first = listed("q0"), last = listed("q2");
    first.comments = 3;
    last.comments = 2;
    StandInListedPost unknown = listed("q3");
    site_.addUser(testkit::StandInUser("nina"));
    pages_.setPages(GraphList::UserPosts, site_.user("nina")->id,
                    {listPage("", {first, none, unknown, last})});
    auto comment = [](const std::string& author, std::int64_t at)
    {
        testkit::StandInComment c;
        c.id = author + std::to_string(at);
        c.text = "hi";
        c.createdAt = at;
        // The id follows from the first letter of the name, so the black-list entry for zed can be
        // computed the same way: 7000 plus the code of 'z'.
        c.authorId = std::to_string(7000 + author[0]);
        c.authorName = author;
        return c;
    };
    // The window runs from t + 60 to t + 120, both included. In Sq0, xia is too early, yan is in,
    // and zed is in but black-listed. In Sq2, xia counts and wes is one second too late.
    comments_.setComments("Sq0", {comment("xia", t), comment("yan", t + 60), comment("zed", t + 120)});
    comments_.setComments("Sq2", {comment("xia", t + 60), comment("wes", t + 121)});
    // These two posts do have comments inside the window. If the traversal opened one of them, the
    // name "never" would turn up in the result.
    comments_.setComments("Sq1", {comment("never", t + 60)});
    comments_.setComments("Sq3", {comment("never", t + 60)});
    const auto context = core_->accountContext(account_).lock();
    ASSERT_TRUE(context && context->blackList());
    ASSERT_TRUE(test::addToList(*context->blackList(),
                                User::create(core_, account_, "zed", std::to_string(7000 + 'z'))));

    KeyValueMap window;
    window.set(SearchUsersAsync::kCommentStart, std::to_string(t + 60));
    window.set(SearchUsersAsync::kCommentEnd, std::to_string(t + 120));
    // The window is passed as options and goes on to the comment source of each post, under the
    // keys that source uses itself.
    const auto source = SearchPostsTraversalAsync::create(
        core_, account_, "nina", SearchPostsTraversalAsync::Commenters, false, window, {});
    source->applySettings(noRefresh());
    const auto reports = driveUsers(*core_, *source);
    // xia's first comment is before the window, so her second one counts.
    EXPECT_EQ((std::vector<std::string>{"yan", "xia"}), namesIn(reports));
    EXPECT_FALSE(reports.back().error);
    // The short codes asked for prove that q1 and q3 were passed over without a request, not just
    // that their comments were filtered out.
    for (const auto& query : comments_.queries())
        EXPECT_TRUE(query.shortCode == "Sq0" || query.shortCode == "Sq2") << query.shortCode;
}

// --- users of the quick search -----------------------------------------------------

class SearchSourcesBio : public SearchSources
{
protected:
    // The quick search's reply: users by (id, name), in order.
    void found(const std::vector<std::pair<std::string, std::string>>& users)
    {
        // Builds the list in the shape of the site's reply. position follows the order of the
        // argument, so the expected order is simply the order in the test.
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < users.size(); ++i)
            list.push_back({{"position", i},
                            {"user",
                             {{"pk", users[i].first},
                              {"username", users[i].second},
                              {"full_name", "Bio " + users[i].second},
                              {"is_private", false}}}});
        places_.setTopSearchReply(nlohmann::json{
            {"users", list},
            {"places", nlohmann::json::array()},
            {"hashtags", nlohmann::json::array()},
            {"status", "ok"}}.dump());
    }

    // Creates the source and applies the settings in one step. A bad state throws in create(),
    // while a bad setting does not throw but shows in the first report.
    boost::shared_ptr<SearchUsersByBioAsync> bio(const std::string& text, const KeyValueMap& state = {},
                                                 const KeyValueMap& settings = noRefresh())
    {
        const auto source = SearchUsersByBioAsync::create(core_, account_, text, state);
        source->applySettings(settings);
        return source;
    }

    // The texts that were actually sent. An empty list shows that a source worked from its stored
    // state alone.
    std::vector<std::string> searchedTexts()
    {
        std::vector<std::string> texts;
        for (const auto& request : requestsTo("/web/search/topsearch/"))
            texts.push_back(testkit::queryParameter(request.query(), "query").value_or("?"));
        return texts;
    }

    testkit::InstagramStandInPlaces places_{site_, 0, 0, 100, 0};
};

TEST_F(SearchSourcesBio, QuickSearchUsersComeInOrderAndKeepTheirPlace)
{
    // ana is listed twice on purpose: this source gives users as the site lists them and removes
    // no duplicates.
    found({{"101", "ana"}, {"102", "bea"}, {"101", "ana"}, {"103", "cai"}, {"104", "dev"}});
    auto source = bio("  coffee  ");
    auto reports = driveUsers(*core_, *source, 3);
    EXPECT_EQ((std::vector<std::string>{"ana", "bea", "ana"}), namesIn(reports));
    // The blanks around the text are cut off before it is sent, and three steps cost a single
    // search.
    EXPECT_EQ((std::vector<std::string>{"coffee"}), searchedTexts());
    EXPECT_EQ(1u, logLines(5, "SearchUsersByBioAsync").size());

    KeyValueMap state;
    source->writeState(state);
    EXPECT_EQ("1", state.get(SearchUsersByBioAsync::kFinishedKey));
    // The position is the index of the user handed out last, counted from 0: after three users it
    // is 2. A source rebuilt from it repeats that user, so nobody is lost if it had not been dealt
    // with yet.
    EXPECT_EQ("2", state.get(SearchUsersByBioAsync::kCurrentKey));
    EXPECT_EQ(R"([{"id":"101","name":"ana"},{"id":"102","name":"bea"},{"id":"101","name":"ana"},)"
              R"({"id":"103","name":"cai"},{"id":"104","name":"dev"}])",
              state.get(SearchUsersByBioAsync::kUsersKey));

    // Rebuilt from it: the third again, then the rest, without searching.
    site_.server().clearRequests();
    reports = driveUsers(*core_, *bio("coffee", state));
    EXPECT_EQ((std::vector<std::string>{"ana", "cai", "dev"}), namesIn(reports));
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    EXPECT_TRUE(searchedTexts().empty());
}

TEST_F(SearchSourcesBio, TextsAndStoredStates)
{
    found({{"201", "eli"}, {"202", "fay"}});
    const std::string three =
        R"([{"id":"1","name":"one"},{"id":"2","name":"two"},{"id":"3","name":"three"}])";
    struct Case
    {
        const char* name;
        std::string text;
        // The keys are written out in the cases instead of using the constants, which pins the
        // names under which the state is stored.
        std::map<std::string, std::string> state;
        std::vector<std::string> names;
        error_code end;
        bool searched;
    };
    // The text must have at least two characters once trimmed; "a" gives general(1) without a
    // search. A finished state is replayed from its position, 1 being the second user. An
    // unfinished one is searched again, with the stored zoe first and the found users after her.
    const std::vector<Case> cases = {
        {"a short text", " \t a \n", {}, {}, general(1), false},
        {"two letters", "\tab ", {}, {"eli", "fay"}, {}, true},
        {"finished, from the second",
         "text",
         {{"search.bio.users", three}, {"search.bio.finished", "1"}, {"search.bio.current", "1"}},
         {"two", "three"},
         {},
         false},
        {"finished without a position: from the first",
         "text",
         {{"search.bio.users", three}, {"search.bio.finished", "1"}},
         {"one", "two", "three"},
         {},
         false},
        {"a position past the list: the end",
         "text",
         {{"search.bio.users", three}, {"search.bio.finished", "1"}, {"search.bio.current", "9"}},
         {},
         {},
         false},
        {"not finished: the search adds to what was found",
         "text",
         {{"search.bio.users", R"([{"name":"zoe"}])"}, {"search.bio.finished", "0"}},
         {"zoe", "eli", "fay"},
         {},
         true},
        {"users that are not JSON", "text", {{"search.bio.users", "[{"}}, {"eli", "fay"}, {}, true},
        {"a byte order mark and an object in key order",
         "text",
         {{"search.bio.users", "\xEF\xBB\xBF{\"b\":{\"name\":\"bb\"},\"a\":{\"name\":\"aa\"}}"},
          {"search.bio.finished", "1"}},
         {"aa", "bb"},
         {},
         false},
        {"reading stops at a bad element",
         "text",
         {{"search.bio.users", R"([{"name":"ok"},{"name":5},{"name":"late"}])"},
          {"search.bio.finished", "1"}},
         {"ok"},
         {},
         false},
    };
    for (const Case& c : cases)
    {
        KeyValueMap state;
        // Copies the plain map of the case into a state; keys the case does not mention stay
        // unset, which is not the same as empty.
        for (const auto& entry : c.state)
            state.set(entry.first, entry.second);
        site_.server().clearRequests();
        const auto reports = driveUsers(*core_, *bio(c.text, state));
        EXPECT_EQ(c.names, namesIn(reports)) << c.name;
        EXPECT_TRUE(reports.back().final) << c.name;
        EXPECT_EQ(c.end, reports.back().error) << c.name;
        // Whether a request went out is checked separately, since stored and searched users could
        // otherwise look alike.
        EXPECT_EQ(c.searched, !searchedTexts().empty()) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{"ab"}),
              [&]
              {
                  site_.server().clearRequests();
                  driveUsers(*core_, *bio(" ab\t"));
                  return searchedTexts();
              }());

    KeyValueMap bad;
    // Flag and position are read in create(), so bad values throw before there is a source to run.
    bad.set(SearchUsersByBioAsync::kFinishedKey, "yes");
    EXPECT_THROW(bio("text", bad), boost::bad_lexical_cast);
    bad = KeyValueMap();
    bad.set(SearchUsersByBioAsync::kCurrentKey, "one");
    EXPECT_THROW(bio("text", bad), boost::bad_lexical_cast);
}

TEST_F(SearchSourcesBio, RefreshedUsersComeEvenWhenTheirReloadFails)
{
    found({{"301", "gil"}, {"302", "hal"}});
    // gil's profile has a different full name from the quick search. hal gets no profile, so
    // reloading him fails with 404.
    testkit::StandInProfile gil;
    gil.user = testkit::StandInUser("gil", "301", "Gil Refreshed");
    profiles_.addProfile(gil);
    const auto reports = driveUsers(*core_, *bio("text", {}, KeyValueMap()));
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ("gil", reports[0].name);
    EXPECT_FALSE(reports[0].error);
    // hal has no profile: handed out with the reload's error.
    EXPECT_EQ("hal", reports[1].name);
    // Here a failed reload keeps the user: name and error come in the same report. The post
    // traversal treats it differently and reports the error without a name.
    EXPECT_EQ(httpStatus(404), reports[1].error);
    EXPECT_FALSE(reports[1].final);
    EXPECT_TRUE(reports[2].final);

    // Nobody found: the end at the first step.
    found({});
    const auto none = driveUsers(*core_, *bio("nobody"));
    ASSERT_EQ(1u, none.size());
    EXPECT_TRUE(none[0].final);
    EXPECT_FALSE(none[0].error);
    const auto counted = logLines(5, "SearchUsersByBioAsync");
    ASSERT_FALSE(counted.empty());
    EXPECT_EQ("got 0 users", counted.back());

    // A setting that is not a number ends the search with a report.
    KeyValueMap bad;
    // The bad setting is kept until the first step and then ends the search as general(2), without
    // any of the stored or found users.
    bad.set(SearchUsersByBioAsync::kDisableUserUpdate, "yes");
    const auto broken = driveUsers(*core_, *bio("text", {}, bad));
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ(general(2), broken[0].error);
    EXPECT_TRUE(broken[0].final);
}

// --- merged post search ----------------------------------------------------------------

std::string base64(const std::string& text)
{
    // The encoder takes a pointer and a length, so the text may contain any bytes.
    return velquor::utils::base64_encode(reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<unsigned int>(text.size()));
}

// The decoded worker records of a merged search's state, by key.
std::map<std::string, nlohmann::json> workerRecords(const KeyValueMap& state)
{
    // Every entry but "version" is a worker: base64 around a JSON record. The version is a plain
    // number and must not be decoded.
    std::map<std::string, nlohmann::json> records;
    for (const auto& entry : state)
        if (entry.first != "version")
            records[entry.first] = nlohmann::json::parse(velquor::utils::base64_decode(entry.second));
    return records;
}

// The worker's own state is wrapped once more inside its record, as base64 around JSON, so it
// takes a second decoding to reach a key.
std::string workerState(const nlohmann::json& record, const std::string& key)
{
    return velquor::jsonToKeyValue(velquor::utils::base64_decode(record["state"].get<std::string>()))
        .get(key);
}

TEST_F(SearchSources, MergedHashtagWorkersTakeTurnsAndEndTogether)
{
    site_.addTag("alpha", 3, 0);
    site_.addTag("beta", 1, 0);
    const auto search =
        SearchPhotosAsync3::create(core_, account_, {"alpha", "", "beta"}, {}, GeoBoundary(), kNoLimit, {});
    // The empty tag between the two is dropped, which leaves two workers.
    ASSERT_EQ(2u, search->workers().size());
    const auto reports = drive(*core_, *search);
    auto id = [](const std::string& tag, std::size_t i)
    { return testkit::InstagramStandIn::itemId(GraphList::TagPosts, tag, i); };
    // alpha, beta, alpha, beta's end, alpha, alpha's end, the end.
    const std::vector<std::string> expected = {
        id("alpha", 0), id("beta", 0), id("alpha", 1), "", id("alpha", 2), "", ""};
    ASSERT_EQ(expected.size(), reports.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i], reports[i].id) << i;
        EXPECT_FALSE(reports[i].error) << i;
        EXPECT_EQ(i + 1 == expected.size(), reports[i].final) << i;
    }
    EXPECT_FALSE(search->continueProcess([](auto&&...) { ADD_FAILURE(); }));

    // A tag the site does not know ends only its own worker.
    const auto partly =
        SearchPhotosAsync3::create(core_, account_, {"nosuchtag", "beta"}, {}, GeoBoundary(), kNoLimit, {});
    const auto partial = drive(*core_, *partly);
    EXPECT_EQ((std::vector<std::string>{id("beta", 0)}), idsIn(partial));
    EXPECT_FALSE(partial.back().error);

    // An empty tag and a place without an id leave no worker at all. That is refused at creation
    // instead of giving an empty search.
    EXPECT_THROW(
        SearchPhotosAsync3::create(core_, account_, {""}, {{"", "no id"}}, GeoBoundary(), kNoLimit, {}),
        std::logic_error);
}

TEST_F(SearchSources, MergedPlacePostsPassExactTagsOnly)
{
    site_.addPlace("777", "Lake", 0, 0);
    const std::string dotted = "\xC4\xB0stanbul"; // capital I with a dot
    // The tags asked for are sun, "#x" and the dotted word. m1, m2 and m5 match exactly. m0
    // differs in case and m6 in its first letter. m4 shows that a wanted tag written with its "#"
    // matches nothing, since the post's tag is compared without it.
    posts_.setPages(GraphList::PlacePosts, "777",
                    {listPage("", {listed("m0", "#Sun"), listed("m1", "#sun"), listed("m2", "at #x and #sun"),
                                   listed("m3", "no tags"), listed("m4", "#x"), listed("m5", "#" + dotted),
                                   listed("m6", "#istanbul")})});
    bool turkishTried = false;
    for (const char* name : {"C", "tr_TR.UTF-8"})
    {
        const ProcessLocale locale(name);
        if (!locale.ok())
            continue;
        turkishTried = turkishTried || std::string(name) != "C";
        const auto search = SearchPhotosAsync3::create(core_, account_, {"sun", "#x", dotted},
                                                       {{"777", "Lake"}}, GeoBoundary(), kNoLimit, {});
        // With a place given the tags do not get workers of their own; they only filter the posts
        // of the place.
        ASSERT_EQ(1u, search->workers().size());
        EXPECT_EQ(SearchPhotosAsync3::WorkerInfo::Place, search->workers()[0].kind);
        const auto reports = drive(*core_, *search);
        EXPECT_EQ((std::vector<std::string>{"m1", "m2", "m5"}), idsIn(reports)) << name;
        EXPECT_FALSE(reports.back().error);
    }
    if (!turkishTried)
        GTEST_SKIP() << "tr_TR.UTF-8 is not generated (scripts/install-deps makes it)";
}

TEST_F(SearchSources, RegionAddsOneWorkerPerNewPlace)
{
    const GeoPoint centre(55.755826, 37.6173);
    testkit::InstagramStandInPlaces venues(site_, centre.latitude, centre.longitude, 1500, 150, 20);
    // The region is smaller than the area the venues are spread over, so some may lie outside it.
    const GeoBoundary region(centre, 500, 38);
    std::set<std::string> inside;
    for (const auto& venue : venues.venues())
    {
        // Each venue gets one post, so the number of posts delivered later equals the number of
        // places searched.
        site_.addPlace(venue.id, venue.name, 1, 0);
        if (region.covers(GeoPoint(venue.lat, venue.lng)))
            inside.insert(venue.id);
    }
    // Without a venue inside, the comparison of the two sets at the end would prove nothing.
    ASSERT_FALSE(inside.empty());
    const auto search = SearchPhotosAsync3::create(core_, account_, {}, {}, region, kNoLimit, {});
    const auto reports = drive(*core_, *search);
    EXPECT_FALSE(reports.back().error);
    const auto workers = search->workers();
    ASSERT_FALSE(workers.empty());
    // The region's own worker stays first, and the places it finds are added behind it while the
    // search runs.
    EXPECT_EQ(SearchPhotosAsync3::WorkerInfo::Region, workers[0].kind);
    std::set<std::string> found;
    for (std::size_t i = 1; i < workers.size(); ++i)
    {
        EXPECT_TRUE(workers[i].dynamic);
        // insert() returns false in second for an id already there, so a place that was found
        // twice and given two workers fails here.
        EXPECT_TRUE(found.insert(workers[i].placeId).second) << "a second worker for " << workers[i].placeId;
    }
    EXPECT_EQ(inside, found);
    // One post per place, each place's own.
    EXPECT_EQ(found.size(), idsIn(reports).size());

    // Its state keeps the region and the places found; a restart drops them.
    KeyValueMap state;
    search->writeState(state);
    // The boundary passed in is empty: the region worker has to come from the state alone.
    const auto restored = SearchPhotosAsync3::create(core_, account_, {}, {}, GeoBoundary(), kNoLimit, state);
    ASSERT_EQ(workers.size(), restored->workers().size());
    EXPECT_EQ(SearchPhotosAsync3::WorkerInfo::Region, restored->workers()[0].kind);
    EXPECT_TRUE(restored->workers().back().dynamic);
    search->restart();
    // After the restart just the region's worker is left, and it will find the places again.
    EXPECT_EQ(1u, search->workers().size());
}

TEST_F(SearchSources, MergedStateRoundTripsAndOlderForms)
{
    std::vector<std::string> tags;
    // Twelve tags are needed to get the keys "10" and "11", which sort as text before "2".
    for (int i = 0; i < 12; ++i)
        tags.push_back("tag" + std::to_string(i));
    KeyValueMap state;
    SearchPhotosAsync3::create(core_, account_, tags, {}, GeoBoundary(), kNoLimit, {})->writeState(state);
    EXPECT_EQ("1", state.get("version"));
    const auto records = workerRecords(state);
    ASSERT_EQ(12u, records.size());
    // The exact stored form: the keys in alphabetical order, and the worker's state as base64
    // inside. Earlier states must remain readable, so a change to this text matters.
    EXPECT_EQ(R"({"state":")" + base64(R"({"search.photos.lastId":""})") +
                  R"(","tag":"tag0","type":"photo"})",
              velquor::utils::base64_decode(state.get("0")));
    // Restored in the byte order of the keys: 0, 1, 10, 11, 2, ...
    const auto restored =
        SearchPhotosAsync3::create(core_, account_, tags, {}, GeoBoundary(), kNoLimit, state);
    const std::vector<std::string> order = {"tag0", "tag1", "tag10", "tag11", "tag2", "tag3",
                                            "tag4", "tag5", "tag6",  "tag7",  "tag8", "tag9"};
    ASSERT_EQ(order.size(), restored->workers().size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], restored->workers()[i].hashtag) << i;

    // Places keep their names and dynamic flags.
    KeyValueMap places;
    // The first place was found by a region (dynamic) and has a cursor, the second was given by
    // hand. "PHOTO" in capitals must be accepted as the type. The place {"1", "x"} passed to
    // create() is not used, because the state already names the workers.
    places.set("version", "1");
    places.set("0", base64(R"({"dynamic":true,"location":{"id":"5","name":"Five"},"state":")" +
                           base64(R"({"search.photos.lastId":"c5"})") + R"(","type":"PHOTO"})"));
    places.set("1", base64(R"({"location":{"id":"6","name":"Six"},"state":")" + base64("{}") +
                           R"(","type":"photo"})"));
    const auto withPlaces =
        SearchPhotosAsync3::create(core_, account_, {}, {{"1", "x"}}, GeoBoundary(), kNoLimit, places);
    ASSERT_EQ(2u, withPlaces->workers().size());
    EXPECT_EQ("Five", withPlaces->workers()[0].placeName);
    EXPECT_TRUE(withPlaces->workers()[0].dynamic);
    EXPECT_FALSE(withPlaces->workers()[1].dynamic);
    KeyValueMap rewritten;
    withPlaces->writeState(rewritten);
    // The cursor comes back out after reading and writing, through both layers of encoding.
    EXPECT_EQ("c5", workerState(workerRecords(rewritten)["0"], "search.photos.lastId"));

    // The older form: worker states by number, sorted, onto the criteria.
    KeyValueMap older;
    // The entries are sorted by their number and then dealt out in order: worker_0 goes to tag "a"
    // and worker_2, being second, to tag "b". The gap at 1 does not matter.
    older.set("worker_2", base64(R"({"search.photos.lastId":"two"})"));
    older.set("worker_0", base64(R"({"search.photos.lastId":"zero"})"));
    const auto fromOlder =
        SearchPhotosAsync3::create(core_, account_, {"a", "b"}, {}, GeoBoundary(), kNoLimit, older);
    rewritten = KeyValueMap();
    fromOlder->writeState(rewritten);
    // The rewritten state is in the present form, with the tag stored beside the worker's state.
    auto rewrittenRecords = workerRecords(rewritten);
    EXPECT_EQ("a", rewrittenRecords["0"]["tag"]);
    EXPECT_EQ("zero", workerState(rewrittenRecords["0"], "search.photos.lastId"));
    EXPECT_EQ("two", workerState(rewrittenRecords["1"], "search.photos.lastId"));

    // An unknown version: told, and a search that ends at once.
    KeyValueMap future;
    future.set("version", "7");
    const auto empty =
        SearchPhotosAsync3::create(core_, account_, {"a"}, {}, GeoBoundary(), kNoLimit, future);
    const auto reports = drive(*core_, *empty);
    // The tag "a" is not searched, although it was passed in: with a state it cannot interpret the
    // search has no workers and ends without an error.
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].final);
    EXPECT_FALSE(reports[0].error);
    ASSERT_EQ(1u, logLines(4, "SearchPhotosAsync3").size());
    EXPECT_EQ("SearchPhotosAsync3: unsupported version - {7}", logLines(4, "SearchPhotosAsync3")[0]);

    struct Bad
    {
        const char* name;
        std::map<std::string, std::string> state;
    };
    // Each of these records is valid JSON but does not describe a worker. Such states throw
    // instead of starting a search that leaves something out.
    const std::vector<Bad> logicErrors = {
        {"a place without a text id",
         {{"version", "1"}, {"0", base64(R"({"location":{"id":5,"name":"x"},"state":"","type":"photo"})")}}},
        {"a place without a name",
         {{"version", "1"}, {"0", base64(R"({"location":{"id":"5"},"state":"","type":"photo"})")}}},
        {"a photo worker of nothing", {{"version", "1"}, {"0", base64(R"({"state":"","type":"photo"})")}}},
        {"an unknown type", {{"version", "1"}, {"0", base64(R"({"state":"","type":"user"})")}}},
        {"a state that is not text",
         {{"version", "1"}, {"0", base64(R"({"state":1,"type":"photo","tag":"a"})")}}},
    };
    for (const Bad& bad : logicErrors)
    {
        KeyValueMap broken;
        for (const auto& entry : bad.state)
            broken.set(entry.first, entry.second);
        EXPECT_THROW(SearchPhotosAsync3::create(core_, account_, {"a"}, {}, GeoBoundary(), kNoLimit, broken),
                     std::logic_error)
            << bad.name;
    }
    // The kind of exception tells what was wrong: a number that cannot be read, here the version
    // and next the worker number, gives bad_lexical_cast; a record that is not JSON gives the JSON
    // library's own exception.
    KeyValueMap notANumber;
    notANumber.set("version", "one");
    EXPECT_THROW(SearchPhotosAsync3::create(core_, account_, {"a"}, {}, GeoBoundary(), kNoLimit, notANumber),
                 boost::bad_lexical_cast);
    KeyValueMap noDigits;
    noDigits.set("worker_", "e30=");
    EXPECT_THROW(SearchPhotosAsync3::create(core_, account_, {"a"}, {}, GeoBoundary(), kNoLimit, noDigits),
                 boost::bad_lexical_cast);
    KeyValueMap notJson;
    notJson.set("version", "1");
    notJson.set("0", base64("not json"));
    EXPECT_THROW(SearchPhotosAsync3::create(core_, account_, {"a"}, {}, GeoBoundary(), kNoLimit, notJson),
                 nlohmann::json::exception);
}

// --- the stage protocol, every source -------------------------------------------------

class SearchSourcesProtocol : public SearchSourcesBio
{
protected:
    // Prepares something to find for every source in sources(), so that each one has several steps
    // to make before it ends.
    void SetUp() override
    {
        SearchSourcesBio::SetUp();
        // Faults lead to repeated requests, and a unit of 1 ms keeps the many runs short.
        core_->setCoreSettings(std::make_unique<FastSettings>(std::chrono::milliseconds(1)));
        testkit::StandInUser nina("nina");
        nina.posts = 8;
        nina.followers = 9;
        testkit::StandInProfile profile;
        profile.user = nina;
        profiles_.addProfile(profile);
        // Written with this-> because the local variable profile hides the member function of the
        // same name.
        for (const std::string name : {"lia", "max"})
            this->profile(name);
        testkit::StandInPostPage liked;
        liked.shortCode = "LIKED1";
        liked.owner.user = testkit::StandInUser("olga");
        profiles_.addPostPage(liked);
        site_.addPost("LIKED1", 5, 0);
        site_.addTag("sun", 4, 1);
        site_.addPlace("777", "Lake", 3, 1);
        // ghost has no profile on the site; it is there as a user who cannot be reloaded.
        found({{"101", "lia"}, {"102", "max"}, {"103", "ghost"}});
    }

    // Every source, made afresh.
    std::vector<std::pair<std::string, std::function<boost::shared_ptr<SearchAsyncBase>()>>> sources()
    {
        // Switches the refresh off for the sources that take the setting.
        auto fast = [](boost::shared_ptr<SearchAsyncBase> source)
        {
            source->applySettings(noRefresh());
            return source;
        };
        // The functions are called after sources() has returned, so fast, a local variable, is
        // captured by value. Each call makes a new source, which gives every seed an untouched
        // one.
        return {
            {"posts", [&] { return SearchPhotosAsync::create(core_, account_, "nina", kNoLimit, {}); }},
            {"paced posts",
             [&] { return SearchPhotosAsyncModerate::create(core_, account_, "#sun", kNoLimit, {}); }},
            {"paced users",
             [&, fast]
             {
                 return fast(SearchUsersAsyncModerate::create(core_, account_, "followers:nina", false, {},
                                                              std::chrono::nanoseconds::zero()));
             }},
            {"likers", [&, fast]
             { return fast(SearchUsersAsync::create(core_, account_, "likersofpost:LIKED1", true, {})); }},
            {"list",
             [&] {
                 return GetUsersListAsync::create(core_, account_, {"lia", "ghost", "max"}, {});
             }},
            {"bio", [&, fast] { return fast(SearchUsersByBioAsync::create(core_, account_, "text", {})); }},
            {"merged",
             [&]
             {
                 return SearchPhotosAsync3::create(core_, account_, {"sun"}, {{"777", "Lake"}}, GeoBoundary(),
                                                   kNoLimit, {});
             }},
            {"traversal",
             [&, fast]
             {
                 return fast(SearchPostsTraversalAsync::create(core_, account_, "nina",
                                                               SearchPostsTraversalAsync::Likers, false, {}));
             }},
        };
    }

    // Waits until what the engine's two pools hold now has run.
    void flush()
    {
        // The promises are shared with the posted tasks. If a wait runs into its limit and this
        // function returns, a task that runs late still has a valid promise to set.
        auto working = std::make_shared<std::promise<void>>();
        auto processing = std::make_shared<std::promise<void>>();
        core_->runAsync([working] { working->set_value(); });
        core_->runProcessing([processing] { processing->set_value(); });
        ASSERT_EQ(std::future_status::ready, working->get_future().wait_for(std::chrono::seconds(30)));
        ASSERT_EQ(std::future_status::ready, processing->get_future().wait_for(std::chrono::seconds(30)));
    }

    // Runs the source to its end: exactly one report per step, none after
    // the end, and no more steps once it ended.
    void checkProtocol(SearchAsyncBase& source, const std::string& label)
    {
        // Shared with the callbacks for the same reason: a report that comes too late must still
        // find the counter alive.
        const auto calls = std::make_shared<std::atomic<int>>(0);
        for (int step = 0; step < 2000; ++step)
        {
            // Before a step the number of reports has to equal the steps made. A second report
            // from an earlier step makes it too high and fails here.
            ASSERT_EQ(step, calls->load()) << label << " step " << step;
            auto promise = std::make_shared<std::promise<bool>>();
            const bool asked = source.continueProcess(
                [calls, promise, fired = std::make_shared<std::atomic<int>>(0)](
                    const boost::shared_ptr<SearchResult>&, const error_code&, bool final)
                {
                    ++*calls;
                    // Setting a promise twice throws, so just the first report of a step sets it.
                    // Any further one still raises the counter and is noticed there.
                    if (fired->fetch_add(1) == 0)
                        promise->set_value(final);
                });
            ASSERT_TRUE(asked) << label << " step " << step;
            auto future = promise->get_future();
            ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)))
                << label << " step " << step;
            if (future.get())
            {
                EXPECT_FALSE(source.continueProcess([calls](auto&&...) { ++*calls; })) << label;
                // Gives a stray report the chance to arrive before the final count, which must be
                // one more than the index of the last step.
                flush();
                EXPECT_EQ(step + 1, calls->load()) << label;
                return;
            }
        }
        ADD_FAILURE() << label << " never ended";
    }
};

TEST_F(SearchSourcesProtocol, OneReportPerStepUnderRandomSiteFaults)
{
    using testkit::RouteFault;
    const std::vector<RouteFault> faults = {
        RouteFault::BadRequest, RouteFault::TooManyRequests, RouteFault::ServerError, RouteFault::NotFound,
        RouteFault::Reset,      RouteFault::CutBody,         RouteFault::HtmlAsJson};
    // These cover the front page, the listing queries, profiles, post pages, the quick search and
    // the tag and place pages, so a fault may strike at any stage of a source.
    const std::vector<std::string> routes = {"/",    "/graphql/query/",        "/nina/",    "/lia/",
                                             "/p/*", "/web/search/topsearch/", "/explore/*"};
    for (const auto& made : sources())
    {
        // Untroubled first, then under three seeds of faults.
        for (unsigned seed = 0; seed < 4; ++seed)
        {
            site_.clearFaults();
            // A fixed seed makes the draws repeatable, so a failing combination can be run again
            // by its label.
            std::mt19937 random(seed * 7919 + 51);
            // Seed 0 sets no fault. The others set three, on random routes, each lasting for one
            // or two requests.
            for (int i = 0; seed && i < 3; ++i)
                site_.setFault("GET", routes[random() % routes.size()], faults[random() % faults.size()],
                               1 + random() % 2);
            const auto source = made.second();
            checkProtocol(*source, made.first + " seed " + std::to_string(seed));
            // A failed ASSERT in checkProtocol() leaves only that function, so the test has to
            // look for it and stop by itself.
            if (HasFatalFailure())
                return;
        }
    }
    site_.clearFaults();
}

TEST_F(SearchSourcesProtocol, AnEngineDisposedMidStepGivesNoReport)
{
    // Every request stalls: each source is left inside its step.
    site_.setFault("*", "/*", testkit::RouteFault::Stall);
    const auto answered = std::make_shared<std::atomic<int>>(0);
    // Keeps the sources alive after the loop, as each of them is still waiting inside its step.
    std::vector<boost::shared_ptr<SearchAsyncBase>> started;
    for (const auto& made : sources())
    {
        started.push_back(made.second());
        ASSERT_TRUE(started.back()->continueProcess([answered](auto&&...) { ++*answered; })) << made.first;
    }
    // At least as many requests as sources must have arrived before the engine is disposed.
    ASSERT_TRUE(testkit::eventually([&] { return site_.server().requests().size() >= started.size(); }));
    // The join makes sure dispose() has returned before the stalled requests are let go and the
    // count is read.
    std::thread([this] { core_->dispose(); }).join();
    site_.clearFaults();
    EXPECT_EQ(0, answered->load());
}

// The quick search adds its users on its own threads while the state may
// be written from the engine's: run under ThreadSanitizer.
TEST_F(SearchSourcesProtocol, StateWrittenWhileTheQuickSearchAddsUsers)
{
    std::vector<std::pair<std::string, std::string>> many;
    // A long list keeps the search adding users for a while, which gives the writing loop below a
    // chance to overlap with it.
    for (int i = 0; i < 300; ++i)
        many.emplace_back(std::to_string(5000 + i), "many" + std::to_string(i));
    found(many);
    const auto source = bio("crowd");
    std::atomic<bool> done{false};
    std::promise<void> first;
    ASSERT_TRUE(source->continueProcess(
        [&](auto&&...)
        {
            // exchange() returns the old value, so the promise is set once even if the callback
            // came again. The flag also ends the loop below.
            if (!done.exchange(true))
                first.set_value();
        }));
    std::size_t writes = 0;
    while (!done)
    {
        // Each round writes into a new map, so the source's list is the one thing both threads
        // touch.
        KeyValueMap state;
        source->writeState(state);
        ++writes;
    }
    ASSERT_EQ(std::future_status::ready, first.get_future().wait_for(std::chrono::seconds(30)));
    KeyValueMap state;
    source->writeState(state);
    // Whatever the earlier writes caught, the state written after the first report has to hold all
    // 300 users.
    EXPECT_EQ(300u, SearchUsersByBioAsync::readUsers(state.get(SearchUsersByBioAsync::kUsersKey)).size());
    EXPECT_GT(writes, 0u);
}

} // namespace search_sources_test
