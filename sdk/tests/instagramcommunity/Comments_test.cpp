// Comment records and readers, search results, and the comments of a post
// read page by page from the site stand-in by a registered, logged-in
// account on a real Core and context.db.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "services/details/ReceiveCommentsImpl.h"
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/ParseCommentsAsync.h>
#include <velquor/testkit/InstagramStandInComments.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/Waiting.h>

#include "StageTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
namespace instagram = velquor::instagram;
using velquor::KeyValueMap;

namespace
{

using test::kPassword;

// One report of a stage.
struct Report
{
    std::string comment; // the comment's id, "" without one
    boost::system::error_code error;
    bool final = false;
};

// A null record becomes "<null>", so it shows up as a mismatch in the comparison instead of
// crashing the test.
std::vector<std::string> ids(const ReceiveComments::Comments& comments)
{
    std::vector<std::string> out;
    for (const auto& c : comments)
        out.push_back(c ? c->id() : "<null>");
    return out;
}

// The range is half open: ("Post45", 40, 45) gives Post45-40 to Post45-44, the numbering that the
// generated comments use.
std::vector<std::string> expectedIds(const std::string& code, std::size_t from, std::size_t to)
{
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i)
        out.push_back(code + "-" + std::to_string(i));
    return out;
}

// Gives each test a Core with a logged-in account and a test site whose comments it can set. Tests
// either drive a ParseCommentsAsync stage report by report through drive(), or read batches from a
// ReceiveComments reader through next().
class Comments : public test::StandInTest
{
protected:
    // The retry pause is put into options_ before the base class sets up, and core_ is used only
    // afterwards. One millisecond keeps the tests that repeat refused requests short.
    void SetUp() override
    {
        options_.commentsRetryPause = std::chrono::milliseconds(1);
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        account_ = loggedInAccount(login_, "anna", kPassword);
        ASSERT_TRUE(account_);
        ASSERT_TRUE(core_->addAccount(account_));
    }

    // GoogleTest runs TearDown even after a failed assertion in SetUp, so account_ may still be
    // null here. The account is disposed before the base class takes down what it was used with.
    void TearDown() override
    {
        if (account_)
            account_->dispose();
        StandInTest::TearDown();
    }

    // Makes a stage that has not run yet. The state can carry settings such as the page size as
    // well as the cursor written by an earlier stage's writeState().
    boost::shared_ptr<ParseCommentsAsync> stage(const std::string& code, const KeyValueMap& state = {})
    {
        return ParseCommentsAsync::create(core_, account_, code, state);
    }

    // Turns each callback of the stage into a Report. Result and comment may both be null, as in
    // reports that carry just an error, and then the id is "". The limit lets a test stop in the
    // middle of a page, as with 13 reports at a page size of 10.
    std::vector<Report> drive(const boost::shared_ptr<ParseCommentsAsync>& stage, std::size_t most = 1000)
    {
        return test::driveStage<Report>(
            *core_, *stage,
            [](const boost::shared_ptr<SearchResult>& result, const boost::system::error_code& error,
               bool final) {
                return Report{result && result->comment() ? result->comment()->id() : std::string(), error,
                              final};
            },
            most);
    }

    // Leaves out the reports without a comment, so refusals and a bare final report do not disturb
    // a comparison of ids. Tests that care about those look at the reports themselves.
    static std::vector<std::string> commentIds(const std::vector<Report>& reports)
    {
        std::vector<std::string> out;
        for (const Report& r : reports)
            if (!r.comment.empty())
                out.push_back(r.comment);
        return out;
    }

    // What one receive() delivered, copied out as ids so that it can be compared after the
    // callback has returned.
    struct Batch
    {
        std::vector<std::string> ids;
        bool last = false;
    };

    // Asks for one batch and blocks until it arrives, for at most 30 seconds before the check
    // fails.
    static Batch next(const boost::shared_ptr<ReceiveComments>& reader)
    {
        // A promise can only be moved, so it sits behind a shared pointer that lets the callback
        // be copied and keeps the promise alive until the callback has run. It takes one value: a
        // second call for the same receive() would make set_value throw.
        auto promise = std::make_shared<std::promise<Batch>>();
        auto future = promise->get_future();
        reader->receive(
            [promise](const ReceiveComments::Comments& comments, bool last) {
                promise->set_value(Batch{ids(comments), last});
            });
        EXPECT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)));
        return future.valid() ? future.get() : Batch();
    }

    // Both helpers are built on site_ of the base class, which is constructed before these members
    // and destroyed after them.
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInComments comments_{site_};
    boost::shared_ptr<AccountImpl> account_;
};

