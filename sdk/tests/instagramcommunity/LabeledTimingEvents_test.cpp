/*
 * Runs the per-account and global event logs against an SQLite database and checks them from two
 * sides: the counts and lookups they answer, and SQL on the EventLog rows. The fixture opens a
 * core, adds one account and holds its context, because a core hands out an account's log only
 * while that context lives. Reopening the core keeps the account and its rows, so counts taken
 * afterwards come from the table. Some tests refuse writes with triggers, rename the table or
 * register from several threads, then look at what the logs report.
 */
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include <ctime>
#include <set>
#include <thread>

#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::hex;

// The key is the XOR of the two 8-byte halves of the MD5 digest, each read little-endian. For
// "abc" the digest is 900150983cd24fb0 d6963f7d28e17f72; its halves read as B04FD23C98500190 and
// 727FE1287D3F96D6, which XOR to C2303314E56F9746. Rows are stored under this key, so a different
// folding would leave existing rows unmatched.
TEST(StringMd5, FoldsTheDigestTo64Bits)
{
    struct Case
    {
        const char* text;
        std::uint64_t key;
    } cases[] = {
        {"abc", 0xC2303314E56F9746ULL},
        {"", 0x7AF0F86341859D3DULL},
        {"action.like", 0x29467C5891E272CDULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_md5(c.text), c.key) << '"' << c.text << '"';
    // Labels are hashed as they are, without folding case, so these two name separate logs.
    EXPECT_NE(string_md5("Action.like"), string_md5("action.like"));
}

class LabeledTimingEventsTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        start();
    }

    // Also the second half of restart(): the account row is added only the first time, so a
    // reopened core finds its earlier events under the same id.
    void start()
    {
        open();
        if (!accountId_)
            accountId_ = addAccount("one");
        account_ = Account::create(accountId_);
        context_ = AccountContext::create(core_, account_);
    }

    // The context goes before the core it was created with. Rebuilding both drops the counts held
    // in memory, which makes the next query read the table.
    void restart()
    {
        context_.reset();
        closeCore();
        start();
    }

    // Asks the core anew on each call, since a restart replaces both the core and the account
    // object.
    LabeledTimingEvents& events() { return core_->events(account_); }
    LabeledTimingEvents& global() { return *core_->globalTimingEvents(); }

    boost::shared_ptr<User> user(const std::string& id)
    {
        return User::create(core_, account_, "name-" + id, id);
    }
    boost::shared_ptr<Photo> photo(const std::string& code, const std::string& id = "")
    {
        return Photo::create(core_, account_, code, id);
    }

    // Carries no label: merge and drop take one label for the whole list.
    Event event(std::int64_t time, const boost::shared_ptr<User>& who = nullptr,
                const boost::shared_ptr<Photo>& what = nullptr)
    {
        Event e;
        e.time = time;
        e.user = who;
        e.photo = what;
        return e;
    }

    // label key sign, second and party of every row of the label, in row order.
    std::vector<std::string> stored(const std::string& label)
    {
        // SQLite integers are signed, so a key with its top bit set is stored as a negative
        // number; the "abc" key above would be one.
        const std::string key = std::to_string(static_cast<std::int64_t>(string_md5(label)));
        // A dropped row keeps its place under the negated key and shows as '-'; a row of another
        // label shows as '?'. The parentheses after the minus matter, as a negative key would
        // otherwise give "--", which starts an SQL comment. Joining text to NULL gives NULL, so
        // ifnull leaves out a missing party or media code: "+1:u1/c1" against "+12".
        return rows(
            "SELECT CASE label WHEN " + key + " THEN '+' WHEN -(" + key +
            ") THEN '-' ELSE '?' END || (timestamp - " + std::to_string(base_) +
            ") || ifnull(':' || partyId, '') || ifnull('/' || mediaCode, '') FROM EventLog ORDER BY id");
    }

    std::int64_t count(const std::string& label) { return events().count(label, base_ - 100, base_ + 100); }
    std::int64_t globalCount(const std::string& label)
    {
        return global().count(label, base_ - 100, base_ + 100);
    }

    // Recent enough for a reopened core to load the rows, and far enough back that the small
    // offsets added by the tests stay in the past. It is fixed once per test, so offsets still
    // match after a restart.
    const std::int64_t base_ = std::time(nullptr) - 1000;
    OptionalUuid accountId_;
    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
};

