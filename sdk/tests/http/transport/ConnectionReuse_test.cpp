// Keep-alive reuse and TLS session resumption of the transfer driver, seen
// from loopback servers that number the connections they accept and count
// their handshakes.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderImpl.h>
#include <velquor/http/IoContextWithThread.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "../CollectingStream.h"
#include "StreamTestSupport.h"
#include "http/details/ConnectionPool.h"

namespace velquor
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::Fault;
using testkit::LoopbackServer;
using testkit::RecordedRequest;
using testkit::Reply;
namespace asio_error = boost::asio::error;
// The callback's argument type is nested in this class, so handlers take an Event::Event and
// compare it with Event::Finished.
typedef http::HttpDownloaderEvent Event;

// Goes straight into ServerOptions as its tls member. Each loop over it builds a new server per
// turn, so the connection and handshake counts start from zero for both schemes.
const std::vector<bool> kPlainAndTls{false, true};

// How one transfer ended, copied out of the driver's callback and output stream so that it
// outlives both.
struct Outcome
{
    // A transfer that went well carries eof here, not an empty code, so the tests compare with eof
    // instead of testing for no error.
    error_code finished;
    std::string body;
};

// Filled by brace lists such as {url}, {url, verb} or {url, verb, reuse, stopAfter}, so the order
// of the fields is part of its use: a new field belongs at the end.
struct Fetch
{
    std::string url;
    boost::beast::http::verb method = boost::beast::http::verb::get;
    // Handed to reuseConnection(). With false the transfer leaves no connection for the next one
    // to take, which the session test uses to force a handshake per fetch.
    bool reuse = true;
    // Stops reading after this many body bytes; 0 reads it all.
    unsigned stopAfter = 0;
};

class ConnectionReuseTest : public ::testing::Test
{
protected:
    // Starts every transfer at once and waits for the end of each.
    std::vector<Outcome> fetchAll(const std::vector<Fetch>& fetches)
    {
        // Shared by the driver's callback and the waiting loop. The callback holds its own
        // reference, so one that comes after the deadline still finds a live promise.
        struct Pending
        {
            std::promise<error_code> finished;
            boost::shared_ptr<CollectingStream> output = boost::make_shared<CollectingStream>();
        };
        // Filled in the order of the fetches, which makes outcomes[i] belong to fetches[i].
        std::vector<std::shared_ptr<Pending>> pending;
        std::vector<boost::shared_ptr<http::HttpDownloaderImpl>> drivers;
        for (const Fetch& fetch : fetches)
        {
            const auto waiting = std::make_shared<Pending>();
            const auto driver = boost::make_shared<http::HttpDownloaderImpl>(
                io->ioContext(), settings, fetch.url, waiting->output,
                [waiting](Event::Event event, const error_code& error)
                {
                    // Events other than Finished leave the promise alone. A promise takes one
                    // value, so this relies on Finished arriving once per transfer; a second
                    // set_value would throw.
                    if (event == Event::Finished)
                        waiting->finished.set_value(error);
                    return true;
                });
            driver->reuseConnection(fetch.reuse);
            driver->method(fetch.method);
            if (fetch.method == boost::beast::http::verb::post)
                driver->SetContent("form=1");
            // The limit travels as text, 1000 as "1000". With 0 the option stays unset.
            if (fetch.stopAfter > 0)
                driver->setOption("interruptOnFinishRange", std::to_string(fetch.stopAfter));
            drivers.push_back(driver);
            pending.push_back(waiting);
        }
        // Started in a loop of their own, after every driver is built, so that the transfers
        // overlap. The pool test needs them in flight together.
        for (const auto& driver : drivers)
            driver->Start();
        std::vector<Outcome> outcomes;
        for (const auto& waiting : pending)
        {
            std::future<error_code> finished = waiting->finished.get_future();
            // The deadline counts anew for each transfer, so a batch of five that all hang takes
            // up to five deadlines to fail.
            if (finished.wait_for(testkit::kDeadline) != std::future_status::ready)
            {
                ADD_FAILURE() << "a transfer did not finish";
                outcomes.push_back(Outcome{asio_error::timed_out, std::string()});
                continue;
            }
            // The future being ready orders this read after what the io thread did before
            // set_value, so the body is read here without a lock.
            outcomes.push_back(Outcome{finished.get(), waiting->output->content});
        }
        return outcomes;
    }

