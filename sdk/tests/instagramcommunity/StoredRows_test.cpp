// Stored rows that cannot be read: each costs only itself. The readers of
// every loading stage leave such a row out with one log line naming its table
// and key, and the rows after it, and the stages after it, still load.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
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

// Key blobs one byte short of an id and one byte past it, and a key of the
// wrong type.
const char kShort[] = "x'01'";
// These constants are SQL text, pasted as they stand into the statements below: x'..' is a blob
// literal of two hex digits a byte, so this one holds 17 bytes where a uuid has 16.
const char kLong[] = "x'00112233445566778899AABBCCDDEEFF00'";
// A bare number, not a blob literal, so SQLite is given an integer where a key belongs.
const char kNumber[] = "17";

// The pieces join into one JSON object. The Core test stores it because loadSearches has to turn
// the rows into search tasks; the reader test makes do with an empty json, since it counts only
// the rows that Database returns.
const char kSearchJson[] =
    R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"",)"
    R"("fullDescription":"","title":"cats","username":"nina","version":5})";

// Fixture for both tests. A test must set accountId_ from addAccount before it calls account(),
// which builds its text from that field.
class StoredRows : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        core_->setDisableActivityFeed(true);
    }

    // The account's id as a blob literal, ready to stand in a statement beside kShort or
    // randomblob(16).
    std::string account() { return "x'" + hex(accountId_) + "'"; }

    // Lines of the database's error log that name a skipped row of table.
    int skipped(const std::string& table) const
    {
        // The words around the name keep tables apart: " of Action skipped" does not match a line
        // about ActionTask, although one name begins with the other. Each matching line adds one.
        int found = 0;
        for (const std::string& line : logLines(2, "Database"))
            found += line.find(" of " + table + " skipped") != std::string::npos;
        return found;
    }

    boost::uuids::uuid accountId_{};
};

// Measures each reader by difference: load, insert readable and damaged rows, load again. The
// result may grow only by the readable rows, and the log by one line for each damaged one.
TEST_F(StoredRows, EachReaderLeavesOutOnlyTheRowsItCannotRead)
{
    accountId_ = addAccount("owner");
    // The Action and User cases hang their rows on this task, and it is already counted when the
    // ActionTask case takes its baseline.
    const boost::uuids::uuid task = addTask(accountId_, 1, 1101);
    const boost::uuids::uuid post = boost::uuids::uuid{{1, 2, 3}};
    const std::string taskKey = "x'" + hex(task) + "'";
    const std::string postKey = "x'" + hex(post) + "'";
    exec("INSERT INTO SchedulingPosts (id, accountId, type, postingTime, status) VALUES (" + postKey + ", " +
         account() + ", 1, 5, 0)");

    // One table's rows as whole SQL statements, with the reader that must cope with them.
    struct Case
    {
        // Also the name that skipped() searches for, so it must be spelled as the log line spells
        // it.
        const char* table;
        // Rows the reader can read, then rows it cannot.
        std::vector<std::string> good;
        std::vector<std::string> damaged;
        // Runs the reader and returns how many rows it handed back.
        std::function<std::size_t()> load;
    };
    // The arguments of these builders are SQL expressions, not values, so a caller can pass a
    // literal, NULL or a function call.
    const auto search = [this](const std::string& id, const std::string& owner) {
        return "INSERT INTO Search (id, accountId, json, timestamp) VALUES (" + id + ", " + owner +
               ", '', 1)";
    };
    const auto actionTask = [this](const std::string& id, const std::string& owner) {
        return "INSERT INTO ActionTask (id, type, state, accountId) VALUES (" + id + ", 1101, 1, " + owner +
               ")";
    };
    // Every action belongs to the one task whose actions are loaded. A readable id with a damaged
    // photoId must still cost the row.
    const auto action = [&](const std::string& id, const std::string& photo)
    {
        return "INSERT INTO Action (id, json, status, timestamp, actionTaskId, photoId) VALUES (" + id +
               ", '{}', 1, 1, " + taskKey + ", " + photo + ")";
    };
    // Two statements: the user, and an action that ties it to the task, because the reader looks
    // users up by task. The id is written twice, so it must be a fixed literal; randomblob(16)
    // would give the two rows different ids.
    const auto user = [&](const std::string& id, const std::string& thumbnail)
    {
        return "INSERT INTO User (id, name, downloadedThumbnailId) VALUES (" + id + ", 'u', " + thumbnail +
               "); INSERT INTO Action (id, json, status, actionTaskId, userId) VALUES (randomblob(16), '{}', "
               "1, " +
               taskKey + ", " + id + ")";
    };
    const auto schedulingPost = [&](const std::string& id, const std::string& owner)
    {
        return "INSERT INTO SchedulingPosts (id, accountId, type, postingTime, status) VALUES (" + id + ", " +
               owner + ", 1, 5, 0)";
    };
    // The damage goes into userId here, and NULL there is readable. The type 3 matches the one the
    // load below asks for.
    const auto relationship = [&](const std::string& user)
    {
        return "INSERT INTO RelationshipUsers (accountId, timestamp, instagramId, userId, relationshipType) "
               "VALUES (" +
               account() + ", 1, '1', " + user + ", 3)";
    };
    // SQLite evaluates this anew in each statement, so the same text gives every row its own
    // 16-byte key.
    const std::string id = "randomblob(16)";
    // In the User rows, substr(2) cuts the first byte off the task's id and AA or BB takes its
    // place, which gives two distinct keys of full length. Account has no readable rows to add:
    // the owner is its baseline.
    const Case cases[] = {
        {"Account",
         {},
         {"INSERT INTO Account (id, user) VALUES (x'01', 'a')",
          std::string("INSERT INTO Account (id, user) VALUES (") + kLong + ", 'b')",
          std::string("INSERT INTO Account (id, user) VALUES (") + kNumber + ", 'c')"},
         [this] { return database().loadAccounts().size(); }},
        {"Search",
         {search(id, account()), search(id, account()), search(id, account())},
         {search(kShort, account()), search(kLong, account()), search(kNumber, account()), search(id, kShort),
          search(id, kLong)},
         [this] { return database().loadSearches().size(); }},
        {"ActionTask",
         {actionTask(id, account()), actionTask(id, account())},
         {actionTask(kShort, account()), actionTask(kLong, account()), actionTask(id, kShort),
          actionTask(id, kLong), actionTask(id, kNumber)},
         [this] { return database().loadActionTasks().size(); }},
        {"Action",
         {action(id, "NULL"), action(id, "NULL")},
         {action(kShort, "NULL"), action(kLong, "NULL"), action(id, kShort), action(id, kLong)},
         [&] { return database().loadActionsForActionTask(task).size(); }},
        {"User",
         {user("x'AA" + hex(task).substr(2) + "'", "NULL")},
         {user("x'BB" + hex(task).substr(2) + "'", kLong), user(kShort, "NULL")},
         [&] { return database().loadUsersForActoionTask(task).size(); }},
        {"SchedulingPosts",
         {schedulingPost(id, account())},
         {schedulingPost(kShort, account()), schedulingPost(kLong, account()),
          schedulingPost("x''", account())},
         [&] { return database().loadPostsForScheduling(accountId_).size(); }},
        {"RelationshipUsers",
         {relationship("NULL")},
         {relationship(kShort), relationship(kLong)},
         [&] { return database().loadRelationships(accountId_, DatabaseRelationshipType(3)).size(); }},
    };
    // The cases share one database and leave their rows behind, so only differences are compared.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        const std::size_t before = c.load();
        // Taken after the baseline load, so that lines logged by that load are not charged to the
        // damaged rows.
        const int skippedBefore = skipped(c.table);
        for (const std::string& sql : c.good)
            exec(sql);
        for (const std::string& sql : c.damaged)
            exec(sql);
        std::size_t loaded = 0;
        ASSERT_NO_THROW(loaded = c.load());
        // For ActionTask the baseline is 1 and two good rows are added, so 3 must load, while the
        // five damaged rows add five log lines.
        EXPECT_EQ(loaded, before + c.good.size());
        EXPECT_EQ(skipped(c.table) - skippedBefore, static_cast<int>(c.damaged.size()));
    }
    // The line names the key as it is stored.
    int named = 0;
    for (const std::string& line : logLines(2, "Database"))
        named += line.find("Unreadable row X'00112233445566778899AABBCCDDEEFF00' of Account skipped") !=
                 std::string::npos;
    // Exactly one, because the baseline load of Account ran before this row was inserted and only
    // the second load met it.
    EXPECT_EQ(named, 1);
}

