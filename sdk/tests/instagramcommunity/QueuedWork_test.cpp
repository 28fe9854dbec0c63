// Queued actions across a start whose account has no session: a missing
// session means "not now" for every kind, so the loading leaves them pending
// for the run after the login, and the login runs them on the site.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/testkit/InstagramStandInFriendships.h>
#include <velquor/testkit/InstagramStandInPostActions.h>
#include <velquor/testkit/Waiting.h>

#include "ActionQueueTestSupport.h"
#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

// A fixture that stores paused or running tasks with one pending action
// each, as taking them stores them; Base provides account_.
template <class Base> class Queued : public Base
{
protected:
    void store(InstagramActionType type, const boost::shared_ptr<ActionTaskSettings>& settings,
               const std::string& json, TaskState::Value state)
    {
        DatabaseActionTaskEntry task;
        task.accountId = *this->account_->identifier();
        task.type = static_cast<int>(type);
        task.state = state;
        task.settings = settings->serialize();
        const boost::uuids::uuid taskId = this->database().updateActionTask(task, false);
        this->onMainThread(
            [&]
            {
                DatabaseActionEntry row;
                row.json = json;
                row.status = InstagramActionPending;
                row.actionTaskType = static_cast<int>(type);
                const auto action = InstagramAction::create(this->core_, this->account_, row, settings);
                ASSERT_TRUE(action);
                action->actionTaskId(taskId);
                action->forceWriteToDb();
            });
    }

    // Follow nina, unfollow olga, comment on CodeA, like CodeB.
    void storeEveryKind(TaskState::Value state)
    {
        const auto follow = ActionTaskRelationshipSettings::create();
        follow->actionType(RelationshipActionFollow);
        const auto unfollow = ActionTaskRelationshipSettings::create();
        unfollow->actionType(RelationshipActionUnfollow);
        const auto comment = ActionTaskCommentSettings::create();
        comment->add({"Nice", 3});
        const auto like = ActionTaskLikeSettings::create();
        like->actionType(LikeActionLike);
        store(InstagramActionType::Follow, follow, R"({"userName":"nina"})", state);
        store(InstagramActionType::Unfollow, unfollow, R"({"userName":"olga"})", state);
        store(InstagramActionType::Comment, comment, R"({"photoCode":"CodeA"})", state);
        store(InstagramActionType::Like, like, R"({"photoCode":"CodeB"})", state);
    }

    // The stored account again on a new Core over the same file, without a
    // session, and the stored tasks loaded as a start loads them.
    void restartLoggedOut(const std::function<void()>& reopen)
    {
        DatabaseAccountEntry row;
        row.id = this->account_->identifier();
        row.user = this->account_->userName();
        reopen();
        this->core_->setDisableActivityFeed(true);
        this->account_ = AccountImpl::create(this->core_, row);
        ASSERT_TRUE(this->core_->addAccount(this->account_));
        ASSERT_TRUE(this->account_->sessionId().empty());
        this->onMainThread([this] { this->core_->loadActions(OnLoadingProgress()); });
    }

    std::vector<std::string> statusByType()
    {
        return this->rows("SELECT ActionTask.type, Action.status FROM Action JOIN ActionTask ON "
                          "(actionTaskId = ActionTask.id) ORDER BY ActionTask.type");
    }
};

class QueuedWork : public Queued<OwnerAccountTest>
{
};

TEST_F(QueuedWork, ALoggedOutStartLeavesEveryKindPending)
{
    ASSERT_TRUE(account_->sessionId().empty());
    storeEveryKind(TaskState::Paused);
    ASSERT_EQ(rows("SELECT DISTINCT status FROM Action"), std::vector<std::string>{"0"});

    // The users as the site named them, and a new start: the account comes
    // back from its row, without a session.
    exec("UPDATE User SET instagramId = hex(id), followedByMe = (name = 'olga')");
    restartLoggedOut([this] { open(); });

    EXPECT_EQ(statusByType(), (std::vector<std::string>{"101|0", "102|0", "1101|0", "2101|0"}));
    const auto tasks = core_->actionTasks(account_);
    ASSERT_EQ(tasks.size(), 4u);
    for (const auto& task : tasks)
    {
        SCOPED_TRACE(static_cast<int>(task->type()));
        EXPECT_EQ(task->failedActionsCount(), 0);
        EXPECT_EQ(task->skippedActionsCount(), 0);
    }
}

