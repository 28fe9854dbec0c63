// The account context's diagnostic timer chains over a real Core and
// context.db, with periods of milliseconds: what they log, how they repeat
// and that each one ends with its account or its engine.

#include <velquor/instagramcommunity/accounts/AccountContext.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>

#include "CoreTestSupport.h"
#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;
using std::chrono::milliseconds;

namespace
{

const char kLikes[] = "[Owner] likes count for last 24 hours: ";
const char kComments[] = "[Owner] comments count for last 24 hours: ";
const char kState[] = "Current state for account Owner: ";

std::string repeated(const std::string& piece, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += piece;
    return all;
}

class AccountDiagnostics : public test::DatabaseTest
{
protected:
    void SetUp() override { DatabaseTest::SetUp(); }

    void TearDown() override
    {
        context_.reset();
        account_.reset();
        DatabaseTest::TearDown();
    }

    // A fresh engine with these periods and a bare account context.
    void start(milliseconds histogram, milliseconds stats, milliseconds enable)
    {
        context_.reset();
        account_.reset();
        CoreOptions options;
        options.dbgHistogramInterval = histogram;
        options.dbgStatsInterval = stats;
        options.dbgEnableAccountDelay = enable;
        open(std::string(), options);
        account_ = Account::create(addAccount("owner" + std::to_string(++opened_)), "Owner");
        context_ = AccountContext::create(core_, account_);
    }

    // Engine log lines of level 5 and no category that begin with prefix.
    std::vector<std::string> debugLines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : logLines(5, std::string()))
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    std::vector<std::string> stateLines() const
    {
        std::vector<std::string> found;
        for (const std::string& line : logLines(5, "AccountContext"))
            if (line.rfind(kState, 0) == 0)
                found.push_back(line.substr(sizeof(kState) - 1));
        return found;
    }

    // Polls the log, unhurried, until the condition holds.
    static bool within(milliseconds timeout, const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The log is a file: poll it gently until the deadline.
            std::this_thread::sleep_for(milliseconds(5));
        }
        return true;
    }

    // Lets a step under way on the engine main thread end.
    void settle()
    {
        onMainThread([] {});
    }

    void registerEvent(const std::string& label, long secondsAgo)
    {
        LabeledTimingEvents& events = *context_->timingEvents();
        events.registerEvent(label, static_cast<long>(std::time(nullptr)) - secondsAgo);
    }

    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
    int opened_ = 0;
};

} // namespace

TEST_F(AccountDiagnostics, HistogramLogsFourHoursOfOneTypeOldestFirst)
{
    start(milliseconds(40), std::chrono::hours(1), std::chrono::hours(1));
    AccountContext::runDbgHistogramTask(core_, account_, InstagramActionType::Like);
    ASSERT_TRUE(within(milliseconds(10000), [&] { return !debugLines("Histogram: ").empty(); }));
    EXPECT_EQ(debugLines("Histogram: ").front(), "Histogram: " + repeated("0;", 24));

    // A like a quarter of an hour ago falls in the second newest step; a
    // comment is another type.
    registerEvent("action.like", 900);
    registerEvent("action.comment", 60);
    const std::string expected = "Histogram: " + repeated("0;", 22) + "1;0;";
    EXPECT_TRUE(within(milliseconds(10000),
                       [&]
                       {
                           const std::vector<std::string> lines = debugLines("Histogram: ");
                           return lines.back() == expected;
                       }))
        << debugLines("Histogram: ").back();
}

TEST_F(AccountDiagnostics, TwoStatisticsChainsLogTwiceEachPeriod)
{
    start(std::chrono::hours(1), milliseconds(1500), std::chrono::hours(1));
    registerEvent("action.like", 3600);
    registerEvent("action.comment", 60);
    registerEvent("action.comment", 7200);
    // Older than a day: not counted.
    registerEvent("action.like", 90000);
    AccountContext::runDbgStatsTask(core_, account_);
    AccountContext::runDbgStatsTask(core_, account_);

    ASSERT_TRUE(within(milliseconds(10000), [&] { return debugLines(kLikes).size() >= 1; }));
    // Both chains step together: half a period later on the engine's clock
    // the other chain has logged too; one chain would wait a whole period.
    ASSERT_TRUE(test::passEngineTime(*core_, milliseconds(750)));
    EXPECT_GE(debugLines(kLikes).size(), 2u);
    ASSERT_TRUE(within(milliseconds(10000), [&] { return debugLines(kLikes).size() >= 4; }));
    settle();
    const std::vector<std::string> likes = debugLines(kLikes);
    const std::vector<std::string> comments = debugLines(kComments);
    EXPECT_EQ(likes.size(), comments.size());
    for (const std::string& line : likes)
        EXPECT_EQ(line, kLikes + std::string("1"));
    for (const std::string& line : comments)
        EXPECT_EQ(line, kComments + std::string("2"));
}

