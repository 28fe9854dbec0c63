/*
 * Runs queued downloads against a local HTTP server and checks the exact states each owner hears,
 * the file on disk and the places given back to the queue. A test sets the server's replies,
 * creates its downloads, usually through download(), and then waits on the recorders of an Owner,
 * which the I/O thread fills through callbacks that hold the owner weakly. To keep one download
 * waiting behind another, tests set the limit to one and occupy the place with a reply that stalls
 * or comes slowly. Owners and downloads are locals of a test, so they go before the server,
 * folder, queue and context of the fixture.
 */
#include <velquor/downloader/ZqHttpDownloader.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <velquor/UrlSegments.h>
#include <velquor/downloader/ZqDownloaderQueue.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderMulti.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>

#include "DownloadTestSupport.h"

namespace velquor
{
namespace test
{
namespace
{

using downloader::http_downloader;
using downloader::http_downloader_queue;
using testkit::Fault;
using testkit::Reply;
using namespace std::chrono_literals;

typedef http_downloader::download_state_t State;
typedef std::vector<State> States;

// waitEnd() stops waiting at one of these states; started, running, paused and resumed may all be
// followed by more.
bool isEndState(State s)
{
    return s == http_downloader::cancelled || s == http_downloader::completed ||
           s == http_downloader::failed || s == http_downloader::file_error;
}

// The owner of one download. Its callbacks hold it weakly, as the callbacks
// of a real owner must: they may run after the download is gone.
struct Owner
{
    Recorder<State> states;
    Recorder<std::uint64_t> progress;
    // Runs on the I/O thread for each state, before it is recorded.
    std::function<void(State)> onState;

    bool waitEnd()
    {
        // The whole list is searched, so an end recorded before the wait began counts too.
        return states.waitUntil([](const States& v) { return std::any_of(v.begin(), v.end(), isEndState); });
    }
};

http_downloader::state_callback_t stateTo(const std::shared_ptr<Owner>& owner)
{
    // Capturing the shared pointer instead would keep the owner alive for as long as the download
    // keeps its callback.
    const std::weak_ptr<Owner> weak = owner;
    return [weak](State state)
    {
        // The locked pointer keeps the owner alive until this call returns, even if the test drops
        // its own pointer meanwhile.
        if (const std::shared_ptr<Owner> o = weak.lock())
        {
            // Most tests leave onState empty, and calling an empty std::function throws.
            if (o->onState)
                o->onState(state);
            // Recorded last, so once waitEnd() returns, onState has finished for the end state and
            // the test may read what it wrote.
            o->states.add(state);
        }
    };
}

http_downloader::progress_callback_t progressTo(const std::shared_ptr<Owner>& owner)
{
    const std::weak_ptr<Owner> weak = owner;
    return [weak](std::uint64_t done)
    {
        // Progress can arrive after the owner is gone just as a state can, and is then dropped.
        if (const std::shared_ptr<Owner> o = weak.lock())
            o->progress.add(done);
    };
}

class ListSegments : public UrlSegments
{
public:
    explicit ListSegments(std::vector<std::string> urls) : urls_(std::move(urls)) {}

private:
    // at() throws for an index past the end of the list.
    std::string atImpl(unsigned int index) const override { return urls_.at(index); }
    boost::optional<unsigned int> sizeImpl() const override
    {
        // The size is known from the start, so the optional returned here is always set, even for
        // an empty list.
        return static_cast<unsigned int>(urls_.size());
    }

    std::vector<std::string> urls_;
};

class QueuedDownloadTest : public ::testing::Test
{
protected:
    std::unique_ptr<http_downloader> download(const std::string& urlPath, const std::string& file,
                                              const std::shared_ptr<Owner>& owner)
    {
        // Constructing the download is enough to queue it; no test calls anything to start it. The
        // unique_ptr lets a test abandon it with reset().
        return std::unique_ptr<http_downloader>(
            new http_downloader(queue, context, server.url(urlPath), http::HttpCookies(), http::HttpHeaders(),
                                file, stateTo(owner), progressTo(owner), http::MaxUint64, 0));
    }

    std::unique_ptr<http_downloader> download(const std::string& urlPath, const std::shared_ptr<Owner>& owner)
    {
        // The leading slash is cut off, so "/slow" is stored as "slow" in the temporary folder.
        // The path must not be empty, or substr() throws.
        return download(urlPath, dir.file(urlPath.substr(1)), owner);
    }