// --- records -----------------------------------------------------------------------

TEST_F(Comments, RecordsFromRepliesAndIds)
{
    // A comment made from its id alone has no text and an unset timestamp, not a timestamp of 0.
    const auto bare = CommentImpl::create(core_, account_, std::string("123"));
    EXPECT_EQ("123", bare->id());
    EXPECT_EQ("", bare->text());
    EXPECT_FALSE(bare->timestamp());

    // The author is read from the "from" object here, while the page replies further down carry an
    // "owner" object.
    const auto atOnly =
        parseComment(core_, account_,
                     R"({"id":"5","text":"hi","created_at":1600000000,"from":{"id":"77","username":"zed"}})");
    ASSERT_TRUE(atOnly);
    EXPECT_EQ(1600000000, atOnly->timestamp().value_or(0));
    EXPECT_EQ("hi", atOnly->text());
    const boost::shared_ptr<User> author = atOnly->fromUser();
    ASSERT_TRUE(author);
    EXPECT_EQ("zed", author->userName());
    EXPECT_EQ("77", author->userId());

    // Without created_at the comment is still accepted; the time stays unset.
    const auto undated = parseComment(core_, account_, R"({"id":"6","text":"no time"})");
    ASSERT_TRUE(undated);
    EXPECT_FALSE(undated->timestamp());

    // Not JSON: logged once with the Core, thrown on in both cases.
    EXPECT_ANY_THROW(parseComment(core_, account_, "<html>"));
    EXPECT_EQ(1u, logLines(2, "parseComment").size());
    EXPECT_ANY_THROW(parseComment(nullptr, account_, "<html>"));
    // The count is still 1: with a null Core the failure is thrown but leaves no log line.
    EXPECT_EQ(1u, logLines(2, "parseComment").size());
}

TEST_F(Comments, PageReadersFindListsAndThreadedReplies)
{
    // The two replies are listed newest first, 50 before 40, and nested under their parent. They
    // must come out flat as 1, 2, 3, the order of their times 30, 40 and 50.
    const std::string threaded =
        R"({"data":{"shortcode_media":{"edge_media_to_comment":{"page_info":{"has_next_page":false},
           "edges":[{"node":{"id":"1","text":"a","created_at":30,"owner":{"id":"9","username":"u"},
             "edge_threaded_comments":{"edges":[
               {"node":{"id":"3","text":"c","created_at":50,"owner":{"id":"9","username":"u"}}},
               {"node":{"id":"2","text":"b","created_at":40,"owner":{"id":"9","username":"u"}}}]}}}]}}}})";
    std::vector<instagram::CommentDescription> comments;
    instagram::PageInfoDescription pageInfo;
    ASSERT_TRUE(parseCommentsResponse(threaded, comments, pageInfo));
    ASSERT_EQ(3u, comments.size());
    EXPECT_EQ("1", comments[0].id);
    EXPECT_EQ("2", comments[1].id);
    EXPECT_EQ("3", comments[2].id);
    // value_or(true) makes an unset flag fail the check too, so the flag must have been read as
    // false.
    EXPECT_EQ(false, pageInfo.hasNextPage.value_or(true));
    EXPECT_ANY_THROW(parseCommentsResponse("not json", comments, pageInfo));

    // The key path is matched without regard to letter case; lists add up.
    const std::string upper =
        R"({"data":{"Shortcode_Media":{"Edge_Media_To_Comment":{"page_info":{"has_next_page":true,"end_cursor":"x"},
           "edges":[{"node":{"id":"7","text":"t","created_at":1}}]}}}})";
    // The readers append to the list they are given, so the three comments from above have to go
    // first.
    comments.clear();
    pageInfo = instagram::PageInfoDescription();
    parseCommentsResponseGraphql(upper, comments, pageInfo);
    parseCommentsResponseGraphql(upper, comments, pageInfo);
    // The same reply was read twice and its comment is there twice: these readers do not drop
    // repeats.
    ASSERT_EQ(2u, comments.size());
    EXPECT_EQ("7", comments[0].id);
    EXPECT_EQ("x", pageInfo.endCursor.value_or(""));

    // No ".comments" object: nothing changes.
    parseCommentsResponseOld(upper, comments, pageInfo);
    EXPECT_EQ(2u, comments.size());
    EXPECT_EQ("x", pageInfo.endCursor.value_or(""));
}

