/*
 * Checks the arithmetic of time ranges and the statistics counted from an account's registered
 * events. The range tests need no Core: they pass a fixed second as the current time and compare
 * bounds in UTC seconds. The statistics tests open a Core whose clock the fixture controls,
 * register events at chosen seconds and compare the counts, groups and error texts. Both rest on
 * ranges being half-open, so an event on the end second belongs to the next range.
 */
#include <velquor/instagramcommunity/events/Stats.h>

#include <cmath>
#include <cstdlib>

#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace bg = boost::gregorian;
namespace pt = boost::posix_time;
typedef StatRangeBuilder B;

const pt::ptime epoch(bg::date(1970, 1, 1));

// A local wall time as UTC seconds, with the same fixed offset the ranges use.
long utcOf(pt::ptime local)
{
    // The delta is what must be added to local time to reach UTC. With a delta of minus two hours,
    // 03:00 local on 1970-01-01 becomes 01:00 UTC, which is 3600.
    return static_cast<long>((local + StatRange::utcDelta() - epoch).total_seconds());
}

long utcOf(bg::date day, int hours = 0)
{
    return utcOf(pt::ptime(day, pt::hours(hours)));
}

std::string text(const StatRange& r)
{
    return "[" + std::to_string(r.begin()) + ", " + std::to_string(r.end()) + ")";
}

TEST(StatRange, CustomRanges)
{
    const StatRange r = B::custom(10L, 20L);
    EXPECT_EQ(text(r.next()), "[20, 30)");
    EXPECT_EQ(text(r.previous()), "[0, 10)");
    EXPECT_TRUE(r.covers(10L));
    EXPECT_FALSE(r.covers(20L));
    EXPECT_EQ(r.duration(), 10);
    // Bounds in the wrong order are refused, for seconds and for dates alike, while equal bounds
    // give a valid range that covers nothing.
    EXPECT_EQ(test::failureOf([] { B::custom(20L, 10L); }), "invalid range");
    EXPECT_EQ(test::failureOf([] { B::custom(bg::date(2026, 5, 2), bg::date(2026, 5, 1)); }),
              "invalid range");
    const StatRange empty = B::custom(5L, 5L);
    EXPECT_FALSE(empty.covers(5L));

    // An overlap runs from the later begin to the earlier end. Ranges that merely touch give an
    // empty one at the touching second, [20, 20), while ranges with a gap between them give [0,
    // 0).
    EXPECT_EQ(text(r.overlap(B::custom(20L, 25L))), "[20, 20)");
    EXPECT_EQ(text(r.overlap(B::custom(30L, 40L))), "[0, 0)");
    EXPECT_EQ(text(r.overlap(B::custom(15L, 40L))), "[15, 20)");
    // Second 19 is in both ranges; second 20 is already outside r, so touching does not count as
    // overlapping.
    EXPECT_TRUE(r.overlapsWith(B::custom(19L, 40L)));
    EXPECT_FALSE(r.overlapsWith(B::custom(20L, 40L)));

    // Ears are the stretches added on both sides; the core range keeps its bounds. They move with
    // it: next() turns [10, 20) into [20, 30), whose right ear is [30, 35). A range that was not
    // extended answers [0, 0).
    const StatRange eared = r.extend(5);
    EXPECT_TRUE(eared.extended());
    EXPECT_EQ(text(eared.leftEar()), "[5, 10)");
    EXPECT_EQ(text(eared.rightEar()), "[20, 25)");
    EXPECT_EQ(text(eared.next().rightEar()), "[30, 35)");
    EXPECT_EQ(text(r.leftEar()), "[0, 0)");
}

TEST(StatRange, CalendarRangesFollowTheClock)
{
    const bg::date day(2026, 7, 15);
    const long now = utcOf(day, 13);
    EXPECT_EQ(B::localToday(now), day);
    EXPECT_TRUE(B::today(now).covers(utcOf(day, 13)));
    EXPECT_EQ(B::today(now).begin(), utcOf(day));
    EXPECT_EQ(B::today(now).duration(), 86400);
    EXPECT_TRUE(B::yesterday(now).next().equalTo(B::today(now)));
    // The last N days end where today begins, so today is left out: for 15 July the seven days are
    // 8 to 14 July.
    EXPECT_EQ(B::lastNDays(7, now).end(), B::today(now).begin());
    EXPECT_EQ(B::lastNDays(7, now).duration(), 7 * 86400);
    EXPECT_EQ(B::thisMonth(now).begin(), utcOf(bg::date(2026, 7, 1)));
    EXPECT_EQ(B::thisMonth(now).end(), utcOf(bg::date(2026, 8, 1)));
    EXPECT_EQ(B::previousMonth(now).begin(), utcOf(bg::date(2026, 6, 1)));
    EXPECT_EQ(B::thisYear(now).begin(), utcOf(bg::date(2026, 1, 1)));
    EXPECT_EQ(B::previousYear(now).end(), utcOf(bg::date(2026, 1, 1)));
    // With dates the last day is included, so the same date twice is one full day, unlike equal
    // bounds in seconds, which are empty.
    EXPECT_EQ(B::custom(day, day).duration(), 86400);
    EXPECT_TRUE(B::thisMonth(now).covers(day));
    EXPECT_TRUE(B::today(now).covers(pt::ptime(day, pt::hours(23))));
}

