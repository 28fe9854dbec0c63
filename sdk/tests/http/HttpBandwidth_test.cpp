#include "velquor/http/HttpBandwidth.h"

#include <chrono>
#include <limits>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace velquor
{
namespace http
{
namespace
{

using namespace std::chrono_literals;

const double kLargest = std::numeric_limits<double>::max();

// A meter on a test clock: its windows end where the test sets the clock and
// runs the context.
struct ClockedMeter
{
    explicit ClockedMeter(int windowMs) : meter(HttpBandwidth::create(io, windowMs, [this] { return now; }))
    {
    }

    boost::asio::io_context io;
    const HttpBandwidth::Clock::time_point start = HttpBandwidth::Clock::now();
    HttpBandwidth::Clock::time_point now = start;
    HttpBandwidthPtr meter;
};

// The window timer completes only when the test runs the context: each
// window end happens exactly where the test says. The real window is 1 ms,
// so run_one() returns at once. A transfer is measured throughout unless a
// test lets it go.
class HttpBandwidthWindow : public ::testing::Test, protected ClockedMeter
{
protected:
    HttpBandwidthWindow() : ClockedMeter(1), transfer(meter->measureTransfer()) {}

    // Nothing armed: the context has no work left.
    bool idle()
    {
        io.restart();
        const bool none = io.poll() == 0 && io.stopped();
        io.restart();
        return none;
    }

    void windowEndAt(std::chrono::milliseconds sinceStart)
    {
        now = start + sinceStart;
        ASSERT_EQ(io.run_one(), 1u);
    }

    boost::shared_ptr<void> transfer;
};

TEST_F(HttpBandwidthWindow, RateFollowsBurstsAtOnceAndStallsAtTheWindowEnd)
{
    meter->start();
    meter->setMaxBandwidth(1000000);

    now = start + 250ms;
    meter->notifyReceived(500000);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000000);
    EXPECT_TRUE(meter->exceedBandwidth());

    // Still exceeded until a window end brings the rate down.
    now = start + 900ms;
    EXPECT_TRUE(meter->exceedBandwidth());
    windowEndAt(1000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 500000);
    EXPECT_FALSE(meter->exceedBandwidth());

    // A new window counts from its own start.
    now = start + 1500ms;
    meter->notifyReceived(100000);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 200000);

    // The window end takes the whole window.
    windowEndAt(2000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 100000);
    windowEndAt(3000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 0) << "a window without bytes";
}

TEST_F(HttpBandwidthWindow, BytesInTheWindowsFirstMillisecondCountAsOneMillisecond)
{
    // Otherwise the rate would not move during that millisecond, and a
    // throttled transfer could pour any amount through it.
    meter->start();
    meter->setMaxBandwidth(1000000);
    now = start + 400us;
    meter->notifyReceived(4096);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 4096000);
    EXPECT_TRUE(meter->exceedBandwidth());
}

TEST_F(HttpBandwidthWindow, AClockSetBackLeavesTheWindowRunning)
{
    meter->start();
    now = start + 500ms;
    meter->notifyReceived(1000);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000);

    windowEndAt(-5000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000);
    now = start - 1000ms;
    meter->notifyReceived(1000);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000) << "no rate from a negative time";

    // The window that began at the start is still open.
    windowEndAt(1000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000);
}

TEST_F(HttpBandwidthWindow, StopEndsTheWindowLoop)
{
    meter->start();
    windowEndAt(1000ms);
    meter->stop();
    // Only the cancelled wait is left; nothing is armed again.
    io.run_for(5s);
    EXPECT_TRUE(io.stopped());
}