// --- search results ----------------------------------------------------------------

TEST_F(Comments, ResultIdentityAndEmptiness)
{
    instagram::PlaceDescription place;
    place.id = "55";
    // A result's id is the id of what it holds plus a dot. For a user the name comes first, and
    // the number with "id:" in front is used only when the name is empty.
    const struct
    {
        const char* name;
        boost::shared_ptr<SearchResult> result;
        const char* id;
        bool empty;
    } cases[] = {
        {"nothing", SearchResult::create(), "", true},
        {"post", SearchResult::create(Photo::create(core_, account_, "Bq1aA")), "Bq1aA.", false},
        {"user", SearchResult::create(User::create(core_, account_, "mira", "42")), "mira.", false},
        // Two users known only by number must not look like one repeat.
        {"user by number", SearchResult::create(User::create(core_, account_, "", "43")), "id:43.", false},
        {"user by number too", SearchResult::create(User::create(core_, account_, "", "44")), "id:44.",
         false},
        {"comment",
         SearchResult::create(
             boost::shared_ptr<Comment>(CommentImpl::create(core_, account_, std::string("17")))),
         "17.", false},
        {"place", SearchResult::create(Place::create(place, velquor::instagram::SiteAddress::defaults())),
         "55.", false},
        {"null comment", SearchResult::create(boost::shared_ptr<Comment>()), "", true},
    };
    // A result made from a null comment must behave like one made from nothing: empty id, and
    // empty() true.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id, c.result->id());
        EXPECT_EQ(c.empty, c.result->empty());
        EXPECT_FALSE(c.result->simpleLocation());
    }
}

// An attribute always goes to memory, and also to the database row once the result knows its row
// id and holds a reference to the engine. The steps build on each other and share one row, so
// their order matters.
TEST_F(Comments, StoredResultsWriteTheirAttributesThrough)
{
    const boost::uuids::uuid accountId = addAccount("row");
    const boost::uuids::uuid searchId = addSearch(accountId);
    DatabaseSearchResultEntry row;
    row.searchId = searchId;
    const long long rowId = database().updateSearchResult(row);
    const std::string read = "SELECT additionalParams FROM SearchResult WHERE id = " + std::to_string(rowId);

    // The photo is created with core_, which is how this result can reach the database; the
    // comment result further down cannot.
    const auto result = SearchResult::create(Photo::create(core_, account_, "Bq1aA"));
    result->attribute("a", "1"); // not stored yet
    EXPECT_EQ("", value(read));
    result->setDatabaseId(rowId);
    result->attribute("b", "2");
    // "a" was set before the row id was known, yet it is in the row once "b" is written: the row
    // receives the whole set, not just the newest attribute.
    EXPECT_NE(std::string::npos, value(read).find("\"a\""));
    EXPECT_NE(std::string::npos, value(read).find("\"b\""));

    // The same value writes nothing.
    exec("UPDATE SearchResult SET additionalParams = 'kept' WHERE id = " + std::to_string(rowId));
    // The marker 'kept' was put into the row behind the result's back, so any write, even of equal
    // content, would replace it.
    result->attribute("b", "2");
    EXPECT_EQ("kept", value(read));

    // The empty value removes the attribute from the row too.
    result->attribute("a", "");
    EXPECT_EQ(std::string::npos, value(read).find("\"a\""));
    EXPECT_EQ("", result->attribute("a"));

    // No engine reference: memory only.
    const auto comment = SearchResult::create(
        boost::shared_ptr<Comment>(CommentImpl::create(core_, account_, std::string("1"))));
    // It is given the same row id as the photo's result, so a write by mistake would show in the
    // row that is compared below.
    comment->setDatabaseId(rowId);
    const std::string before = value(read);
    comment->attribute("c", "3");
    EXPECT_EQ("3", comment->attribute("c"));
    EXPECT_EQ(before, value(read));

    // A failing write is logged, not thrown; the value stays in memory.
    exec("DROP TABLE SearchResult");
    // With the table dropped, the write itself fails. The caller must not notice, and one log line
    // is all that reports it.
    EXPECT_NO_THROW(result->attribute("d", "4"));
    EXPECT_EQ("4", result->attribute("d"));
    EXPECT_EQ(1u, logLines(2, "SearchResult").size());
}

