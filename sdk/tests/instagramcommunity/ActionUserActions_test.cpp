#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>

#include <velquor/EnableAttribute.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/actions/ActionClassificateUser.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionInteractUser.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

#include "ClassifierModels.h"
#include "PostActionTestSupport.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using boost::system::error_code;
using std::chrono::milliseconds;

// A user row's stored attributes, read back.
struct StoredAttributes : EnableAttribute
{
};

// --- classify ---------------------------------------------------------------------------------

class PostActionClassify : public PostActionsFixture
{
protected:
    // Registers the page and returns a user that carries the name but not the id, so an id seen
    // later was read from the page. The English biography is the text behind the "en" that the
    // classification tests expect.
    boost::shared_ptr<User> profile(const std::string& name, const std::string& id, std::size_t posts = 3,
                                    const std::string& fullName = "Carl Example", int followers = 120)
    {
        testkit::StandInProfile page;
        page.user = testkit::StandInUser(name, id, fullName);
        page.user.posts = posts;
        page.user.followers = followers;
        page.biography = "Walking along the river with my dog every morning before work";
        page.pictureUrl = "-";
        profiles_.addProfile(page);
        return User::create(core_, account_, name, "");
    }

    // Takes timing_ as it stands at the call, so a test has to change the clock or the retry unit
    // before calling this. The 1 is the action type that shows up in the serialized record.
    boost::shared_ptr<ActionClassificateUser> classify(const boost::shared_ptr<User>& user)
    {
        return ActionClassificateUser::create(core_, account_, user, 1, timing_);
    }

    // The request filter also finds longer paths, as the search for "/web/likes/" shows. The
    // closing slash therefore matters: without it, requests for a name that merely begins with
    // this one would be counted too.
    std::size_t pageRequests(const std::string& name) { return requests("GET", "/" + name + "/").size(); }

    // With a unit of one millisecond the three retry pauses take 1 + 2 + 3 = 6 ms together, so
    // tests of failing pages stay quick. The clock keeps its default unless a test replaces it.
    ActionClassificateUser::Timing timing_ = []
    {
        ActionClassificateUser::Timing timing;
        timing.retryUnit = milliseconds(1);
        return timing;
    }();
};

