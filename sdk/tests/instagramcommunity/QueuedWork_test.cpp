// Queued actions across a start whose account has no session: a missing
// session means "not now" for every kind, so the loading leaves them pending
// for the run after the login.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/actions/TaskState.h>
#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

class QueuedWork : public OwnerAccountTest
{
protected:
    // A paused task of that type with one pending action of json, stored as
    // taking them stores them.
    void store(InstagramActionType type, const boost::shared_ptr<ActionTaskSettings>& settings,
               const std::string& json)
    {
        DatabaseActionTaskEntry task;
        task.accountId = *account_->identifier();
        task.type = static_cast<int>(type);
        task.state = TaskState::Paused;
        task.settings = settings->serialize();
        const boost::uuids::uuid taskId = database().updateActionTask(task, false);
        onMainThread(
            [&]
            {
                DatabaseActionEntry row;
                row.json = json;
                row.status = InstagramActionPending;
                row.actionTaskType = static_cast<int>(type);
                const auto action = InstagramAction::create(core_, account_, row, settings);
                ASSERT_TRUE(action);
                action->actionTaskId(taskId);
                action->forceWriteToDb();
            });
    }
};

TEST_F(QueuedWork, ALoggedOutStartLeavesEveryKindPending)
{
    ASSERT_TRUE(account_->sessionId().empty());
    const auto follow = ActionTaskRelationshipSettings::create();
    follow->actionType(RelationshipActionFollow);
    const auto unfollow = ActionTaskRelationshipSettings::create();
    unfollow->actionType(RelationshipActionUnfollow);
    const auto comment = ActionTaskCommentSettings::create();
    comment->add({"Nice", 3});
    store(InstagramActionType::Follow, follow, R"({"userName":"nina"})");
    store(InstagramActionType::Unfollow, unfollow, R"({"userName":"olga"})");
    store(InstagramActionType::Comment, comment, R"({"photoCode":"CodeA"})");
    const auto like = ActionTaskLikeSettings::create();
    like->actionType(LikeActionLike);
    store(InstagramActionType::Like, like, R"({"photoCode":"CodeB"})");
    ASSERT_EQ(rows("SELECT DISTINCT status FROM Action"), std::vector<std::string>{"0"});

    // The users as the site named them, and a new start: the account comes
    // back from its row, without a session.
    exec("UPDATE User SET instagramId = hex(id), followedByMe = (name = 'olga')");
    DatabaseAccountEntry row;
    row.id = account_->identifier();
    row.user = account_->userName();
    open();
    core_->setDisableActivityFeed(true);
    account_ = AccountImpl::create(core_, row);
    ASSERT_TRUE(core_->addAccount(account_));
    ASSERT_TRUE(account_->sessionId().empty());
    onMainThread([this] { core_->loadActions(OnLoadingProgress()); });

    EXPECT_EQ(rows("SELECT ActionTask.type, Action.status FROM Action JOIN ActionTask ON (actionTaskId = "
                   "ActionTask.id) ORDER BY ActionTask.type"),
              (std::vector<std::string>{"101|0", "102|0", "1101|0", "2101|0"}));
    const auto tasks = core_->actionTasks(account_);
    ASSERT_EQ(tasks.size(), 4u);
    for (const auto& task : tasks)
    {
        SCOPED_TRACE(static_cast<int>(task->type()));
        EXPECT_EQ(task->failedActionsCount(), 0);
        EXPECT_EQ(task->skippedActionsCount(), 0);
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
