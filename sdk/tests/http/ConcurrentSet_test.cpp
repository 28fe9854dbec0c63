/*
 * Checks that a set with a fixed capacity makes an insert wait while it is full, and that a wait
 * ends when a value leaves or the waiting thread is interrupted. Inserts that may block run on
 * their own threads, and the test's thread watches from outside whether they have returned. A
 * short wait shows that an insert is still blocked, a long one that it has come through. Each test
 * that leaves an insert waiting later erases a value, because the helper cannot be destroyed
 * before its insert returns.
 */
#include "velquor/ConcurrentSet.h"

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "ThreadTestSupport.h"

namespace velquor
{
namespace
{

typedef boost::shared_ptr<int> Value;

// An insert running on its own thread; done() tells whether it returned.
class PendingInsert
{
public:
    // The set is held by reference and must outlive this object. The future of a std::async launch
    // waits in its destructor until the insert returns.
    PendingInsert(utils::ConcurrentSet<Value>& set, Value value)
        : result_(std::async(std::launch::async, [&set, value] { set.insert(value); }))
    {
    }

    bool doneWithin(std::chrono::milliseconds timeout)
    {
        // Waiting does not consume the result, so the same insert can be asked repeatedly; a
        // timeout of zero just polls.
        return result_.wait_for(timeout) == std::future_status::ready;
    }

private:
    std::future<void> result_;
};

TEST(ConcurrentSet, TheInsertPastTheCapacityWaitsUntilAValueLeaves)
{
    utils::ConcurrentSet<Value> set(20);
    // Keeps the very pointers that were inserted: the set tells values apart by pointer, so a new
    // pointer to an equal int does not match.
    std::vector<Value> values;
    for (int i = 0; i < 20; ++i)
    {
        values.push_back(boost::make_shared<int>(i));
        set.insert(values.back());
    }
    PendingInsert twentyFirst(set, boost::make_shared<int>(20));
    EXPECT_FALSE(twentyFirst.doneWithin(testkit::kAbsenceWait));

    // Erasing a value that is not there makes no room.
    set.erase(boost::make_shared<int>(0));
    EXPECT_FALSE(twentyFirst.doneWithin(testkit::kAbsenceWait));

    set.erase(values[7]);
    EXPECT_TRUE(twentyFirst.doneWithin(testkit::kLongWait));
}

TEST(ConcurrentSet, ADuplicateInsertLeavesTheSizeUnchanged)
{
    utils::ConcurrentSet<Value> set(2);
    const Value a = boost::make_shared<int>(1);
    set.insert(a);
    set.insert(a);
    // Had the duplicate taken a place, this one would wait.
    PendingInsert b(set, boost::make_shared<int>(2));
    EXPECT_TRUE(b.doneWithin(testkit::kLongWait));

    // With the set full even a duplicate waits for room.
    PendingInsert again(set, a);
    EXPECT_FALSE(again.doneWithin(testkit::kAbsenceWait));
    set.erase(a);
    EXPECT_TRUE(again.doneWithin(testkit::kLongWait));
}

TEST(ConcurrentSet, OneFreePlaceAdmitsOneOfSeveralWaitingInserters)
{
    utils::ConcurrentSet<Value> set(1);
    const Value held = boost::make_shared<int>(0);
    set.insert(held);
    const Value first = boost::make_shared<int>(1);
    const Value second = boost::make_shared<int>(2);
    PendingInsert insertFirst(set, first);
    PendingInsert insertSecond(set, second);
    EXPECT_FALSE(insertFirst.doneWithin(testkit::kAbsenceWait));

    set.erase(held);
    // One of the two got the place; the other waits again.
    EXPECT_TRUE(testkit::eventually(
        [&]
        {
            return insertFirst.doneWithin(std::chrono::milliseconds(0)) ||
                   insertSecond.doneWithin(std::chrono::milliseconds(0));
        }));
    const bool firstWon = insertFirst.doneWithin(std::chrono::milliseconds(0));
    PendingInsert& loser = firstWon ? insertSecond : insertFirst;
    EXPECT_FALSE(loser.doneWithin(testkit::kAbsenceWait));

    // Frees the single place again, which also lets the loser's future finish at the end of the
    // test.
    set.erase(firstWon ? first : second);
    EXPECT_TRUE(loser.doneWithin(testkit::kLongWait));
}

TEST(ConcurrentSet, AWaitingInsertEndsWhenItsThreadIsInterrupted)
{
    utils::ConcurrentSet<Value> set(1);
    set.insert(boost::make_shared<int>(0));
    std::atomic<bool> interrupted(false);
    boost::thread inserter(
        [&]
        {
            try
            {
                set.insert(boost::make_shared<int>(1));
            }
            catch (const boost::thread_interrupted&)
            {
                interrupted = true;
            }
        });
    // No need to wait until the insert blocks: a request made earlier stays pending until the
    // thread reaches an interruption point.
    inserter.interrupt();
    ASSERT_TRUE(inserter.try_join_for(boost::chrono::seconds(10)));
    EXPECT_TRUE(interrupted);
}

} // namespace
} // namespace velquor