TEST(StatRange, WeeksStartOnTheLocalesFirstDay)
{
    const char* all = std::getenv("LC_ALL");
    // Days are numbered from 1 for Sunday, so 2 is Monday. rfind with position 0 tests for a
    // prefix, so "de_DE.UTF-8" matches too.
    const int expected = all && std::string(all).rfind("de_DE", 0) == 0 ? 2 : 1;
    EXPECT_EQ(B::firstDayOfWeek(), expected);

    // 2026-03-01 is a Sunday.
    const bg::date first = bg::date(2026, 3, 1) + bg::days(expected - 1);
    {
        // The first day itself must open the new week, not close the old one. The week starts on 1
        // March where Sunday is first and on 2 March where Monday is.
        const long now(utcOf(first, 9));
        EXPECT_EQ(B::thisWeek(now).begin(), utcOf(first));
        EXPECT_EQ(B::thisWeek(now).duration(), 7 * 86400);
        EXPECT_EQ(B::previousWeek(now).begin(), utcOf(first - bg::days(7)));
    }
    {
        const long now(utcOf(first + bg::days(3), 9));
        EXPECT_EQ(B::thisWeek(now).begin(), utcOf(first));
    }
    {
        // Late on the day before, the week that began seven days earlier is still running.
        const long now(utcOf(first - bg::days(1), 23));
        EXPECT_EQ(B::thisWeek(now).begin(), utcOf(first - bg::days(7)));
    }
    {
        // Midnight on the first of a month already belongs to that month.
        const long now(utcOf(bg::date(2026, 3, 1), 0));
        EXPECT_EQ(B::thisMonth(now).begin(), utcOf(bg::date(2026, 3, 1)));
    }
}

class StatsTest : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        test::DatabaseTest::SetUp();
        CoreOptions options;
        // The lambda reads now_ at each call, so a test can set the time after the Core is made.
        // It captures the fixture, which must outlive the clock's use.
        options.statsClock = [this] { return now_ ? now_ : static_cast<long>(std::time(nullptr)); };
        open(std::string(), options);
        account_ = Account::create(addAccount("one"));
        context_ = AccountContext::create(core_, account_);
    }

    LabeledTimingEvents& events() { return core_->events(account_); }
    Stats stats() { return Stats(core_, account_, {}); }

    std::vector<std::pair<long, unsigned>> groups(const StatSlice& slice)
    {
        std::vector<std::pair<long, unsigned>> all;
        // The iterator gives each group's start in local time; converting it to UTC seconds lets
        // tests compare it with the seconds they registered.
        for (SliceIterator it = slice.begin(); !it.equal(slice.end()); ++it)
            all.emplace_back(utcOf(it->first), it->second);
        return all;
    }

    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
    // The Core's statistics second; 0 follows the real clock.
    long now_ = 0;
};

