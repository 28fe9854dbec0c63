/*
 * Runs a NetworkReachability monitor against two loopback servers and compares its signals, its
 * state and the requests the servers recorded. The fixture sets up the replies and the shared HTTP
 * context, and start() creates a monitor on them. Events then collects the monitor's signals while
 * the test pumps the event loop, without which they would not arrive. Most tests turn the timers
 * off with an hour-long period and trigger checks through checkNow(). Each test runs once over
 * plain HTTP and once over TLS.
 */
#include "Base/NetworkReachability.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

// Has to be in the global namespace, where QStringList lives: GoogleTest finds PrintTo by
// argument-dependent lookup and would otherwise print a failed comparison in its generic form.
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{' << list.join(", ").toStdString() << '}';
}

namespace
{

using namespace std::chrono_literals;
using Base::NetworkReachability;
using velquor::testkit::ConnectionFault;
using velquor::testkit::Fault;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// Longer than a test runs, so that with this period no timed check adds requests or signals to
// those a test counts.
constexpr auto kNever = std::chrono::hours(1);

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The order in which a monitor's signals reach this (the GUI) thread.
class Events : public QObject
{
public:
    // Passing this as the context object makes the lambdas run in the thread of Events, so seen is
    // touched by one thread only, even if the monitor emits from another.
    explicit Events(NetworkReachability* monitor)
    {
        connect(monitor, &NetworkReachability::reachableChanged, this, [this] { seen << "changed"; });
        connect(monitor, &NetworkReachability::reachableUpdated, this, [this] { seen << "updated"; });
    }