    // A reply that sends some data and then nothing until the client goes.
    static Reply stalling()
    {
        // Only 1000 of 1048576 bytes arrive, so the download cannot complete and keeps its place
        // until it is cancelled or abandoned.
        Reply reply = Reply::generated(1 << 20);
        reply.fault = Fault::Stall;
        reply.faultAfter = 1000;
        return reply;
    }

    testkit::LoopbackServer server;
    testkit::TempDir dir{"velquor-queued"};
    http_downloader_queue queue;
    // Last: its I/O thread stops before the rest goes.
    http::HttpApplicationContext context{http::HttpApplicationContext::ExceptionHandler()};
};

TEST_F(QueuedDownloadTest, OneUrlDownloadClosesTheFileBeforeCompleted)
{
    const std::string body = testkit::generatedBody(0, 300000);
    server.on("GET", "/a", Reply::withBody(body));
    const auto owner = std::make_shared<Owner>();
    const std::string path = dir.file("a");
    std::string fileAtCompletion;
    // Set before the download exists, because the I/O thread may call it as soon as the download
    // is queued.
    owner->onState = [&](State state)
    {
        // The file is read inside the callback: data still held back in an open file at this
        // moment would make the content too short.
        if (state == http_downloader::completed)
            fileAtCompletion = testkit::readFile(path);
    };

    auto d = download("/a", path, owner);
    ASSERT_TRUE(owner->waitEnd());

    // A download of one URL reports no running state between its start and its end.
    EXPECT_EQ((States{http_downloader::started, http_downloader::completed}), owner->states.values());
    EXPECT_EQ(body, fileAtCompletion);
    EXPECT_EQ(body.size(), owner->progress.values().back());
}

TEST_F(QueuedDownloadTest, CancelBeforeTheStartDropsTheEntrySilently)
{
    // The only place goes to "/slow", which never ends by itself, so the other two are sure to be
    // waiting when the second is cancelled.
    queue.SetDownloadersCount(1);
    server.on("GET", "/slow", stalling());
    server.on("GET", "/b", Reply::withBody("second"));
    const auto first = std::make_shared<Owner>();
    const auto cancelled = std::make_shared<Owner>();
    const auto next = std::make_shared<Owner>();

    auto running = download("/slow", first);
    auto dropped = download("/a", cancelled);
    auto waiting = download("/b", next);
    dropped->cancel();
    // Without this wait the cancel could hit an entry that has not started, which is dropped
    // without any state, and the check of the first owner would fail.
    ASSERT_TRUE(first->states.waitFor(http_downloader::started));
    running->cancel();

    ASSERT_TRUE(next->waitEnd());
    EXPECT_EQ((States{http_downloader::started, http_downloader::cancelled}), first->states.values());
    // Not even cancelled is reported for a download that never started.
    EXPECT_TRUE(cancelled->states.values().empty());
    EXPECT_EQ((States{http_downloader::started, http_downloader::completed}), next->states.values());
    // The server has no reply for "/a"; what counts is that it was never asked for it.
    for (const testkit::RecordedRequest& request : server.requests())
        EXPECT_NE("/a", request.path());
}

// Cancelled and abandoned downloads report cancelled, never completed, and
// give their place in the queue to the next one.
TEST_F(QueuedDownloadTest, CancelledOrAbandonedDownloadFreesItsPlace)
{
    queue.SetDownloadersCount(1);
    server.on("GET", "/slow", stalling());
    server.on("GET", "/next", Reply::withBody("next"));
    const bool abandon[] = {false, true};
    // Both rounds share one queue, so a place lost in the first round would keep "/slow" from
    // starting in the second.
    for (bool abandoned : abandon)
    {
        SCOPED_TRACE(abandoned ? "abandoned" : "cancelled");
        const auto first = std::make_shared<Owner>();
        const auto next = std::make_shared<Owner>();
        auto running = download("/slow", first);
        auto waiting = download("/next", next);
        ASSERT_TRUE(first->states.waitFor(http_downloader::started));

        if (abandoned)
            running.reset();
        else
            running->cancel();

        ASSERT_TRUE(next->waitEnd());
        // The first owner's report and the next download's end may come in either order, so both
        // are awaited before the lists are compared.
        ASSERT_TRUE(first->waitEnd());
        EXPECT_EQ((States{http_downloader::started, http_downloader::cancelled}), first->states.values());
        EXPECT_EQ((States{http_downloader::started, http_downloader::completed}), next->states.values());
    }
}

// The owner and its download are gone when the abandoned transfer reports:
// the report frees the queue place and touches nothing else (AddressSanitizer
// would see a freed owner being used).
TEST_F(QueuedDownloadTest, LateReportAfterTheOwnerIsGoneDoesNothing)
{
    queue.SetDownloadersCount(1);
    server.on("GET", "/slow", stalling());
    server.on("GET", "/next", Reply::withBody("next"));
    // Not const like the other owners, because the test has to drop it early.
    auto gone = std::make_shared<Owner>();
    const auto next = std::make_shared<Owner>();
    auto running = download("/slow", gone);
    auto waiting = download("/next", next);
    ASSERT_TRUE(gone->states.waitFor(http_downloader::started));

    // The owner goes first, so by the time the transfer reports its end the weak pointer in the
    // callback can no longer be locked.
    gone.reset();
    running.reset();

    // The start of the next download is the only sign left that the report reached the queue.
    ASSERT_TRUE(next->waitEnd());
    EXPECT_EQ((States{http_downloader::started, http_downloader::completed}), next->states.values());
}

TEST_F(QueuedDownloadTest, PausedDownloadLetsAnotherRun)
{
    queue.SetDownloadersCount(1);
    Reply slow = Reply::generated(1 << 20);
    // 1048576 bytes in pieces of 16384 make 64 pieces, and 2 ms for each leaves over 100 ms in
    // which to pause.
    slow.pieceSize = 16384;
    slow.pieceDelay = 2ms;
    server.on("GET", "/slow", slow);
    server.on("GET", "/b", Reply::withBody("second"));
    const auto first = std::make_shared<Owner>();
    const auto second = std::make_shared<Owner>();

    auto paused = download("/slow", first);
    auto waiting = download("/b", second);
    // Progress shows that data is flowing, so the pause meets a transfer under way and not a
    // waiting entry.
    ASSERT_TRUE(first->progress.waitForCount(1));
    paused->pause();
    // The limit is one, so the second download can run during the pause only if the paused one
    // gave up its place.
    ASSERT_TRUE(second->waitEnd());
    paused->resume();
    ASSERT_TRUE(first->waitEnd());

    EXPECT_EQ((States{http_downloader::started, http_downloader::paused, http_downloader::resumed,
                      http_downloader::completed}),
              first->states.values());
    EXPECT_EQ((States{http_downloader::started, http_downloader::completed}), second->states.values());
    // Comparing the whole content shows that no byte was lost or written twice around the pause.
    EXPECT_EQ(testkit::generatedBody(0, 1 << 20), testkit::readFile(dir.file("slow")));
}

TEST_F(QueuedDownloadTest, NeverMoreRunningThanTheLimit)
{
    queue.SetDownloadersCount(2);
    Reply slow = Reply::generated(200000);
    slow.pieceSize = 16384;
    slow.pieceDelay = 1ms;
    server.on("GET", "/f*", slow);
    // Declared before the owners and downloads, since their callbacks refer to the mutex and the
    // counters.
    std::mutex mutex;
    int runningNow = 0;
    int mostRunning = 0;
    std::vector<std::shared_ptr<Owner>> owners;
    std::vector<std::unique_ptr<http_downloader>> downloads;
    for (int i = 0; i < 6; ++i)
    {
        owners.push_back(std::make_shared<Owner>());
        owners.back()->onState = [&](State state)
        {
            // The count is right only if an owner hears the end before the next download reports
            // started; in the other order it would reach 3 for a moment.
            std::lock_guard<std::mutex> lock(mutex);
            if (state == http_downloader::started)
                mostRunning = std::max(mostRunning, ++runningNow);
            else if (isEndState(state))
                --runningNow;
        };
        downloads.push_back(download("/f" + std::to_string(i), owners.back()));
    }
    for (const auto& owner : owners)
    {
        ASSERT_TRUE(owner->waitEnd());
        EXPECT_EQ(http_downloader::completed, owner->states.values().back());
    }
    // Read without the lock: each owner's end state was recorded after its onState had returned,
    // so no callback is still counting.
    EXPECT_LE(mostRunning, 2);
}

TEST_F(QueuedDownloadTest, SeveralUrlsAppendTheirPiecesInTurn)
{
    const std::vector<std::size_t> sizes{40000, 70000, 5000};
    // The same text is passed to the constructor below and is expected at the head of the file,
    // before the first piece.
    std::string whole = "initial";
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        // The pieces come from ranges that do not overlap: 0 to 39999, 100000 to 169999 and 200000
        // to 204999. Their different lengths also help to show a piece that is missing or out of
        // place.
        const std::string piece = testkit::generatedBody(i * 100000, sizes[i]);
        server.on("GET", "/p" + std::to_string(i), Reply::withBody(piece));
        urls.push_back(server.url("/p" + std::to_string(i)));
        whole += piece;
    }
    const auto owner = std::make_shared<Owner>();
    const std::string path = dir.file("pieces");

