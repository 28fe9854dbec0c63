/*
 * Checks in what order the download queue starts its entries, without any network. FakeDownloads
 * takes the place of real transfers: its create callback records the start and keeps the notify
 * function it was given, and a test later calls report() to play the download's part. The expected
 * orders follow from the limit, which is three until SetDownloadersCount() changes it, and from
 * the places that reported states give back. Apart from the last test, which ends downloads on
 * four threads, all runs on the test's own thread, and the tests rely on a start happening within
 * the call that makes room for it.
 */
#include <velquor/downloader/ZqDownloaderQueue.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velquor
{
namespace test
{
namespace
{

using downloader::http_downloader;
using downloader::http_downloader_queue;
typedef http_downloader::download_state_t State;
typedef http_downloader_queue::notify_t Notify;

// Downloads that only record: which started, in what order, with what state
// callback, and what their owners heard. Entries are numbered from 1 in the
// order they were added.
class FakeDownloads
{
public:
    // The callbacks given to the queue capture this object, so nothing may start or report once it
    // is gone.
    explicit FakeDownloads(http_downloader_queue& queue) : queue_(queue) {}

    // Adds entry number size()+1; refuse makes its create answer false.
    http_downloader_queue::to_top_t add(bool refuse = false)
    {
        // The number is fixed before Add(), because Add() may call create at once and create
        // records it.
        const int number = ++added_;
        return queue_.Add(
            [this, number, refuse](const Notify& notify)
            {
                // A refusal returns before anything is recorded, so such an entry shows up neither
                // in started nor in notifies.
                if (refuse)
                    return false;
                started.push_back(number);
                // A copy is kept because report() calls it long after create has returned.
                notifies[number] = notify;
                return true;
            },
            [this, number](State state) { heard[number].push_back(state); });
    }

    void addMany(int count)
    {
        for (int i = 0; i < count; ++i)
            add();
    }

    // at() throws for an entry that has not started, so a test cannot report for a download that
    // is still waiting.
    void report(int number, State state) { notifies.at(number)(state); }

    std::vector<int> started;
    std::map<int, Notify> notifies;
    std::map<int, std::vector<State>> heard;

private:
    http_downloader_queue& queue_;
    int added_ = 0;
};

typedef std::vector<int> Order;

TEST(DownloaderQueue, ThreeStartAtOnceAndAnEndStateStartsTheFourth)
{
    const State ends[] = {http_downloader::completed, http_downloader::failed, http_downloader::file_error,
                          http_downloader::cancelled};
    for (State end : ends)
    {
        SCOPED_TRACE(end);
        // Each end state gets a fresh queue, so no place taken in one round counts in the next.
        http_downloader_queue queue;
        FakeDownloads downloads(queue);
        downloads.addMany(4);
        EXPECT_EQ((Order{1, 2, 3}), downloads.started);

        // States that are no end free nothing, and reach the owner.
        downloads.report(2, http_downloader::started);
        downloads.report(2, http_downloader::running);
        EXPECT_EQ((Order{1, 2, 3}), downloads.started);

        // The end lowers the running count from 3 to 2, which lets entry 4 in.
        downloads.report(2, end);
        EXPECT_EQ((Order{1, 2, 3, 4}), downloads.started);
        EXPECT_EQ((std::vector<State>{http_downloader::started, http_downloader::running, end}),
                  downloads.heard[2]);
    }
}

TEST(DownloaderQueue, PausedGivesItsPlaceAndResumedTakesOneAboveTheLimit)
{
    http_downloader_queue queue;
    FakeDownloads downloads(queue);
    downloads.addMany(6);

    // The pause lowers the count from 3 to 2, and entry 4 brings it back to 3.
    downloads.report(1, http_downloader::paused);
    EXPECT_EQ((Order{1, 2, 3, 4}), downloads.started);
    downloads.report(1, http_downloader::resumed); // four run now
    // The count falls from 4 to 3, which still equals the limit, so entry 5 goes on waiting until
    // the next completion makes it 2.
    downloads.report(1, http_downloader::completed);
    EXPECT_EQ((Order{1, 2, 3, 4}), downloads.started) << "only three may count after the completion";
    downloads.report(2, http_downloader::completed);
    EXPECT_EQ((Order{1, 2, 3, 4, 5}), downloads.started);
}

TEST(DownloaderQueue, RepeatedPauseCountsTwiceButNeverBelowZero)
{
    http_downloader_queue queue;
    // With one place, each place given back shows as exactly one new start.
    queue.SetDownloadersCount(1);
    FakeDownloads downloads(queue);
    downloads.addMany(4);
    EXPECT_EQ((Order{1}), downloads.started);

    downloads.report(1, http_downloader::paused);
    EXPECT_EQ((Order{1, 2}), downloads.started);
    // The second pause of entry 1 lowers the count from 1 to 0 although entry 2 is running, so
    // entry 3 starts beside it.
    downloads.report(1, http_downloader::paused);
    EXPECT_EQ((Order{1, 2, 3}), downloads.started);
    // Its place was given back already; the end frees nothing more.
    downloads.report(1, http_downloader::completed);
    EXPECT_EQ((Order{1, 2, 3}), downloads.started);
    downloads.report(2, http_downloader::completed);
    EXPECT_EQ((Order{1, 2, 3, 4}), downloads.started);

    // Pauses of a lone download: the count stays at 0 rather than wrapping,
    // so a new entry still finds a place.
    http_downloader_queue lone;
    lone.SetDownloadersCount(1);
    FakeDownloads single(lone);
    single.add();
    single.report(1, http_downloader::paused);
    single.report(1, http_downloader::paused);
    single.add();
    EXPECT_EQ((Order{1, 2}), single.started);
}

TEST(DownloaderQueue, ToTopStartsThePendingEntryAtOnceAndKeepsTheOthersInOrder)
{
    http_downloader_queue queue;
    FakeDownloads downloads(queue);
    std::vector<http_downloader_queue::to_top_t> toTop;
    for (int i = 0; i < 8; ++i)
        toTop.push_back(downloads.add());

    // The vector counts from 0 and the entries from 1, so this is entry 8. It starts although
    // three already run, which makes four.
    toTop[7]();
    EXPECT_EQ((Order{1, 2, 3, 8}), downloads.started);
    // Ids that are running or unknown change nothing.
    toTop[0]();
    toTop[7]();
    EXPECT_EQ((Order{1, 2, 3, 8}), downloads.started);

    downloads.report(1, http_downloader::completed); // four ran: three remain
    EXPECT_EQ((Order{1, 2, 3, 8}), downloads.started);
    downloads.report(2, http_downloader::completed);
    downloads.report(3, http_downloader::completed);
    // Two more ends took the count from 3 to 1, so the two oldest waiting entries start; 6 and 7
    // still wait.
    EXPECT_EQ((Order{1, 2, 3, 8, 4, 5}), downloads.started);
}

TEST(DownloaderQueue, RefusedEntryIsDroppedAndTheNextTriedInTheSamePass)
{
    http_downloader_queue queue;
    queue.SetDownloadersCount(1);
    FakeDownloads downloads(queue);
    downloads.add();
    downloads.add(true);
    downloads.add();

    // Entry 2 refuses the free place, so entry 3 must be tried in the same pass: with nothing left
    // running, no later report would come to set the queue going again.
    downloads.report(1, http_downloader::completed);
    EXPECT_EQ((Order{1, 3}), downloads.started);
    // count() is used because operator[] would create the missing key.
    EXPECT_EQ(0u, downloads.heard.count(2));

    // A refused entry brought to the top does not use up the forced start.
    http_downloader_queue forced;
    // With a limit of 0 nothing starts by itself, so a start of entry 1 can come only from the
    // call to refusedToTop.
    forced.SetDownloadersCount(0);
    FakeDownloads more(forced);
    more.add();
    auto refusedToTop = more.add(true);
    refusedToTop();
    EXPECT_EQ((Order{1}), more.started);
}

TEST(DownloaderQueue, CreateThatThrowsIsDroppedAndTheNextStarts)
{
    http_downloader_queue queue;
    queue.SetDownloadersCount(1);
    // The queue is empty, so this create is tried inside Add(). The exception must not leave
    // Add(), or the test would fail here.
    queue.Add([](const Notify&) -> bool { throw std::runtime_error("cannot start"); }, Notify());
    FakeDownloads downloads(queue);
    downloads.add();
    // FakeDownloads numbers only its own entries, so the one after the thrower is number 1.
    EXPECT_EQ((Order{1}), downloads.started);
}

TEST(DownloaderQueue, AfterShutdownNothingStarts)
{
    http_downloader_queue queue;
    FakeDownloads downloads(queue);
    downloads.addMany(3);
    auto pendingToTop = downloads.add();
    queue.Shutdown();

    downloads.report(1, http_downloader::completed);
    pendingToTop();
    auto laterToTop = downloads.add();
    // Even after Shutdown() the caller gets a function it can call, though calling it starts
    // nothing.
    ASSERT_TRUE(laterToTop);
    laterToTop();
    EXPECT_EQ((Order{1, 2, 3}), downloads.started);
    // Running downloads still report to their owners.
    downloads.report(2, http_downloader::completed);
    EXPECT_EQ((std::vector<State>{http_downloader::completed}), downloads.heard[2]);
}

TEST(DownloaderQueue, LimitChangesAffectOnlyLaterStarts)
{
    http_downloader_queue queue;
    FakeDownloads downloads(queue);
    downloads.addMany(2);
    // The two running downloads go on, but entry 3 now has to wait.
    queue.SetDownloadersCount(0);
    auto toTop = downloads.add();
    downloads.add();
    EXPECT_EQ((Order{1, 2}), downloads.started);

    toTop();
    EXPECT_EQ((Order{1, 2, 3}), downloads.started);
    // Three run and the new limit is 4, so the setter itself must start entry 4; no download
    // reports anything here.
    queue.SetDownloadersCount(4);
    EXPECT_EQ((Order{1, 2, 3, 4}), downloads.started);
}

TEST(DownloaderQueue, ReportsAfterTheQueueIsGoneAreDropped)
{
    // These three outlive the queue in the inner block: the callbacks refer to them, and two of
    // the queue's functions are called after its end.
    std::map<int, Notify> notifies;
    std::vector<State> heard;
    http_downloader_queue::to_top_t toTop;
    {
        http_downloader_queue queue;
        queue.Add(
            [&](const Notify& notify)
            {
                notifies[1] = notify;
                return true;
            },
            [&](State state) { heard.push_back(state); });
        toTop = queue.Add([](const Notify&) { return true; }, Notify());
    }
    notifies[1](http_downloader::completed);
    toTop();
    EXPECT_TRUE(heard.empty());
}

// Downloads end on several threads at once, as they would on the I/O threads
// of several contexts; never more than the limit run.
TEST(DownloaderQueue, NeverRunsMoreThanItsLimitUnderConcurrentEnds)
{
    const int kDownloads = 200;
    // The queue is not told this number, so it has to equal the limit the queue begins with.
    const unsigned kLimit = 3;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Notify> running;
    int runningNow = 0;
    int mostRunning = 0;
    int finished = 0;

    // Declared after the mutex and the counters, so it is destroyed before the things its
    // callbacks use.
    http_downloader_queue queue;
    for (int i = 0; i < kDownloads; ++i)
    {
        queue.Add(
            [&](const Notify& notify)
            {
                std::lock_guard<std::mutex> lock(mutex);
                running.push_back(notify);
                mostRunning = std::max(mostRunning, ++runningNow);
                changed.notify_all();
                return true;
            },
            [&](State)
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++finished;
                changed.notify_all();
            });
    }

    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
    {
        workers.emplace_back(
            [&]
            {
                for (;;)
                {
                    Notify notify;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        // runningNow equals running.size() whenever the mutex is free, so with an
                        // empty deque the second condition means that finished has reached 200. A
                        // worker that merely finds nothing to do keeps waiting.
                        changed.wait(lock,
                                     [&] { return !running.empty() || finished + runningNow >= kDownloads; });
                        if (running.empty())
                            return;
                        notify = running.front();
                        running.pop_front();
                        // It no longer runs from the moment it reports its end.
                        --runningNow;
                    }
                    // Called without the mutex, since it leads to the state callback and to the
                    // next create, and both lock it. If runningNow were lowered only after this
                    // call, that next start could be counted as a fourth.
                    notify(http_downloader::completed);
                }
            });
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(kDownloads, finished);
    EXPECT_LE(mostRunning, static_cast<int>(kLimit));
}

} // namespace
} // namespace test
} // namespace velquor