TEST_F(HttpBandwidthWindow, AMeterTimesItsWindowsOnlyWhileATransferRuns)
{
    transfer.reset();
    meter->start();
    EXPECT_TRUE(idle()) << "started without a transfer";

    boost::shared_ptr<void> first = meter->measureTransfer();
    boost::shared_ptr<void> second = meter->measureTransfer();
    EXPECT_FALSE(idle());
    now = start + 500ms;
    meter->notifyReceived(1000);
    first.reset();
    windowEndAt(1000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 1000);
    EXPECT_FALSE(idle()) << "one transfer still runs";

    // The last one ends: the window under way runs to its end, which arms
    // no other.
    now = start + 1200ms;
    meter->notifyReceived(400);
    second.reset();
    windowEndAt(2000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 400);
    EXPECT_TRUE(idle());

    // Stopped, a transfer arms nothing either; started again, it does.
    meter->stop();
    const boost::shared_ptr<void> third = meter->measureTransfer();
    EXPECT_TRUE(idle());
    meter->start();
    EXPECT_FALSE(idle());
}

TEST_F(HttpBandwidthWindow, ATransferAfterARestIsMeasuredFromItsOwnStart)
{
    meter->setMaxBandwidth(1500);
    meter->start();
    now = start + 500ms;
    meter->notifyReceived(1000);
    EXPECT_TRUE(meter->exceedBandwidth());
    transfer.reset();
    windowEndAt(1000ms);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 1000);
    ASSERT_TRUE(idle());

    // No timer runs now; read during the rest, the windows it would have
    // closed had no bytes.
    now = start + 3100ms;
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 0);
    EXPECT_FALSE(meter->exceedBandwidth());
    EXPECT_TRUE(idle());

    // Seconds more without a transfer and without a timer: the rest counts
    // as windows without bytes, as a running timer would have closed them.
    now = start + 10s;
    transfer = meter->measureTransfer();
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 0);
    EXPECT_FALSE(meter->exceedBandwidth());
    now = start + 10250ms;
    meter->notifyReceived(500);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 2000);
    EXPECT_TRUE(meter->exceedBandwidth());
    windowEndAt(11s);
    EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 500);
    EXPECT_FALSE(meter->exceedBandwidth());
}

