#pragma once

// Runs connection streams on the test thread's own I/O context against
// loopback servers and proxies, and collects what their handlers report.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <velquor/http/RequestOptions.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include "http/details/HttpSStream.h"
#include "http/details/HttpStream.h"

namespace velquor
{
namespace test
{

inline std::string schemeName(bool tls)
{
    return tls ? "https" : "http";
}

struct ReadStep
{
    boost::system::error_code error;
    std::size_t bytes = 0;
};

struct ReadResult
{
    std::string body;
    std::vector<ReadStep> steps;

    boost::system::error_code last() const
    {
        return steps.empty() ? boost::system::error_code() : steps.back().error;
    }
};

class StreamTest : public ::testing::Test
{
protected:
    typedef boost::shared_ptr<http::detail::HttpBase> Stream;

    StreamTest() { options.setOption("ca_file", testkit::TestCertificates::instance().caFile()); }

    // Runs until no work is left; the bound turns a hang into a failure.
    void run()
    {
        io.restart();
        io.run_for(std::chrono::seconds(30));
        EXPECT_TRUE(io.stopped()) << "operations still pending";
    }

    // Writes what the URL split would: "host" and "original_url".
    void pointAt(const std::string& host, const std::string& url)
    {
        options.options().put("host", host);
        options.options().put("original_url", url);
    }

    Stream make(bool tls)
    {
        if (tls)
            return boost::make_shared<http::detail::HttpSStream>(io, options);
        return boost::make_shared<http::detail::HttpStream>(io, options);
    }

    boost::system::error_code open(const Stream& stream, const std::string& host, const std::string& port,
                                   const std::string& target)
    {
        boost::system::error_code result;
        int calls = 0;
        stream->asyncOpen(host, port, target,
                          [&](const boost::system::error_code& error)
                          {
                              result = error;
                              ++calls;
                          });
        EXPECT_EQ(calls, 0) << "handler ran inside the call";
        run();
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Opens a stream to the server with the given target (and "host" set to
    // 127.0.0.1, "original_url" to the server's URL for that target).
    Stream openAt(const testkit::LoopbackServer& server, const std::string& target,
                  boost::system::error_code* error = nullptr)
    {
        pointAt("127.0.0.1", server.url(target));
        Stream stream = make(server.tls());
        const boost::system::error_code result =
            open(stream, "127.0.0.1", std::to_string(server.port()), target);
        if (error)
            *error = result;
        else
            EXPECT_FALSE(result) << result.message();
        return stream;
    }

    // Reads until a read ends with anything but need_buffer.
    template <class Reader> ReadResult readAll(Reader& reader, std::size_t bufferSize = 16384)
    {
        ReadResult result;
        std::vector<char> buffer(bufferSize);
        std::function<void()> next;
        next = [&]
        {
            reader.asyncReadSome(buffer.data(), buffer.size(),
                                 [&](const boost::system::error_code& error, std::size_t bytes)
                                 {
                                     result.steps.push_back({error, bytes});
                                     result.body.append(buffer.data(), bytes);
                                     if (error == boost::beast::http::error::need_buffer)
                                         next();
                                 });
        };
        next();
        run();
        return result;
    }

    boost::asio::io_context io;
    http::RequestOptions options;
};

} // namespace test
} // namespace velquor