TEST_F(LabeledTimingEventsTest, RegistrationWritesOneRowAndCountsTwice)
{
    events().registerEvent("action.follow", base_, user("u1"), photo("c1", "m1"));
    events().registerEvent("action.follow", base_ + 1);

    EXPECT_EQ(
        rows("SELECT label, accountId = x'" + hex(*accountId_) +
             "', partyId, partyName, mediaId, mediaCode FROM EventLog ORDER BY id"),
        (std::vector<std::string>{std::to_string(static_cast<std::int64_t>(string_md5("action.follow"))) +
                                      "|1|u1|name-u1|m1|c1",
                                  std::to_string(static_cast<std::int64_t>(string_md5("action.follow"))) +
                                      "|1|NULL|NULL|NULL|NULL"}));
    EXPECT_EQ(count("action.follow"), 2);
    EXPECT_EQ(globalCount("action.follow"), 2);
    EXPECT_EQ(count("Action.follow"), 0);
    // A range whose end lies before its start counts nothing.
    EXPECT_EQ(events().count("action.follow", base_ + 1, base_), 0);

    long from = 0, to = 0;
    events().available("action.follow", from, to);
    EXPECT_EQ(from, base_);
    EXPECT_EQ(to, base_ + 1);
}

TEST_F(LabeledTimingEventsTest, CountsSurviveReopeningAndTheGlobalLogReadsEveryAccount)
{
    events().registerEvent("action.like", base_);
    events().registerEvent("action.like", base_ + 5);
    // Outside the window: stored, not loaded again.
    events().registerEvent("action.like", static_cast<long>(base_ - 64 * 86400));
    const boost::uuids::uuid second = addAccount("two");
    // Written behind the logs' back, so the row is seen only once the restart loads the table.
    exec("INSERT INTO EventLog (accountId, label, timestamp) VALUES (x'" + hex(second) + "', " +
         std::to_string(static_cast<std::int64_t>(string_md5("action.like"))) + ", " + std::to_string(base_) +
         ")");

    restart();
    EXPECT_EQ(count("action.like"), 2);
    EXPECT_EQ(events().count("action.like", 0, base_ + 100), 2);
    // Two events of the first account and one of the second; the one 64 days old is outside.
    EXPECT_EQ(globalCount("action.like"), 3);
}

TEST_F(LabeledTimingEventsTest, LookupFindsTheUsersLatestEvent)
{
    events().registerEvent("action.follow", base_, user("u1"));
    events().registerEvent("action.follow", base_ + 9, user("u1"));
    events().registerEvent("action.follow", base_ + 20, user("u2"));
    EXPECT_EQ(events().lookup("action.follow", user("u1")), base_ + 9);
    EXPECT_EQ(events().lookup("action.follow", user("u3")), -1);
    EXPECT_EQ(events().lookup("action.follow", nullptr), -1);
    // The global log counts this event but does not find it by user.
    EXPECT_EQ(global().lookup("action.follow", user("u1")), -1);
}

TEST_F(LabeledTimingEventsTest, MergeAddsOnlyWhatIsNotStored)
{
    events().registerEvent("instagram.like", base_ + 1, user("u1"), photo("c1", "m1"));
    events().registerEvent("instagram.like", base_ + 2, user("u2"), photo("c2", ""));
    // The media id is cleared in the table itself, and the restart makes the log start from the
    // changed row.
    exec("UPDATE EventLog SET mediaId = NULL WHERE partyId = 'u2'");
    restart();

    const std::vector<Event> feed = {
        event(base_ + 1, user("u1"), photo("c1", "m1")), // stored
        event(base_ + 1, user("u1"), photo("c9", "m9")), // same party, other media
        event(base_ + 2, user("u2"), photo("c5", "m5")), // stored without media id: suppressed
        event(base_ + 3, user("u3")),
    };
    EXPECT_EQ(events().merge("instagram.like", feed), 2);
    // The two events added by the first merge now count as stored, so repeating a feed is
    // harmless.
    EXPECT_EQ(events().merge("instagram.like", feed), 0);
    EXPECT_EQ(stored("instagram.like"),
              (std::vector<std::string>{"+1:u1/c1", "+2:u2/c2", "+1:u1/c9", "+3:u3"}));
    EXPECT_EQ(count("instagram.like"), 4);
    EXPECT_EQ(globalCount("instagram.like"), 4);
    EXPECT_EQ(events().merge("instagram.like", {}), 0);
}

