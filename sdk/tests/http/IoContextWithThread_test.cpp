#include "velquor/http/IoContextWithThread.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/log/core/core.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <velquor/Log2.h>
#include <velquor/testkit/TempDir.h>

#include "ThreadTestSupport.h"

namespace velquor
{
namespace http
{
namespace
{

using velquor::testkit::Gate;

TEST(IoContextWithThread, ACompletionThatThrowsIsReportedAndLaterOnesStillRun)
{
    for (const bool withHandler : {true, false})
    {
        SCOPED_TRACE(withHandler ? "with handler" : "empty handler");
        std::vector<boost::exception_ptr> reported;
        std::promise<void> handled;
        IoContextWithThread::ExceptionHandler handler;
        if (withHandler)
        {
            handler = [&](boost::exception_ptr e)
            {
                reported.push_back(e);
                handled.set_value();
            };
        }

        ::testing::internal::CaptureStderr();
        std::promise<boost::thread::id> later;
        {
            const auto io = IoContextWithThread::create(handler);
            boost::asio::post(io->ioContext(), [] { throw std::runtime_error("completion failed"); });
            // The context is idle once the exception has been handled; it
            // must still run what comes later.
            if (withHandler)
                handled.get_future().wait();
            boost::asio::post(io->ioContext(), [&] { later.set_value(boost::this_thread::get_id()); });
            auto ran = later.get_future();
            ASSERT_EQ(ran.wait_for(velquor::testkit::kLongWait), std::future_status::ready);
            EXPECT_NE(ran.get(), boost::this_thread::get_id());
        }
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(err.find("IO thread exception: "), 0u) << err;
        EXPECT_EQ(err.find("IO thread exception: ", 1), std::string::npos) << err;
        EXPECT_NE(err.find("completion failed"), std::string::npos) << err;
        if (!withHandler)
            continue;
        ASSERT_EQ(reported.size(), 1u);
        try
        {
            boost::rethrow_exception(reported.front());
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "completion failed");
        }
        catch (...)
        {
            ADD_FAILURE() << "the handler did not receive the std::runtime_error";
        }
    }
}

TEST(IoContextWithThread, DestructionStopsJoinsAndDropsQueuedHandlers)
{
    auto io = IoContextWithThread::create({});
    boost::asio::io_context& context = io->ioContext();
    Gate release;
    std::promise<void> started;
    bool queuedRan = false;
    auto token = std::make_shared<int>(0);
    boost::asio::post(context,
                      [&]
                      {
                          started.set_value();
                          release.wait();
                      });
    boost::asio::post(context, [&queuedRan, token] { queuedRan = true; });
    started.get_future().wait();

    // The destructor joins the thread, which is busy until released; release
    // it only once the context is stopped.
    std::thread releaser(
        [&]
        {
            velquor::testkit::eventually([&] { return context.stopped(); });
            release.open();
        });
    io.reset();
    releaser.join();

    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(IoContextWithThread, TheLastReferenceMayBeDroppedOnTheIoThread)
{
    // The handler lives in the object's state; its probe tells when the
    // state, context included, is gone.
    auto probe = std::make_shared<velquor::testkit::DestructionProbe>();
    std::future<void> freed = probe->freed.get_future();
    auto io = IoContextWithThread::create([probe](boost::exception_ptr) {});
    probe.reset();

    std::promise<void> dropped;
    // Posting signals the context after queuing; let post() return before the
    // context can go.
    Gate posted;
    boost::asio::post(io->ioContext(),
                      [&]
                      {
                          posted.wait();
                          io.reset();
                          dropped.set_value();
                      });
    posted.open();
    EXPECT_EQ(dropped.get_future().wait_for(velquor::testkit::kLongWait), std::future_status::ready);
    EXPECT_EQ(freed.wait_for(velquor::testkit::kLongWait), std::future_status::ready);
}

// Such a thread goes on after the context is gone; a process that exits
// meanwhile must wait for it rather than pull the logger from under it.
TEST(IoContextWithThreadDeathTest, ExitWaitsForAThreadThatLetItsContextGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Left alive through exit; the thread's own end opens threadEnded.
            static Gate* const exitBegan = new Gate;
            static Gate* const threadEnded = new Gate;
            struct OnThreadEnd
            {
                ~OnThreadEnd() { threadEnded->open(); }
            };
            // Registered before the logger exists, so it runs after the
            // logger is torn down: a thread still going by then writes to a
            // freed logger.
            std::atexit([] { threadEnded->wait(); });
            Log2::write_impl(boost::log::trivial::debug, "before the context");
            auto io = IoContextWithThread::create({});
            std::promise<void> dropped;
            Gate posted;
            boost::asio::post(io->ioContext(),
                              [&]
                              {
                                  thread_local OnThreadEnd sentinel;
                                  posted.wait();
                                  io.reset();
                                  dropped.set_value();
                                  // Still inside the loop when exit begins.
                                  exitBegan->wait();
                              });
            posted.open();
            dropped.get_future().wait();
            // Registered after the context was let go, so it runs before the
            // threads it left are joined.
            std::atexit([] { exitBegan->open(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A transfer under way at exit still holds its context, and its completion
// may write to the log at any moment: the exit stops that context, and its
// thread has ended before the logger goes. Another context comes and goes
// after it, as requests do, while it stays registered.
TEST(IoContextWithThreadDeathTest, ExitStopsAndJoinsAContextStillHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool>* const threadEnded = new std::atomic<bool>(false);
            struct OnThreadEnd
            {
                ~OnThreadEnd() { threadEnded->store(true); }
            };
            Log2::write_impl(boost::log::trivial::debug, "before the contexts");
            // Registered after the logger is made and before the contexts:
            // it runs after they are torn down, before the logger.
            std::atexit(
                []
                {
                    if (!threadEnded->load())
                        std::_Exit(3);
                });
            // Never let go, as by a transfer that has not ended.
            static auto* const held =
                new boost::shared_ptr<IoContextWithThread>(IoContextWithThread::create({}));
            std::promise<void> ran;
            boost::asio::post((*held)->ioContext(),
                              [&]
                              {
                                  thread_local OnThreadEnd sentinel;
                                  ran.set_value();
                              });
            ran.get_future().wait();
            IoContextWithThread::create({}).reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Only ThreadSanitizer can fail this case (its report changes the child's
// exit code); elsewhere it passes whether or not the order holds. A
// process's first record may come from a thread letting its own context go
// (the logger is made there) while another context's thread ends and writes
// its count: the second thread must find the logger made and ordered before
// its use. Nothing else orders the two I/O threads.
TEST(IoContextWithThreadDeathTest, TheLoggerMadeOnOneIoThreadIsSeenMadeOnAnother)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = IoContextWithThread::create({});
            auto second = IoContextWithThread::create({});
            // Relaxed: it tells this thread when to go on and orders nothing.
            std::atomic<bool> made{false};
            Gate posted;
            boost::asio::post(first->ioContext(),
                              [&]
                              {
                                  posted.wait();
                                  first.reset();
                                  made.store(true, std::memory_order_relaxed);
                              });
            posted.open();
            while (!made.load(std::memory_order_relaxed))
                std::this_thread::yield();
            second.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The count of executed handlers is a debug record of the log file, never a
// terminal line: it shows only when the log is set to debug.
TEST(IoContextWithThread, TheExecutedHandlersAreCountedAtDebugLevel)
{
    for (const auto severity : {boost::log::trivial::debug, boost::log::trivial::info})
    {
        const bool debug = severity == boost::log::trivial::debug;
        SCOPED_TRACE(debug ? "log at debug" : "log at info");
        testkit::TempDir dir;
        Log2::init(dir.path(), "io", severity);
        ::testing::internal::CaptureStdout();
        {
            auto io = IoContextWithThread::create({});
            std::promise<void> ran;
            boost::asio::post(io->ioContext(), [&] { ran.set_value(); });
            ran.get_future().wait();
        }
        Log2::shutdown();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Later tests run without the application's severity threshold.
        boost::log::core::get()->reset_filter();

        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            file += velquor::testkit::readFile(entry.path().string());
        const std::string record = "[debug] IO thread: 1 handlers were executed\n";
        EXPECT_EQ(file.find(record) != std::string::npos, debug) << file;
        // Below warning the terminal carries only what the "log" option names.
        EXPECT_EQ(out.find("IO thread: "), std::string::npos) << out;
    }
}

} // namespace
} // namespace http
} // namespace velquor
