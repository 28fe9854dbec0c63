/*
 * Checks how a stream holder splits URLs into options, what it answers before any stream or header
 * exists, and what happens when it is reset while open. The first two tests split a URL and then
 * reset without running the io_context, so they need no network. The last one opens a connection
 * to a loopback server first and then resets without closing.
 */
#include <velquor/http/DownloadStream.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <velquor/ZqLog.h>
#include <velquor/testkit/LoopbackServer.h>

namespace velquor
{
namespace http
{
namespace
{

TEST(DownloadStreamTest, SplitsUrlsIntoConnectionOptions)
{
    struct Case
    {
        std::string url;
        std::string scheme;
        std::string host;
        std::string service;
        std::string target;
    };
    // An explicit port becomes the service, otherwise the scheme name does. The fragment and a
    // lone question mark are dropped, an empty path becomes "/", and IPv6 brackets are removed.
    const Case cases[] = {
        {"https://example.test:8443/a/b?x=1#top", "https", "example.test", "8443", "/a/b?x=1"},
        {"http://example.test", "http", "example.test", "http", "/"},
        {"http://example.test/?", "http", "example.test", "http", "/"},
        {"http://example.test//double/", "http", "example.test", "http", "//double/"},
        {"HTTP://[::1]:81/v6", "HTTP", "::1", "81", "/v6"},
        {"file:///C:/data/f.bin", "file", "", "file", "/C:/data/f.bin"},
        {"file:///tmp/f.bin", "file", "", "file", "/tmp/f.bin"},
        // A relative reference keeps the host of the URL before it.
        {"/login?next=%2F", "", "before.test", "", "/login?next=%2F"},
        // Not a URI at all: no scheme, so no stream kind takes it.
        {"http://exa mple/", "", "before.test", "", "/"},
    };
    boost::asio::io_context io;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        DownloadStream stream(io);
        // Seeded before the split, so that a row with an empty host can show that the split left
        // the old one in place.
        stream.options().put("host", "before.test");
        stream.splitUrl(c.url);
        EXPECT_EQ(stream.getOption("scheme"), c.scheme);
        EXPECT_EQ(stream.getOption("host"), c.host.empty() ? "before.test" : c.host);
        EXPECT_EQ(stream.getOption("service"), c.service);
        EXPECT_EQ(stream.getOption("target"), c.target);
        EXPECT_EQ(stream.getOption("original_url"), c.url);
        EXPECT_EQ(stream.reset(c.url), !c.scheme.empty());
    }
}

TEST(DownloadStreamTest, NewHolderHasNoStreamAndNoStatus)
{
    boost::asio::io_context io;
    DownloadStream stream(io);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_TRUE(stream.headers().items.empty());
    std::string url = "http://a.test/";
    EXPECT_FALSE(stream.needRedirect(url));
    // Without a stream there is no status to translate, and asking for one throws.
    EXPECT_THROW(stream.statusAsErrorCode(), std::logic_error);
    boost::system::error_code error;
    stream.close(error);
    EXPECT_FALSE(error);

    stream.splitUrl("http://a.test/");
    // Fatal on failure, because the status query below throws while there is no stream.
    ASSERT_TRUE(stream.reset("http://a.test/"));
    // No header read yet.
    EXPECT_EQ(stream.statusAsErrorCode().value(), 501);
    EXPECT_FALSE(stream.isOpen());
}

TEST(DownloadStreamTest, ResetClosesAStreamLeftOpenWithAWarning)
{
    testkit::LoopbackServer server;
    server.on("GET", "/a", testkit::Reply::withBody("a"));
    boost::asio::io_context io;
    DownloadStream stream(io);
    // Any value but success will do: if the callback never ran, the assertion after the run would
    // fail.
    boost::system::error_code opened = boost::asio::error::would_block;
    const auto op = boost::make_shared<DownloadStream::OpenCoro>(
        stream, server.url("/a"), [&](const boost::system::error_code& e) { opened = e; });
    op->start();
    io.run();
    ASSERT_EQ(opened, boost::system::error_code());
    ASSERT_TRUE(stream.isOpen());

    std::ostringstream warnings;
    // The log channel is global, so the pointer is put back before the checks and before the local
    // buffer goes away.
    std::ostream* const previous = zq_log_warning.stream;
    zq_log_warning.stream = &warnings;
    const bool reset = stream.reset("http://127.0.0.1/next");
    zq_log_warning.stream = previous;

    EXPECT_TRUE(reset);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_NE(warnings.str().find("[http] expected closed stream, original = " + server.url("/a") +
                                  ", new = http://127.0.0.1/next"),
              std::string::npos)
        << warnings.str();
}

} // namespace
} // namespace http
} // namespace velquor