// Numbers outside the enumeration give a fixed text instead of failing, with separate wording for
// states and wait reasons.
TEST(TaskStateText, NamesAndFinalStates)
{
    EXPECT_EQ("InProgress", toString(TaskState::InProgress));
    EXPECT_EQ("FINISHED", toString(TaskState::FINISHED));
    EXPECT_EQ("unexpected state", toString(static_cast<TaskState::Value>(4)));
    EXPECT_EQ("unexpected state", toString(static_cast<TaskState::Value>(99)));
    // This and the next are proper enumerators, yet toString has no name for them and answers as
    // for an unknown number.
    EXPECT_EQ("unexpected state", toString(TaskState::InLine));
    EXPECT_EQ("unexpected state", toString(TaskState::InPuttingInLineProcess));
    EXPECT_EQ("MarkAsSpam", toString(TaskState::MarkAsSpam));
    EXPECT_EQ("unexpected wait reason", toString(static_cast<TaskState::WaitReason>(8)));
    EXPECT_TRUE(isFinal(TaskState(TaskState::FINISHED)));
    // An access error ends a task just as finishing does, whereas a paused task can still go on.
    EXPECT_TRUE(isFinal(TaskState(TaskState::AccessError)));
    EXPECT_FALSE(isFinal(TaskState(TaskState::InProgress)));
    EXPECT_FALSE(isFinal(TaskState(TaskState::Paused)));
}

// --- the batch reader --------------------------------------------------------------

TEST_F(Comments, BatchesOfTwentyThenAgainFromTheFirstPage)
{
    // 45 comments make batches of 20, 20 and 5. At 40 comments a page, the first two batches come
    // from page one and the third from page two, so batch and page borders need not coincide.
    comments_.setComments("Post45", testkit::InstagramStandInComments::generate("Post45", 45));
    const auto reader = ReceiveCommentsImpl::create(core_, account_, "Post45");
    const Batch first = next(reader);
    const Batch second = next(reader);
    const Batch third = next(reader);
    EXPECT_EQ(expectedIds("Post45", 0, 20), first.ids);
    EXPECT_FALSE(first.last);
    EXPECT_EQ(expectedIds("Post45", 20, 40), second.ids);
    EXPECT_FALSE(second.last);
    EXPECT_EQ(expectedIds("Post45", 40, 45), third.ids);
    EXPECT_TRUE(third.last);
    // Three batches cost one request for the post page, because the reader keeps its place between
    // calls.
    EXPECT_EQ(1u, comments_.postPageRequests());

    // After a last batch the next call starts over, which the second request for the post page
    // confirms.
    const Batch again = next(reader);
    EXPECT_EQ(expectedIds("Post45", 0, 20), again.ids);
    EXPECT_FALSE(again.last);
    EXPECT_EQ(2u, comments_.postPageRequests());
    const auto queries = comments_.queries();
    ASSERT_FALSE(queries.empty());
    // The newest query has no cursor, so the new round really began at the first page instead of
    // going on from the old position.
    EXPECT_FALSE(queries.back().after);
    // The first query asks for the internal settings' page size.
    EXPECT_EQ(40, queries.front().first);
}

TEST_F(Comments, ExactlyTwentyThenAnEmptyLastBatch)
{
    // The batch is full before the reader learns that nothing follows, so it cannot be marked as
    // last. The end then needs a batch of its own, an empty one, and callers must accept that.
    comments_.setComments("Post20", testkit::InstagramStandInComments::generate("Post20", 20));
    const auto reader = ReceiveCommentsImpl::create(core_, account_, "Post20");
    const Batch first = next(reader);
    EXPECT_EQ(20u, first.ids.size());
    EXPECT_FALSE(first.last);
    const Batch second = next(reader);
    EXPECT_TRUE(second.ids.empty());
    EXPECT_TRUE(second.last);
}

// The callback form can be called again and again, but the future form serves one call per reader,
// even if the first future has already been fulfilled and read.
TEST_F(Comments, FutureFormGivesOneBatch)
{
    comments_.setComments("Post25", testkit::InstagramStandInComments::generate("Post25", 25));
    const auto reader = ReceiveCommentsImpl::create(core_, account_, "Post25");
    auto future = reader->receive();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(expectedIds("Post25", 0, 20), ids(future.get()));
    try
    {
        reader->receive();
        // Reached only if the second call did not throw.
        ADD_FAILURE() << "a second future receive";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Invalid call", e.what());
    }
}