    // Until `count` updates arrived.
    bool waitForUpdates(int count, std::chrono::milliseconds timeout = velquor::testkit::kDeadline)
    {
        // Pumps events in slices of up to 10 ms until the count is reached, and gives false once
        // the timeout has passed. The count is the total since construction, not the number of new
        // updates.
        QElapsedTimer clock;
        clock.start();
        while (seen.count("updated") < count)
        {
            if (clock.elapsed() > timeout.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    QStringList seen;
};

// Keeps delivering events for a fixed time. Tests use it to show that nothing happens, which a
// plain sleep could not, since queued signals would stay undelivered.
void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The parameter selects TLS when true and plain HTTP when false, for both servers alike.
class NetworkReachabilityTest : public ::testing::TestWithParam<bool>
{
protected:
    NetworkReachabilityTest()
    {
        auto settings = context.connectionSettings();
        settings->caFile = velquor::testkit::TestCertificates::instance().caFile();
        // Generous for a loaded machine; stalled probes shorten it.
        settings->openTimeout = 20000;
        settings->readTimeout = 20000;
        first.on("HEAD", "/ok", Reply::withStatus(200));
        first.on("HEAD", "/missing", Reply::withStatus(404));
        first.on("HEAD", "/broken", Reply::withStatus(500));
        // Redirects within the same server, so a check of this address costs it two requests.
        first.on("HEAD", "/moved", Reply::redirect(302, first.url("/ok")));
        first.on("HEAD", "/stall",
                 [](const velquor::testkit::RecordedRequest&)
                 {
                     Reply reply = Reply::withStatus(200);
                     reply.fault = Fault::StallBeforeReply;
                     return reply;
                 });
        first.on("HEAD", "/reset",
                 [](const velquor::testkit::RecordedRequest&)
                 {
                     Reply reply = Reply::withStatus(200);
                     reply.fault = Fault::ResetBeforeReply;
                     return reply;
                 });
        second.on("HEAD", "/ok", Reply::withStatus(200));
    }

    // With the default periods only checkNow() makes the monitor probe; a test about timers passes
    // its own.
    QSharedPointer<NetworkReachability> start(const QStringList& addresses,
                                              std::chrono::milliseconds reachablePeriod = kNever,
                                              std::chrono::milliseconds unreachablePeriod = kNever)
    {
        return NetworkReachability::initialize(context, addresses, reachablePeriod, unreachablePeriod);
    }

    // Bounds a stalled probe.
    void shortTimeouts() { context.connectionSettings()->openTimeout = 700; }

    // The monitors are local to the test bodies, so they are destroyed before this context and the
    // servers they probe.
    velquor::http::HttpApplicationContext context{[](boost::exception_ptr) {}};
    LoopbackServer first{velquor::testkit::ServerOptions{GetParam()}};
    LoopbackServer second{velquor::testkit::ServerOptions{GetParam()}};
};

// Runs one check per address list and verifies the result, the order of the signals and the number
// of probes each server saw.
TEST_P(NetworkReachabilityTest, ChecksProbeInOrderUntilOneAnswers200)
{
    const std::string closedPort = std::string(GetParam() ? "https" : "http") +
                                   "://127.0.0.1:" + std::to_string(velquor::testkit::freeLoopbackPort()) +
                                   "/";
    const struct
    {
        const char* name;
        QStringList addresses;
        bool reachable;
        // Requests expected at each server. "200 first" has 1 and 0 because the check stops at the
        // first 200; "302 to 200" has 2 and 0 because the redirect is followed on the first
        // server.
        int firstProbes, secondProbes;
    } cases[] = {
        {"200 first", {qs(first.url("/ok")), qs(second.url("/ok"))}, true, 1, 0},
        {"404, then 200", {qs(first.url("/missing")), qs(second.url("/ok"))}, true, 1, 1},
        {"404", {qs(first.url("/missing"))}, false, 1, 0},
        {"500", {qs(first.url("/broken"))}, false, 1, 0},
        {"302 to 200", {qs(first.url("/moved"))}, true, 2, 0},
        // One open time-out, no hidden retries.
        {"stall", {qs(first.url("/stall"))}, false, 1, 0},
        {"reset before headers", {qs(first.url("/reset"))}, false, 1, 0},
        {"closed port", {qs(closedPort)}, false, 0, 0},
        {"empty list", {}, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The servers are shared by the cases, so earlier requests must be dropped or the counts
        // below would add up.
        first.clearRequests();
        second.clearRequests();
        // Set anew for each case, as the context keeps the value: without this the 700 ms of the
        // stall case would also bound the cases after it.
        context.connectionSettings()->openTimeout = std::strcmp(c.name, "stall") == 0 ? 700 : 20000;
        auto monitor = start(c.addresses);
        Events events(monitor.data());
        // A monitor counts as reachable before its first check. That is why a successful check
        // gives "updated" alone, while a failed one gives "changed" first.
        EXPECT_TRUE(monitor->isReachable());
        monitor->checkNow();
        // "updated" is the last signal of a check, so once it has arrived a "changed" of the same
        // check has been recorded too.
        ASSERT_TRUE(events.waitForUpdates(1));
        EXPECT_EQ(monitor->isReachable(), c.reachable);
        EXPECT_EQ(events.seen, (c.reachable ? QStringList{"updated"} : QStringList{"changed", "updated"}));
        EXPECT_EQ(first.requests().size(), std::size_t(c.firstProbes));
        EXPECT_EQ(second.requests().size(), std::size_t(c.secondProbes));
        for (const auto& request : first.requests())
            EXPECT_EQ(request.method, "HEAD");
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, NetworkReachabilityTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Tls, NetworkReachabilityTest, ::testing::Values(true));

// A suite of its own with the same fixture; being parameterised, it needs its own instantiations
// at the end.
class ReachabilityCycleTest : public NetworkReachabilityTest
{
};

// Uses a 400 ms period while reachable and 30 ms while unreachable, and flips the server's answer
// to see the monitor move from one period to the other.
TEST_P(ReachabilityCycleTest, RealTimersFollowTheResult)
{
    std::atomic<bool> up{false};
    first.on("HEAD", "/flip",
             [&up](const velquor::testkit::RecordedRequest&) { return Reply::withStatus(up ? 200 : 503); });
    auto monitor = start({qs(first.url("/flip"))}, 400ms, 30ms);
    Events events(monitor.data());

    // Nothing at construction; the first automatic check comes a reachable period later.
    spin(150ms);
    EXPECT_TRUE(events.seen.isEmpty());
    EXPECT_TRUE(monitor->isReachable());
    // The first failed check comes after about 400 ms and the next two follow at 30 ms intervals.
    // Three updates with a single "changed" show that a repeated result is not announced as a
    // change.
    ASSERT_TRUE(events.waitForUpdates(3));
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_EQ(events.seen.count("changed"), 1);
    EXPECT_EQ(events.seen.first(), "changed");

    up = true;
    const int before = events.seen.count("updated");
    ASSERT_TRUE(events.waitForUpdates(before + 1));
    spin(10ms);
    EXPECT_TRUE(monitor->isReachable());
    EXPECT_EQ(events.seen.count("changed"), 2);
    EXPECT_EQ(events.seen.last(), "updated");
    // Reachable again: the long period holds the next check back.
    const int after = events.seen.count("updated");
    // 150 ms is five short periods but less than half the long one, so a timer still running at 30
    // ms would show up as further updates.
    spin(150ms);
    EXPECT_EQ(events.seen.count("updated"), after);
}

// Calls made back to back are not merged: each one sends its own request and ends in its own
// update. No "changed" appears, because the monitor starts as reachable.
TEST_P(ReachabilityCycleTest, CheckNowTwiceGivesTwoChecks)
{
    auto monitor = start({qs(first.url("/ok"))});
    Events events(monitor.data());
    monitor->checkNow();
    monitor->checkNow();
    ASSERT_TRUE(events.waitForUpdates(2));
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(events.seen, (QStringList{"updated", "updated"}));
}

// The first address answers 404, so the check has to go on to the second, and both probes use the
// proxy set in the context before the monitor was made.
TEST_P(ReachabilityCycleTest, ProbesGoThroughTheContextsProxy)
{
    velquor::testkit::Tinyproxy proxy;
    context.connectionSettings()->setProxy(proxy.settings());

    auto monitor = start({qs(first.url("/missing")), qs(second.url("/ok"))});
    Events events(monitor.data());
    monitor->checkNow();
    ASSERT_TRUE(events.waitForUpdates(1));
    EXPECT_TRUE(monitor->isReachable());
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.lastRequest().method, "HEAD");
    // Plain requests reach the server in absolute form through the proxy, TLS
    // ones through a tunnel; either way the proxy logged them.
    EXPECT_TRUE(proxy.waitForLog(std::to_string(second.port())));
}

// instance() refers to the monitor initialised last. The first expectation also relies on earlier
// tests in this process having destroyed theirs.
TEST_P(ReachabilityCycleTest, InstanceFollowsTheLastInitialize)
{
    EXPECT_EQ(NetworkReachability::instance(), nullptr);
    auto older = start({qs(first.url("/missing"))});
    EXPECT_EQ(NetworkReachability::instance(), older.data());
    auto newer = start({qs(second.url("/ok"))});
    EXPECT_EQ(NetworkReachability::instance(), newer.data());

    // The older one goes on checking.
    Events events(older.data());
    older->checkNow();
    ASSERT_TRUE(events.waitForUpdates(1));
    EXPECT_FALSE(older->isReachable());

    // Destroying a monitor that is no longer the current one must leave instance() alone; only the
    // end of the current one clears it.
    older.reset();
    EXPECT_EQ(NetworkReachability::instance(), newer.data());
    newer.reset();
    EXPECT_EQ(NetworkReachability::instance(), nullptr);
}

TEST_P(ReachabilityCycleTest, DestructionDuringAStalledProbeWaitsAndDropsItsSignals)
{
    // Without this the destructor below would wait out the fixture's 20 seconds for the stalled
    // probe.
    shortTimeouts();
    // With an unreachable period of 1 ms, a timer that survived the failed check would fire well
    // within the 300 ms watched below.
    auto monitor = start({qs(first.url("/stall"))}, kNever, 1ms);
    Events events(monitor.data());
    monitor->checkNow();
    // Makes sure the probe has reached the server, so that destruction really happens in the
    // middle of a check.
    ASSERT_TRUE(first.waitForRequests(1));
    // Queued behind the running check: runs after the monitor is gone.
    monitor->checkNow();
    // Waits for the stalled probe (the request layer may retry it) and
    // starts no further check.
    monitor.reset();
    EXPECT_EQ(NetworkReachability::instance(), nullptr);
    // Counted only after destruction, because a retry of the running request may still raise the
    // number until then.
    const std::size_t probed = first.requests().size();
    spin(300ms);
    // The Events object is still alive and connected, so an empty list shows that the interrupted
    // check delivered nothing after the monitor was gone.
    EXPECT_TRUE(events.seen.isEmpty());
    EXPECT_EQ(first.requests().size(), probed);

    // A monitor destroyed right after asking, before its check ran.
    auto quick = start({qs(second.url("/ok"))}, 1ms, 1ms);
    quick->checkNow();
    quick.reset();
    // Gives leftover timers or queued calls time to run; nothing is compared here, the test only
    // has to get through it.
    spin(50ms);
}

INSTANTIATE_TEST_SUITE_P(Plain, ReachabilityCycleTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Tls, ReachabilityCycleTest, ::testing::Values(true));

} // namespace
