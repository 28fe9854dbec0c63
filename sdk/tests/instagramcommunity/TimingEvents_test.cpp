/*
 * Checks a store of event times in two forms: TimingEventsImpl, which lives in memory, and
 * TimingEventsDb, which also calls a callback for each operation. Tables of small cases fix what
 * merge, drop, registerEvent, count, available and lookup do, and a long random run compares the
 * first form with a std::multiset. The last test shows that a callback that throws leaves the
 * stored times as they were. Contents are read back through count, so every check of them relies
 * on count being right.
 */
#include <velquor/instagramcommunity/events/TimingEvents.h>

#include <random>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

typedef std::vector<std::int64_t> Times;

// Wraps plain times as events, with only the time set.
std::vector<Event> events(const Times& times)
{
    std::vector<Event> all;
    for (std::int64_t t : times)
    {
        Event event;
        event.time = t;
        all.push_back(event);
    }
    return all;
}

// Every stored time, read back through count: the store keeps no other view.
Times contents(const TimingEvents& store, long from = -100, long to = 100)
{
    // Asks for each second by itself and repeats it as often as it is counted: {3, 6, 6} gives 1
    // at 3 and 2 at 6. Times outside from..to are missed, and the result is ascending whatever
    // order the store keeps.
    Times all;
    for (long t = from; t <= to; ++t)
        for (std::int64_t n = store.count(t, t); n > 0; --n)
            all.push_back(t);
    return all;
}