TEST_F(Comments, ReaderEndsWithoutBrokenPromises)
{
    // A waiting future is fulfilled empty when the reader goes.
    comments_.setComments("Slow", testkit::InstagramStandInComments::generate("Slow", 5));
    // One request for a post page is left hanging, which keeps the reader waiting for as long as
    // the test needs.
    site_.setFault("GET", "/p/*", testkit::RouteFault::Stall, 1);
    // Counted before the reader exists. Logging in has already made requests, so only an increase
    // proves that the reader's own request arrived.
    const std::size_t requests = site_.server().requests().size();
    auto reader = ReceiveCommentsImpl::create(core_, account_, "Slow");
    auto future = reader->receive();
    // Without this wait the reader could be dropped before its request was under way, and the case
    // of a waiting future would not be tested.
    ASSERT_TRUE(testkit::eventually([&] { return site_.server().requests().size() > requests; }));
    EXPECT_EQ(std::future_status::timeout, future.wait_for(std::chrono::milliseconds(0)));
    // This drops the test's reference while the future is pending. If the promise died without a
    // value, get() below would throw instead of returning an empty list.
    reader.reset();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(future.get().empty());

    // A stage failing on its first page: one empty last batch.
    const Batch failed = next(ReceiveCommentsImpl::create(core_, account_, "Unknown"));
    EXPECT_TRUE(failed.ids.empty());
    EXPECT_TRUE(failed.last);

    // The Core gone: both forms at once, empty and last.
    const auto orphan = ReceiveCommentsImpl::create(boost::shared_ptr<Core>(), account_, "Slow");
    // A wait of zero seconds succeeds only if the future was ready on return, so nothing may be
    // left to a background thread.
    auto none = orphan->receive();
    ASSERT_EQ(std::future_status::ready, none.wait_for(std::chrono::seconds(0)));
    EXPECT_TRUE(none.get().empty());
    // The flag is read directly after receive() returns, so the callback has to run inside the
    // call.
    bool called = false;
    orphan->receive(
        [&called](const ReceiveComments::Comments& comments, bool last)
        {
            called = true;
            EXPECT_TRUE(comments.empty());
            EXPECT_TRUE(last);
        });
    EXPECT_TRUE(called);

    // No post: a reader of the empty code, which ends at once.
    const Batch noPost = next(ReceiveCommentsImpl::create(core_, account_, boost::shared_ptr<Photo>()));
    EXPECT_TRUE(noPost.ids.empty());
    EXPECT_TRUE(noPost.last);
}

// --- the stage ---------------------------------------------------------------------

TEST_F(Comments, BlackListedAuthorsAreSkippedUnlessIgnored)
{
    // Authors 7001 and 7002 of four: half the comments.
    comments_.setComments("Black", testkit::InstagramStandInComments::generate("Black", 12, 4));
    core_->addToBlackList(account_, User::create(core_, account_, "author7001", "7001"));
    core_->addToBlackList(account_, User::create(core_, account_, "author7002", "7002"));

    const auto skipping = drive(stage("Black"));
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < 12; ++i)
        if (i % 4 >= 2)
            kept.push_back("Black-" + std::to_string(i));
    EXPECT_EQ(kept, commentIds(skipping));
    // One log line for each skipped comment: 12 - 6 = 6.
    EXPECT_EQ(6u, logLines(6, "ParseCommentsAsync").size());

    const auto ignoring = stage("Black");
    KeyValueMap settings;
    settings.set("ignore_black_list", "1");
    ignoring->applySettings(settings);
    EXPECT_EQ(expectedIds("Black", 0, 12), commentIds(drive(ignoring)));
    // Still 6: with the list ignored, nothing is skipped and so nothing is logged.
    EXPECT_EQ(6u, logLines(6, "ParseCommentsAsync").size());
}

