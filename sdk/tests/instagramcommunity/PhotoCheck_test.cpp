// The Core's photo check over the site stand-in's post pages.

#include <velquor/instagramcommunity/core/Core.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/testkit/Waiting.h>

#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One call of a check's callback, with the moment it arrived, so that tests can compare both
// content and timing.
struct Answer
{
    std::string check;
    CheckResult result;
    // Holds "-" when the callback was given no photo, which keeps a missing photo distinct from an
    // empty id.
    std::string postId;
    Clock::time_point at;
};

class PhotoCheckTest : public test::StandInAccountTest
{
protected:
    void SetUp() override
    {
        StandInAccountTest::SetUp();
        for (const char* code : {"PostA1", "PostB2"})
        {
            testkit::StandInPostPage page;
            page.shortCode = code;
            // The sixth character of the code tells the posts apart: PostA1 gets id 771 and
            // owner1, PostB2 gets 772 and owner2. A code added to this list needs at least six
            // characters.
            page.id = std::string("77") + code[5];
            page.owner.user = testkit::StandInUser(std::string("owner") + code[5]);
            profiles_.addPostPage(page);
        }
        // A post page whose media object has no id.
        site_.route(
            "GET", "/p/NoId9/",
            [](testkit::StandInExchange& exchange)
            {
                const nlohmann::json media{{"__typename", "GraphImage"}, {"shortcode", "NoId9"}};
                const nlohmann::json entry{
                    {"PostPage", nlohmann::json::array({{{"graphql", {{"shortcode_media", media}}}}})}};
                return testkit::Reply::withBody(exchange.site().sharedDataPage(exchange, entry.dump()))
                    .header("Content-Type", "text/html; charset=utf-8");
            },
            testkit::RouteOptions{false, false});
    }

    // A Core whose checks are spaced by spacing.
    void reopen(milliseconds spacing)
    {
        CoreOptions options;
        options.photoCheckSpacing = spacing;
        // The old Core is disposed of before a new one is created over the same file and data
        // directory.
        core_->dispose();
        core_ =
            Core::create(log_, file(), path("data"), test::withoutRealServices(test::onTheStandIn(options)));
        reachTheStandIn();
        // The context is made again because the previous one was created for the Core that was
        // just disposed of.
        context_ = AccountContext::create(core_, account_);
    }

    // Expires once the engine let go of the check's callback: its page was
    // answered, or the check will never be.
    std::weak_ptr<void> check(const std::string& code, const std::string& name = std::string())
    {
        const std::string label = name.empty() ? code : name;
        // The callback's copies of this pointer are the only ones left after the return, so the
        // weak pointer expires exactly when the last copy of the callback is destroyed, called or
        // not.
        const auto held = std::make_shared<int>(0);
        core_->checkPhoto(account_, code,
                          [this, label, held](CheckResult result, boost::shared_ptr<Photo> photo) {
                              // The photo may be null, so its id is read only after a test. The
                              // time is taken here, in the callback, and not when the test gets
                              // round to looking.
                              answers_.add({label, result, photo ? photo->id() : "-", Clock::now()});
                          });
        return held;
    }

    std::size_t requests(const std::string& path)
    {
        // Paths are compared whole, so the count covers one post page and not others that share
        // its beginning.
        std::size_t n = 0;
        for (const auto& request : site_.server().requests())
            n += request.path() == path ? 1 : 0;
        return n;
    }

    testkit::Recorder<Answer> answers_;
};

TEST_F(PhotoCheckTest, OnlyTheNewestCheckIsAnswered)
{
    // This check is overtaken by the next one. Its callback is expected to be dropped without a
    // call, which only the expiring pointer can show.
    const std::weak_ptr<void> first = check("PostA1");
    check("PostB2");
    ASSERT_TRUE(answers_.waitForCount(1));
    // Both pages are asked for, the first without waiting for an answer.
    ASSERT_TRUE(testkit::eventually([&] { return requests("/p/PostA1/") == 1; }));
    EXPECT_EQ(1u, requests("/p/PostB2/"));
    // The first page's reply has been dealt with.
    ASSERT_TRUE(testkit::eventually([&] { return first.expired(); }));
    // The answers are read only now. Earlier, a single answer could just mean that the first
    // page's reply was still on its way.
    const auto values = answers_.values();
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ("PostB2", values[0].check);
    EXPECT_EQ(CheckResult::Accessible, values[0].result);
    EXPECT_EQ("772", values[0].postId);
}