// The page is read when the classification is missing or a week old. The rows fix the edges of
// that rule, and the number of page requests tells whether the action took the stored answer or
// went to the site.
TEST_F(PostActionClassify, FreshnessDecidesWhetherThePageIsRead)
{
    // A fixed clock makes the ages exact to the second. With the real clock, the row just inside
    // the week could cross the limit while the test runs.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    timing_.clock = [now] { return now; };
    struct Case
    {
        const char* name;
        std::string interest;
        std::string date;
        bool loads;
    };
    // A week is 7 * 86400 = 604800 seconds. The first row is 604799 seconds old and still counts
    // as fresh, the second has reached 604800 and is read again. A set interest holds even with a
    // date of 1, a date without digits counts as none, and a future date counts as fresh.
    const Case cases[] = {
        {"a day short of the week", "", std::to_string(1700000000 - 604799), false},
        {"exactly a week", "", std::to_string(1700000000 - 604800), true},
        {"classified long ago", "1", "1", false},
        {"never classified", "", "", true},
        {"a date without digits", "", "soon", true},
        {"a date in the future", "", "99999999999999999", false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row gets its own name and id, because requests are not cleared between rows and the
        // count is taken by name.
        const std::string name = "fresh" + std::to_string(++n);
        const auto user = profile(name, std::to_string(3000 + n));
        user->attribute("classification.interesting", c.interest);
        user->attribute("classification.interesting.date", c.date);
        const ActionResult result = runOnce(classify(user));
        EXPECT_EQ(result.status, ActionResultDone);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(pageRequests(name), c.loads ? 1u : 0u);
        ASSERT_TRUE(result.user);
        EXPECT_EQ(result.user->userName(), name);
        if (c.loads)
        {
            // The user was created without an id, so this value proves that the page was parsed
            // and not merely requested. Rows that load nothing have no such id to check.
            EXPECT_EQ(result.user->userId(), std::to_string(3000 + n));
        }
    }
}

TEST_F(PostActionClassify, FailingPagesAndUnreadableUsers)
{
    // Not found: reported at once.
    profile("nobody1", "3101");
    site_.setFault("GET", "/nobody1/", testkit::RouteFault::NotFound, 1);
    ActionResult result = runOnce(classify(User::create(core_, account_, "nobody1", "")));
    EXPECT_EQ(result.status, ActionResultError);
    // The HTTP status itself is the error value, within the HTTP category. The 500 below is
    // reported the same way.
    EXPECT_EQ(result.error, error_code(404, http::get_http_error_category()));
    EXPECT_EQ(pageRequests("nobody1"), 1u);

    // Any other failure: three retries, then the report.
    const auto down = profile("down1", "3102");
    site_.setFault("GET", "/down1/", testkit::RouteFault::ServerError);
    result = runOnce(classify(down));
    EXPECT_EQ(result.status, ActionResultError);
    EXPECT_EQ(result.error, error_code(500, http::get_http_error_category()));
    // One first attempt and three retries make four requests. The fault was set without a count
    // and stands for all of them.
    EXPECT_EQ(pageRequests("down1"), 4u);
    EXPECT_TRUE(logged(logLines(2, "action.classificate"), "can't load user: "));
    site_.clearFaults();

    // Pages without a readable user: no data at all, or a user without id.
    for (const testkit::ProfileShape shape : {testkit::ProfileShape::NoJson, testkit::ProfileShape::NoId})
    {
        const std::string name = shape == testkit::ProfileShape::NoJson ? "broken1" : "broken2";
        testkit::StandInProfile broken;
        broken.user = testkit::StandInUser(name, shape == testkit::ProfileShape::NoJson ? "3103" : "3105");
        broken.shape = shape;
        profiles_.addProfile(broken);
        result = runOnce(classify(User::create(core_, account_, name, "")));
        EXPECT_EQ(result.status, ActionResultError);
        EXPECT_FALSE(result.user);
        // Only the page with a user but no id has its error code pinned down. For the page without
        // data the test asks just for an error status and no user.
        if (shape == testkit::ProfileShape::NoId)
        {
            EXPECT_EQ(result.error, make_error_code(error::instagram::parse_error));
        }
    }

    // Names that cannot stand in the page's path, and a user known by id only.
    const error_code invalid = make_error_code(error::general::invalid_argument);
    // The name is placed between slashes in the page's path, so "../etc" would lead to another
    // path and "a?b=c" would start a query. The third user has no name at all, and an id alone
    // gives no page to ask for.
    for (const auto& user :
         {User::create(core_, account_, "../etc", ""), User::create(core_, account_, "a?b=c", ""),
          User::create(core_, account_, "", "3104")})
    {
        // Cleared for each user, so that the check for no requests at all sees this run only and
        // not the earlier cases of the test.
        site_.server().clearRequests();
        result = runOnce(classify(user));
        // A refusal before the first request is reported as not done, whereas a page that was
        // requested and failed is reported as an error.
        EXPECT_EQ(result.status, ActionResultNotDone);
        EXPECT_EQ(result.error, invalid);
        EXPECT_TRUE(requests("GET", "/").empty());
    }
}

// The retry pauses on real timers: one, two and three units.
TEST_F(PostActionClassify, RetriesWaitGrowingUnits)
{
    // The pauses are 60, 120 and 180 ms, together the 360 ms checked below. Only the lower bound
    // is tested, so a slow machine cannot fail the test.
    timing_.retryUnit = milliseconds(60);
    const auto down = profile("slow1", "3201");
    site_.setFault("GET", "/slow1/", testkit::RouteFault::ServerError);
    const auto start = std::chrono::steady_clock::now();
    const ActionResult result = runOnce(classify(down));
    EXPECT_EQ(result.status, ActionResultError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(360));
    EXPECT_EQ(pageRequests("slow1"), 4u);
}

TEST_F(PostActionClassify, ThePagesUserIsClassifiedAndStored)
{
    core_->setClassificationEnable(true);
    // The classificator is not there at once after enabling, so the test polls for it. Running the
    // action earlier could leave the language unset.
    ASSERT_TRUE(testkit::eventually(
        [&] { return core_->getAccountClassificator(TargetVariable::language) != nullptr; }));
    const auto user = profile("writer1", "3301", 3);
    const ActionResult result = runOnce(classify(user));
    ASSERT_EQ(result.status, ActionResultDone);
    ASSERT_TRUE(result.user);
    EXPECT_EQ(result.user->attribute("classification.language"), "en");
    EXPECT_FALSE(result.user->attribute("classification.language.date").empty());
    // The table is read only after an empty job has gone through the main thread, behind work
    // queued there before it.
    onMainThread([] {});
    EXPECT_GE(count("User"), 1);
}

// The account's classificator with models trained here: the page's user
// gets their gender and interest, is stored with them and their dates, and
// within the week a second run reads no page.
TEST_F(PostActionClassify, TrainedModelsResultsAreStoredAndHoldForTheWeek)
{
    // The directory and the server are locals of the test, so they outlive the loading of the
    // models, which goes on while the test polls below.
    testkit::TempDir models{"classify-models"};
    testkit::LoopbackServer list{testkit::ServerOptions{true}};
    core_->setSettingsFileForClassificatorsUrl(instagramml::test::serveTrainedModels(list, models.path()));
    core_->setClassificationEnable(true);
    // The checks below need gender, interest and language, so all three classificators are
    // awaited. Waiting for one would not show that the others are loaded.
    ASSERT_TRUE(testkit::eventually(
        [&]
        {
            return core_->getAccountClassificator(TargetVariable::gender) &&
                   core_->getAccountClassificator(TargetVariable::interesting) &&
                   core_->getAccountClassificator(TargetVariable::language);
        }));

    // The models learnt gender from the first name, interest from the
    // follower count.
    struct Case
    {
        const char* name;
        const char* id;
        const char* fullName;
        int followers;
        const char* gender;
        const char* interest;
    };
    // The rows are opposites in both respects: no followers against 150000, and the expected
    // gender and interest swapped. A model that gave the same answer to everyone would fail on one
    // of them.
    const Case cases[] = {
        {"maria.walks", "3501", "Maria Smith", 0, "1", "0"},
        {"oleg.walks", "3502", "Oleg Petrov", 150000, "0", "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        profile(c.name, c.id, 3, c.fullName, c.followers);
        // The real clock is in use here. Dates are kept in whole seconds, so the stored date is
        // checked against whole seconds taken before and after the run, both ends included.
        const long long before = static_cast<long long>(std::time(nullptr));
        const ActionResult result = runOnce(classify(User::create(core_, account_, c.name, "")));
        ASSERT_EQ(result.status, ActionResultDone);
        ASSERT_TRUE(result.user);
        EXPECT_EQ(pageRequests(c.name), 1u);

        onMainThread([] {});
        // Parses the text of the stored column into attributes, so that the row itself is compared
        // and not just the user object returned by the run.
        StoredAttributes stored;
        stored.deserializeAttributes(
            value("SELECT additionalParams FROM User WHERE name = '" + std::string(c.name) + "'"));
        const std::pair<const char*, const char*> expected[] = {{"classification.gender", c.gender},
                                                                {"classification.interesting", c.interest},
                                                                {"classification.language", "en"}};
        for (const auto& attribute : expected)
        {
            const std::string key = attribute.first;
            EXPECT_EQ(stored.getAttribute(key), attribute.second) << key;
            EXPECT_EQ(result.user->attribute(key), attribute.second) << key;
            const std::string date = stored.getAttribute(key + ".date");
            // Has to stop the test on an empty date, because std::stoll throws when there are no
            // digits to convert.
            ASSERT_FALSE(date.empty()) << key;
            EXPECT_GE(std::stoll(date), before) << key;
            EXPECT_LE(std::stoll(date), static_cast<long long>(std::time(nullptr))) << key;
        }

        // The user is created anew from the name alone, so the freshness has to be found in what
        // the first run left behind. The first request is still counted, hence the expected count
        // stays at 1.
        const ActionResult again = runOnce(classify(User::create(core_, account_, c.name, "")));
        EXPECT_EQ(again.status, ActionResultDone);
        EXPECT_EQ(pageRequests(c.name), 1u) << "the stored classification is a week fresh";
    }
}

// An action made for a post does not know its user at first. The run finds the owner through the
// post's page, after which both the record and the brief text carry the name.
TEST_F(PostActionClassify, MadeForAPostAndStoredRecords)
{
    const auto owner = profile("owner1", "3401");
    testkit::StandInPostPage page;
    page.shortCode = "K1x";
    page.id = "34010";
    page.owner.user = testkit::StandInUser("owner1", "3401");
    page.owner.user.posts = 3;
    page.owner.pictureUrl = "-";
    profiles_.addPostPage(page);
    const auto action =
        ActionClassificateUser::create(core_, account_, Photo::create(core_, account_, "K1x"), 1, timing_);
    // The post is not handed out as a photo here, although its code already stands in the record
    // checked next.
    EXPECT_FALSE(action->photo());
    EXPECT_EQ(action->serialize(), R"({"userName":"","photoCode":"K1x","actionType":1})");
    const ActionResult result = runOnce(action);
    EXPECT_EQ(result.status, ActionResultDone);
    ASSERT_TRUE(action->user());
    EXPECT_EQ(action->user()->userName(), "owner1");
    EXPECT_EQ(action->serialize(), R"({"userName":"owner1","photoCode":"K1x","actionType":1})");
    EXPECT_EQ(action->brief(), "user: owner1, post: K1x, type: 1");

    struct Case
    {
        std::string json;
        bool made;
    };
    // A user name or a post code is enough, but one of them must be filled. A missing type is
    // refused and so is -1, while -5 passes: the refusal concerns that one value, not negative
    // numbers in general.
    const Case cases[] = {
        {R"({"userName":"owner1","photoCode":"","actionType":1})", true},
        {R"({"userName":"","photoCode":"K1x","actionType":-5})", true},
        {R"({"userName":"owner1"})", false},
        {R"({"userName":"","photoCode":"","actionType":1})", false},
        {R"({"photoCode":"K1x","actionType":-1})", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        const auto made = ActionFactory::get().create(InstagramActionType::ClassificateUser, core_, account_,
                                                      c.json, boost::shared_ptr<ActionTaskSettings>());
        EXPECT_EQ(static_cast<bool>(made), c.made);
        if (!c.made)
        {
            EXPECT_TRUE(logged(logLines(2, "ActionClassificateUser"), c.json));
        }
    }
    // A type that is text instead of a number throws, unlike the refused records above, which give
    // an empty pointer and a log line.
    EXPECT_ANY_THROW(ActionClassificateUser::create(core_, account_, R"({"userName":"x","actionType":"one"})",
                                                    boost::shared_ptr<ActionTaskSettings>()));
    // The value -1 is refused here as well, with an empty pointer, so callers have to test the
    // result before using it.
    EXPECT_FALSE(ActionClassificateUser::create(core_, account_, owner, -1));
}

// --- interact ---------------------------------------------------------------------------------

class PostActionInteract : public PostActionsFixture
{
protected:
    // Has to be called before the run it is meant for. Tests use 1 ms where the pause is only in
    // the way, and an hour where a single pause would outlast the wait and so give itself away.
    void pause(std::chrono::nanoseconds wait)
    {
        core_->setCoreSettings(std::make_unique<PauseSettings>(wait));
    }

    // A user whose profile shows `shown` posts with pages, of `total`.
    boost::shared_ptr<User> poster(const std::string& name, const std::string& id, std::size_t total,
                                   std::size_t pages)
    {
        testkit::StandInProfile profile;
        profile.user = testkit::StandInUser(name, id);
        profile.user.posts = total;
        profile.pictureUrl = "-";
        profiles_.addProfile(profile);
        for (std::size_t i = 0; i < pages; ++i)
        {
            testkit::StandInPostPage page;
            // Code and id follow from the user's id and the position: for user 900 the first post
            // is P900x0 with id 900100. Tests rely on this scheme when they check the like paths
            // or open P905x0.
            page.shortCode = "P" + id + "x" + std::to_string(i);
            page.id = id + std::to_string(100 + i);
            page.owner = profile;
            page.renewsCsrfToken = true;
            profiles_.addPostPage(page);
        }
        return User::create(core_, account_, name, "");
    }

    // Comment settings are attached for likes too, so one helper serves both kinds of action.
    // Posts already commented on are to be skipped.
    boost::shared_ptr<ActionTaskInteractUserSettings> settings(InteractActionType type, int last)
    {
        const auto interact = ActionTaskInteractUserSettings::create();
        interact->actionType(type);
        interact->lastPhotosCount(last);
        const auto comments = ActionTaskCommentSettings::create();
        comments->add(ActionTaskCommentSettings::Comment{"great shot", 100});
        comments->skipCommented(true);
        interact->commentSettings(comments);
        return interact;
    }

    // Tells Reports when to stop waiting: progress reports let the run go on, and any other status
    // ends it, errors and refusals included.
    static bool final(const ActionResult& result) { return result.status != ActionResultProgress; }
};

TEST_F(PostActionInteract, LikesTheLastPostsWithPausesBetweenActedOnes)
{
    const milliseconds wait(250);
    pause(wait);
    const auto user = poster("ivy", "900", 5, 3);
    const auto action = ActionInteractUser::create(core_, account_, user, settings(InteractActionLike, 3));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->type(), InstagramActionType::InteractByLike);
    EXPECT_EQ(action->typeId(), "action.like");
    Reports reports;
    action->perfrom(reports.callback());
    ASSERT_TRUE(reports.waitFor(final));
    // Three posts give three reports, not four: the last like has no progress report of its own,
    // since the closing report stands for it.
    ASSERT_EQ(reports.received.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports.received[i].second.status, ActionResultProgress);
        EXPECT_FALSE(reports.received[i].second.error);
        EXPECT_TRUE(boost::dynamic_pointer_cast<ActionLike>(reports.received[i].first))
            << "the sub-action reports";
        // The reporting action changes between the sub-action and the whole, but the user in the
        // result is the very object the run was made for.
        EXPECT_EQ(reports.received[i].second.user, user);
    }
    EXPECT_EQ(reports.received[2].second.status, ActionResultDone);
    EXPECT_EQ(reports.received[2].first, action);
    // The gap between the first two reports contains the pause of 250 ms. Again this is a lower
    // bound only.
    EXPECT_GE(reports.times[1] - reports.times[0], wait);
    const auto likes = requests("POST", "/web/likes/");
    ASSERT_EQ(likes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(likes[i].path(), "/web/likes/900" + std::to_string(100 + i) + "/like/");

    // A second run starts clean: every post is now known liked, skipped
    // without pause (a pause of an hour would outlast the wait).
    pause(std::chrono::hours(1));
    Reports again;
    action->perfrom(again.callback());
    ASSERT_TRUE(again.waitFor(final));
    // Here there are four reports: a skipped post is reported even when it is the last one, and
    // the closing report follows. The skips come from the action itself, as no like is sent for
    // them.
    ASSERT_EQ(again.received.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(again.received[i].second.status, ActionResultProgress);
        EXPECT_EQ(again.received[i].second.error, make_error_code(error::general::action_skipped));
        EXPECT_EQ(again.received[i].first, action);
    }
    EXPECT_EQ(again.received[3].second.status, ActionResultDone);
    EXPECT_EQ(user->likedByMe(), boost::optional<bool>(true));
    EXPECT_EQ(requests("POST", "/web/likes/").size(), 3u);
}

TEST_F(PostActionInteract, NoPauseAfterTheLastPostAndNoneForZeroPosts)
{
    // With an hour set, one pause would run past the 30 seconds that runOnce waits, so a result in
    // time shows that there was none.
    pause(std::chrono::hours(1));
    const auto user = poster("jon", "901", 2, 2);
    // One wanted post means a single, final report, which runOnce needs: a second one would set
    // its promise twice and throw. The user's other post stays untouched and causes no pause.
    ActionResult result =
        runOnce(ActionInteractUser::create(core_, account_, user, settings(InteractActionLike, 1)));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_EQ(requests("POST", "/web/likes/").size(), 1u);

    result = runOnce(ActionInteractUser::create(core_, account_, user, settings(InteractActionLike, 0)));
    EXPECT_EQ(result.status, ActionResultDone);
    // Zero posts is a finished run, not a refusal. The count stays at the one like sent by the run
    // before.
    EXPECT_EQ(requests("POST", "/web/likes/").size(), 1u);
}

TEST_F(PostActionInteract, ShortListFallsBackToThePostSearch)
{
    pause(milliseconds(1));
    // The profile shows 12 of 20 posts; 13 are wanted.
    const auto user = poster("kim", "902", 20, 0);
    // Thirteen is the smallest count that the twelve posts shown cannot meet, so the run needs the
    // search, which the query requests below confirm.
    const auto action =
        ActionInteractUser::create(core_, account_, user, settings(InteractActionComment, 13));
    Reports reports;
    action->perfrom(reports.callback());
    ASSERT_TRUE(reports.waitFor(final));
    EXPECT_EQ(reports.received.back().second.status, ActionResultDone);
    EXPECT_EQ(reports.received.size(), 13u) << "one report per post, the last one final";
    EXPECT_FALSE(requests("GET", "/graphql/query/").empty());
}

TEST_F(PostActionInteract, RefusalsAndSubActionErrors)
{
    pause(milliseconds(1));
    // A private user not followed.
    testkit::StandInProfile hidden;
    hidden.user = testkit::StandInUser("lea", "903");
    hidden.user.isPrivate = true;
    hidden.pictureUrl = "-";
    profiles_.addProfile(hidden);
    const auto lea = User::create(core_, account_, "lea", "");
    // The promise is shared with the callback, so it still exists if the report comes after the
    // test has given up waiting.
    auto done = std::make_shared<std::promise<void>>();
    // That the user is private is known only once the profile has been read, so this has to finish
    // before check() can refuse.
    lea->refreshData(RefreshSettings(), [done](const RefreshResult&) { done->set_value(); });
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto privateAction =
        ActionInteractUser::create(core_, account_, lea, settings(InteractActionLike, 2));
    EXPECT_EQ(privateAction->check(), make_error_code(error::general::action_skipped));
    ActionResult result = runOnce(privateAction);
    EXPECT_EQ(result.status, ActionResultNotDone);
    EXPECT_EQ(result.error, make_error_code(error::general::action_skipped));

    // A sub-action's error ends the run with that error.
    const auto user = poster("max", "904", 3, 3);
    // Nothing clears this fault between the two runs, yet the second goes to the end, so it spoils
    // just one comment request.
    actions_.setFault(testkit::PostActionRoute::Comment, testkit::PostActionFault::Fail);
    const auto action = ActionInteractUser::create(core_, account_, user, settings(InteractActionComment, 3));
    Reports reports;
    action->perfrom(reports.callback());
    ASSERT_TRUE(reports.waitFor(final));
    // The error at the first post is the only report: the run ends there, without progress and
    // without trying the other two posts.
    ASSERT_EQ(reports.received.size(), 1u);
    EXPECT_EQ(reports.received[0].second.status, ActionResultError);
    EXPECT_EQ(reports.received[0].second.error, make_error_code(error::general::unexpected));
    // The next run starts at the first post again and goes to the end.
    Reports again;
    action->perfrom(again.callback());
    ASSERT_TRUE(again.waitFor(final));
    EXPECT_EQ(again.received.back().second.status, ActionResultDone);
    // The failed attempt added nothing, so the three comments all come from the second run, one
    // for each post.
    EXPECT_EQ(actions_.addedComments().size(), 3u);
}

// The user's record holds its listed posts; a post that learned its owner
// must not hold that record back, or neither is ever released.
TEST_F(PostActionInteract, ListedPostsLetTheirUserGo)
{
    poster("zoe", "905", 3, 1);
    // A weak pointer watches the record without keeping it alive. A shared one would itself
    // prevent the release that is tested.
    boost::weak_ptr<User::Impl> record;
    {
        // One post learns its owner from its own page before it is listed.
        const auto first = Photo::create(core_, account_, "P905x0");
        RefreshSettings page;
        page.postPage = 1;
        auto read = std::make_shared<std::promise<void>>();
        first->refreshData(page, [read](const RefreshResult&) { read->set_value(); });
        ASSERT_EQ(read->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        ASSERT_TRUE(first->user());
        const auto user = User::create(core_, account_, "zoe", "");
        auto done = std::make_shared<std::promise<void>>();
        user->refreshData(RefreshSettings(), [done](const RefreshResult&) { done->set_value(); });
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto posts = user->availablePosts();
        ASSERT_TRUE(posts);
        ASSERT_EQ(posts->size(), 3u);
        for (const auto& post : *posts)
        {
            ASSERT_TRUE(post->user());
            // The posts lead back to the same record that lists them. This is the ring that would
            // keep both alive if each side held the other strongly.
            EXPECT_EQ(post->user()->getImpl(), user->getImpl());
            post->getImpl()->setLikedByMe(true);
        }
        record = user->getImpl();
    }
    // Checked after the scope has dropped its users and posts. Polling leaves time for references
    // still held by work in the background.
    EXPECT_TRUE(testkit::eventually([&] { return record.expired(); }));
}

TEST_F(PostActionInteract, StoredRecords)
{
    const auto interact = settings(InteractActionComment, 4);
    const auto action =
        ActionInteractUser::create(core_, account_, User::create(core_, account_, "nia", ""), interact);
    // The record names the subject and the version but neither the kind of action nor the count.
    // Those come from the task settings, without which the record cannot be turned back into an
    // action.
    EXPECT_EQ(action->serialize(), R"({"photoCode":"","userName":"nia","version":3})");
    EXPECT_EQ(action->brief(), "user: nia, type: 2");
    EXPECT_EQ(
        ActionInteractUser::create(core_, account_, Photo::create(core_, account_, "Q1x"), interact)->brief(),
        "user: owner of post Q1x, type: 2");
    struct Case
    {
        const char* name;
        std::string json;
        bool withTaskSettings;
        InteractActionType type; // of the made action
        int last;
        // Null means that the action has to be made. Otherwise this is a piece of the text
        // expected in the log.
        const char* refusal;
    };
    const std::string v2 =
        R"({"class":"ActionTaskInteractUserSettings","version":3,"lastPhotosCount":6,"actionType":2})";
    // A record without a version is read as version 1, where numbers and flags are strings and a
    // missing count becomes 1. In version 2 the outer type 1 wins over the nested actionType 2,
    // while the count of 6 comes from the nested settings. Version 3 refuses settings of its own,
    // even when the task supplies some.
    const Case cases[] = {
        {"written here", action->serialize(), true, InteractActionComment, 4, nullptr},
        {"written here, no task settings", action->serialize(), false, InteractActionNone, 0,
         "invalid argument"},
        {"version 1",
         R"({"userName":"nia","type":"1","text":"hey","skipCommentedPosts":"TRUE","lastPhotosCount":"5"})",
         false, InteractActionLike, 5, nullptr},
        {"version 1 without a count", R"({"userName":"nia","type":"2"})", false, InteractActionComment, 1,
         nullptr},
        {"version 1 without a type", R"({"userName":"nia"})", false, InteractActionNone, 0, "Invalid type"},
        {"version 2", R"({"version":"2","userName":"nia","type":"1","settings":)" + v2 + "}", false,
         InteractActionLike, 6, nullptr},
        {"version 2 without settings", R"({"version":"2","userName":"nia","type":"1"})", false,
         InteractActionNone, 0, "can't create settings"},
        {"version 3 with settings", R"({"version":3,"userName":"nia","settings":)" + v2 + "}", true,
         InteractActionNone, 0, "invalid settings"},
        {"no subject", R"({"version":3})", true, InteractActionNone, 0, "Invalid username or post code"},
        {"version 9", R"({"version":9,"photoCode":"Q1x"})", true, InteractActionNone, 0, "Invalid version"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The factory is asked for the comment type in all rows, yet some of them make a like: the
        // kind of action follows the record or the task settings.
        const auto made = boost::dynamic_pointer_cast<ActionInteractUser>(
            ActionFactory::get().create(InstagramActionType::InteractByComment, core_, account_, c.json,
                                        c.withTaskSettings ? boost::shared_ptr<ActionTaskSettings>(interact)
                                                           : boost::shared_ptr<ActionTaskSettings>()));
        if (c.refusal)
        {
            EXPECT_FALSE(made);
            EXPECT_TRUE(logged(logLines(2, "ActionInteractUser"), c.refusal));
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->settings()->actionType(), c.type);
        EXPECT_EQ(made->settings()->lastPhotosCount(), c.last);
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