// Each case starts from a fresh store. A drop removes, for each given time, one stored time that
// is equal or else the next later one: 7 takes the 9 out of {3, 6, 9}.
TEST(TimingEventsImpl, Operations)
{
    enum Op
    {
        Merge,
        Drop,
        Register
    };
    struct Case
    {
        const char* name;
        Times initial;
        Op op;
        Times given;
        Times expected;
    } cases[] = {
        {"merge interleaves", {3, 6, 9}, Merge, {5, 7}, {3, 5, 6, 7, 9}},
        {"merge into empty", {}, Merge, {1, 1}, {1, 1}},
        {"drop removes one of equal times", {3, 6, 6, 9}, Drop, {6}, {3, 6, 9}},
        {"drop takes the next later time", {3, 6, 9}, Drop, {7}, {3, 6}},
        {"drop past the end removes nothing", {3, 6, 9}, Drop, {10}, {3, 6, 9}},
        {"drop one per event", {6, 6, 6}, Drop, {6, 6}, {6}},
        {"register appends", {3, 6}, Register, {8}, {3, 6, 8}},
        {"register an older time stays sorted", {3, 6, 9}, Register, {5}, {3, 5, 6, 9}},
        {"register an equal time", {3, 6, 9}, Register, {6}, {3, 6, 6, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimingEventsImpl store(c.initial);
        if (c.op == Merge)
            store.merge(events(c.given));
        else if (c.op == Drop)
            store.drop(events(c.given));
        else
            for (std::int64_t t : c.given)
                store.registerEvent(static_cast<long>(t));
        EXPECT_EQ(contents(store), c.expected);
    }
}

TEST(TimingEventsImpl, CountAvailableAndLookup)
{
    TimingEventsImpl store(Times{5, 7, 7, 9});
    struct Case
    {
        long from, to;
        // Both ends are included, so 5..9 counts all four times and 7..7 both sevens. A range that
        // ends before it starts counts 0.
        std::int64_t expected;
    } cases[] = {{10, 5, 0}, {7, 7, 2}, {5, 9, 4}, {6, 8, 2}, {-100, 4, 0}, {9, 9, 1}, {10, 100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(store.count(c.from, c.to), c.expected) << c.from << ".." << c.to;

    // Two different starting values, so that an empty store is seen to leave both arguments
    // untouched.
    long from = -1, to = -2;
    TimingEventsImpl(Times{}).available(from, to);
    EXPECT_EQ(from, -1);
    EXPECT_EQ(to, -2);
    TimingEventsImpl(Times{4}).available(from, to);
    EXPECT_EQ(from, 4);
    EXPECT_EQ(to, 4);
    store.available(from, to);
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 9);

    Event event;
    event.time = 7;
    // The memory store finds nothing even for a time it holds, and overwrites the event's time
    // with -1.
    EXPECT_FALSE(store.lookup(event));
    EXPECT_EQ(event.time, -1);
}

// Random registrations (in and out of order), merges and drops against a
// multiset that does the same by brute force.
TEST(TimingEventsImpl, MatchesAMultiset)
{
    std::mt19937 random(17);
    // Only 61 different seconds over 3000 steps, so equal times and drops that hit an exact time
    // come up often.
    std::uniform_int_distribution<int> second(0, 60), op(0, 9), size(0, 5);
    TimingEventsImpl store{Times{}};
    std::multiset<std::int64_t> model;
    for (int step = 0; step < 3000; ++step)
    {
        // Of the ten values, five register, two merge, two drop and one compares a count.
        const int which = op(random);
        if (which < 5)
        {
            const long t = second(random);
            store.registerEvent(t);
            model.insert(t);
        }
        else if (which < 7)
        {
            Times batch;
            for (int n = size(random); n > 0; --n)
                batch.push_back(second(random));
            // Batches reach the store in ascending order, here and in the drop below.
            std::sort(batch.begin(), batch.end());
            store.merge(events(batch));
            model.insert(batch.begin(), batch.end());
        }
        else if (which < 9)
        {
            Times batch;
            for (int n = size(random); n > 0; --n)
                batch.push_back(second(random));
            std::sort(batch.begin(), batch.end());
            store.drop(events(batch));
            for (std::int64_t t : batch)
            {
                // The first time not before t, erased through its iterator so that only one of
                // several equal times goes. Past the last time nothing is erased.
                const auto at = model.lower_bound(t);
                if (at != model.end())
                    model.erase(at);
            }
        }
        else
        {
            const long from = second(random), to = second(random);
            // The guard comes first because std::distance needs its second iterator to be
            // reachable from the first, which a reversed range breaks.
            const std::int64_t expected =
                to < from ? 0 : std::distance(model.lower_bound(from), model.upper_bound(to));
            ASSERT_EQ(store.count(from, to), expected) << "step " << step;
        }
    }
    EXPECT_EQ(contents(store, 0, 60), Times(model.begin(), model.end()));
}

TEST(TimingEventsDb, CallbackRunsFirstAndAFailureChangesNothing)
{
    std::vector<std::string> calls;
    bool fail = false;
    // Stands in for the storage work. It throws before it notes the call, and reads fail by
    // reference, so the test can switch failure on later.
    auto check = [&](const char* name)
    {
        if (fail)
            throw std::runtime_error("disk full");
        calls.push_back(name);
    };
    TimingEventsDb store(
        Times{1, 5}, [&](const Event&) { check("register"); },
        [&](const std::vector<Event>&) { check("merge"); }, [&](const std::vector<Event>&) { check("drop"); },
        [&](Event& event)
        {
            event.time = 77;
            return true;
        });

    store.registerEvent(7);
    store.merge(events({2, 3}));
    store.drop(events({5}));
    EXPECT_EQ(calls, (std::vector<std::string>{"register", "merge", "drop"}));
    // From {1, 5}: 7 is registered, 2 and 3 are merged in, and 5 is dropped.
    EXPECT_EQ(contents(store), (Times{1, 2, 3, 7}));
    EXPECT_EQ(store.count(7, 1), 0);

    fail = true;
    // Had the times changed before the callback ran, the 8 or the 4 would now be stored, or the 1
    // gone.
    EXPECT_THROW(store.registerEvent(8), std::runtime_error);
    EXPECT_THROW(store.merge(events({4})), std::runtime_error);
    EXPECT_THROW(store.drop(events({1})), std::runtime_error);
    EXPECT_EQ(contents(store), (Times{1, 2, 3, 7}));

    Event event;
    // Unlike the memory store, this one passes on the callback's answer and the time it filled in.
    EXPECT_TRUE(store.lookup(event));
    EXPECT_EQ(event.time, 77);

    // Calling an empty boost::function throws, which counts as a failed callback: the 2 is not
    // stored.
    TimingEventsDb empty(Times{1}, {}, {}, {}, {});
    EXPECT_THROW(empty.registerEvent(2), boost::bad_function_call);
    EXPECT_EQ(contents(empty), (Times{1}));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