TEST_F(PhotoCheckTest, ACheckWaitsForTheSpacingAfterTheLastAnswer)
{
    // This test keeps the Core from the fixture's set-up and does not call reopen, since the
    // spacing itself is being measured.
    check("PostA1");
    ASSERT_TRUE(answers_.waitForCount(1));
    const Clock::time_point answered = answers_.values()[0].at;
    // The scenario: the next check is asked while the spacing still runs.
    std::this_thread::sleep_until(answered + milliseconds(200));
    // Taken just before the second check, so the wait is measured from the request as well as from
    // the first answer.
    const Clock::time_point asked = Clock::now();
    check("PostB2");
    ASSERT_TRUE(answers_.waitForCount(2));
    const Answer second = answers_.values()[1];
    EXPECT_EQ(CheckResult::Accessible, second.result);
    // The 1 s counts from the answer, so about 800 ms remain to wait.
    EXPECT_GE(second.at - asked, milliseconds(750));
    // Both bounds leave 50 ms of tolerance: 750 for the remaining 800 and 950 for the full second.
    // If the spacing ran from the request instead, the first bound would still hold but this one
    // tells that it is counted from the answer.
    EXPECT_GE(second.at - answered, milliseconds(950));
}

TEST_F(PhotoCheckTest, FailuresAreAnswersWithoutAPost)
{
    // The short spacing keeps five checks in a row quick.
    reopen(milliseconds(20));
    site_.setFault("GET", "/p/Gone404/", testkit::RouteFault::NotFound);
    site_.setFault("GET", "/p/Busy55/", testkit::RouteFault::TooManyRequests);
    // A page without a media id and a code that contains a path both end in NoUserId. The
    // accessible post stands between failures, so a failure is also shown not to spoil the check
    // after it.
    const std::pair<const char*, CheckResult> cases[] = {
        {"Gone404", CheckResult::PageNotFound}, {"Busy55", CheckResult::TooManyRequests},
        {"NoId9", CheckResult::NoUserId},       {"PostA1", CheckResult::Accessible},
        {"bad/../code", CheckResult::NoUserId},
    };
    std::size_t answered = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        check(c.first);
        // Each answer is awaited before the next check starts, because a newer check would
        // displace one still pending.
        ASSERT_TRUE(answers_.waitForCount(++answered));
        const Answer answer = answers_.values().back();
        EXPECT_EQ(c.second, answer.result);
        EXPECT_EQ(c.second == CheckResult::Accessible ? "771" : "-", answer.postId);
    }
}

TEST_F(PhotoCheckTest, AThrowingCallbackIsLogged)
{
    reopen(milliseconds(20));
    core_->checkPhoto(account_, "PostA1",
                      [](CheckResult, boost::shared_ptr<Photo>)
                      { throw std::runtime_error("callback broke"); });
    // The callback runs later than the call that hands it over, so the log is polled until the
    // entry appears.
    ASSERT_TRUE(testkit::eventually([&] { return !logLines(2, "CheckPhotoWorker").empty(); }));
    EXPECT_NE(std::string::npos,
              logLines(2, "CheckPhotoWorker").front().find("Unexpected exception in callback: "));
    // The diagnostic text goes on over the next lines.
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("callback broke") != std::string::npos; }));

    // An empty callback fails the same way; the next check is still answered.
    core_->checkPhoto(account_, "PostA1", boost::function<void(CheckResult, boost::shared_ptr<Photo>)>());
    // One entry comes from the throwing callback and one from the empty one.
    ASSERT_TRUE(testkit::eventually([&] { return logLines(2, "CheckPhotoWorker").size() == 2; }));
    check("PostB2");
    // Only one answer is expected, as the two failing callbacks never recorded anything in
    // answers_.
    ASSERT_TRUE(answers_.waitForCount(1));
    EXPECT_EQ(CheckResult::Accessible, answers_.values()[0].result);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