    http_downloader d(queue, context, boost::make_shared<ListSegments>(urls), "initial", http::HttpCookies(),
                      http::HttpHeaders(), path, stateTo(owner), progressTo(owner));
    ASSERT_TRUE(owner->waitEnd());

    // One running is reported for each piece after the first, so three pieces give two.
    EXPECT_EQ((States{http_downloader::started, http_downloader::running, http_downloader::running,
                      http_downloader::completed}),
              owner->states.values());
    EXPECT_EQ(whole, testkit::readFile(path));
    const std::vector<std::uint64_t> progress = owner->progress.values();
    // Progress goes on counting over all pieces; a count that began again with the second piece
    // would fall and break the order.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last value is 115000: the 7 bytes of "initial" are in the file but do not count as
    // downloaded.
    EXPECT_EQ(40000u + 70000u + 5000u, progress.back());
}

TEST_F(QueuedDownloadTest, EndOfSeveralUrls)
{
    server.on("GET", "/p0", Reply::withBody("zero"));
    server.on("GET", "/p1", Reply::withStatus(404));
    server.on("GET", "/slow", stalling());
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        bool cancel;
        States states;
    };
    // A second piece answered with 404 leads straight from started to failed, while one that
    // stalls after some data has already brought running. So running tells that a later piece is
    // arriving, not that the one before it has ended.
    const Case cases[] = {
        {"failing second piece",
         {"/p0", "/p1", "/p0"},
         false,
         {http_downloader::started, http_downloader::failed}},
        {"cancelled during the second piece",
         {"/p0", "/slow", "/p0"},
         true,
         {http_downloader::started, http_downloader::running, http_downloader::cancelled}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> urls;
        for (const std::string& piece : c.pieces)
            urls.push_back(server.url(piece));
        const auto owner = std::make_shared<Owner>();

        http_downloader d(queue, context, boost::make_shared<ListSegments>(urls), "", http::HttpCookies(),
                          http::HttpHeaders(), dir.file(c.name), stateTo(owner), progressTo(owner));
        if (c.cancel)
        {
            // Running is reported only from the second piece on, so the cancel is sure to fall
            // into "/slow".
            ASSERT_TRUE(owner->states.waitFor(http_downloader::running));
            d.cancel();
        }
        ASSERT_TRUE(owner->waitEnd());
        EXPECT_EQ(c.states, owner->states.values());
    }
}

TEST_F(QueuedDownloadTest, FullDiskOrMissingFolderIsAFileError)
{
    // The reply itself is good, so an error can come only from the file.
    server.on("GET", "/a", Reply::generated(200000));
    const struct
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"full disk", "/dev/full"},
        // The file cannot even be created: the same kind of failure.
        {"missing folder", dir.file("no/such/folder/a.bin")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // On Linux each write to this device fails as if the disk were full. Where it is missing
        // or may not be written, the case is left out.
        if (c.file == "/dev/full" && access("/dev/full", W_OK) != 0)
            continue;
        const auto owner = std::make_shared<Owner>();
        auto d = download("/a", c.file, owner);
        ASSERT_TRUE(owner->waitEnd());
        // Started is heard even when the file cannot be created, and the end is file_error, not
        // failed.
        EXPECT_EQ((States{http_downloader::started, http_downloader::file_error}), owner->states.values());
    }
}

} // namespace
} // namespace test
} // namespace velquor
