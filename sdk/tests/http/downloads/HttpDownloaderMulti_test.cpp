#include <velquor/http/HttpDownloaderMulti.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderFactory.h>
#include <velquor/http/HttpSessionEmulator.h>
#include <velquor/testkit/HostileServer.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>

#include "../CollectingStream.h"
#include "DownloadTestSupport.h"

namespace velquor
{
namespace test
{
namespace
{

using http::DownloadFileEvent;
using http::MaxUint64;
using testkit::Fault;
using testkit::RecordedRequest;
using testkit::Reply;
using namespace std::chrono_literals;

typedef std::vector<DownloadFileEvent> Events;

// A time-out that only a fault reaches, never a reply that comes.
const std::int32_t kLongTimeout = static_cast<std::int32_t>(testkit::kDeadline.count());

bool isEnd(DownloadFileEvent e)
{
    return e != DownloadFileEvent::Started && e != DownloadFileEvent::Paused;
}

struct Progress
{
    std::uint64_t done;
    std::uint64_t total;
};

class MultiDownloadTest : public ::testing::Test
{
protected:
    boost::shared_ptr<http::HttpDownloader> start(OutputStreamPtr out, std::uint64_t offset = 0,
                                                  std::uint64_t length = MaxUint64)
    {
        return startAt(server.url("/file"), std::move(out), offset, length);
    }

    boost::shared_ptr<http::HttpDownloader> startAt(const std::string& url, OutputStreamPtr out,
                                                    std::uint64_t offset = 0,
                                                    std::uint64_t length = MaxUint64)
    {
        return http::CreateDownloaderMulti(
            context, url, http::HttpCookies(), http::HttpHeaders(), std::move(out),
            [this](DownloadFileEvent e) { events.add(e); },
            [this](std::uint64_t done, std::uint64_t total) {
                progress.add({done, total});
            },
            offset, length);
    }

    // Serves the generated body; answers depend on the request's number
    // (1-based) when a function of it is given. The server's thread may call
    // it after the test's body has returned: it must hold copies only.
    void serve(std::function<RangeServing(int)> serving)
    {
        server.on("GET", "/file",
                  [this, serving](const RecordedRequest& request)
                  { return rangedGenerated(request, serving(++served)); });
    }

    bool waitEnd()
    {
        return events.waitUntil([](const Events& v)
                                { return std::find_if(v.begin(), v.end(), isEnd) != v.end(); });
    }

    // For transfers whose length depends on the machine: fails only once the
    // deadline passes without the end and without any progress.
    bool waitEndWhileProgressing()
    {
        for (std::size_t seen = progress.values().size();;)
        {
            if (waitEnd())
                return true;
            const std::size_t now = progress.values().size();
            if (now == seen)
                return false;
            seen = now;
        }
    }

    std::vector<std::string> ranges() const
    {
        std::vector<std::string> out;
        for (const RecordedRequest& request : server.requests())
            out.push_back(request.header("Range"));
        return out;
    }

    // The Range headers sent, each matching its pattern; a trailing "*"
    // matches any rest (where a broken transfer stopped depends on the
    // driver's reads).
    void expectRanges(const std::vector<std::string>& patterns) const
    {
        const std::vector<std::string> sent = ranges();
        ASSERT_EQ(patterns.size(), sent.size()) << ::testing::PrintToString(sent);
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            const std::string& p = patterns[i];
            const bool wild = !p.empty() && p.back() == '*';
            EXPECT_TRUE(wild ? sent[i].compare(0, p.size() - 1, p, 0, p.size() - 1) == 0 : sent[i] == p)
                << "request " << i << ": " << sent[i] << " does not match " << p;
        }
    }

