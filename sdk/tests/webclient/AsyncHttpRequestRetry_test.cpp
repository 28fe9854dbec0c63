/*
 * Checks how a failing request is repeated: how many attempts are made, what is logged, how long
 * the waits last and when no callback comes. A Script holds the statuses to answer with, and
 * ScriptedPerform turns the next one into a reply posted to the working pool. The fixture's make()
 * joins both to a retry object through its factory, and run() sends one request and returns the
 * reply together with the captured log text. The log goes to standard output, so capturing and
 * disposing have to follow a fixed order.
 */
#include "details/AsyncHttpRequestRetry.h"

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <velquor/http/HttpErrors.h>

using velquor::AsyncContext;
using velquor::http::HttpRequestPerform;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;
using velquor::instagram::details::AsyncHttpRequestRetry;

namespace
{

// The content names the status, so a test can tell from the text which attempt's reply reached the
// callback. For 200 the error stays default constructed, which means success.
HttpSimpleResponse status(int code)
{
    HttpSimpleResponse r;
    if (code != 200)
        r.error = boost::system::error_code(code, velquor::http::get_http_error_category());
    r.content = "reply " + std::to_string(code);
    return r;
}

// Answers each attempt with the next scripted status, on the working pool;
// the last status repeats.
struct Script
{
    std::mutex mutex;
    // Needs at least one entry before next() runs, because the index is clamped to size() - 1.
    std::vector<int> statuses;
    std::atomic<int> attempts{0};

    int next()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With {500, 200} the third call has made == 2, and min(2, 1) picks the 200 again. The
        // counter still grows when the last status repeats, so it gives the real number of
        // attempts.
        const int made = attempts++;
        return statuses[std::min<size_t>(made, statuses.size() - 1)];
    }
};

class ScriptedPerform : public HttpRequestPerform
{
public:
    ScriptedPerform(boost::shared_ptr<AsyncContext> context, boost::shared_ptr<Script> script)
        : context_(std::move(context)), script_(std::move(script))
    {
    }
    void perform(const HttpSimpleRequest&, Callback callback) override
    {
        // The status is taken on the caller's thread, so the attempt is already counted when
        // perform() returns; the callback comes later from the pool. The lambda holds copies and
        // does not need this performer to be alive by then.
        const HttpSimpleResponse reply = status(script_->next());
        context_->runAsync([callback, reply] { callback(reply); });
    }

private:
    boost::shared_ptr<AsyncContext> context_;
    boost::shared_ptr<Script> script_;
};

class RetryTest : public ::testing::Test
{
protected:
    void SetUp() override { context = boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler()); }
    // The I/O thread reports its end on standard output.
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        context->dispose();
        testing::internal::GetCapturedStdout();
    }

    boost::shared_ptr<AsyncHttpRequestRetry>
    make(std::vector<int> statuses, int limit, AsyncHttpRequestRetry::Condition condition = {},
         std::chrono::nanoseconds delay = std::chrono::nanoseconds(0))
    {
        script = boost::make_shared<Script>();
        script->statuses = std::move(statuses);
        // The factory keeps its own reference to this script. A later make() in the same test
        // replaces the member without changing what an earlier retry object answers from.
        const auto s = script;
        return boost::make_shared<AsyncHttpRequestRetry>(
            context, log,
            [s](const boost::shared_ptr<AsyncContext>& c) -> boost::shared_ptr<HttpRequestPerform>
            { return boost::make_shared<ScriptedPerform>(c, s); },
            delay, limit, condition);
    }

    // The one reply the callback gets, and the log lines written meanwhile.
    std::pair<HttpSimpleResponse, std::string> run(const boost::shared_ptr<AsyncHttpRequestRetry>& retry)
    {
        std::promise<HttpSimpleResponse> done;
        std::atomic<int> calls(0);
        testing::internal::CaptureStdout();
        HttpSimpleRequest request;
        request.url = "https://www.instagram.com/accounts/login/ajax/";
        retry->perform(request,
                       [&](const HttpSimpleResponse& r)
                       {
                           // A second set_value() would throw std::future_error, so further calls
                           // are just counted, and the check after the drain reports them.
                           if (calls++ == 0)
                               done.set_value(r);
                       });
        auto future = done.get_future();
        const bool ready = future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Let a stray second callback show itself.
        std::promise<void> drained;
        context->runAsync([&] { drained.set_value(); });
        drained.get_future().wait();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ready);
        EXPECT_EQ(calls.load(), 1);
        // Without a reply get() would block, so after the 20 second timeout an empty response is
        // returned instead.
        return {ready ? future.get() : HttpSimpleResponse(), out};
    }

    static int lines(const std::string& text)
    {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    boost::shared_ptr<AsyncContext> context;
    // Default constructed, it writes to standard output, where run() picks up the lines.
    boost::shared_ptr<velquor::Log> log = boost::make_shared<velquor::Log>();
    boost::shared_ptr<Script> script;
};

