// The first start over a file whose actions another program wrote (users
// named only, a time on each row): every row it stores, against the forms
// the engine has always stored for them; the start after it judges the
// unfollows again, and the one after that writes nothing. A start killed in
// the middle of the actions leaves every row as it was, and the next start
// then stores the same forms.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/core/Core.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

struct Made
{
    int task;
    std::string name;
};

// Two follow and two unfollow tasks, as the benchmark's script writes them.
const int kTasks = 4;
const std::vector<Made> kMade = {
    {0, "user.0"}, {0, u8"ñandú_𝔘"}, {1, "user.2"}, {1, ""}, {2, "user.4"}, {2, "user.5"}, {3, "user.6"},
};

std::string taskKey(int n)
{
    return "X'7A0000000000000000000000000000" + std::string(1, "0123456789"[n]) + "0'";
}

class FirstLoad : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        const std::string account = hex(addAccount("owner"));
        for (int n = 0; n < kTasks; ++n)
            exec("INSERT INTO ActionTask (id, type, state, accountId, totalActionsCount, "
                 "completedActionsCount, failedActionsCount, skippedActionsCount, settings, timestamp, "
                 "attributes) VALUES (" +
                 taskKey(n) + ", " + std::to_string(101 + n % 2) + ", 1, X'" + account +
                 "', 0, 0, 0, 0, '{\"actionType\":" + std::to_string(n % 2) +
                 ",\"class\":\"ActionTaskRelationshipSettings\",\"version\":2}', 1600000000, '{}')");
        for (std::size_t n = 0; n < kMade.size(); ++n)
            exec("INSERT INTO Action (id, json, status, timestamp, actionTaskId, userId, photoId) VALUES "
                 "(X'AC00000000000000000000000000000" +
                 std::to_string(n) + "', '{\"photoCode\":\"\",\"userName\":\"" + kMade[n].name +
                 "\",\"version\":3}', 0, " + std::to_string(1600000000 + n) + ", " + taskKey(kMade[n].task) +
                 ", NULL, NULL)");
        before_ = stored();
    }

    // A start over the file as far as the actions: a new Core, its accounts
    // and its action tasks loaded.
    void start(const OnLoadingProgress& progress = OnLoadingProgress())
    {
        open();
        core_->setDisableActivityFeed(true);
        onMainThread(
            [&]
            {
                core_->loadAccounts(OnLoadingProgress());
                core_->loadActions(progress);
            });
    }

    // Each action's row with its user's, by the action's id; the users' ids
    // are random, so only whether an action has one shows.
    std::vector<std::string> stored()
    {
        return rows("SELECT hex(a.id), quote(a.json), quote(a.status), quote(a.timestamp), "
                    "hex(a.actionTaskId), typeof(a.userId), quote(a.photoId), quote(u.name), "
                    "quote(u.instagramId), quote(u.followersCount), quote(u.followsCount), "
                    "quote(u.followedByMe), quote(u.requestedByMe), quote(u.followsMe), quote(u.isPrivate), "
                    "quote(u.downloadedThumbnailId), quote(u.likedByMe), quote(u.commentedByMe), "
                    "quote(u.followedThroughTandrel), quote(u.additionalParams), quote(u.bio), "
                    "quote(u.fullName), (SELECT count(*) FROM Action b WHERE b.userId = a.userId) "
                    "FROM Action a LEFT JOIN User u ON (u.id = a.userId) ORDER BY a.id");
    }

    // The rows the engine has stored for kMade after the starts so far:
    // each action pointed at a user of its own with the time cleared; from
    // the second start on, an unfollow of a user the file says nobody
    // follows is skipped.
    std::vector<std::string> expected(int starts)
    {
        std::vector<std::string> all;
        for (std::size_t n = 0; n < kMade.size(); ++n)
        {
            const std::string json =
                "'{\"photoCode\":\"\",\"userName\":\"" + kMade[n].name + "\",\"version\":3}'";
            const std::string id = "AC00000000000000000000000000000" + std::to_string(n);
            const std::string task = taskKey(kMade[n].task).substr(2, 32);
            // No user, no action: the row stays as it was.
            if (kMade[n].name.empty())
            {
                all.push_back(
                    id + "|" + json + "|0|" + std::to_string(1600000000 + n) + "|" + task +
                    "|null|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
                    "NULL|0");
                continue;
            }
            const bool skipped = starts >= 2 && kMade[n].task % 2 == 1;
            all.push_back(id + "|" + json + "|" + (skipped ? "5" : "0") + "|0|" + task + "|blob|NULL|'" +
                          kMade[n].name + "'|''|NULL|NULL|0|0|0|0|NULL|NULL|NULL|NULL|'{}'|''|''|1");
        }
        return all;
    }

    std::vector<std::string> before_;
};

TEST_F(FirstLoad, StoresTheFormsTheEngineAlwaysStoredAndThenNothing)
{
    start();
    EXPECT_EQ(expected(1), stored());
    EXPECT_EQ(std::to_string(kMade.size() - 1), value("SELECT count(*) FROM User"));
    start();
    EXPECT_EQ(expected(2), stored());
    EXPECT_EQ(std::to_string(kMade.size() - 1), value("SELECT count(*) FROM User"));

    const std::string settled = dump();
    exec("CREATE TABLE Written (what TEXT)");
    for (const char* table : {"Action", "User", "Photo", "ActionTask"})
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            exec(std::string("CREATE TRIGGER Written") + table + event + " AFTER " + event + " ON " + table +
                 " BEGIN INSERT INTO Written VALUES ('" + table + " " + event + "'); END");
    start();
    EXPECT_EQ(std::vector<std::string>(), rows("SELECT what FROM Written"));
}

TEST_F(FirstLoad, AStartKilledAmongTheActionsLeavesEveryRowAsItWas)
{
    // The engine's threads end with it: the child starts from one thread.
    core_->dispose();
    closeCore();
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // Ends the process at the stage's first report, which comes after
        // the first task's actions were taken: no destructor or commit runs,
        // as with a kill.
        try
        {
            start([](unsigned, CoreLoadingState) { _exit(7); });
        }
        catch (...)
        {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(7, WEXITSTATUS(status)) << "the start was not cut among its tasks";

    open();
    EXPECT_EQ(before_, stored());
    EXPECT_EQ("0", value("SELECT count(*) FROM User"));
    start();
    EXPECT_EQ(expected(1), stored());
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