// The site stand-in with anna, her targets and their posts, and anna stored
// on the Core without ever logging in.
class AnnaOnTheSite : public StandInTest
{
protected:
    AnnaOnTheSite()
    {
        options_.actionPause = std::chrono::milliseconds(1);
        options_.actionPauseSpread = std::chrono::nanoseconds(0);
    }

    void SetUp() override
    {
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        testkit::StandInProfile own;
        own.user = testkit::StandInUser("anna", "100");
        profiles_.addProfile(own);
        testkit::StandInAccount known;
        known.userName = "anna";
        known.password = kPassword;
        known.id = "100";
        login_.addAccount(known);
        for (const auto& [name, id, followed] :
             {std::make_tuple("nina", "4001", false), std::make_tuple("olga", "4002", true)})
        {
            testkit::StandInProfile profile;
            profile.user = testkit::StandInUser(name, id);
            profile.followedByViewer = followed;
            profile.pictureUrl = "-";
            friendships_.addTarget(profile);
        }
        for (const auto& [code, id] : {std::make_pair("CodeA", "9001"), std::make_pair("CodeB", "9002")})
        {
            testkit::StandInPostPage page;
            page.shortCode = code;
            page.id = id;
            page.owner.user = testkit::StandInUser("pia", "700");
            page.owner.pictureUrl = "-";
            page.likes = 10;
            page.comments = 3;
            profiles_.addPostPage(page);
        }
        account_ = AccountImpl::create(core_, "anna");
        ASSERT_TRUE(core_->addAccount(account_));
    }

    void TearDown() override
    {
        if (account_)
            account_->dispose();
        StandInTest::TearDown();
    }

