/*
 * Tests Advertisement against a loopback server that serves a feed and its banners. The fixture
 * replaces the clock and the run count, so throttling is tested without waiting, and collects the
 * service's signals in counters and a list. Tests get a service from ready(), request a place and
 * look at what arrived and at how often the server was asked. A banner not yet cached arrives
 * through the event loop, so tests wait for it; a cached one arrives during the call.
 */
#include "Feedback/Advertisement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>

#include "TestSupport.h"

namespace Feedback
{
namespace
{

using namespace std::chrono_literals;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// Encodes a one-colour picture in memory, so a test can recognise the banner by its size.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AdvertisementTest : public ::testing::Test
{
protected:
    AdvertisementTest()
    {
        server_.on("GET", "/promotions.xml",
                   [this](const velquor::testkit::RecordedRequest&) { return Reply::withBody(feed()); });
        server_.on("GET", "/banner.png", Reply::withBody(png(120, 40).toStdString()));
        server_.on("GET", "/broken.png", Reply::withBody("not an image"));
        server_.on("GET", "/gone.png", Reply::withStatus(404));
        // Both are read through the fixture on each call, so a test can change now_ or runs_ while
        // a service is running.
        options_.clock = [this] { return now_; };
        options_.runCount = [this] { return runs_; };
    }

    // Each place stands for one outcome: "main" has a good banner, "broken" one that downloads but
    // is no image, "gone" one that answers 404, and "bare" no banner address at all.
    std::string feed() const
    {
        return "<feed><group><app id=\"tandrel\" os=\"linux-64\">"
               "<place id=\"main\"><promo rate=\"1\" id=\"p1\"><url>https://promo.test/1</url>"
               "<text>Grüße &amp; mehr</text><bannerurl>" +
               server_.url("/banner.png") +
               "</bannerurl></promo></place>"
               "<place id=\"broken\"><promo rate=\"1\" id=\"p2\"><bannerurl>" +
               server_.url("/broken.png") +
               "</bannerurl></promo></place>"
               "<place id=\"gone\"><promo rate=\"1\" id=\"p3\"><bannerurl>" +
               server_.url("/gone.png") +
               "</bannerurl></promo></place>"
               "<place id=\"bare\"><promo rate=\"1\" id=\"p4\"/></place>"
               "</app></group></feed>";
    }

    // A service whose provider is ready.
    QSharedPointer<Advertisement> ready()
    {
        auto service = make();
        EXPECT_TRUE(test::waitFor([&] { return initialized_ > 0; }));
        return service;
    }

    QSharedPointer<Advertisement> make()
    {
        // Cleared for each new service. Otherwise ready() would take an earlier service's report
        // for the new one's and return too soon.
        initialized_ = 0;
        received_.clear();
        auto service =
            Advertisement::initialize(network_.context(), "tandrel", "1.0.1.370",
                                      QString::fromStdString(server_.url("/promotions.xml")), options_);
        // Connecting after initialize() is early enough, because the report is delivered through
        // the event loop, which has not run yet.
        QObject::connect(service.data(), &Advertisement::initialized, [this] { ++initialized_; });
        QObject::connect(service.data(), &Advertisement::retreived,
                         [this](const Ad& ad) { received_.push_back(ad); });
        return service;
    }

    // Until every banner download has ended and reported.
    static void settle()
    {
        // The order matters: the pooled downloads must end first, so that their results are
        // already posted when the events are sent.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
    }

    std::size_t requestsFor(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server_.requests())
            count += request.path() == path;
        return count;
    }

    test::Network network_;
    LoopbackServer server_;
    Advertisement::Options options_;
    // Stands still unless a test moves it.
    QDateTime now_ = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0));
    int runs_ = 100;
    int initialized_ = 0;
    int enabledChanges_ = 0;
    std::vector<Ad> received_;
};

TEST_F(AdvertisementTest, BannerIsDownloadedOnceAndServedFromTheCache)
{
    const auto service = ready();
    EXPECT_EQ(Advertisement::instance(), service.data());
    service->retreiveIgnoringRestrictions("main");
    // Nothing may arrive during the call itself, since the first request has to download the
    // banner.
    EXPECT_TRUE(received_.empty());
    ASSERT_TRUE(test::waitFor([&] { return !received_.empty(); }));
    const Ad ad = received_[0];
    EXPECT_TRUE(ad.valid);
    EXPECT_EQ(ad.id, "p1");
    EXPECT_EQ(ad.url, "https://promo.test/1");
    EXPECT_EQ(ad.text, "Grüße & mehr");
    EXPECT_EQ(ad.banner.size(), QSize(120, 40));

    // From the cache: during the call, without a download.
    service->retreiveIgnoringRestrictions("main");
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[1].banner.size(), QSize(120, 40));
    EXPECT_EQ(requestsFor("/banner.png"), 1u);
    EXPECT_EQ(requestsFor("/promotions.xml"), 1u);
}