TEST_F(AccountDiagnostics, EnableChainSwitchesTheAccountOffThenOnOnce)
{
    start(std::chrono::hours(1), std::chrono::hours(1), milliseconds(200));
    AccountContext::runDbgEnableAccountTask(core_, account_);
    EXPECT_TRUE(context_->enabled());
    ASSERT_TRUE(within(milliseconds(10000), [&] { return !context_->enabled(); }));
    EXPECT_EQ(stateLines(), std::vector<std::string>{"1"});
    ASSERT_TRUE(within(milliseconds(10000), [&] { return context_->enabled(); }));
    // Three more periods on the engine's clock: a step armed by the last one
    // would have run by then.
    ASSERT_TRUE(test::passEngineTime(*core_, milliseconds(200), 3));
    EXPECT_EQ(stateLines(), (std::vector<std::string>{"1", "0"}));
    EXPECT_TRUE(context_->enabled());
}

TEST_F(AccountDiagnostics, EveryChainEndsWithItsAccountOrItsEngine)
{
    for (const bool disposeEngine : {false, true})
    {
        SCOPED_TRACE(disposeEngine ? "engine disposed" : "account released");
        // The enable chain's first step comes long after the others' third.
        const milliseconds enableDelay(3000);
        start(milliseconds(30), milliseconds(30), enableDelay);
        AccountContext::runDbgHistogramTask(core_, account_, InstagramActionType::Like);
        AccountContext::runDbgStatsTask(core_, account_);
        AccountContext::runDbgEnableAccountTask(core_, account_);
        const std::size_t histograms = debugLines("Histogram: ").size();
        const std::size_t likes = debugLines(kLikes).size();
        ASSERT_TRUE(within(milliseconds(10000),
                           [&] {
                               return debugLines("Histogram: ").size() > histograms + 1 &&
                                      debugLines(kLikes).size() > likes + 1;
                           }));
        // The enable chain has not taken its first step yet.
        ASSERT_TRUE(stateLines().empty());
        // Armed after every chain's next step, with the longest delay: it runs
        // after all of them, or goes with the engine.
        auto marker = std::make_shared<std::promise<void>>();
        std::future<void> markerRan = marker->get_future();
        ASSERT_TRUE(core_->runAsyncTimeout(enableDelay, [marker] { marker->set_value(); }));
        marker.reset();
        if (disposeEngine)
        {
            core_->dispose();
        }
        else
        {
            const boost::weak_ptr<Account> weak = account_;
            context_.reset();
            account_.reset();
            // A step under way still holds it.
            settle();
            ASSERT_TRUE(weak.expired());
        }
        const std::vector<std::string> before = logLines();
        ASSERT_EQ(markerRan.wait_for(enableDelay + milliseconds(30000)), std::future_status::ready);
        if (disposeEngine)
            EXPECT_THROW(markerRan.get(), std::future_error);
        else
            EXPECT_NO_THROW(markerRan.get());
        EXPECT_EQ(logLines(), before);
        EXPECT_TRUE(stateLines().empty());
    }
}

TEST_F(AccountDiagnostics, AnAccountWithoutContextKeepsOnlyTheLoggingChains)
{
    start(milliseconds(30), milliseconds(30), milliseconds(100));
    context_.reset();
    AccountContext::runDbgHistogramTask(core_, account_, InstagramActionType::Like);
    AccountContext::runDbgStatsTask(core_, account_);
    AccountContext::runDbgEnableAccountTask(core_, account_);
    // The statistics fail without a context, are logged and go on.
    ASSERT_TRUE(within(milliseconds(10000),
                       [&]
                       {
                           int failures = 0;
                           for (const std::string& line : logLines(2, "AccountContext"))
                               failures += line.rfind("runDbgStatsTask unexpected: ", 0) == 0;
                           return failures >= 2 && debugLines("Histogram: ").size() >= 2;
                       }));
    // The enable chain's first step, and the one it would arm, have run.
    ASSERT_TRUE(test::passEngineTime(*core_, milliseconds(100), 2));
    for (const std::string& line : debugLines("Histogram: "))
        EXPECT_EQ(line, "Histogram: ");
    EXPECT_TRUE(debugLines(kLikes).empty());
    EXPECT_TRUE(stateLines().empty());
}