// The state holds the cursor of the page being read, not the last comment delivered. Resuming may
// therefore repeat comments of that page, but it does not lose any.
TEST_F(Comments, StateWrittenMidPageResumesThatPage)
{
    comments_.setComments("Resume", testkit::InstagramStandInComments::generate("Resume", 25));
    KeyValueMap small;
    small.set("search.comments.queryCommentsCount", "10");
    const auto first = stage("Resume", small);
    EXPECT_EQ(10, first->pageSize());
    // At ten a page, 13 comments are the whole first page and three of the second, so the stage
    // stops inside page two.
    EXPECT_EQ(expectedIds("Resume", 0, 13), commentIds(drive(first, 13)));
    KeyValueMap state;
    first->writeState(state);
    // The cursor leads to the start of page two. Comments 10 to 12 were already delivered and
    // arrive once more in the resumed run.
    EXPECT_EQ("cursor:10", state.get("search.comments.lastId"));

    state.set("search.comments.queryCommentsCount", "10");
    const auto resumed = stage("Resume", state);
    const auto reports = drive(resumed);
    EXPECT_EQ(expectedIds("Resume", 10, 25), commentIds(reports));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().final);
    EXPECT_FALSE(reports.back().error);
    // One for each stage: a resumed stage also loads the post page before it continues from its
    // cursor.
    EXPECT_EQ(2u, comments_.postPageRequests());
    // Ended: nothing more until restarted; a restart forgets the cursor.
    EXPECT_FALSE(resumed->continueProcess({}));
    resumed->restart();
    KeyValueMap after;
    resumed->writeState(after);
    EXPECT_EQ("", after.get("search.comments.lastId"));

    KeyValueMap zero;
    // A page size of 0 is not used; the default of 40 applies, as it does for a stage without a
    // Core in the next check.
    zero.set("search.comments.queryCommentsCount", "0");
    EXPECT_EQ(40, stage("Resume", zero)->pageSize());
    EXPECT_EQ(40, ParseCommentsAsync::create(nullptr, account_, "Resume", KeyValueMap())->pageSize());
}

TEST_F(Comments, CursorsNeedingEscapesArriveIntact)
{
    // These characters have a meaning in JSON or in a URL's query, such as the quote, backslash,
    // ampersand and percent sign. The cursor passes through both, so a wrong or doubled escape
    // would change it.
    const std::string prefix = "a\"b&c%d=e/f\\g:";
    comments_.setCursorPrefix(prefix);
    comments_.setComments("Esc", testkit::InstagramStandInComments::generate("Esc", 50));
    EXPECT_EQ(expectedIds("Esc", 0, 50), commentIds(drive(stage("Esc"))));
    const auto queries = comments_.queries();
    // 50 comments at 40 a page take two queries, and the second carries the cursor that ends in
    // 40.
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ(prefix + "40", queries[1].after.value_or("<none>"));
}

TEST_F(Comments, TooManyRequestsAreRepeatedThenFinal)
{
    comments_.setComments("Busy", testkit::InstagramStandInComments::generate("Busy", 30));
    // One refusal of a comments page: every comment still arrives.
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests, 1);
    // The reader's caller sees nothing of the refusal: the batches are the same as without it, 20
    // and then 10.
    const auto reader = ReceiveCommentsImpl::create(core_, account_, "Busy");
    EXPECT_EQ(expectedIds("Busy", 0, 20), next(reader).ids);
    EXPECT_EQ(expectedIds("Busy", 20, 30), next(reader).ids);

    // Refused every time: three repetitions, then the refusal is final.
    site_.setFault("GET", "/graphql/query/", testkit::RouteFault::TooManyRequests);
    const std::size_t before = comments_.queries().size();
    const auto reports = drive(stage("Busy"));
    // One attempt and three repetitions. Each refusal is reported with its 429, but only the
    // fourth report is final, so a caller must not treat every error as the end.
    ASSERT_EQ(4u, reports.size());
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(reports[i].comment.empty());
        EXPECT_EQ(429, reports[i].error.value());
        EXPECT_EQ(i == 3, reports[i].final);
    }
    EXPECT_EQ(before, comments_.queries().size()); // the fault answered before the route
    // One line from the single refusal at the start and three from this run: a refusal is logged
    // here when it is going to be repeated, not when it is final.
    EXPECT_EQ(1u + 3u, logLines(3, "ParseCommentsAsync").size());
}

