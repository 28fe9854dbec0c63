/*
 * Checks the event log of the database: single and batch inserts, loads of full entries or bare
 * timestamps for a label, the lookup of a party's latest event, and removal, which negates a row's
 * label instead of deleting the row. The tests share a fixture that opens a database with two
 * accounts. Entries go in through the public calls, raw SQL adds rows with an empty or NULL
 * account, and plain queries, dumps and the log show what was really stored.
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

// Read as a signed 64-bit column value this is -9223372036854775807. Its negation,
// 9223372036854775807, still fits, so removal can flip the sign without overflow.
const std::uint64_t likeKey = 0x8000000000000001ULL; // sign bit set: keys keep their bit pattern
const std::uint64_t followKey = 42;

class EventLogTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        open();
        account_ = addAccount("one");
        other_ = addAccount("two");
    }

    // A party id "p1" also sets the name "name-p1", and a media code "c1" the media id "id-c1". A
    // null pointer leaves both members of its pair unset.
    static DatabaseEventLogEntryEx entry(const OptionalUuid& account, std::uint64_t label, std::int64_t time,
                                         const char* partyId = nullptr, const char* mediaCode = nullptr)
    {
        DatabaseEventLogEntryEx e;
        e.accountId = account;
        e.label = label;
        e.timestamp = time;
        if (partyId)
        {
            e.partyId = std::string(partyId);
            e.partyName = "name-" + std::string(partyId);
        }
        if (mediaCode)
        {
            e.mediaCode = std::string(mediaCode);
            e.mediaId = "id-" + std::string(mediaCode);
        }
        return e;
    }

    // A row written past the foreign key, as the old layout's migration leaves them.
    void raw(const std::string& account, std::uint64_t label, std::int64_t time)
    {
        // The account is spliced in as SQL, so callers pass a blob literal or the word NULL. The
        // label is cast to signed because SQLite would read the unsigned text 9223372036854775809
        // as a floating-point number.
        exec("INSERT INTO EventLog (accountId, label, timestamp) VALUES (" + account + ", " +
             std::to_string(static_cast<std::int64_t>(label)) + ", " + std::to_string(time) + ")");
    }

    // The database's empty uuid as a blob literal: the account that removal looks for when an
    // entry names none.
    std::string emptyBlob() { return "x'" + hex(database().emptyUuid()) + "'"; }

    // The default span of 0 to 1000 takes in every time used by the tests that omit the bounds.
    std::vector<std::int64_t> times(const OptionalUuid& account, std::int64_t from = 0,
                                    std::int64_t to = 1000)
    {
        return database().loadTimestampsForLabel(likeKey, account, from, to);
    }

    boost::uuids::uuid account_;
    boost::uuids::uuid other_;
};

typedef std::vector<std::int64_t> Times;

TEST_F(EventLogTest, RecordsRoundTripWithNullsAndEmptyTexts)
{
    DatabaseEventLogEntry shortEntry;
    shortEntry.accountId = account_;
    shortEntry.label = likeKey;
    shortEntry.timestamp = -5;
    database().addEventLog(shortEntry);

    DatabaseEventLogEntryEx full = entry(account_, likeKey, 7, "p1", "c1");
    full.partyName = std::string(); // an empty text stays a present value
    database().addEventLog(full);

    // The short entry's party columns are NULL, while the cleared name of the full one is an empty
    // text, so absent and empty stay apart.
    EXPECT_EQ(rows("SELECT label, timestamp, partyId, partyName FROM EventLog ORDER BY id"),
              (std::vector<std::string>{"-9223372036854775807|-5|NULL|NULL", "-9223372036854775807|7|p1|"}));
    // The span starts below zero to take in the entry at -5. Its four party and media members come
    // back absent, shown as "-".
    const std::vector<DatabaseEventLogEntryEx> loaded = database().loadEventsEx(likeKey, account_, -10, 10);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(test::text(loaded[0]), hex(account_) + "|" + std::to_string(likeKey) + "|-5|-|-|-|-|");
    EXPECT_EQ(test::text(loaded[1]), test::text(full));
}

TEST_F(EventLogTest, LoadTimestampsBoundsAndAccounts)
{
    // Out of order and with 20 twice, so that the expected lists prove both the sorting and that
    // duplicates are kept.
    for (std::int64_t t : {30, 10, 20, 20})
        database().addEventLog(entry(account_, likeKey, t));
    database().addEventLog(entry(other_, likeKey, 15));
    database().addEventLog(entry(account_, followKey, 15));
    raw(emptyBlob(), likeKey, 25);
    raw("NULL", likeKey, 26);
    // A matching row without a time: raw() takes a number, so it goes in at 0 and is then cleared.
    // No other row has time 0. It may appear in no list, not even one starting at 0.
    raw("x'" + hex(account_) + "'", likeKey, 0);
    exec("UPDATE EventLog SET timestamp = NULL WHERE timestamp = 0");

    struct Case
    {
        const char* name;
        std::int64_t from, to;
        bool withAccount;
        Times expected;
    } cases[] = {
        {"whole span, sorted", 0, 1000, true, {10, 20, 20, 30}},
        {"both bounds included", 10, 30, true, {10, 20, 20, 30}},
        {"one second", 20, 20, true, {20, 20}},
        {"from after to", 30, 10, true, {}},
        {"every account, empty uuid and NULL rows", 0, 1000, false, {10, 15, 20, 20, 25, 26, 30}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.withAccount ? times(account_, c.from, c.to)
                                : database().loadTimestampsForLabel(likeKey, c.from, c.to),
                  c.expected);
    }
}

TEST_F(EventLogTest, LookupFindsTheLatestEventOfAParty)
{
    database().addEventLog(entry(account_, likeKey, 10, "p1"));
    database().addEventLog(entry(account_, likeKey, 30, "p1"));
    database().addEventLog(entry(other_, likeKey, 50, "p1"));
    database().addEventLog(entry(account_, likeKey, 40)); // no party: NULL id and name
    DatabaseEventLogEntryEx empty = entry(account_, likeKey, 45);
    empty.partyId = std::string();
    empty.partyName = std::string();
    database().addEventLog(empty);

    // The latest of this account's 10 and 30. The 50 belongs to the other account and wins only
    // when no account is given.
    EXPECT_EQ(database().lookupEvent(likeKey, account_, "p1", "name-p1"), 30);
    EXPECT_EQ(database().lookupEvent(likeKey, boost::none, "p1", "name-p1"), 50);
    // Id and name must both match; -1 says that nothing was found.
    EXPECT_EQ(database().lookupEvent(likeKey, account_, "p1", "other"), -1);
    EXPECT_EQ(database().lookupEvent(followKey, account_, "p1", "name-p1"), -1);
    EXPECT_EQ(database().lookupEvent(likeKey, account_, "", ""), 45);
}

TEST_F(EventLogTest, BatchInsertIsAllOrNothing)
{
    // An empty batch succeeds and adds nothing: the count of 2 comes from the next call alone.
    EXPECT_TRUE(database().addEventLog(std::vector<DatabaseEventLogEntryEx>{}));
    EXPECT_TRUE(database().addEventLog({entry(account_, likeKey, 1), entry(other_, likeKey, 2, "p", "c")}));
    EXPECT_EQ(count("EventLog"), 2);

    const std::string before = dump();
    const boost::uuids::uuid stranger = details::genRandomUuid();
    // The third entry names no stored account: the foreign key fails it.
    EXPECT_FALSE(database().addEventLog(
        {entry(account_, likeKey, 3), entry(account_, likeKey, 4), entry(stranger, likeKey, 5)}));
    // The entries at 3 and 4 were acceptable by themselves, so an unchanged dump shows that they
    // were undone with the third.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(logLines(3, "Database").size(), 1u);
}

TEST_F(EventLogTest, RemovalNegatesExactlyTheNamedRows)
{
    database().addEventLog(entry(account_, likeKey, 10, "p1", "c1"));
    database().addEventLog(entry(account_, likeKey, 10, "p2", "c1"));
    database().addEventLog(entry(account_, likeKey, 20));
    database().addEventLog(entry(account_, likeKey, 30, "twin"));
    database().addEventLog(entry(account_, likeKey, 30, "twin"));
    raw(emptyBlob(), likeKey, 40);
    raw("NULL", likeKey, 40);

    // Still removes the "p1" row at 10. The "p2" row shares its time and media code and must
    // survive, so the party id does take part.
    DatabaseEventLogEntryEx partyNameDiffers = entry(account_, likeKey, 10, "p1", "c1");
    partyNameDiffers.partyName = std::string("renamed"); // name and media id take no part
    partyNameDiffers.mediaId = boost::none;
    EXPECT_TRUE(database().removeEventLog({
        partyNameDiffers, entry(account_, likeKey, 20), entry(account_, likeKey, 99), // matches nothing
        entry(account_, likeKey, 30, "twin"),                                         // matches two
        entry(boost::none, likeKey, 40), // the empty uuid, never NULL
    }));

    // The first column tells whether the account is NULL, the second whether the label is still
    // the original. Only the "p2" row and the NULL-account row keep theirs.
    EXPECT_EQ(rows("SELECT quote(accountId) IS 'NULL', label = " +
                   std::to_string(static_cast<std::int64_t>(likeKey)) +
                   ", timestamp, ifnull(partyId, '') FROM EventLog ORDER BY id"),
              (std::vector<std::string>{"0|0|10|p1", "0|1|10|p2", "0|0|20|", "0|0|30|twin", "0|0|30|twin",
                                        "0|0|40|", "1|1|40|"}));
    EXPECT_EQ(times(account_), (Times{10}));
    EXPECT_EQ(database().lookupEvent(likeKey, account_, "twin", "name-twin"), -1);

    // An entry that matches no row or several is logged, yet the batch still succeeds and both
    // twins are negated. Entries that match exactly one row log nothing.
    const std::vector<std::string> lines = logLines(3, "Database");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ambiguous correlation of the event, UPDATE EventLog SET label = -1 * label", 0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("timestamp = 99"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("'twin'"), std::string::npos) << lines[1];
}

TEST_F(EventLogTest, FailedRemovalRollsBack)
{
    database().addEventLog(entry(account_, likeKey, 10));
    database().addEventLog(entry(account_, likeKey, 20));
    // Only the update of the row at 20 is refused, so the removal at 10 can succeed by itself and
    // has to be undone.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON EventLog WHEN OLD.timestamp = 20 BEGIN SELECT RAISE(ABORT, "
         "'refused'); END");
    EXPECT_FALSE(database().removeEventLog({entry(account_, likeKey, 10), entry(account_, likeKey, 20)}));
    EXPECT_EQ(times(account_), (Times{10, 20}));
    EXPECT_EQ(logLines(3, "Database").size(), 1u);
}

TEST_F(EventLogTest, SingleInsertsAndLoadsThrow)
{
    const boost::uuids::uuid stranger = details::genRandomUuid();
    // A single insert throws where a batch answers false; 19 is SQLite's constraint error.
    EXPECT_EQ(test::failureOf([&] { database().addEventLog(entry(stranger, likeKey, 1)); }),
              "sqlite_error 19");
    // Without the table the loads must throw, since an empty list or -1 would look like an
    // ordinary lack of events.
    exec("ALTER TABLE EventLog RENAME TO Gone");
    EXPECT_NE(test::failureOf([&] { times(account_); }), "no failure");
    EXPECT_NE(test::failureOf([&] { database().lookupEvent(likeKey, account_, "", ""); }), "no failure");
    EXPECT_NE(test::failureOf([&] { database().loadEventsEx(likeKey, account_, 0, 1); }), "no failure");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