    // Blocks until the transfer has ended or its deadline has passed, so consecutive calls that
    // finish do not overlap and a later one can find the earlier one's connection idle.
    Outcome fetch(const Fetch& one) { return fetchAll({one})[0]; }

    // Counts by path whatever the method: a GET and a POST to the same path add up.
    static std::size_t requestsFor(const LoopbackServer& server, const std::string& path)
    {
        std::size_t count = 0;
        for (const RecordedRequest& request : server.requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }

    // Trusts the test CA, without which the TLS servers here would fail verification. Drivers get
    // this pointer when they are built, so a test may replace it between fetches.
    boost::shared_ptr<http::HttpConnectionSettings> settings = []
    {
        auto made = boost::make_shared<http::HttpConnectionSettings>();
        made->caFile = testkit::TestCertificates::instance().caFile();
        return made;
    }();
    // Last, so that it goes first: its thread stops before the rest goes.
    boost::shared_ptr<http::IoContextWithThread> io = http::IoContextWithThread::create({});
};

TEST_F(ConnectionReuseTest, RequestsOneAfterAnotherShareOneConnectionWhateverTheirStatus)
{
    for (bool tls : kPlainAndTls)
    {
        SCOPED_TRACE(schemeName(tls));
        LoopbackServer server(testkit::ServerOptions{tls});
        // The body repeats the path, so a reply handed to the wrong request on the shared
        // connection shows as a wrong body.
        server.on("GET", "/p/*",
                  [](const RecordedRequest& request)
                  { return Reply::withBody("picture " + request.path()); });
        server.on("GET", "/gone", Reply::withBody("not here", 404));
        server.on("HEAD", "/p/*", Reply::withBody("never sent"));

        for (int n = 0; n < 6; ++n)
        {
            const Outcome outcome = fetch({server.url("/p/" + std::to_string(n))});
            EXPECT_EQ(outcome.finished, asio_error::eof);
            EXPECT_EQ(outcome.body, "picture /p/" + std::to_string(n));
        }
        // An error page read to its end and a HEAD leave it as reusable.
        EXPECT_EQ(fetch({server.url("/gone")}).body, "not here");
        EXPECT_EQ(fetch({server.url("/p/head"), boost::beast::http::verb::head}).body, "");
        EXPECT_EQ(fetch({server.url("/p/last")}).body, "picture /p/last");

        // Six pictures, the error page, the HEAD and the last picture make nine requests, all on
        // one connection and so with at most one handshake.
        EXPECT_EQ(server.requests().size(), 9u);
        EXPECT_EQ(server.connectionCount(), 1u);
        EXPECT_EQ(server.tlsHandshakes(), tls ? 1u : 0u);
    }
}

TEST_F(ConnectionReuseTest, RequestsInFlightTogetherUseNoMoreConnectionsThanThePoolKeeps)
{
    http::detail::ConnectionPool::Limits limits;
    limits.perKey = 3;
    // The pool belongs to the io context, and the drivers are built on the same context, so the
    // limit set here is the one they meet.
    http::detail::ConnectionPool::of(io->ioContext()).limits(limits);
    for (bool tls : kPlainAndTls)
    {
        SCOPED_TRACE(schemeName(tls));
        LoopbackServer server(testkit::ServerOptions{tls});
        // Held back, so that every transfer of a round is under way before
        // the first one ends.
        Reply reply = Reply::withBody(std::string(30000, 'j'));
        // Long enough for the other transfers of a round to start. Without it an early one could
        // end and hand its connection to a later one, and fewer connections would be opened than
        // counted below.
        reply.delay = std::chrono::milliseconds(50);
        server.on("GET", "/t/*", reply);
        const auto round = [&](int transfers)
        {
            std::vector<Fetch> fetches;
            for (int n = 0; n < transfers; ++n)
                fetches.push_back({server.url("/t/" + std::to_string(n))});
            for (const Outcome& outcome : fetchAll(fetches))
            {
                EXPECT_EQ(outcome.finished, asio_error::eof);
                EXPECT_EQ(outcome.body.size(), 30000u);
            }
        };

        // The first round opens three connections and the other three rounds find them idle:
        // twelve requests, still three connections.
        for (int n = 0; n < 4; ++n)
            round(3);
        EXPECT_EQ(server.connectionCount(), 3u);
        // Five at once need two more; only three of the five are kept after.
        round(5);
        // Three idle ones are taken and two are opened, 3 + 2 = 5.
        EXPECT_EQ(server.connectionCount(), 5u);
        round(5);
        // Of the five, three were kept, so this round opens two again: 5 + 2 = 7.
        EXPECT_EQ(server.connectionCount(), 7u);
    }
    http::detail::ConnectionPool::of(io->ioContext()).limits(http::detail::ConnectionPool::Limits());
}

TEST_F(ConnectionReuseTest, AConnectionIsNotReusedUnlessItsReplyWasCompleteAndTheServerKeepsIt)
{
    // One reason for not keeping a connection: the reply to the first request and the way it is
    // fetched.
    struct Case
    {
        const char* name;
        Reply reply;
        Fetch first;
    };
    Reply closing = Reply::withBody("bye");
    closing.header("Connection", "close");
    Reply framedByClose = Reply::withBody("until the end");
    // Without a length or chunks the end of this body is the end of the connection, so nothing is
    // left to reuse.
    framedByClose.framing = testkit::Framing::Close;
    // Far more than the 1000 bytes read of it, so the rest is still on its way when the transfer
    // stops. A second request on that connection would meet leftover body bytes where its status
    // line should be.
    const Reply large = Reply::withBody(std::string(300000, 'b'));
    const Reply plain = Reply::withBody("kept");

    for (bool tls : kPlainAndTls)
    {
        // The URLs stay empty here because each case gets its own server, whose port is known only
        // once it runs; the loop fills them in.
        const Case cases[] = {
            {"the server says close", closing, {}},
            {"the body ends with the connection", framedByClose, {}},
            {"the body was not read to its end", large, {"", boost::beast::http::verb::get, true, 1000}},
            {"reuse not asked for", plain, {"", boost::beast::http::verb::get, false}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(schemeName(tls) + ": " + c.name);
            LoopbackServer server(testkit::ServerOptions{tls});
            server.on("GET", "/first", c.reply);
            server.on("GET", "/next", Reply::withBody("next"));
            Fetch first = c.first;
            first.url = server.url("/first");
            const Outcome opened = fetch(first);
            // Holds for the transfer stopped after 1000 bytes too: stopping early on request
            // counts as a normal end.
            EXPECT_EQ(opened.finished, asio_error::eof);

            const Outcome next = fetch({server.url("/next")});
            EXPECT_EQ(next.finished, asio_error::eof);
            EXPECT_EQ(next.body, "next");
            // Fatal, because the next line indexes both requests.
            ASSERT_EQ(server.requests().size(), 2u);
            EXPECT_NE(server.requests()[1].connection, server.requests()[0].connection);
            EXPECT_EQ(server.connectionCount(), 2u);
        }
    }
}

TEST_F(ConnectionReuseTest, AConnectionTheServerClosedWhileIdleIsRetriedOnceAndOnlyForAGet)
{
    const Fault faults[] = {Fault::CloseBeforeReply, Fault::ResetBeforeReply};
    for (bool tls : kPlainAndTls)
    {
        for (Fault fault : faults)
        {
            SCOPED_TRACE(schemeName(tls) + " fault " + std::to_string(static_cast<int>(fault)));
            LoopbackServer server(testkit::ServerOptions{tls});
            server.on("GET", "/first", Reply::withBody("first"));
            // Fails on the first request's connection, as a server that has
            // just timed it out does; fine on any other.
            const auto onlyFresh = [fault](const RecordedRequest& request)
            {
                Reply reply = Reply::withBody("fresh");
                // The server numbers its connections from 1, and 1 is the one that /first opened
                // and left idle.
                if (request.connection == 1)
                    reply.fault = fault;
                return reply;
            };
            server.on("GET", "/again", onlyFresh);
            server.on("POST", "/again", onlyFresh);
            Reply always = Reply::withBody("never");
            always.fault = fault;
            server.on("GET", "/always", always);

            ASSERT_EQ(fetch({server.url("/first")}).body, "first");
            const Outcome again = fetch({server.url("/again")});
            EXPECT_EQ(again.finished, asio_error::eof);
            EXPECT_EQ(again.body, "fresh");
            // Once on the idle connection, where it failed, and once more on connection 2.
            EXPECT_EQ(requestsFor(server, "/again"), 2u);
            EXPECT_EQ(server.connectionCount(), 2u);

            // A POST never goes out on an idle connection: it is not sent twice.
            ASSERT_EQ(fetch({server.url("/first")}).body, "first");
            // Read from the server instead of assumed, so that the check on the POST holds
            // whichever connection /first was given.
            const std::size_t idle = server.lastRequest().connection;
            const Outcome posted = fetch({server.url("/again"), boost::beast::http::verb::post});
            EXPECT_EQ(posted.body, "fresh");
            // The two GETs from before plus one POST. A POST sent twice would make it four.
            EXPECT_EQ(requestsFor(server, "/again"), 3u);
            EXPECT_NE(server.lastRequest().connection, idle);

            // The fresh connection failing too ends the request: one retry only.
            const std::size_t before = server.connectionCount();
            const Outcome failed = fetch({server.url("/always")});
            // eof marks a transfer that went well, so the failure has to be some other error.
            EXPECT_TRUE(failed.finished && failed.finished != asio_error::eof) << failed.finished.message();
            EXPECT_EQ(requestsFor(server, "/always"), 2u);
            // The first attempt may use an idle connection and the retry a new one, so at most one
            // is added.
            EXPECT_LE(server.connectionCount(), before + 1);
        }
    }
}

TEST_F(ConnectionReuseTest, AnIdleConnectionTheServerHasClosedIsReplacedWithoutAFailure)
{
    for (bool tls : kPlainAndTls)
    {
        SCOPED_TRACE(schemeName(tls));
        LoopbackServer server(testkit::ServerOptions{tls});
        // The whole body with "keep-alive", then the server closes anyway.
        Reply leaving = Reply::withBody("leaving");
        leaving.header("Connection", "keep-alive");
        leaving.fault = Fault::Truncate;
        // Beyond the seven bytes of the body, so the reply arrives whole before the server closes
        // and the fetch itself succeeds.
        leaving.faultAfter = 1000;
        server.on("GET", "/leaving", leaving);
        server.on("GET", "/next", Reply::withBody("next"));

        EXPECT_EQ(fetch({server.url("/leaving")}).body, "leaving");
        const Outcome next = fetch({server.url("/next")});
        EXPECT_EQ(next.finished, asio_error::eof);
        EXPECT_EQ(next.body, "next");
        // The server sees the request once, on its second connection; the closed one carried none
        // of it.
        EXPECT_EQ(requestsFor(server, "/next"), 1u);
        EXPECT_EQ(server.lastRequest().connection, 2u);
    }
}

TEST_F(ConnectionReuseTest, NewTlsConnectionsResumeTheSessionOfTheSameServerAndTrustOnly)
{
    LoopbackServer server(testkit::ServerOptions{true});
    server.on("GET", "/s", Reply::withBody("secret"));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(fetch({server.url("/s"), boost::beast::http::verb::get, false}).body, "secret");
    // Resumed handshakes count here as well. The first fetch has no session to offer and the other
    // two resume, hence three handshakes and two resumptions.
    EXPECT_EQ(server.tlsHandshakes(), 3u);
    EXPECT_EQ(server.tlsResumptions(), 2u);

    // The same CA under another name is another trust: a full handshake,
    // with the certificate checked again.
    testkit::TempDir folder;
    const std::string copy = folder.path() + "/ca.pem";
    std::filesystem::copy_file(testkit::TestCertificates::instance().caFile(), copy);
    // A copy, so that whatever still holds the old settings keeps the old CA path.
    settings = boost::make_shared<http::HttpConnectionSettings>(*settings);
    settings->caFile = copy;
    EXPECT_EQ(fetch({server.url("/s"), boost::beast::http::verb::get, false}).body, "secret");
    EXPECT_EQ(server.tlsHandshakes(), 4u);
    EXPECT_EQ(server.tlsResumptions(), 2u);
    EXPECT_EQ(fetch({server.url("/s"), boost::beast::http::verb::get, false}).body, "secret");
    // The fetch before this one left a session under the copied path, and this one resumes it:
    // trust in the copy is kept apart, not barred from resuming.
    EXPECT_EQ(server.tlsResumptions(), 3u);
}

} // namespace
} // namespace test
} // namespace velquor
