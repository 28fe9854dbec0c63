// The action and user row writes as the loading of stored actions makes
// them (statements kept compiled, gathered into one transaction by
// Database::WriteBatch) against the form they replaced (a statement compiled
// for each write, each write its own transaction): the same rows afterwards
// and the same failures, for each sequence of the table, including refused
// writes in the middle, a removal with a transaction of its own, a write from
// another thread and a batch left by an exception.

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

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

// The database each write goes to.
using Target = std::function<Database&()>;
// One sequence of writes; each step's outcome goes to the list.
using Writes =
    std::function<void(const Target&, const boost::uuids::uuid& account, std::vector<std::string>&)>;

struct Case
{
    const char* name;
    Writes writes;
};

boost::uuids::uuid taskId(int n)
{
    return boost::uuids::string_generator()("7a000000-0000-0000-0000-0000000000" + std::to_string(10 + n));
}

void addTask(const Target& db, const boost::uuids::uuid& account, int n, std::vector<std::string>& out)
{
    DatabaseActionTaskEntry task;
    task.id = taskId(n);
    task.accountId = account;
    task.type = 101 + n % 2;
    task.state = 1;
    task.settings = R"({"actionType":1,"class":"ActionTaskRelationshipSettings","version":2})";
    out.push_back(failureOf([&] { db().updateActionTask(task, true); }));
}

// A stored action re-written as the loading does: its user inserted, the
// row pointed at it with timestamp 0, then its status changed.
void rewrite(const Target& db, int task, const std::string& name, int status, std::vector<std::string>& out)
{
    DatabaseActionEntry action;
    action.json = R"({"photoCode":"","userName":")" + name + R"(","version":3})";
    action.status = 0;
    action.timestamp = 1600000000;
    action.actionTaskId = taskId(task);
    out.push_back(failureOf([&] { action.id = db().updateAction(action); }));
    DatabaseUserEntry user;
    user.name = name;
    out.push_back(failureOf([&] { user.id = db().updateUser(user); }));
    action.userId = user.id;
    action.timestamp = 0;
    out.push_back(failureOf([&] { db().updateAction(action); }));
    user.followersCount = 12;
    out.push_back(failureOf([&] { db().updateUser(user); }));
    action.status = status;
    out.push_back(failureOf([&] { db().updateAction(action); }));
}

const Case cases[] = {
    {"nothing", [](const Target&, const boost::uuids::uuid&, std::vector<std::string>&) {}},
    {"actions and their users, non-ASCII and empty names",
     [](const Target& db, const boost::uuids::uuid& account, std::vector<std::string>& out)
     {
         addTask(db, account, 0, out);
         addTask(db, account, 1, out);
         for (const char* name : {"nina", "zo\xc3\xab", "\xe5\xb1\xb1\xe7\x94\xb0", "", "nina"})
             rewrite(db, 0, name, 4, out);
         rewrite(db, 1, "olga", 2, out);
     }},
    {"refused writes between accepted ones",
     [](const Target& db, const boost::uuids::uuid& account, std::vector<std::string>& out)
     {
         addTask(db, account, 0, out);
         rewrite(db, 0, "before", 4, out);
         // The task is missing: its action's row is refused (foreign key).
         rewrite(db, 7, "orphan", 4, out);
         // The task is there already.
         addTask(db, account, 0, out);
         rewrite(db, 0, "after", 5, out);
     }},
    {"a removal in a transaction of its own",
     [](const Target& db, const boost::uuids::uuid& account, std::vector<std::string>& out)
     {
         addTask(db, account, 0, out);
         addTask(db, account, 1, out);
         rewrite(db, 0, "kept", 4, out);
         rewrite(db, 1, "removed", 4, out);
         out.push_back(failureOf([&] { db().removeActionTask(taskId(1)); }));
         rewrite(db, 1, "too late", 4, out);
     }},
    {"a write from another thread",
     [](const Target& db, const boost::uuids::uuid& account, std::vector<std::string>& out)
     {
         addTask(db, account, 0, out);
         std::vector<std::string> theirs;
         std::thread other([&] { rewrite(db, 0, "other thread", 4, theirs); });
         other.join();
         out.insert(out.end(), theirs.begin(), theirs.end());
         rewrite(db, 0, "this thread", 4, out);
     }},
};

class GatheredWrites : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    void clear()
    {
        for (const char* table : {"Action", "User", "ActionTask"})
            exec(std::string("DELETE FROM ") + table);
    }

    // The rows the writes leave, without the random ids of users and actions.
    std::vector<std::string> stored()
    {
        std::vector<std::string> all;
        for (const char* sql :
             {"SELECT hex(id), type, state, settings FROM ActionTask",
              "SELECT name, instagramId, followersCount, followsCount, fullName, bio FROM User",
              "SELECT a.json, a.status, a.timestamp, hex(a.actionTaskId), u.name, hex(a.photoId) "
              "FROM Action a LEFT JOIN User u ON (u.id = a.userId)"})
        {
            std::vector<std::string> table = rows(sql);
            std::sort(table.begin(), table.end());
            all.push_back(sql);
            all.insert(all.end(), table.begin(), table.end());
        }
        return all;
    }

    boost::uuids::uuid account_;
};

TEST_F(GatheredWrites, LeaveTheRowsAndFailuresOfOneWriteAtATime)
{
    // The replaced form: a Database opened for each write compiles every
    // statement afresh and writes in a transaction of its own.
    std::unique_ptr<Database> fresh;
    const Target eachOwn = [&]() -> Database&
    {
        fresh.reset();
        fresh = std::make_unique<Database>(file());
        return *fresh;
    };
    const Target kept = [&]() -> Database& { return database(); };
    std::vector<std::string> outcomes;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        clear();
        std::vector<std::string> single;
        c.writes(eachOwn, account_, single);
        fresh.reset();
        const std::vector<std::string> one = stored();

        clear();
        std::vector<std::string> unbatched;
        c.writes(kept, account_, unbatched);
        EXPECT_EQ(single, unbatched);
        EXPECT_EQ(one, stored());

        clear();
        std::vector<std::string> batched;
        {
            const Database::WriteBatch batch(database());
            c.writes(kept, account_, batched);
        }
        EXPECT_EQ(single, batched);
        EXPECT_EQ(one, stored());

        clear();
        std::vector<std::string> left;
        try
        {
            const Database::WriteBatch batch(database());
            c.writes(kept, account_, left);
            throw std::runtime_error("left");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(single, left);
        EXPECT_EQ(one, stored());
        outcomes.insert(outcomes.end(), single.begin(), single.end());
    }
    // Both outcomes occur, or the comparison proves less than it says.
    EXPECT_NE(std::count(outcomes.begin(), outcomes.end(), "no failure"), 0);
    EXPECT_NE(std::count_if(outcomes.begin(), outcomes.end(),
                            [](const std::string& s) { return s != "no failure"; }),
              0);
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