    // The writes the site received, as "<method> <path>".
    std::vector<std::string> writes()
    {
        std::vector<std::string> found;
        for (const testkit::RecordedRequest& request : site_.server().requests())
            if (request.method == "POST" && request.path().rfind("/web/", 0) == 0)
                found.push_back(request.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInFriendships friendships_{site_, profiles_};
    testkit::InstagramStandInPostActions actions_{site_, profiles_};
    boost::shared_ptr<AccountImpl> account_;
};

// How the last run left the follow targets' rows: olga is followed either
// way; the ids are what the site named them, or none yet.
struct StoredTargets
{
    const char* name;
    const char* update;
};

void PrintTo(const StoredTargets& targets, std::ostream* out)
{
    *out << targets.name;
}

const StoredTargets kStoredTargets[] = {
    {"WithTheirIds", "UPDATE User SET instagramId = CASE name WHEN 'nina' THEN '4001' ELSE '4002' END, "
                     "followedByMe = (name = 'olga') WHERE name IN ('nina', 'olga')"},
    // The account's own user has no id either before the login: an empty id
    // must not pass for it.
    {"KnownByNameOnly", "UPDATE User SET instagramId = '', followedByMe = (name = 'olga') "
                        "WHERE name IN ('nina', 'olga')"},
};

// The same start on the site stand-in: the tasks that ran at the last run
// start again and wait for the session; the login runs every action.
class QueuedOnTheSite : public Queued<AnnaOnTheSite>
{
protected:
    // A new Core over the file, the account back without a session, its
    // stored tasks started as the last run left them, with nothing spaced.
    std::vector<boost::shared_ptr<ActionsTask>> restartAndStartTheTasks()
    {
        restartLoggedOut(
            [this]
            {
                account_->dispose();
                core_->dispose();
                open(path("data"), options_);
                reachTheStandIn();
            });
        const auto tasks = core_->actionTasks(account_);
        core_->accountContext(account_).lock()->actionsQueueAccountPtr()->setRestriction(
            boost::make_shared<FixedRules>(std::chrono::milliseconds(0),
                                           std::map<std::string, std::chrono::milliseconds>()));
        for (const auto& task : tasks)
            task->start();
        return tasks;
    }

    bool logIn()
    {
        auto answered = std::make_shared<std::promise<void>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        account_->auth("anna", kPassword,
                       [answered, calls](const boost::shared_ptr<Account>&)
                       {
                           if (++*calls == 1)
                               answered->set_value();
                       });
        return answered->get_future().wait_for(testkit::kDeadline) == std::future_status::ready &&
               account_->authorized();
    }
};

class QueuedWorkOnTheSite : public QueuedOnTheSite, public ::testing::WithParamInterface<StoredTargets>
{
};

INSTANTIATE_TEST_SUITE_P(Targets, QueuedWorkOnTheSite, ::testing::ValuesIn(kStoredTargets),
                         [](const ::testing::TestParamInfo<StoredTargets>& info) { return info.param.name; });

TEST_P(QueuedWorkOnTheSite, ActionsLeftPendingAtALoggedOutStartRunAfterTheLogin)
{
    storeEveryKind(TaskState::InProgress);
    exec(GetParam().update);
    ASSERT_EQ(rows("SELECT name FROM User WHERE name IN ('nina', 'olga') ORDER BY name"),
              (std::vector<std::string>{"nina", "olga"}));
    ASSERT_EQ(restartAndStartTheTasks().size(), 4u);
    // Without a session they wait.
    EXPECT_EQ(statusByType(), (std::vector<std::string>{"101|0", "102|0", "1101|0", "2101|0"}));
    EXPECT_TRUE(writes().empty());

    ASSERT_TRUE(logIn());
    const std::vector<std::string> expected = {"/web/comments/9001/add/", "/web/friendships/4001/follow/",
                                               "/web/friendships/4002/unfollow/", "/web/likes/9002/like/"};
    EXPECT_TRUE(testkit::eventually([&] { return writes().size() >= expected.size(); }));
    EXPECT_EQ(writes(), expected);
    // Each row ends done.
    const std::vector<std::string> done = {"101|1", "102|1", "1101|1", "2101|1"};
    EXPECT_TRUE(testkit::eventually([&] { return statusByType() == done; }))
        << ::testing::PrintToString(statusByType());
    EXPECT_EQ(actions_.addedComments().size(), 1u);
}

// A follow of the account's own name, stored by name only, with the own
// user's record never loaded: it waits through the logged-out start like
// any other, and once the login gives the target its id the follow ends as
// the self check says, without a request.
using QueuedSelfFollow = QueuedOnTheSite;

TEST_F(QueuedSelfFollow, AFollowOfTheOwnNameEndsSkippedOnceItsIdIsKnown)
{
    const auto follow = ActionTaskRelationshipSettings::create();
    follow->actionType(RelationshipActionFollow);
    store(InstagramActionType::Follow, follow, R"({"userName":"anna"})", TaskState::InProgress);
    // The row the next start would load the own user from.
    exec("DELETE FROM RelationshipUsers WHERE relationshipType = 6");
    ASSERT_EQ(rows("SELECT count(*) FROM RelationshipUsers WHERE relationshipType = 6"),
              std::vector<std::string>{"0"});
    ASSERT_EQ(restartAndStartTheTasks().size(), 1u);
    EXPECT_EQ(statusByType(), std::vector<std::string>{"101|0"});

    ASSERT_TRUE(logIn());
    EXPECT_TRUE(testkit::eventually([&] { return statusByType() != std::vector<std::string>{"101|0"}; }));
    EXPECT_EQ(statusByType(), std::vector<std::string>{"101|5"});
    EXPECT_TRUE(writes().empty()) << ::testing::PrintToString(writes());
    int selfLines = 0;
    for (const std::string& line : logLines(4, "action.relationship"))
        selfLines += line.find("user is self user") != std::string::npos;
    EXPECT_EQ(selfLines, 1);
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
