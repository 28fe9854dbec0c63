// The loading of stored actions writes an action's row (and its user's) only
// where taking the action changes it, against the form it replaced, which
// wrote every loaded action and its user again: the file must end the same
// as if every action had been written, and rows the engine stored as they
// are must not be written at all.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include "actions/details/ActionsTaskImpl.h"
#include <velquor/instagramcommunity/accounts/TaskState.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/records/User.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

const char* const kFollow = R"({"actionType":0,"class":"ActionTaskRelationshipSettings","version":2})";

class StartWrites : public OwnerAccountTest
{
protected:
    void SetUp() override
    {
        OwnerAccountTest::SetUp();
        DatabaseActionTaskEntry task;
        task.accountId = *account_->identifier();
        task.type = 101;
        task.state = TaskState::Paused;
        task.settings = kFollow;
        task_ = database().updateActionTask(task, false);
    }

    // Stores an action the way taking it does: its row and its user's as
    // the engine writes them. The records go with the call, so loading
    // makes its own from the rows.
    std::string takeAndStore(const std::string& json, InstagramActionStatus status)
    {
        std::string id;
        onMainThread(
            [&]
            {
                DatabaseActionEntry row;
                row.json = json;
                row.status = status;
                row.actionTaskType = 101;
                const auto action =
                    InstagramAction::create(core_, account_, row, ActionTaskSettings::create(kFollow));
                ASSERT_TRUE(action);
                action->actionTaskId(task_);
                id = hex(*action->toDatabaseEntry().id);
            });
        return id;
    }

    std::string userOf(const std::string& action)
    {
        return value("SELECT hex(userId) FROM Action WHERE hex(id) = '" + action + "'");
    }

    boost::uuids::uuid task_{};
};

TEST_F(StartWrites, OnlyChangedRowsAreWrittenAndTheFileEndsAsIfAllWere)
{
    // Rows as the engine stores them, each then changed (or not) by hand
    // before the load, with what the load must write for it.
    struct Case
    {
        const char* name;
        std::string json;
        InstagramActionStatus status;
        std::string change; // SQL run after storing; %A is the action's id, %U its user's
        bool actionWritten;
        bool userWritten;
    };
    const std::vector<Case> cases = {
        {"stored as it is", R"({"userName":"nina"})", InstagramActionFailed, "", false, false},
        {"stored, skipped", R"({"userName":"olga"})", InstagramActionSkipped, "", false, false},
        {"non-ASCII name", u8R"({"userName":"ñandú_𝔘"})", InstagramActionFailed, "", false, false},
        {"broken UTF-8 name", "{\"userName\":\"bad\xff\xfe\"}", InstagramActionFailed, "", false, false},
        {"a time on the row", R"({"userName":"pavel"})", InstagramActionFailed,
         "UPDATE Action SET timestamp = 1600000000 WHERE hex(id) = '%A'", true, true},
        // The user named only: a new user row, the old one left as it is.
        {"the user not linked", R"({"userName":"rita"})", InstagramActionFailed,
         "UPDATE Action SET userId = NULL WHERE hex(id) = '%A'", true, false},
        {"a record an older form", R"({"userName":"sasha"})", InstagramActionFailed,
         "UPDATE Action SET json = '{\"userName\":\"sasha\",\"photoCode\":\"\",\"version\":1}' "
         "WHERE hex(id) = '%A'",
         true, true},
        {"a user flag the record reads as another", R"({"userName":"tanya"})", InstagramActionFailed,
         "UPDATE User SET followedByMe = 7 WHERE hex(id) = '%U'", true, true},
        // NULL reads as the empty text a write stores instead.
        {"a NULL user text", R"({"userName":"uma"})", InstagramActionFailed,
         "UPDATE User SET instagramId = NULL WHERE hex(id) = '%U'", true, true},
        // Read through 32 bits or as yes-or-no, each reads as what a write
        // stores differently.
        {"a status past 32 bits", R"({"userName":"xenia"})", InstagramActionFailed,
         "UPDATE Action SET status = 4294967300 WHERE hex(id) = '%A'", true, true},
        {"a user count past 32 bits", R"({"userName":"yana"})", InstagramActionFailed,
         "UPDATE User SET followersCount = 4294967301 WHERE hex(id) = '%U'", true, true},
        {"a yes-or-no user flag stored as 7", R"({"userName":"zoya"})", InstagramActionFailed,
         "UPDATE User SET likedByMe = 7 WHERE hex(id) = '%U'", true, true},
        {"a record stored as a blob", R"({"userName":"wanda"})", InstagramActionFailed,
         "UPDATE Action SET json = CAST(json AS BLOB) WHERE hex(id) = '%A'", true, true},
        // Pending with no session to run it: the load's check leaves it
        // pending, so nothing of it changes.
        {"pending", R"({"userName":"vera"})", InstagramActionPending, "", false, false},
        // A post's row is not read whole by the load: always written.
        {"through a post", R"({"userName":"","photoCode":"CodeA"})", InstagramActionFailed, "", true, false},
    };
    std::map<std::string, std::pair<std::string, std::string>> ids; // name -> action, user
    for (const Case& c : cases)
    {
        const std::string action = takeAndStore(c.json, c.status);
        ids[c.name] = {action, userOf(action)};
    }
    for (const Case& c : cases)
    {
        std::string sql = c.change;
        for (const auto& [mark, id] :
             {std::make_pair("%A", ids[c.name].first), std::make_pair("%U", ids[c.name].second)})
            for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
                sql.replace(at, 2, id);
        if (!sql.empty())
            exec(sql);
    }

    exec("CREATE TABLE Written (what TEXT, id TEXT)");
    for (const char* table : {"Action", "User", "Photo"})
        for (const char* event : {"INSERT", "UPDATE"})
            exec(std::string("CREATE TRIGGER Written") + table + event + " AFTER " + event + " ON " + table +
                 " BEGIN INSERT INTO Written VALUES ('" + table + "', hex(NEW.id)); END");
    onMainThread([&] { core_->loadActions(OnLoadingProgress()); });
    std::set<std::string> written;
    for (const std::string& row : rows("SELECT what || ' ' || id FROM Written"))
        written.insert(row);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actionWritten, written.count("Action " + ids[c.name].first) > 0);
        if (!ids[c.name].second.empty())
        {
            EXPECT_EQ(c.userWritten, written.count("User " + ids[c.name].second) > 0);
        }
    }
    EXPECT_EQ(std::to_string(InstagramActionPending),
              value("SELECT status FROM Action WHERE hex(id) = '" + ids["pending"].first + "'"));
    for (const char* table : {"Action", "User", "Photo"})
        for (const char* event : {"INSERT", "UPDATE"})
            exec(std::string("DROP TRIGGER Written") + table + event);
    exec("DROP TABLE Written");
    const std::string loaded = dump();

    // The replaced form: every loaded action and its records written again.
    std::size_t actions = 0;
    onMainThread(
        [&]
        {
            for (const auto& task : core_->actionTasks(account_))
                for (const auto& action : boost::dynamic_pointer_cast<ActionsTaskImpl>(task)->actions())
                {
                    action->forceWriteToDb();
                    ++actions;
                }
        });
    EXPECT_EQ(cases.size(), actions);
    EXPECT_EQ(loaded, dump());
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
