#include <velquor/testkit/HostileServer.h>

#include "TestClient.h"

#include <gtest/gtest.h>

#include <velquor/testkit/Waiting.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace velquor::testkit
{
namespace
{

using namespace std::chrono_literals;

TEST(HostileServer, SendsWhatTheScriptWritesAndRecordsTheRequest)
{
    HostileServer server(
        [](const RecordedRequest& request, RawConnection& connection)
        {
            // An interim reply first, which a server library would not send on its own.
            connection.send(rawHeader(103, {{"Link", "</a.css>"}}));
            connection.send(rawHeader(200, {{"Content-Length", "4"}, {"X-Target", request.target}}) + "bo");
            connection.trickle("dy", 5ms);
        });
    const kit::ClientReply reply =
        kit::exchange(server.port(), "POST /p?q=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
    // The test client takes the first header as the reply; what matters is the byte stream.
    EXPECT_EQ(reply.status, 103u);
    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/p?q=1");
    EXPECT_EQ(request.body, "abc");
    EXPECT_EQ(request.connection, 1u);
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(HostileServer, StopsAScriptThatNeverEnds)
{
    // On a thread of its own, so that a server whose end waits for the
    // script fails the test at the deadline instead of hanging it.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread(
        [ended]
        {
            {
                HostileServer server(
                    [](const RecordedRequest&, RawConnection& connection)
                    {
                        connection.send(rawHeader(200, {{"Transfer-Encoding", "chunked"}}));
                        while (connection.send("1\r\nx\r\n") && connection.pause(1ms))
                        {
                        }
                    });
                kit::ClientOptions options;
                options.timeout = 200ms;
                const kit::ClientReply reply = kit::exchange(server.port(), kit::getRequest("/"), options);
                EXPECT_EQ(reply.status, 200u);
                EXPECT_FALSE(reply.body.empty());
            }
            // Kept once the server has ended.
            ended->set_value();
        })
        .detach();
    EXPECT_EQ(done.wait_for(kDeadline), std::future_status::ready);
}

TEST(HostileServer, GzipOfZerosInflatesToItsSize)
{
    for (const std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 20, std::uint64_t{3} << 20})
    {
        SCOPED_TRACE(size);
        const std::string packed = gzipOfZeros(size);
        EXPECT_LT(packed.size(), size / 500 + 64);
        EXPECT_EQ(kit::gunzip(packed), std::string(size, '\0'));
    }
}

} // namespace
} // namespace velquor::testkit