TEST_F(LabeledTimingEventsTest, DropRemovesWhatTheListNoLongerHolds)
{
    // Three events share one second, so dropping has to tell them apart by party and not by time
    // alone.
    for (const char* id : {"u1", "u2", "u3"})
        events().registerEvent("instagram.follow", base_ + 10, user(id), photo(std::string("c") + id));
    events().registerEvent("instagram.follow", base_ + 9, user("u0"));
    events().registerEvent("instagram.follow", base_ + 11, user("u4"));
    events().registerEvent("instagram.follow", base_ + 12);

    // The whole truth of its span: nothing to remove.
    EXPECT_EQ(events().drop("instagram.follow", {event(base_ + 9, user("u0")), event(base_ + 10, user("u1")),
                                                 event(base_ + 10, user("u2")), event(base_ + 10, user("u3")),
                                                 event(base_ + 11, user("u4"))}),
              0);
    // One event of a second: every other event of that very second goes.
    EXPECT_EQ(events().drop("instagram.follow", {event(base_ + 10, user("u2"))}), 2);
    EXPECT_EQ(stored("instagram.follow"),
              (std::vector<std::string>{"-10:u1/cu1", "+10:u2/cu2", "-10:u3/cu3", "+9:u0", "+11:u4", "+12"}));
    EXPECT_EQ(events().count("instagram.follow", base_ + 10, base_ + 10), 1);
    EXPECT_EQ(global().count("instagram.follow", base_ + 10, base_ + 10), 1);

    // A span of two seconds never reaches past it; a row without a party goes too.
    EXPECT_EQ(
        events().drop("instagram.follow", {event(base_ + 11, user("u4")), event(base_ + 12, user("u9"))}), 0);
    // In the call before, +12 was the last second of the list and the row there stayed. This list
    // runs on to +13, which puts +12 inside the span, and the row is marked.
    EXPECT_EQ(events().drop("instagram.follow", {event(base_ + 11, user("u4")), event(base_ + 13)}), 1);
    EXPECT_EQ(stored("instagram.follow").back(), "-12");
    EXPECT_EQ(count("instagram.follow"), 3);
    EXPECT_TRUE(logLines(3, "Database").empty());
}

TEST_F(LabeledTimingEventsTest, FailedBatchesLeaveMemoryAsItWas)
{
    events().registerEvent("instagram.like", base_ + 1, user("u1"));
    // ABORT makes the insert fail inside SQLite. The merge reports 0 added instead of throwing,
    // and neither log may count the two events.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON EventLog BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(events().merge("instagram.like", {event(base_ + 2, user("u2")), event(base_ + 3, user("u3"))}),
              0);
    EXPECT_EQ(count("instagram.like"), 1);
    EXPECT_EQ(globalCount("instagram.like"), 1);

    // Dropping rewrites the label of a row instead of deleting it, so an update trigger is what
    // stops it. Without the refusal this list would drop u1, which it does not name.
    exec("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON EventLog BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(events().drop("instagram.like", {event(base_ + 1, user("u9"))}), 0);
    EXPECT_EQ(count("instagram.like"), 1);
    EXPECT_EQ(stored("instagram.like"), (std::vector<std::string>{"+1:u1"}));
    // One line for each refused batch, although the merge carried two events.
    EXPECT_EQ(logLines(3, "Database").size(), 2u);

    // A single registration that fails is thrown and counted nowhere.
    EXPECT_THROW(events().registerEvent("instagram.like", base_ + 5), std::exception);
    EXPECT_EQ(count("instagram.like"), 1);
    EXPECT_EQ(globalCount("instagram.like"), 1);
}

TEST_F(LabeledTimingEventsTest, AFailedFirstLoadIsRetried)
{
    events().registerEvent("action.like", base_);
    // Registering has already filled the log's memory; only a new core has to load the label
    // again.
    restart();
    exec("ALTER TABLE EventLog RENAME TO Away");
    EXPECT_EQ(count("action.like"), 0);
    EXPECT_EQ(events().lookup("action.like", user("u1")), -1);
    EXPECT_FALSE(logLines(2, "LabeledTimingEvents").empty());
    exec("ALTER TABLE Away RENAME TO EventLog");
    // The failed load must not be remembered as an empty log, or this would stay 0.
    EXPECT_EQ(count("action.like"), 1);
}

