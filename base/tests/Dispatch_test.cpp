/*
 * Exercises wrappers that carry a call over to the thread of a QObject, the context. A wrapper
 * called on that thread runs at once; called elsewhere it queues its arguments, and the call runs
 * when the context's event loop turns, or is dropped if the context has died by then. The tests
 * call from other threads and mostly turn the loop themselves with processUntil() or
 * processEvents(), so they can look at the state between queueing and running.
 */
#include "Base/Dispatch.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <boost/function.hpp>

namespace Base
{
namespace
{

using test::processUntil;

// Records what arrives and, for take(), the thread it ran on: values[i] was taken on threads[i].
class Receiver : public QObject
{
public:
    void take(int value)
    {
        values.push_back(value);
        threads.push_back(QThread::currentThread());
    }
    void takeText(const std::string& text) { texts.push_back(text); }

    std::vector<int> values;
    std::vector<QThread*> threads;
    std::vector<std::string> texts;
};

// Joins before returning, so the calls have been made by then. The test thread is blocked
// meanwhile and cannot run anything queued for it.
void onWorker(const std::function<void()>& work)
{
    std::thread worker(work);
    worker.join();
}

TEST(Dispatch, RunsAtOnceOnTheContextThread)
{
    Receiver receiver;
    auto call = Dispatch::executableInContextThread(&receiver, Dispatch::bind(&Receiver::take, &receiver));
    call(7);
    // No event loop turns between the call and this check, so a queued call would fail here.
    EXPECT_EQ(std::vector<int>{7}, receiver.values);
}

TEST(Dispatch, QueuesCallsFromAnotherThreadInOrderWithTheirOwnCopies)
{
    Receiver receiver;
    // Held as a boost::function, which shows that the wrapper converts to that type as well.
    boost::function<void(const std::string&)> callback =
        Dispatch::executableInContextThread(&receiver, Dispatch::bind(&Receiver::takeText, &receiver));
    auto numbers = Dispatch::executableInContextThread(&receiver, Dispatch::bind(&Receiver::take, &receiver));
    onWorker(
        [&]
        {
            std::string text = "first";
            callback(text);
            // The queued call must hold its own copy: had it kept a reference, it would deliver
            // this text, or read a string that is gone.
            text = "changed after the call";
            for (int value : {1, 2, 3})
                numbers(value);
        });
    EXPECT_TRUE(receiver.values.empty()) << "ran before the context thread's loop";
    ASSERT_TRUE(processUntil([&] { return receiver.values.size() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), receiver.values);
    EXPECT_EQ(std::vector<std::string>{"first"}, receiver.texts);
    for (QThread* thread : receiver.threads)
        EXPECT_EQ(QThread::currentThread(), thread);
}

TEST(Dispatch, DropsCallsOnceTheContextIsGone)
{
    auto argument = std::make_shared<int>(5);
    // Expires when the last copy of the argument is freed, which lets the test see a dropped call
    // release what it held.
    std::weak_ptr<int> watch = argument;
    std::atomic<int> calls{0};
    auto* context = new QObject;
    auto wrapper =
        Dispatch::executableInContextThread(context, [&calls](const std::shared_ptr<int>&) { ++calls; });
    auto copy = wrapper;

    // Queued before the context dies: dropped, and the copied argument freed.
    onWorker([&] { wrapper(std::move(argument)); });
    // No events have been processed yet, so the call is still queued when its context goes.
    delete context;
    QCoreApplication::processEvents();
    // The argument was moved into the call, so the test itself keeps no reference that could hold
    // it alive.
    EXPECT_TRUE(watch.expired());

    // Called after: nothing, on any thread, through any copy.
    wrapper(std::make_shared<int>(1));
    onWorker([&] { copy(std::make_shared<int>(2)); });
    QCoreApplication::processEvents();
    EXPECT_EQ(0, calls.load());
}

TEST(Dispatch, NullContextDoesNothing)
{
    int calls = 0;
    auto wrapper = Dispatch::executableInContextThread(nullptr, [&calls] { ++calls; });
    wrapper();
    onWorker([&] { wrapper(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(0, calls);
}

// A whole result passed where the member function takes only a part: the
// conversion happens when the call runs, on the context's thread.
struct Result
{
    int code;
    std::string body;
    // Counts conversions and notes the thread of the last one. The members are static because the
    // object converted is a copy, not the one the test created.
    operator int() const
    {
        ++conversions;
        convertedOn = QThread::currentThread();
        return code;
    }
    static std::atomic<int> conversions;
    static std::atomic<QThread*> convertedOn;
};
std::atomic<int> Result::conversions{0};
std::atomic<QThread*> Result::convertedOn{nullptr};

TEST(Dispatch, ConvertsArgumentsOnlyWhenTheCallRuns)
{
    Receiver receiver;
    auto wrapper = Dispatch::executableInContextThread(&receiver, Dispatch::bind(&Receiver::take, &receiver));
    onWorker([&] { wrapper(Result{404, std::string(100000, 'x')}); });
    // The worker has finished, yet nothing is converted: the whole Result, long body included,
    // waits in the queue.
    EXPECT_EQ(0, Result::conversions.load());
    ASSERT_TRUE(processUntil([&] { return !receiver.values.empty(); }));
    EXPECT_EQ(std::vector<int>{404}, receiver.values);
    EXPECT_EQ(1, Result::conversions.load());
    EXPECT_EQ(QThread::currentThread(), Result::convertedOn.load());
}

TEST(Dispatch, FollowsTheContextToItsThread)
{
    QThread thread;
    thread.start();
    auto* receiver = new Receiver;
    auto wrapper = Dispatch::executableInContextThread(receiver, Dispatch::bind(&Receiver::take, receiver));
    std::mutex lock;
    std::condition_variable ran;
    std::vector<QThread*> seen;
    // Guarded by lock. The wait tests this flag, so a notification sent before the wait begins is
    // not lost.
    bool reported = false;
    // Runs after the first call: calls from one thread keep their order.
    auto report = Dispatch::executableInContextThread(receiver,
                                                      [&, receiver]
                                                      {
                                                          std::lock_guard<std::mutex> guard(lock);
                                                          seen = receiver->threads;
                                                          reported = true;
                                                          ran.notify_all();
                                                      });
    // Moved only after both wrappers were made, so they have to find the context's thread at the
    // time of the call.
    receiver->moveToThread(&thread);

    wrapper(1);
    report();
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(ran.wait_for(guard, std::chrono::seconds(5), [&] { return reported; }));
    }
    EXPECT_EQ(std::vector<QThread*>{&thread}, seen);
    // The receiver lives on this thread, so the thread must have ended before the receiver can be
    // deleted from here.
    thread.quit();
    thread.wait();
    delete receiver;
}

TEST(Dispatch, SharesOneHelperPerContext)
{
    QObject context;
    std::vector<std::function<void()>> wrappers;
    for (int i = 0; i < 100; ++i)
        wrappers.push_back(Dispatch::executableInContextThread(&context, [] {}));
    // A hundred wrappers leave a single child object on the context.
    EXPECT_EQ(1, context.children().size());
}

// Threads keep calling while the context dies on its own thread: no call may
// touch it afterwards (ThreadSanitizer and AddressSanitizer watch this).
TEST(Dispatch, CallsRacingTheContextsDestruction)
{
    const int kThreads = 8;
    const int kRounds = 10000;
    struct Target : QObject
    {
        std::atomic<int> hits{0};
        void hit(int) { ++hits; }
    };

    std::mutex lock;
    std::condition_variable changed;
    // The fields from here to stop are shared with the workers and guarded by lock.
    std::function<void(int)> current;
    int round = 0;
    int finished = 0;
    bool stop = false;

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // The last round this worker served. It starts equal to round, so the worker
                // sleeps until round 1 and then takes each round once.
                int seen = 0;
                for (;;)
                {
                    std::function<void(int)> call;
                    {
                        std::unique_lock<std::mutex> guard(lock);
                        changed.wait(guard, [&] { return stop || round != seen; });
                        if (stop)
                            return;
                        seen = round;
                        call = current;
                    }
                    // Called without the lock, so that these calls can overlap the deletion of the
                    // target below.
                    for (int i = 0; i < 4; ++i)
                        call(t);
                    std::lock_guard<std::mutex> guard(lock);
                    if (++finished == kThreads)
                        changed.notify_all();
                }
            });

    int delivered = 0;
    for (int r = 1; r <= kRounds; ++r)
    {
        auto* target = new Target;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = Dispatch::executableInContextThread(target, Dispatch::bind(&Target::hit, target));
            // Reset together with the new round under one lock; a worker that finished before the
            // reset would not be counted.
            finished = 0;
            round = r;
        }
        changed.notify_all();
        // Odd rounds run what is already queued while workers may still be calling; even rounds
        // delete the target without running anything.
        if (r % 2)
            QCoreApplication::processEvents();
        delivered += target->hits;
        delete target;
        std::unique_lock<std::mutex> guard(lock);
        // The next round may start only when all eight are done, or a slow worker could skip a
        // round and the count would never reach kThreads.
        changed.wait(guard, [&] { return finished == kThreads; });
        current = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    QCoreApplication::processEvents();
    // How many calls arrive depends on timing, so only the upper bound is fixed: 10000 rounds of 8
    // threads with 4 calls make 320000.
    EXPECT_LE(delivered, kRounds * kThreads * 4);
}

} // namespace
} // namespace Base