TEST(HttpBandwidth, WindowsEndOnTimeWithoutATimer)
{
    // Windows of 1 s, 500,000 bytes 250 ms into the first, then silence; no
    // transfer holds a token, so nothing is armed and each reading (a fresh
    // meter for each row) closes the windows that ended before it.
    struct Case
    {
        const char* name;
        std::chrono::milliseconds readAt;
        double rate;
        bool exceeded;
    };
    const Case cases[] = {
        {"inside the burst's window", 999ms, 2000000, true},
        {"at the burst's window end", 1000ms, 500000, false},
        {"before the next window end", 1999ms, 500000, false},
        {"a window without bytes", 2000ms, 0, false},
        {"after 2.1 s of silence", 2350ms, 0, false},
        {"after an hour", 3600s, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClockedMeter m(1000);
        m.meter->setMaxBandwidth(1000000);
        m.meter->start();
        m.now = m.start + 250ms;
        m.meter->notifyReceived(500000);
        m.now = m.start + c.readAt;
        EXPECT_DOUBLE_EQ(m.meter->currentBandwidth(), c.rate);
        EXPECT_EQ(m.meter->exceedBandwidth(), c.exceeded);
        EXPECT_EQ(m.io.poll(), 0u) << "the reading armed a timer";
    }

    // Bytes after a silence count in the window of their time, from its start.
    ClockedMeter m(1000);
    m.meter->start();
    m.now = m.start + 250ms;
    m.meter->notifyReceived(500000);
    m.now = m.start + 2500ms;
    m.meter->notifyReceived(100000);
    EXPECT_DOUBLE_EQ(m.meter->currentBandwidth(), 200000);
    m.now = m.start + 3000ms;
    EXPECT_DOUBLE_EQ(m.meter->currentBandwidth(), 100000);
}

TEST(HttpBandwidth, ATransferInsideTheWindowUnderWayGoesOnInIt)
{
    // Windows of 10 s: a transfer 9.9 s into the window that start() opened
    // counts in that window, which ends 0.1 s later; a whole new window
    // would not end within the 5 s bound.
    ClockedMeter m(10000);
    m.meter->start();
    m.now = m.start + 9900ms;
    const boost::shared_ptr<void> transfer = m.meter->measureTransfer();
    m.meter->notifyReceived(990);
    EXPECT_DOUBLE_EQ(m.meter->currentBandwidth(), 100);
    m.now = m.start + 10s;
    ASSERT_EQ(m.io.run_one_for(5s), 1u);
    EXPECT_DOUBLE_EQ(m.meter->currentBandwidth(), 99);
}

TEST(HttpBandwidth, Limits)
{
    boost::asio::io_context io;
    struct Case
    {
        const char* name;
        void (*configure)(HttpBandwidth&);
        double expectedMax;
        bool exceeded;
    };
    const Case cases[] = {
        {"never set", [](HttpBandwidth&) {}, kLargest, false},
        {"zero is always exceeded", [](HttpBandwidth& m) { m.setMaxBandwidth(0); }, 0, true},
        {"reset after a limit",
         [](HttpBandwidth& m)
         {
             m.setMaxBandwidth(1000);
             m.resetMaxBandwidth();
         },
         kLargest, false},
        {"a limit above the rate", [](HttpBandwidth& m) { m.setMaxBandwidth(1e9); }, 1e9, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Never started: the time runs from the clock's epoch, so the rate
        // is tiny but not zero.
        const HttpBandwidthPtr meter = HttpBandwidth::create(io, 1000);
        meter->notifyReceived(1000);
        EXPECT_GT(meter->currentBandwidth(), 0);
        EXPECT_LT(meter->currentBandwidth(), 1);
        c.configure(*meter);
        EXPECT_EQ(meter->getMaxBandwidth(), c.expectedMax);
        EXPECT_EQ(meter->exceedBandwidth(), c.exceeded);
    }
}

TEST_F(HttpBandwidthWindow, APacedTransferIsMeasuredAtItsRateInEveryWindow)
{
    // 2000 bytes every 2 ms, windows of 100 ms: 1 MB/s throughout, at a
    // window's end as well as inside it.
    meter->start();
    const std::uint64_t kChunk = 2000;
    for (int i = 1; i <= 200; ++i)
    {
        SCOPED_TRACE(i);
        now = start + i * 2ms;
        meter->notifyReceived(kChunk);
        EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 1000000);
        if (i % 50 == 0)
        {
            windowEndAt(i * 2ms);
            EXPECT_DOUBLE_EQ(meter->currentBandwidth(), 1000000);
        }
    }
}

TEST_F(HttpBandwidthWindow, AThrottledTransferStaysUnderTheCap)
{
    const double kCap = 2000000;
    meter->setMaxBandwidth(kCap);
    meter->start();

    // What the transfer driver does after each read: report the bytes; while
    // the limit is exceeded, pause and report zero bytes. Reads take no
    // time here, pauses 5 ms; windows end every 100 ms.
    const std::uint64_t kPiece = 4096;
    std::uint64_t sent = 0;
    std::chrono::milliseconds elapsed(0);
    std::chrono::milliseconds nextWindowEnd(100);
    while (elapsed < 600ms)
    {
        meter->notifyReceived(kPiece);
        sent += kPiece;
        while (meter->exceedBandwidth())
        {
            elapsed += 5ms;
            for (; nextWindowEnd <= elapsed; nextWindowEnd += 100ms)
                windowEndAt(nextWindowEnd);
            now = start + elapsed;
            meter->notifyReceived(0);
        }
    }
    const double rate = static_cast<double>(sent) / std::chrono::duration<double>(elapsed).count();
    EXPECT_LE(rate, kCap * 1.1);
    EXPECT_GE(rate, kCap * 0.5) << "the cap should slow the transfer, not stop it";
}

} // namespace
} // namespace http
} // namespace velquor