    testkit::LoopbackServer server;
    testkit::TempDir dir{"velquor-downloads"};
    std::atomic<int> served{0};
    Recorder<DownloadFileEvent> events;
    Recorder<Progress> progress;
    // Last: its I/O thread stops before the recorders go.
    http::HttpApplicationContext context{http::HttpApplicationContext::ExceptionHandler()};
};

const Events kStartedCompleted{DownloadFileEvent::Started, DownloadFileEvent::Completed};

TEST_F(MultiDownloadTest, WholeBodyInOneRequestWithoutRange)
{
    const std::uint64_t size = 70000;
    serve([size](int) { return RangeServing{size}; });
    const std::string path = dir.file("whole");

    auto download = start(http::CreateFileStream(path, 0));
    ASSERT_TRUE(waitEnd());

    EXPECT_EQ(kStartedCompleted, events.values());
    EXPECT_EQ(std::vector<std::string>{""}, ranges());
    EXPECT_EQ(testkit::generatedBody(0, size), testkit::readFile(path));
    const std::vector<Progress> reports = progress.values();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(size, reports.back().done);
    EXPECT_EQ(size, reports.back().total);
}

// The session's cookies, the caller's cookies and headers all reach the
// request; a Range header of the caller's gives way to the download's own.
TEST_F(MultiDownloadTest, RequestCarriesSessionAndCallerHeaders)
{
    serve([](int) { return RangeServing{1000}; });
    http::HttpCookies session;
    session.SetCookie("session", "s1");
    context.session(http::HttpSessionEmulator::create({{"127.0.0.1", session}}));
    http::HttpHeaders headers;
    headers.SetHeader("X-Caller", "yes");
    headers.SetHeader("range", "bytes=1-2");

    auto download = http::CreateDownloaderMulti(
        context, server.url("/file"), http::HttpCookies(http::HttpCookies::Cookie("caller", "c1")), headers,
        boost::make_shared<CollectingStream>(), [this](DownloadFileEvent e) { events.add(e); }, {}, 100,
        MaxUint64);
    ASSERT_TRUE(waitEnd());

    const RecordedRequest request = server.requests().front();
    EXPECT_EQ("yes", request.header("X-Caller"));
    EXPECT_EQ(1u, request.headerCount("Range"));
    EXPECT_EQ("bytes=100-", request.header("Range"));
    EXPECT_EQ((testkit::HeaderFields{{"caller", "c1"}, {"session", "s1"}}), request.cookies);
}

TEST_F(MultiDownloadTest, FiftyMegabytesBrokenEveryFiveArriveWhole)
{
    const std::uint64_t size = 50ull << 20;
    const std::uint64_t cut = 5ull << 20;
    serve([size, cut](int) { return RangeServing{size, cut}; });
    const std::string path = dir.file("big");

    auto download = start(http::CreateFileStream(path, 0));
    ASSERT_TRUE(waitEndWhileProgressing());

    EXPECT_EQ(kStartedCompleted, events.values());
    // Every follow-up asks for the rest from where the data ends, and none
    // once it has all arrived.
    const std::vector<std::string> sent = ranges();
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ("", sent.front());
    std::uint64_t previous = 0;
    for (std::size_t i = 1; i < sent.size(); ++i)
    {
        unsigned long long at = 0;
        char dash = 0;
        ASSERT_EQ(2, std::sscanf(sent[i].c_str(), "bytes=%llu%c", &at, &dash)) << sent[i];
        EXPECT_EQ('-', dash);
        EXPECT_EQ(sent[i], "bytes=" + std::to_string(at) + "-");
        EXPECT_GT(at, previous);
        EXPECT_LT(at, size);
        previous = at;
    }
    EXPECT_EQ(size, progress.values().back().done);
    EXPECT_EQ(md5OfGenerated(size), md5OfFile(path));
}

// A server that answers a ranged request with the whole body from byte 0
// must not have that body appended at the current position.
TEST_F(MultiDownloadTest, ServerIgnoringRangeDoesNotCorruptTheFile)
{
    const std::uint64_t size = 100000;
    struct Case
    {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
        std::uint64_t firstCut; // the first reply breaks off after this many bytes
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"open range after a break", 0, MaxUint64, 40000, {"", "bytes=*", ""}},
        {"finite ranges", 0, 4095, MaxUint64, {"bytes=0-4095", ""}},
        {"resume at an offset", 1000, MaxUint64, MaxUint64, {"bytes=1000-", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        events.clear();
        served = 0;
        serve(
            [size, firstCut = c.firstCut](int n) {
                return RangeServing{size, n == 1 ? firstCut : MaxUint64, true};
            });
        const std::string path = dir.file(c.name);
        if (c.offset > 0)
            testkit::writeFile(path, testkit::generatedBody(0, static_cast<std::size_t>(c.offset)));

        auto download = start(http::CreateFileStream(path, c.offset), c.offset, c.length);
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ(kStartedCompleted, events.values());
        expectRanges(c.ranges);
        EXPECT_EQ(testkit::generatedBody(0, size), testkit::readFile(path));
    }
}

TEST_F(MultiDownloadTest, ReplyStatusOnOpening)
{
    struct Case
    {
        unsigned status;
        DownloadFileEvent end;
    };
    // 416: nothing left to send, so the file is complete.
    const Case cases[] = {{404, DownloadFileEvent::Failed},
                          {500, DownloadFileEvent::Failed},
                          {416, DownloadFileEvent::Completed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        server.clearRequests();
        events.clear();
        server.on("GET", "/file", Reply::withStatus(c.status));

        auto download = start(boost::make_shared<CollectingStream>());
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ(Events{c.end}, events.values());
        EXPECT_EQ(1u, server.requests().size());
    }
}

// Real short timers: the driver's time-outs close a stalled connection.
TEST_F(MultiDownloadTest, StallingServer)
{
    const std::uint64_t size = 100000;
    struct Case
    {
        const char* name;
        Fault fault; // on every reply, or only on the first with once
        bool once;
        Events events;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        // The read time-out is a broken connection: the next request resumes.
        // Nothing is asked for past the end once it has arrived.
        {"silent mid-body once", Fault::Stall, true, kStartedCompleted, {"", "bytes=*"}},
        {"silent before the body",
         Fault::Stall,
         false,
         {DownloadFileEvent::Started, DownloadFileEvent::Failed},
         {"", "", ""}},
        {"no reply header", Fault::StallBeforeReply, false, {DownloadFileEvent::Failed}, {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        events.clear();
        served = 0;
        CollectingStream* out = new CollectingStream;
        const OutputStreamPtr keep(out);
        // Only the silence under test may end in a time-out: a reply that
        // comes must never lose the race against one, however slow the
        // server's thread.
        context.connectionSettings()->openTimeout = c.fault == Fault::StallBeforeReply ? 300 : kLongTimeout;
        context.connectionSettings()->readTimeout = 300;
        // By value: the server's thread may still answer once this case or the
        // whole test is over.
        server.on("GET", "/file",
                  [this, size, fault = c.fault, once = c.once](const RecordedRequest& request)
                  {
                      Reply reply = rangedGenerated(request, RangeServing{size});
                      if (++served == 1 || !once)
                      {
                          reply.fault = fault;
                          reply.faultAfter = once ? 40000 : 0;
                      }
                      return reply;
                  });

        auto download = start(keep);
        ASSERT_TRUE(waitEnd());
        download.reset();

        ASSERT_TRUE(server.waitForRequests(c.ranges.size()));
        EXPECT_EQ(c.events, events.values());
        expectRanges(c.ranges);
        if (c.events.back() == DownloadFileEvent::Completed)
        {
            EXPECT_EQ(testkit::generatedBody(0, size), out->content);
        }
    }
}

TEST_F(MultiDownloadTest, FiniteRangesFollowOneAnother)
{
    struct Case
    {
        const char* name;
        std::uint64_t total;
        std::uint64_t offset;
        std::uint64_t length;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"last range cut at the end", 10000, 0, 3999, {"bytes=0-3999", "bytes=4000-7999", "bytes=8000-9999"}},
        // 1001 bytes would remain after the second range: they come with it.
        {"small tail joins the range before", 10000, 0, 4499, {"bytes=0-4499", "bytes=4500-9999"}},
        {"from an offset", 10000, 2500, 2999, {"bytes=2500-5499", "bytes=5500-8499", "bytes=8500-9999"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        events.clear();
        progress.clear();
        serve([total = c.total](int) { return RangeServing{total}; });
        const auto out = boost::make_shared<CollectingStream>();

        auto download = start(out, c.offset, c.length);
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ(kStartedCompleted, events.values());
        EXPECT_EQ(c.ranges, ranges());
        EXPECT_EQ(testkit::generatedBody(c.offset, static_cast<std::size_t>(c.total - c.offset)),
                  out->content);
        EXPECT_EQ(c.total, progress.values().back().done);
    }
}

TEST_F(MultiDownloadTest, CancelEndsWithOneCancelled)
{
    // Slow enough that the transfer is still running when Cancel comes.
    Reply slow = Reply::generated(50ull << 20);
    slow.pieceSize = 16384;
    slow.pieceDelay = 5ms;
    server.on("GET", "/file", slow);
    struct Case
    {
        const char* name;
        bool afterData;
        Events events;
    };
    const Case cases[] = {
        {"before the reply", false, {DownloadFileEvent::Cancelled}},
        {"while the body arrives", true, {DownloadFileEvent::Started, DownloadFileEvent::Cancelled}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        events.clear();
        progress.clear();
        auto download = start(boost::make_shared<CollectingStream>());
        if (c.afterData)
        {
            ASSERT_TRUE(progress.waitForCount(1));
        }
        download->Cancel();
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ(c.events, events.values());
        // Counted once the server is done with the connection: a request it
        // reads late belongs to this case, not to the next one.
        ASSERT_TRUE(testkit::eventually([&] { return server.openConnections() == 0; }));
        EXPECT_LE(server.requests().size(), 1u);
    }
}

// The owner lets go mid-transfer: the transfer is stopped at once (a stall
// would otherwise hold it for the 30 s read time-out) and the event callback
// the token keeps hears Cancelled, never Completed.
TEST_F(MultiDownloadTest, AbandonedDownloadReportsCancelledAndStopsItsTransfer)
{
    Reply reply = Reply::generated(1 << 20);
    reply.fault = Fault::Stall;
    reply.faultAfter = 100000;
    server.on("GET", "/file", reply);
    const auto out = boost::make_shared<CollectingStream>();

    auto download = start(out);
    ASSERT_TRUE(progress.waitForCount(1));
    download.reset();
    const std::size_t written = out->content.size();

    ASSERT_TRUE(events.waitForCount(2, 10s));
    EXPECT_EQ((Events{DownloadFileEvent::Started, DownloadFileEvent::Cancelled}), events.values());
    EXPECT_EQ(written, out->content.size()) << "written after the owner let go";
}

TEST_F(MultiDownloadTest, PauseThenResume)
{
    Reply slow = Reply::generated(2 << 20);
    slow.pieceSize = 16384;
    slow.pieceDelay = 2ms;
    server.on("GET", "/file", slow);
    const auto out = boost::make_shared<CollectingStream>();

    auto download = start(out);
    ASSERT_TRUE(progress.waitForCount(1));
    download->Pause();
    ASSERT_TRUE(events.waitFor(DownloadFileEvent::Paused));
    download->Resume();
    ASSERT_TRUE(waitEnd());

    EXPECT_EQ((Events{DownloadFileEvent::Started, DownloadFileEvent::Paused, DownloadFileEvent::Started,
                      DownloadFileEvent::Completed}),
              events.values());
    EXPECT_EQ(testkit::generatedBody(0, 2 << 20), out->content);
}

// Output that cannot take the data (a full disk) fails the download at once.
TEST_F(MultiDownloadTest, RefusedOutputEndsWithIoError)
{
    serve([](int) { return RangeServing{200000}; });
    struct Case
    {
        const char* name;
        std::function<OutputStreamPtr()> make;
    };
    const Case cases[] = {
        {"short write",
         []
         {
             const auto out = boost::make_shared<CollectingStream>();
             out->acceptAtMost = 1000;
             return OutputStreamPtr(out);
         }},
        {"disk full", [] { return http::CreateFileStream("/dev/full", 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "disk full" && access("/dev/full", W_OK) != 0)
            continue;
        server.clearRequests();
        events.clear();
        auto download = start(c.make());
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ((Events{DownloadFileEvent::Started, DownloadFileEvent::IoError}), events.values());
        EXPECT_EQ(1u, server.requests().size());
    }
}

// Sends a header with these fields and the body.
void answer(testkit::RawConnection& connection, unsigned status, testkit::HeaderFields fields,
            const std::string& body)
{
    fields.push_back({"Content-Length", std::to_string(body.size())});
    connection.send(testkit::rawHeader(status, fields) + body);
}

// Servers whose 206 is not the part asked for: a correct file or Failed,
// after a handful of requests, never a loop.
TEST_F(MultiDownloadTest, PartOtherThanAskedNeverCorruptsOrLoops)
{
    const std::uint64_t size = 10000;
    const std::string body = testkit::generatedBody(0, size);
    const auto range = [](std::uint64_t first, std::uint64_t last, std::uint64_t total)
    {
        return testkit::HeaderFields{
            {"Content-Range",
             "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total)}};
    };
    typedef std::function<void(const RecordedRequest&, testkit::RawConnection&)> Script;
    // The first reply breaks off after half the body; what comes then differs.
    const auto halfFirst = [&](Script ranged) -> Script
    {
        return [&, ranged](const RecordedRequest& request, testkit::RawConnection& connection)
        {
            if (request.header("Range").empty() && request.connection == 1)
            {
                connection.send(testkit::rawHeader(200, {{"Content-Length", std::to_string(size)}}) +
                                body.substr(0, size / 2));
                return;
            }
            if (request.header("Range").empty())
                return answer(connection, 200, {}, body);
            ranged(request, connection);
        };
    };
    const struct
    {
        const char* name;
        Script script;
        DownloadFileEvent end;
    } cases[] = {
        {"206 from byte 0 to a resume",
         halfFirst([&](const RecordedRequest&, testkit::RawConnection& connection)
                   { answer(connection, 206, range(0, size - 1, size), body); }),
         DownloadFileEvent::Completed},
        {"206 running past the total",
         halfFirst([&](const RecordedRequest&, testkit::RawConnection& connection)
                   { answer(connection, 206, range(size / 2, size + 4999, size), body); }),
         DownloadFileEvent::Completed},
        {"206 longer than its range",
         halfFirst(
             [&](const RecordedRequest&, testkit::RawConnection& connection) {
                 answer(connection, 206, range(size / 2, size - 1, size), body.substr(size / 2) + "garbage");
             }),
         DownloadFileEvent::Completed},
        {"every request answered with the first half",
         [&](const RecordedRequest&, testkit::RawConnection& connection)
         { answer(connection, 206, range(0, size / 2 - 1, size), body.substr(0, size / 2)); },
         DownloadFileEvent::Failed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        events.clear();
        testkit::HostileServer hostile(c.script);
        const std::string path = dir.file(c.name);
        auto download = startAt(hostile.url("/file"), http::CreateFileStream(path, 0));
        ASSERT_TRUE(waitEnd());
        download.reset();

        EXPECT_EQ(c.end, events.values().back());
        EXPECT_LE(hostile.requests().size(), 4u);
        for (const RecordedRequest& request : hostile.requests())
            EXPECT_EQ(request.header("Range").find("bytes=" + std::to_string(size)), std::string::npos);
        const std::string written = testkit::readFile(path);
        if (c.end == DownloadFileEvent::Completed)
            EXPECT_TRUE(written == body) << written.size();
        else
            EXPECT_LE(written.size(), size);
    }
}

// A file, unlike a page in memory, takes a body of any size.
TEST_F(MultiDownloadTest, FilesStreamBodiesOfAnySize)
{
    context.connectionSettings()->maxBodySize = 1 << 20;
    const std::uint64_t inflated = 8 << 20;
    const std::string bomb = testkit::gzipOfZeros(inflated);
    testkit::HostileServer hostile(
        [&](const RecordedRequest& request, testkit::RawConnection& connection)
        {
            if (request.path() == "/bomb")
                return answer(connection, 200, {{"Content-Encoding", "gzip"}}, bomb);
            connection.send(testkit::rawHeader(200, {{"Transfer-Encoding", "chunked"}}));
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
            while (connection.send(chunk))
            {
            }
        });

    const std::string bombPath = dir.file("bomb");
    auto download = startAt(hostile.url("/bomb"), http::CreateFileStream(bombPath, 0));
    ASSERT_TRUE(waitEnd());
    download.reset();
    EXPECT_EQ(kStartedCompleted, events.values());
    EXPECT_TRUE(testkit::readFile(bombPath) == std::string(inflated, '\0'));

    // Endless: it goes on past the limit of a page until cancelled.
    events.clear();
    progress.clear();
    download = startAt(hostile.url("/endless"), boost::make_shared<CollectingStream>());
    ASSERT_TRUE(progress.waitUntil([](const std::vector<Progress>& v)
                                   { return !v.empty() && v.back().done > (4u << 20); }));
    download->Cancel();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ((Events{DownloadFileEvent::Started, DownloadFileEvent::Cancelled}), events.values());
}

} // namespace
} // namespace test
} // namespace velquor
