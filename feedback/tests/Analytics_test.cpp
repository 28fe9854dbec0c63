/*
 * Checks that an Analytics object turns events and screen views into GET hits whose query string
 * is exact piece by piece, and that it sends them to the collectors its backends select. Hits go
 * over the network to a loopback server, and the tests read back the recorded requests instead of
 * mocking the sender. Sending is asynchronous unless the last argument is false, so a test either
 * waits for a request count or sends blocking and reads at once. The client id lives in QSettings,
 * so settings are cleared before each test and also shared on purpose with a helper process.
 */
#include "Feedback/Analytics.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Feedback
{
namespace
{

using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// Both collectors are paths on one server, so its request list shows the maker's and Google's hits
// in a single order of arrival.
class AnalyticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A client id left by an earlier test would otherwise be picked up from the settings, and
        // ClientIdIsMadeOnceAndSentByTheNextProcess would not see one being made.
        test::clearSettings();
        server_.on("GET", "/maker/collect", Reply::withBody(""));
        server_.on("GET", "/google/collect", Reply::withBody(""));
    }

    // The caller holds the returned pointer and with it the instance's life. The collector
    // addresses are built here because the server's address is known only at run time.
    QSharedPointer<Analytics> make(Analytics::Backends backends, const QString& version = "1.0.1.370")
    {
        Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromStdString(server_.url("/maker/collect"));
        endpoints.googleAnalyticsCollector = QString::fromStdString(server_.url("/google/collect"));
        return Analytics::initialize(network_.pool(), "UA-1234-5", "Tandrel Scheduler", version, backends,
                                     endpoints);
    }

    // Members die in reverse order and after the test body's locals, so an Analytics object held
    // by a test is gone before the pool and the server are.
    test::Network network_;
    LoopbackServer server_;
};

TEST_F(AnalyticsTest, FirstRunEventIsOneHitPieceByPiece)
{
    const auto analytics = make(Analytics::VelquorBackend);
    ASSERT_EQ(Analytics::instance(), analytics.data());
    // The value 0 is a value that is present, not a missing one, so ev=0 must be in the hit. A
    // missing value is boost::none.
    analytics->addEvent("Application", "Run", "First", 0);

    ASSERT_TRUE(test::waitForRequests(server_, 1));
    const auto request = server_.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), "/maker/collect");
    const QStringList pieces = test::queryPieces(request);
    // Six common pieces, then ec, ea, el and ev, then z. The indexes below rely on this count,
    // hence the assertion that stops the test.
    ASSERT_EQ(pieces.size(), 11) << request.target;
    EXPECT_EQ(pieces[0], "v=1");
    EXPECT_EQ(pieces[1], "tid=UA-1234-5");
    EXPECT_EQ(pieces[2], "cid=" + analytics->clientId());
    EXPECT_EQ(pieces[3], "t=event");
    EXPECT_EQ(pieces[4], "an=Tandrel%20Scheduler");
    EXPECT_EQ(pieces[5], "av=1.0.1.370");
    EXPECT_EQ(pieces[6], "ec=Application");
    EXPECT_EQ(pieces[7], "ea=Run");
    EXPECT_EQ(pieces[8], "el=First");
    EXPECT_EQ(pieces[9], "ev=0");
    // z changes from hit to hit, so only its form and range are checked: a whole number, possibly
    // negative, with a magnitude below 65536.
    const QRegularExpressionMatch z = QRegularExpression("^z=(-?\\d+)$").match(pieces[10]);
    ASSERT_TRUE(z.hasMatch()) << pieces[10].toStdString();
    EXPECT_LT(std::abs(z.captured(1).toInt()), 65536);

    // Comparing vectors fixes the order of the two names as well as their presence.
    EXPECT_EQ(request.headerNamesAmong({"User-Agent", "Cache-Control"}),
              (std::vector<std::string>{"User-Agent", "Cache-Control"}));
    EXPECT_EQ(request.header("User-Agent"), "velquor-analytics");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-store");
    EXPECT_EQ(request.headerCount("User-Agent"), 1u);
}