// The labels are not used beforehand, so the threads also race to create each store. Every thread
// registers 40 events over 5 labels, 8 for each, so 8 threads leave 64 per label and 320 rows.
TEST_F(LabeledTimingEventsTest, ThreadsShareOneStorePerLabel)
{
    const int threads = 8, perThread = 40;
    std::vector<std::thread> workers;
    // The thread number is captured by value because the loop variable changes while the workers
    // run.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(
            [&, i]
            {
                for (int n = 0; n < perThread; ++n)
                {
                    const std::string label = "fresh." + std::to_string(n % 5);
                    // Offsets run from 0 to 6, within the ranges counted below.
                    events().registerEvent(label, static_cast<long>(base_ + (n + i) % 7));
                    events().count(label, base_ - 1, base_ + 10);
                }
            });
    for (std::thread& worker : workers)
        worker.join();

    std::int64_t total = 0;
    for (int k = 0; k < 5; ++k)
    {
        const std::string label = "fresh." + std::to_string(k);
        EXPECT_EQ(count(label), threads * perThread / 5) << label;
        EXPECT_EQ(globalCount(label), threads * perThread / 5) << label;
        EXPECT_EQ(core_->events(account_).count(label, base_ - 1, base_ + 10), count(label));
        total += count(label);
    }
    EXPECT_EQ(total, threads * perThread);
    EXPECT_EQ(value("SELECT count(*) FROM EventLog"), std::to_string(threads * perThread));
    // One store per key: the same object on every call.
    auto& impl = static_cast<LabeledTimingEventsImpl&>(events());
    EXPECT_EQ(impl.timingEvents("fresh.0").get(), impl.timingEvents("fresh.0").get());
}

TEST_F(LabeledTimingEventsTest, AccountsWithoutIdRecordNothingAndSeeNoOneElse)
{
    events().registerEvent("action.like", base_);
    const boost::shared_ptr<Account> first = Account::create(boost::none),
                                     second = Account::create(boost::none);
    // Both contexts are held until the end of the test, as the core refuses the log of an account
    // without a live one.
    const boost::shared_ptr<AccountContext> firstContext = AccountContext::create(core_, first),
                                            secondContext = AccountContext::create(core_, second);
    LabeledTimingEvents& firstLog = core_->events(first);
    LabeledTimingEvents& secondLog = core_->events(second);

    // Without an id the event is dropped silently: no exception, no row and no count, even in the
    // log that registered it.
    firstLog.registerEvent("action.like", base_ + 1, user("u1"));
    EXPECT_EQ(firstLog.merge("action.like", {event(base_ + 2, user("u2"))}), 0);
    for (LabeledTimingEvents* log : {&firstLog, &secondLog})
    {
        EXPECT_EQ(log->count("action.like", base_ - 100, base_ + 100), 0);
        EXPECT_EQ(log->lookup("action.like", user("u1")), -1);
    }
    EXPECT_EQ(count("action.like"), 1);
    EXPECT_EQ(stored("action.like"), std::vector<std::string>{"+0"});
}

TEST_F(LabeledTimingEventsTest, LiveContextAndCoreAreNeeded)
{
    const boost::shared_ptr<Account> stranger = Account::create(boost::none);
    EXPECT_EQ(test::failureOf([&] { core_->events(stranger); }), "Core: broken account context");

    // Taken while the context lives, so the log object outlasts both the context and the core.
    const boost::shared_ptr<LabeledTimingEventsImpl> log = context_->timingEvents();
    context_.reset();
    EXPECT_EQ(test::failureOf([&] { core_->events(account_); }), "Core: broken account context");
    closeCore();
    // A log left without its core answers 0 to queries and batches instead of failing.
    EXPECT_EQ(log->count("action.like", 0, 1 << 30), 0);
    EXPECT_EQ(log->merge("action.like", {event(base_)}), 0);
    EXPECT_EQ(log->drop("action.like", {event(base_)}), 0);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
