#pragma once

// What the request tests share: an HTTP context that trusts the test CA and
// a collector for responses delivered on other threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>

#include "../ThreadTestSupport.h"

namespace velquor
{
namespace test
{

using velquor::testkit::kLongWait;

inline boost::system::error_code httpStatus(int status)
{
    return boost::system::error_code(status, http::get_http_error_category());
}

inline boost::system::error_code badUrl()
{
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

// A context of its own whose transfers trust the test CA.
inline void trustTestCa(http::HttpApplicationContext& context)
{
    context.connectionSettings()->caFile = testkit::TestCertificates::instance().caFile();
}

inline http::HttpSimpleRequest makeRequest(const std::string& url,
                                           boost::beast::http::verb method = boost::beast::http::verb::get,
                                           const std::string& content = std::string())
{
    http::HttpSimpleRequest request;
    request.url = url;
    request.method = method;
    request.content = content;
    return request;
}

// A port nothing listens on.
inline std::string refusedUrl()
{
    return "https://127.0.0.1:" + std::to_string(testkit::freeLoopbackPort()) + "/";
}

// A context that trusts the test CA and a TLS server with the replies most
// request tests ask for.
class ScriptedServerTest : public ::testing::Test
{
protected:
    ScriptedServerTest()
    {
        using testkit::Reply;
        trustTestCa(context);
        server.on("*", "/ok",
                  Reply::withBody("hello").header("Set-Cookie", "a=1; Path=/").header("X-Final", "yes"));
        server.on("*", "/missing", Reply::withBody("no such page", 404).header("Set-Cookie", "m=1; Path=/"));
        server.on("GET", "/from",
                  Reply::redirect(302, server.url("/to")).header("Set-Cookie", "early=1; Path=/"));
        server.on("GET", "/to",
                  Reply::withBody("landed").header("Set-Cookie", "b=2; Path=/").header("X-Final", "yes"));
    }

    http::HttpApplicationContext context{http::HttpApplicationContext::ExceptionHandler()};
    testkit::LoopbackServer server{testkit::ServerOptions{true}};
};

struct Delivery
{
    http::HttpSimpleResponse response;
    std::thread::id thread;
};

// Responses arrive on some other thread; the test thread waits for them.
class Deliveries
{
public:
    http::HttpRequestPerform::Callback callback()
    {
        return [this](const http::HttpSimpleResponse& response) { add(response); };
    }

    // Notifies under the lock: a test may destroy the collector as soon as
    // it has seen the response.
    void add(const http::HttpSimpleResponse& response)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back({response, std::this_thread::get_id()});
        changed_.notify_all();
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = kLongWait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
    }

    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

    std::vector<Delivery> all() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

    // The next delivery after those taken before; a default one (and a test
    // failure) when none comes in time.
    Delivery next()
    {
        if (!waitFor(taken_ + 1))
        {
            ADD_FAILURE() << "no response delivered";
            return Delivery();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return items_[taken_++];
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> items_;
    std::size_t taken_ = 0;
};

} // namespace test
} // namespace velquor