TEST_F(AnalyticsTest, ValuesAreEncodedOnceAndOptionalPartsFollowTheirRules)
{
    const struct
    {
        QString category;
        QString action;
        QString label;
        // boost::none leaves ev out altogether, while 0 and negative numbers are sent.
        boost::optional<int> value;
        // An empty label drops el, but a label of three spaces is kept as el=%20%20%20. Encoding
        // happens exactly once: the percent sign in 50%20off becomes %25, giving 50%2520off.
        QString expected; // the pieces after "t=event&an=…&av=…"
    } cases[] = {
        {"Update", "Requested", "", boost::none, "ec=Update&ea=Requested"},
        {"Update", "Failed", "   ", boost::none, "ec=Update&ea=Failed&el=%20%20%20"},
        {"Map", "Open", "", 0, "ec=Map&ea=Open&ev=0"},
        {"Map", "Close", "x", -17, "ec=Map&ea=Close&el=x&ev=-17"},
        {"A&B=C", "a+b", "?#/", boost::none, "ec=A%26B%3DC&ea=a%2Bb&el=%3F%23%2F"},
        {"Ärger", "日本", "", boost::none, "ec=%C3%84rger&ea=%E6%97%A5%E6%9C%AC"},
        // A percent sequence inside a value is never taken for a placeholder.
        {"%1", "50%20off", "%2B %3", 5, "ec=%251&ea=50%2520off&el=%252B%20%253&ev=5"},
        {"a b", "Run.-_~", "", boost::none, "ec=a%20b&ea=Run.-_~"},
    };
    // The version goes in as it is, "+" and all.
    const auto analytics = make(Analytics::VelquorBackend, "1.0.1-rc+1");
    // Ends with an ampersand so that what follows it in the query starts directly at ec=.
    const QString head =
        "v=1&tid=UA-1234-5&cid=" + analytics->clientId() + "&t=event&an=Tandrel%20Scheduler&av=1.0.1-rc+1&";
    std::size_t sent = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected.toStdString());
        analytics->addEvent(c.category, c.action, c.label, c.value);
        // Requests pile up on the server over the loop, so the awaited total grows by one per
        // case. Only then is the last request the one for this case.
        ASSERT_TRUE(test::waitForRequests(server_, ++sent));
        const QString query = QString::fromStdString(server_.lastRequest().query());
        ASSERT_TRUE(query.startsWith(head)) << query.toStdString();
        const QString rest = query.mid(head.size());
        // Cuts off the changing z piece, which comes last. A label cannot confuse the search,
        // since an ampersand inside a value arrives as %26.
        EXPECT_EQ(rest.left(rest.lastIndexOf("&z=")), c.expected) << query.toStdString();
    }
}

TEST_F(AnalyticsTest, ScreenViewIsOneHit)
{
    const auto analytics = make(Analytics::VelquorBackend);
    analytics->addScreenView("Post editor");
    ASSERT_TRUE(test::waitForRequests(server_, 1));
    const QStringList pieces = test::queryPieces(server_.lastRequest());
    ASSERT_EQ(pieces.size(), 8);
    // Skips v, tid and cid, which a screen view shares with an event. With the four pieces here
    // and z that makes eight.
    EXPECT_EQ(pieces.mid(3, 4),
              QStringList({"t=screenview", "an=Tandrel%20Scheduler", "av=1.0.1.370", "cd=Post%20editor"}));
    EXPECT_TRUE(pieces[7].startsWith("z="));
}