TEST_F(RetryTest, AttemptsAndLogLines)
{
    const auto always = [](const HttpSimpleResponse&) { return true; };
    const auto never = [](const HttpSimpleResponse&) { return false; };
    struct Case
    {
        const char* what;
        std::vector<int> statuses;
        int limit;
        AsyncHttpRequestRetry::Condition condition;
        int attempts, logLines, finalStatus;
    };
    // The limit counts repeats after the first attempt: limit 10 with a lasting 503 gives 11
    // attempts. A line is logged per repeat, hence 10 lines, and none for the reply finally handed
    // over. An empty condition lets 500 and 503 be repeated, while even a condition that agrees
    // does not make 404 repeatable.
    const Case cases[] = {
        {"success at once", {200}, 10, {}, 1, 0, 200},
        {"500 three times then 200", {500, 500, 500, 200}, 10, {}, 4, 3, 200},
        {"404 is final", {404, 200}, 10, always, 1, 0, 404},
        {"limit 0", {500, 200}, 0, {}, 1, 0, 500},
        {"limit 10, always failing", {503}, 10, {}, 11, 10, 503},
        {"condition refuses", {500, 200}, 10, never, 1, 0, 500},
        {"condition agrees", {429, 200}, 10, always, 2, 1, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto retry = make(c.statuses, c.limit, c.condition);
        const auto result = run(retry);
        EXPECT_EQ(script->attempts.load(), c.attempts);
        EXPECT_EQ(lines(result.second), c.logLines) << result.second;
        EXPECT_EQ(result.first.content, "reply " + std::to_string(c.finalStatus));
    }
}

TEST_F(RetryTest, NextExchangeStartsFromZeroFailures)
{
    // The first exchange gets 500, 500, 200 and uses both repeats. Were its failures carried over,
    // the second would stop at attempt 4, also with "reply 500", so the total of 6 attempts is
    // what tells the two apart.
    const auto retry = make({500, 500, 200, 500, 500, 500}, 2);
    EXPECT_EQ(run(retry).first.content, "reply 200");
    // Two repeats are allowed again: attempts 4, 5 and 6.
    EXPECT_EQ(run(retry).first.content, "reply 500");
    EXPECT_EQ(script->attempts.load(), 6);
}

TEST_F(RetryTest, LogLineMasksTokensAndIsShort)
{
    // Outer spaces are trimmed. A masked string keeps its quotes, a masked number becomes bare
    // asterisks, and fields such as "ok" pass unchanged.
    EXPECT_EQ(velquor::instagram::details::retryLogText(
                  "  {\"csrf_token\":\"abc\",\"sessionid\": \"s1\",\"security_code\":123456,\"ok\":1}  "),
              "{\"csrf_token\":\"***\",\"sessionid\": \"***\",\"security_code\":***,\"ok\":1}");
    EXPECT_EQ(velquor::instagram::details::retryLogText("csrfmiddlewaretoken=xyz&verification_code=99&a=b"),
              "csrfmiddlewaretoken=***&verification_code=***&a=b");
    // The cut comes after 1000 characters, and the note gives the full length before the cut.
    EXPECT_EQ(velquor::instagram::details::retryLogText(std::string(1500, 'x')),
              std::string(1000, 'x') + " ... (1500 bytes)");

    const auto retry = make({500, 200}, 1);
    script->statuses = {500, 200};
    const auto result = run(retry);
    EXPECT_NE(result.second.find("[AuthPerform]"), std::string::npos);
    EXPECT_NE(result.second.find("request 'https://www.instagram.com/accounts/login/ajax/' error: 500 ("),
              std::string::npos)
        << result.second;
    EXPECT_NE(result.second.find("response: reply 500"), std::string::npos);
}

TEST_F(RetryTest, RealDelayBetweenAttempts)
{
    const auto delay = std::chrono::milliseconds(40);
    const auto retry = make({500, 500, 200}, 10, {}, delay);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(retry).first.content, "reply 200");
    // Two failures mean two waits, so at least 2 * 40 = 80 ms must pass. There is no upper bound,
    // since a busy machine can take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * delay);
    EXPECT_EQ(script->attempts.load(), 3);
}

TEST_F(RetryTest, NoFactoryOrNoPerformerMeansNoCallback)
{
    bool called = false;
    auto empty = boost::make_shared<AsyncHttpRequestRetry>(context, log, AsyncHttpRequestRetry::Factory(),
                                                           std::chrono::nanoseconds(0), 3,
                                                           AsyncHttpRequestRetry::Condition());
    empty->perform(HttpSimpleRequest(), [&](const HttpSimpleResponse&) { called = true; });
    auto none = boost::make_shared<AsyncHttpRequestRetry>(
        context, log,
        [](const boost::shared_ptr<AsyncContext>&) { return boost::shared_ptr<HttpRequestPerform>(); },
        std::chrono::nanoseconds(0), 3, AsyncHttpRequestRetry::Condition());
    none->perform(HttpSimpleRequest(), [&](const HttpSimpleResponse&) { called = true; });
    // A callback posted by either call above would have been queued ahead of this task, so the
    // flag is final once the task has run.
    std::promise<void> drained;
    context->runAsync([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_FALSE(called);
}

// A wait pending when the engine shuts down ends without the callback, and
// nothing touches the gone working pool afterwards.
TEST_F(RetryTest, DisposeDuringWait)
{
    std::atomic<bool> called(false);
    testing::internal::CaptureStdout();
    {
        // An hour cannot pass during the test, so the wait is still pending at dispose(). The
        // scope drops the test's own handle, so the test itself no longer keeps the retry object
        // alive.
        auto retry = make({500}, 10, {}, std::chrono::hours(1));
        retry->perform(HttpSimpleRequest(), [&](const HttpSimpleResponse&) { called = true; });
    }
    // The first attempt was made inside perform(); its reply, queued before
    // this task, has armed the wait by the time this task runs.
    std::promise<void> drained;
    context->runAsync([&] { drained.set_value(); });
    drained.get_future().wait();
    context->dispose();
    // This capture has to end before TearDown() starts its own, because gtest allows one capture
    // of standard output at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(called);
    EXPECT_EQ(script->attempts.load(), 1);
}

} // namespace