// Runs the loading stages through Core, where an exception out of one reader would also keep the
// later stages from running.
TEST_F(StoredRows, DamagedRowsInEachStageCostTheLoadingOnlyThemselves)
{
    // One account, three searches and three action tasks, each table with
    // damaged rows beside them, as a start finds them.
    accountId_ = addAccount("owner");
    for (int i = 1; i <= 3; ++i)
    {
        DatabaseSearchEntry row;
        row.accountId = accountId_;
        row.json = kSearchJson;
        row.timestamp = i;
        database().updateSearch(row);
        addTask(accountId_, 1, 1101);
    }
    // Each key damages one Account row, two Search rows and two ActionTask rows, the latter once
    // in the row's own id and once in its accountId.
    for (const char* key : {kShort, kLong})
    {
        exec(std::string("INSERT INTO Account (id, user) VALUES (") + key + ", 'damaged')");
        exec(std::string("INSERT INTO Search (id, accountId, json) VALUES (") + key + ", " + account() +
             ", '')");
        exec("INSERT INTO Search (id, accountId, json) VALUES (randomblob(16), " + std::string(key) +
             ", '')");
        exec(std::string("INSERT INTO ActionTask (id, type, state, accountId) VALUES (") + key +
             ", 1101, 1, " + account() + ")");
        exec("INSERT INTO ActionTask (id, type, state, accountId) VALUES (randomblob(16), 1101, 1, " +
             std::string(key) + ")");
    }

    onMainThread(
        [this]
        {
            core_->loadAccounts(OnLoadingProgress());
            core_->loadSearches(OnLoadingProgress());
            core_->loadActions(OnLoadingProgress());
        });
    // Stops the test here if the count is wrong, since at(0) below throws on an empty list.
    ASSERT_EQ(core_->accountsCount(), 1u);
    const boost::shared_ptr<Account> owner = core_->accounts().at(0);
    EXPECT_EQ(owner->userName(), "owner");
    EXPECT_EQ(core_->searchTasks(owner).size(), 3u);
    EXPECT_EQ(core_->actionTasks(owner).size(), 3u);
    // Two keys make 2 damaged accounts, and 2 x 2 = 4 damaged rows in each of the other tables. A
    // stage that read its table twice would log more.
    EXPECT_EQ(skipped("Account"), 2);
    EXPECT_EQ(skipped("Search"), 4);
    EXPECT_EQ(skipped("ActionTask"), 4);
    // Left on disk as they were.
    EXPECT_EQ(count("Account"), 3);
    // 3 readable and 4 damaged rows: skipping a row must not delete it.
    EXPECT_EQ(count("Search"), 7);
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