TEST_F(AnalyticsTest, BackendsGetTheSameQueryMakersFirst)
{
    const auto both = make(Analytics::VelquorBackend | Analytics::GoogleBackend);
    // Blocking, so that the order on the wire is the sending order.
    both->addEvent("Account", "Add", "", boost::none, false);
    // No wait is needed, because the blocking call returned after both hits were made.
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path(), "/maker/collect");
    EXPECT_EQ(seen[1].path(), "/google/collect");
    // The whole query is compared, z included, so the number is drawn once per event and not once
    // per collector.
    EXPECT_EQ(seen[0].query(), seen[1].query());

    server_.clearRequests();
    // Two objects send here but one request is expected: an empty backend set sends nothing.
    make(Analytics::GoogleBackend)->addScreenView("Main", false);
    make(Analytics::Backends())->addScreenView("Main", false);
    seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path(), "/google/collect");
}

TEST_F(AnalyticsTest, EmptyMakersAddressSendsNothingThere)
{
    Endpoints endpoints;
    endpoints.googleAnalyticsCollector = QString::fromStdString(server_.url("/google/collect"));
    const auto analytics =
        Analytics::initialize(network_.pool(), "UA-1", "Tandrel", "1.0",
                              Analytics::VelquorBackend | Analytics::GoogleBackend, endpoints);
    // The maker's backend is asked for, yet its empty address is left out of the list rather than
    // kept as an empty entry.
    EXPECT_EQ(analytics->collectors(), QStringList{endpoints.googleAnalyticsCollector});
    analytics->addEvent("Application", "Run", "", boost::none, false);
    const auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path(), "/google/collect");

    // The maker's default is empty; Google's is its public collector.
    EXPECT_EQ(Endpoints().analyticsCollector, QString());
    EXPECT_EQ(Endpoints().googleAnalyticsCollector, "http://www.google-analytics.com/collect");
    // With default endpoints the maker's backend alone has nowhere to send to.
    EXPECT_TRUE(Analytics::initialize(network_.pool(), "UA-1", "Tandrel", "1.0", Analytics::VelquorBackend)
                    ->collectors()
                    .isEmpty());
}

TEST_F(AnalyticsTest, EndpointsComeFromTheirSettingsGroup)
{
    QSettings settings;
    settings.setValue("Endpoints/analyticsCollector", "http://collector.test:8018/collect");
    settings.setValue("Endpoints/messageFeed", "https://maker.test/messages.xml");
    const Endpoints endpoints = Endpoints::read(settings);
    EXPECT_EQ(endpoints.analyticsCollector, "http://collector.test:8018/collect");
    EXPECT_EQ(endpoints.messageFeed, "https://maker.test/messages.xml");
    // This key was not written, so reading the group keeps the default for it.
    EXPECT_EQ(endpoints.googleAnalyticsCollector, "http://www.google-analytics.com/collect");
}

TEST_F(AnalyticsTest, ClientIdIsMadeOnceAndSentByTheNextProcess)
{
    // The temporary owner is gone at the end of the statement, so the later make() builds a new
    // object that has to find the id in the settings.
    const QString id = make(Analytics::VelquorBackend)->clientId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(QSettings().value("Analytics/clientId").toString(), id);
    EXPECT_EQ(make(Analytics::VelquorBackend)->clientId(), id);

    // Another process of the same application.
    QProcess helper;
    // QSettings picks its store by organization and application name, so the helper is handed both
    // to reach the id saved above.
    helper.start(QStringLiteral(VELQUOR_FEEDBACK_HELPER),
                 {"analytics", QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                  QString::fromStdString(server_.url("/maker/collect"))});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // Read without waiting: the helper has to get its hit out before it exits.
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(test::queryPieces(server_.lastRequest())[2], "cid=" + id);
}

TEST_F(AnalyticsTest, InstanceIsNullOnceTheOwnerLetsGo)
{
    auto analytics = make(Analytics::VelquorBackend);
    EXPECT_EQ(Analytics::instance(), analytics.data());
    analytics.reset();
    EXPECT_EQ(Analytics::instance(), nullptr);
}

} // namespace
} // namespace Feedback
