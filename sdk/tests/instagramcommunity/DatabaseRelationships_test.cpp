/*
 * Tests how Database keeps the relationship rows of an account, meaning which users are on which
 * list, along with the attribute text stored per list. The fixture opens a fresh database and adds
 * one account, and the tests file their rows under that account's id. Rows mostly go in through
 * updateRelationship; raw SQL steps in where a test needs two rows for one user, which that call
 * would merge. Results are read back through the Database, or by SQL on a separate connection that
 * shows what was really stored.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include "DatabaseTestSupport.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::hex;

class DatabaseRelationshipsTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base SetUp makes the folder and the database path, open() needs both, and
        // addAccount() needs the open database, so this order is fixed.
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount();
    }

    // A second call with the same user and type updates the earlier row; with boost::none as the
    // user it adds a row every time. A user id must come from addUser(), as the write is otherwise
    // refused and merely logged.
    void add(std::int64_t timestamp, const OptionalUuid& user, const std::string& name,
             DatabaseRelationshipType type = DatabaseRelationshipType::FollowerUsers)
    {
        DatabaseRelationshipEntry entry;
        entry.accountId = account_;
        entry.timestamp = timestamp;
        entry.userId = user;
        entry.username = name;
        // Derived from the name, so loaded() can tell rows apart: "bob" at 20 reads back as
        // "ig-bob@20".
        entry.instagramId = "ig-" + name;
        entry.relationshipType = type;
        database().updateRelationship(entry);
    }

    // "instagramId@timestamp" of each loaded membership, in load order.
    std::vector<std::string> loaded(DatabaseRelationshipType type = DatabaseRelationshipType::FollowerUsers)
    {
        std::vector<std::string> all;
        for (const DatabaseRelationshipEntry& entry : database().loadRelationships(account_, type))
            all.push_back(entry.instagramId + "@" + std::to_string(entry.timestamp));
        return all;
    }

    boost::uuids::uuid account_;
};

TEST_F(DatabaseRelationshipsTest, LoadSortsNewestFirstAndCollapsesRunsOfOneUser)
{
    const boost::uuids::uuid ann = addUser("ann"), bob = addUser("bob");
    // Two rows of one user, as an older build could leave them.
    add(10, ann, "ann");
    // Written past updateRelationship, which would have changed the row at 10 instead of adding
    // one. The literal 2 is how FollowerUsers is stored.
    exec("INSERT INTO RelationshipUsers (accountId, timestamp, username, instagramId, userId, "
         "relationshipType) "
         "VALUES (x'" +
         hex(account_) + "', 30, 'ann', 'ig-ann-new', x'" + hex(ann) + "', 2)");
    add(20, bob, "bob");
    // Rows without a user all stay, however alike.
    add(5, boost::none, "ghost");
    add(5, boost::none, "ghost");
    add(-1, boost::none, "old");
    // The newest timestamp of all, on another list: it would come first below if loading ignored
    // the type.
    add(99, ann, "other list", DatabaseRelationshipType::BlackList);

    // Only neighbours in the sorted order collapse. Ann's rows at 30 and 10 both stay because
    // bob's at 20 lies between them.
    EXPECT_EQ(loaded(), (std::vector<std::string>{"ig-ann-new@30", "ig-bob@20", "ig-ann@10", "ig-ghost@5",
                                                  "ig-ghost@5", "ig-old@-1"}));

    // With bob's row gone, ann's two rows meet and the newer stays.
    database().removeRelationship(account_, bob, DatabaseRelationshipType::FollowerUsers);
    EXPECT_EQ(loaded(), (std::vector<std::string>{"ig-ann-new@30", "ig-ghost@5", "ig-ghost@5", "ig-old@-1"}));
    EXPECT_TRUE(loaded(DatabaseRelationshipType::SelfUser).empty());
}

TEST_F(DatabaseRelationshipsTest, SecondRecordOfAMembershipUpdatesIt)
{
    const boost::uuids::uuid ann = addUser("ann");
    add(10, ann, "ann");
    DatabaseRelationshipEntry again;
    again.accountId = account_;
    again.userId = ann;
    // Time and name are taken over from the second record, while the instagramId of the first is
    // kept, which gives "20|ann renamed|ig-ann".
    again.timestamp = 20;
    again.username = "ann renamed";
    again.instagramId = "ignored";
    again.relationshipType = DatabaseRelationshipType::FollowerUsers;
    database().updateRelationship(again);
    EXPECT_EQ(rows("SELECT timestamp, username, instagramId FROM RelationshipUsers"),
              std::vector<std::string>{"20|ann renamed|ig-ann"});

    // Without a user nothing matches, so every record is a new row.
    add(1, boost::none, "x");
    add(1, boost::none, "x");
    // Ann's single row plus the two without a user.
    EXPECT_EQ(count("RelationshipUsers"), 3);
}

TEST_F(DatabaseRelationshipsTest, FailedRecordIsLoggedNotThrown)
{
    DatabaseRelationshipEntry entry;
    entry.accountId = account_;
    // No User row has this id, so the insert breaks a constraint. updateRelationship returns
    // normally all the same, and the log line is the one trace of the failure.
    entry.userId = details::genRandomUuid();
    entry.username = "private name";
    database().updateRelationship(entry);
    EXPECT_EQ(count("RelationshipUsers"), 0);
    const std::vector<std::string> logged = logLines(3, "Database");
    // Asserted, not expected, because the next checks index logged[0].
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("sqlite"), std::string::npos) << logged[0];
    // The log names the SQLite failure but must not carry the values of the row.
    EXPECT_EQ(logged[0].find("private name"), std::string::npos) << logged[0];
}

TEST_F(DatabaseRelationshipsTest, RemovalsByNameUserAndRow)
{
    const boost::uuids::uuid ann = addUser("ann"), bob = addUser("bob");
    add(1, ann, "same");
    add(2, bob, "same");
    add(3, boost::none, "same");
    add(4, ann, "same", DatabaseRelationshipType::BlackList);
    // Removal by name ignores the user: the rows of ann, of bob and of nobody all go. It does
    // respect the list, so ann's row of type 3, the stored value of BlackList, is left.
    database().removeRelationship(account_, std::string("same"), DatabaseRelationshipType::FollowerUsers);
    EXPECT_EQ(rows("SELECT relationshipType FROM RelationshipUsers"), std::vector<std::string>{"3"});

    database().removeRelationship(account_, ann, DatabaseRelationshipType::BlackList);
    EXPECT_EQ(count("RelationshipUsers"), 0);

    add(5, bob, "bob");
    // The numeric overload takes the row's own id and needs neither account nor list.
    database().removeRelationship(std::stoll(value("SELECT id FROM RelationshipUsers")));
    EXPECT_EQ(count("RelationshipUsers"), 0);
}

TEST_F(DatabaseRelationshipsTest, UsersOfAListComeOnce)
{
    const boost::uuids::uuid ann = addUser("ann");
    add(1, ann, "ann");
    // A second row of ann on the same list, newer and without a username. The result has one entry
    // per user, not per row, so she is still returned once.
    exec("INSERT INTO RelationshipUsers (accountId, timestamp, userId, relationshipType) VALUES (x'" +
         hex(account_) + "', 2, x'" + hex(ann) + "', 2)");
    const std::vector<DatabaseUserEntry> users =
        database().loadRelationshipUsers(account_, DatabaseRelationshipType::FollowerUsers);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "ann");
    EXPECT_TRUE(database().loadRelationshipUsers(account_, DatabaseRelationshipType::UnfollowList).empty());
}

TEST_F(DatabaseRelationshipsTest, ListAttributes)
{
    Database& db = database();
    EXPECT_EQ(db.loadRelationshipAttributes(account_, 3), "");
    db.updateRelationshipAttributes(account_, 3, "{\"first\":1}");
    // Replaces the stored text as a whole; the JSON is not merged, so "first" is gone afterwards.
    db.updateRelationshipAttributes(account_, 3, "{\"second\":2}");
    db.updateRelationshipAttributes(account_, 4, "{\"other\":3}");
    // count() pastes its argument behind FROM, which is why a WHERE clause can ride along.
    EXPECT_EQ(count("RelationshipAttributes WHERE type = 3"), 1);
    EXPECT_EQ(db.loadRelationshipAttributes(account_, 3), "{\"second\":2}");
    EXPECT_EQ(db.loadRelationshipAttributes(account_, 4), "{\"other\":3}");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