// A banner that downloads but does not decode still counts as an answer and is cached as a null
// picture. A failed download or a missing address reports nothing.
TEST_F(AdvertisementTest, UndecodableBannerGivesANullPictureAndFailedOneNothing)
{
    const auto service = ready();
    service->retreiveIgnoringRestrictions("broken");
    ASSERT_TRUE(test::waitFor([&] { return !received_.empty(); }));
    EXPECT_TRUE(received_[0].valid);
    EXPECT_EQ(received_[0].id, "p2");
    EXPECT_TRUE(received_[0].banner.isNull());
    service->retreiveIgnoringRestrictions("broken");
    // Answered during the call, from the cached null picture; the request count below confirms
    // that no second download took place.
    EXPECT_EQ(received_.size(), 2u);
    EXPECT_EQ(requestsFor("/broken.png"), 1u);

    received_.clear();
    for (const char* place : {"gone", "bare"})
    {
        service->retreiveIgnoringRestrictions(place);
        // Success would be silence here, so there is no signal to wait for; settle() makes sure
        // that nothing is still under way.
        settle();
    }
    EXPECT_TRUE(received_.empty());
    // Not cached: the next request tries again.
    service->retreiveIgnoringRestrictions("gone");
    settle();
    // One request came from the loop above and one from the repeated call.
    EXPECT_EQ(requestsFor("/gone.png"), 2u);
    EXPECT_TRUE(received_.empty());
}

TEST_F(AdvertisementTest, DisabledServiceCachesButStaysSilent)
{
    const auto service = ready();
    QObject::connect(service.data(), &Advertisement::enabledChanged, [this] { ++enabledChanges_; });
    service->setEnabled(false);
    // Setting the same value again must not emit, so two calls give one change.
    service->setEnabled(false);
    EXPECT_EQ(enabledChanges_, 1);
    service->retreiveIgnoringRestrictions("main");
    // The download goes on while the service is disabled. That it reached the cache shows at the
    // end, where the banner is served without a second request.
    settle();
    EXPECT_TRUE(received_.empty());
    service->retreive("main");
    EXPECT_TRUE(received_.empty());

    service->setEnabled(true);
    service->retreiveIgnoringRestrictions("main");
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_EQ(requestsFor("/banner.png"), 1u);
}

TEST_F(AdvertisementTest, RequestsAreThrottledByRunsVisibilityAndInterval)
{
    // Below 3 runs nothing is served, and below 10 only a visible service is. More than 30 seconds
    // must pass between served requests when visible, and more than 180 when hidden. In the second
    // row, 30 is refused, 31 served, 61 refused as only 30 later, and 62 served. Refused requests
    // do not restart the wait, or 31 would fail after 30.
    const struct
    {
        int runs;
        bool visible;
        std::vector<int> seconds; // request times after the start
        std::vector<bool> served;
    } cases[] = {
        {2, true, {0, 100}, {false, false}},
        {3, true, {0, 30, 31, 61, 62}, {true, false, true, false, true}},
        {3, false, {0, 1000}, {false, false}},
        {9, false, {0, 1000}, {false, false}},
        {10, false, {0, 180, 181, 200}, {true, false, true, false}},
        {10, true, {0, 31}, {true, true}},
        // A clock set back waits too.
        {50, true, {100, 50, 131}, {true, false, true}},
    };
    const QDateTime start = now_;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.runs) + (c.visible ? " visible" : " hidden"));
        runs_ = c.runs;
        // A new service for each case, so no wait carries over from the one before.
        const auto service = ready();
        // The banner in the cache, so that a served request answers at once.
        service->retreiveIgnoringRestrictions("main");
        ASSERT_TRUE(test::waitFor([&] { return received_.size() == 1; }));
        service->setVisible(c.visible);
        for (std::size_t i = 0; i < c.seconds.size(); ++i)
        {
            SCOPED_TRACE(c.seconds[i]);
            received_.clear();
            // Counted from the common start, not from the last step, so a case can also move the
            // clock back.
            now_ = start.addSecs(c.seconds[i]);
            service->retreive("main");
            EXPECT_EQ(received_.size(), c.served[i] ? 1u : 0u);
        }
    }
}

TEST_F(AdvertisementTest, RequestBeforeTheProviderIsReadyStartsTheInterval)
{
    runs_ = 3;
    const auto service = make();
    // The provider's report waits in the event loop.
    service->retreive("main");
    ASSERT_TRUE(test::waitFor([&] { return initialized_ > 0; }));
    // Fills the cache, so that the served request at the end answers within its call.
    service->retreiveIgnoringRestrictions("main");
    ASSERT_TRUE(test::waitFor([&] { return received_.size() == 1; }));

    received_.clear();
    // 10 seconds after the early request is too soon. Another 21 make 31, just past the 30 seconds
    // of a visible service.
    now_ = now_.addSecs(10);
    service->retreive("main");
    EXPECT_TRUE(received_.empty());
    now_ = now_.addSecs(21);
    service->retreive("main");
    EXPECT_EQ(received_.size(), 1u);
}

TEST_F(AdvertisementTest, EmptyFeedAddressStartsNothing)
{
    // Held until the end of the test, so the last check shows that instance() follows the newest
    // service even while an older one is alive.
    const auto service =
        Advertisement::initialize(network_.context(), "tandrel", "1.0.1.370", QString(), options_);
    service->retreiveIgnoringRestrictions("main");
    service->retreive("main");
    // A working service's feed request is the only one the server sees.
    const auto working = ready();
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(Advertisement::instance(), working.data());
}

} // namespace
} // namespace Feedback