// However a run ends, exactly one report is final and it comes last. Comments read before the
// failure are still delivered.
TEST_F(Comments, FailuresEndTheRunWithOneFinalReport)
{
    comments_.setComments("Fail", testkit::InstagramStandInComments::generate("Fail", 50));
    // Not JSON on purpose, with a token near the front and "TAIL" behind 4000 filler characters,
    // so the log can be checked for both masking and cutting.
    const std::string noise =
        "{\"csrf_token\":\"tok123secret\"} <html>" + std::string(4000, 'x') + "TAIL</html>";
    const auto general = [](int v) { return boost::system::error_code(v, getGeneralErrorCategory()); };
    const auto parse = boost::system::error_code(2, getInstagramErrorCategory());
    // One way to end a run: how to arrange it, the short code to read, how many comments arrive
    // before the end and which error the final report must carry.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string code;
        std::size_t comments;
        std::function<bool(const boost::system::error_code&)> error;
    };
    // Two rows fail late: the page without has_next_page still delivers its one comment, and the
    // lost cursor shows only after the 40 of page one. A page that promises more but holds no
    // comments ends the run without an error, and a byte-order mark before the JSON does no harm.
    const Case cases[] = {
        {"empty short code", [] {}, "", 0, [&](const auto& e) { return e == general(1); }},
        {"not a short code", [] {}, "../x", 0, [&](const auto& e) { return e == general(1); }},
        {"server error",
         [&] { site_.setFault("GET", "/graphql/query/", testkit::RouteFault::ServerError, 1); }, "Fail", 0,
         [](const auto& e) { return e.value() == 500; }},
        {"not JSON", [&] { comments_.setRawPage(noise); }, "Fail", 0,
         [&](const auto& e) { return e == parse; }},
        {"no has_next_page",
         [&]
         {
             comments_.setRawPage(
                 R"({"data":{"shortcode_media":{"edge_media_to_comment":{"edges":[{"node":{"id":"n1","text":"x","created_at":1}}]}}}})");
         },
         "Fail", 1, [&](const auto& e) { return e == parse; }},
        {"next page without cursor", [&] { comments_.setDropEndCursor(true); }, "Fail", 40,
         [&](const auto& e) { return e == parse; }},
        {"post page without post",
         [&] { comments_.setPostPage("Fail", "<html><body>nothing</body></html>"); }, "Fail", 0,
         [&](const auto& e) { return e == parse; }},
        {"a page without comments",
         [&]
         {
             comments_.setRawPage(
                 R"({"data":{"shortcode_media":{"edge_media_to_comment":{"page_info":{"has_next_page":true,"end_cursor":"z"},"edges":[]}}}})");
         },
         "Fail", 0, [](const auto& e) { return !e; }},
        {"byte-order mark",
         [&]
         {
             comments_.setRawPage(
                 "\xEF\xBB\xBF"
                 R"({"data":{"shortcode_media":{"edge_media_to_comment":{"page_info":{"has_next_page":false},"edges":[{"node":{"id":"b1","text":"x","created_at":1}}]}}}})");
         },
         "Fail", 1, [](const auto& e) { return !e; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t queries = comments_.queries().size();
        // The site is arranged before the stage exists, so that the run meets the fault from its
        // first request.
        c.arrange();
        const auto s = stage(c.code);
        const auto reports = drive(s);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(c.comments, commentIds(reports).size());
        // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_FALSE(reports[i].final);
        EXPECT_TRUE(reports.back().final);
        EXPECT_TRUE(c.error(reports.back().error)) << reports.back().error.message();
        // A stage that ended, with or without an error, stays ended until it is restarted.
        EXPECT_FALSE(s->continueProcess({}));
        if (c.code.empty() || c.code == "../x")
        {
            // A code that cannot belong to a post is refused before any comments query goes out.
            EXPECT_EQ(queries, comments_.queries().size());
        }
        // These two settings would otherwise carry over into the following rows, which use the
        // same post.
        comments_.setDropEndCursor(false);
        comments_.setPostPage("Fail", "");
    }
    // The reply went into the log cut and with its tokens masked.
    std::string log;
    for (const std::string& line : logLines())
        log += line + "\n";
    EXPECT_NE(std::string::npos, log.find("parse error:"));
    EXPECT_NE(std::string::npos, log.find("csrf_token"));
    // The key may appear in the log but its value may not, so a reader can still tell what kind of
    // reply it was.
    EXPECT_EQ(std::string::npos, log.find("tok123secret"));
    EXPECT_EQ(std::string::npos, log.find("TAIL"));
}

} // namespace