TEST_F(StatsTest, SlicesCountEachEventOnce)
{
    // Five days back keeps the whole range in the past: its end, three days after the start, is
    // 10:00 the day before yesterday.
    const bg::date day = B::localToday() - bg::days(5);
    const long start = utcOf(day, 10);
    // One at the start, one on each midnight, one just before the end.
    for (long t : {start, utcOf(day + bg::days(1)), utcOf(day + bg::days(2)), utcOf(day + bg::days(3)),
                   start + 3 * 86400 - 1, start + 3 * 86400})
        events().registerEvent("action.follow", t);

    StatSlice slice = stats().slice(Stats::ActionFollow);
    // The available range ends one second after the last event, because an exclusive end on the
    // event itself would leave it out.
    EXPECT_EQ(text(slice.available()), text(B::custom(start, start + 3 * 86400 + 1)));
    const StatRange range = B::custom(start, start + 3 * 86400);
    slice.reset(range, StatSlice::ByDay, 0);
    // Days are cut at local midnight, not every 24 hours from the start. Three days from 10:00
    // therefore make four groups, the first and last partial. The last holds its midnight event
    // and the one a second before the end; the event on the end is left out, so the sum is 5 and
    // the average 5 / 4.
    const std::vector<std::pair<long, unsigned>> expected = {{start, 1},
                                                             {utcOf(day + bg::days(1)), 1},
                                                             {utcOf(day + bg::days(2)), 1},
                                                             {utcOf(day + bg::days(3)), 2}};
    EXPECT_EQ(groups(slice), expected);
    EXPECT_EQ(slice.sum(), 5u);
    EXPECT_EQ(slice.min(), 1u);
    EXPECT_EQ(slice.max(), 2u);
    EXPECT_DOUBLE_EQ(slice.average(), 5.0 / 4);
    EXPECT_EQ(slice.lowWatermark(), 1u);

    // Each ear adds a group of its own, making 4 + 2 = 6. The right one begins at the old end and
    // so picks up the event that was left out before.
    slice.range(range.extend(3600));
    const std::vector<std::pair<long, unsigned>> eared = groups(slice);
    ASSERT_EQ(eared.size(), 6u);
    EXPECT_EQ(eared.front().first, start - 3600);
    EXPECT_EQ(eared.back(), std::make_pair(start + 3 * 86400, 1u));

    // Two hours in steps of one give two groups, though the second hour has no event: empty steps
    // are kept.
    slice.reset(B::custom(start, start + 7200), StatSlice::ByStep, 3600);
    EXPECT_EQ(groups(slice).size(), 2u);
    slice.reset(B::custom(start, start), StatSlice::ByDay, 0);
    EXPECT_TRUE(groups(slice).empty());
    // With no groups there is nothing to divide by, so the average is not a number instead of 0.
    EXPECT_TRUE(std::isnan(slice.average()));
    // reset() takes the unknown grouping without complaint; the error comes when the slice is
    // evaluated.
    slice.reset(range, static_cast<StatSlice::Grouping>(7), 0);
    EXPECT_EQ(test::failureOf([&] { slice.sum(); }), "invalid grouping");
}

TEST_F(StatsTest, CountsAndErrors)
{
    const long t = utcOf(B::localToday(), 12);
    // Holding the clock at noon fixes what each window contains: 11:59:50 is within the last hour,
    // 10:53:20 only within the day, and the last second of yesterday in neither. Hence 1, 2 and 3.
    now_ = t;
    events().registerEvent("action.like", t - 10);
    events().registerEvent("action.like", t - 4000);
    events().registerEvent("action.like", startOfDay(t) - 1);
    EXPECT_EQ(stats().countHour(Stats::ActionLike), 1);
    EXPECT_EQ(stats().countThisDay(Stats::ActionLike), 2);
    EXPECT_EQ(stats().countInterval(Stats::ActionLike, 0, t), 3);
    // Labels combine as bits, and the earliest event among them wins. A label without events
    // answers the current second, here t.
    EXPECT_EQ(stats().getMinTimestamp(Stats::ActionLike | Stats::ActionFollow), startOfDay(t) - 1);
    EXPECT_EQ(stats().getMinTimestamp(Stats::ActionFollow), t);

    EXPECT_EQ(test::failureOf([&] { stats().getMinTimestamp(0); }), "stats: metrics");
    EXPECT_EQ(test::failureOf([&] { stats().getMinTimestamp(2048); }), "stats: metrics");
    EXPECT_EQ(test::failureOf([&] { stats().slice(static_cast<Stats::Label>(3)); }), "stat: invalid label");

    bool updated = false;
    // The temporary is gone at the end of this statement, so the callback must have run by then,
    // with no new event to prompt it.
    Stats(core_, account_, [&] { updated = true; });
    EXPECT_TRUE(updated);

    const boost::shared_ptr<Account> stranger = Account::create(boost::none);
    // This account never had a context made for it on the Core, so counting fails with an error
    // instead of answering 0.
    EXPECT_EQ(test::failureOf([&] { Stats(core_, stranger, {}).countHour(Stats::ActionLike); }),
              "Core: broken account context");
    Stats orphan(core_, account_, {});
    // The context holds its account.
    context_.reset();
    // Both references have to go before the account can die. A Stats left behind then counts 0,
    // but refuses to make a slice.
    account_.reset();
    EXPECT_EQ(orphan.countHour(Stats::ActionLike), 0);
    EXPECT_EQ(test::failureOf([&] { orphan.slice(Stats::ActionLike); }), "stats: owner is dead");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
