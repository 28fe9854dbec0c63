// The addresses read once from "Endpoints" and "Network": defaults, the
// settings' own values, refused ones, and where they go.
#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderHelper.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <Base/NetworkReachability.h>
#include <Feedback/Links.h>

#include "Scheduler/Model/ApplicationLinks.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

// Runs the endpoint settings from the stored text to the place each address is used. The tests
// first make a temporary home, then store settings or leave them unset, and only then call read(),
// whose result is a snapshot passed on to the process, the engine's options or an HTTP connection.
// Some tests compare the resulting values; others send a request to a loopback server and judge by
// what arrived there. Qt's default TLS configuration and the feedback links are shared by the
// whole process, so cleanup puts them back after each test.
class EndpointsTest : public QObject
{
    Q_OBJECT

    QSslConfiguration systemTls_;

    // A kit HTTPS server answering every request, and settings that point
    // Instagram's origin at it by name; the kit's authority is trusted only
    // when `trustKit`.
    static void pointAt(const velquor::testkit::LoopbackServer& server, bool trustKit)
    {
        // A default QSettings opens the application's own store, so the caller must already hold a
        // Home.
        QSettings settings;
        const QString port = QString::number(server.port());
        settings.setValue("Endpoints/instagram", "https://www.instagram.test:" + port);
        settings.setValue("Network/connectTo", "www.instagram.test=127.0.0.1:" + port);
        if (trustKit)
            settings.setValue(
                "Network/extraCaFile",
                QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
    }

private slots:
    // Taken before the first test, while no test has yet called applyProcessWide().
    void initTestCase() { systemTls_ = QSslConfiguration::defaultConfiguration(); }

    // QtTest calls this after every test function and data row, also when a check has failed and
    // returned early, so a changed configuration cannot leak into the next row.
    void cleanup()
    {
        QSslConfiguration::setDefaultConfiguration(systemTls_);
        Feedback::Links::reset(nullptr);
    }

    void defaultsAreTheRealServices()
    {
        SchedulerTest::Home home;
        // Nothing was stored in this home, so each value compared below is a fallback.
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        QCOMPARE(endpoints.instagramOrigin, QString("https://www.instagram.com"));
        QCOMPARE(endpoints.ipGeolocation, QString("https://ipinfo.io/json"));
        QCOMPARE(endpoints.ipGeolocationData, QString("https://tools.keycdn.com/geo.json"));
        QVERIFY(endpoints.makerSite.isEmpty());
        QVERIFY(endpoints.connectTo.empty());
        // The maker has no built-in address: every page of its site is off.
        const Model::ApplicationLinks links;
        for (const QString& link : {links.webPingUrl(), links.webMessagesUrl(), links.webThanksUrl(),
                                    links.downloadXmlUrl(), links.webBlogUrl(), links.webInstagramUrl()})
            QVERIFY2(link.isEmpty(), qPrintable(link));
    }

    void settingsReachTheEngineAndConnections()
    {
        SchedulerTest::Home home;
        QSettings settings;
        settings.setValue("Endpoints/instagram", "https://www.instagram.test:8443");
        settings.setValue("Endpoints/ipGeolocation", "https://geo.test/json");
        settings.setValue("Endpoints/site", "https://maker.test/");
        settings.setValue("Endpoints/downloadSite", "https://download.maker.test");
        // Only the first of the three entries is complete: the second has no target and the third
        // no name. The capitals in the first show that names are lower-cased on reading.
        settings.setValue("Network/connectTo",
                          QStringList{"WWW.Instagram.test=127.0.0.1:8443", "no-target=", "=127.0.0.1:1"});
        // The test does not create this file; only the path is compared further down.
        settings.setValue("Network/extraCaFile", "/tmp/ca.pem");
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        velquor::instagramcommunity::CoreOptions options;
        endpoints.applyTo(options);
        QCOMPARE(QString::fromStdString(options.site.origin), QString("https://www.instagram.test:8443"));
        QCOMPARE(QString::fromStdString(options.site.domain), QString("instagram.test"));
        QCOMPARE(QString::fromStdString(options.geolocationService), QString("https://geo.test/json"));
        // This key was left unset, so it keeps its default although its neighbours were changed.
        QCOMPARE(QString::fromStdString(options.geolocationDataService),
                 QString("https://tools.keycdn.com/geo.json"));

        velquor::http::HttpConnectionSettings connection;
        endpoints.applyTo(connection);
        // The whole map is compared, so an incomplete entry that slipped through would fail the
        // test as surely as a missing one.
        const std::map<std::string, std::string> expected{{"www.instagram.test", "127.0.0.1:8443"}};
        QVERIFY(connection.connectTo.get() == expected);
        QCOMPARE(QString::fromStdString(connection.caFile.get()), QString("/tmp/ca.pem"));

        const Model::ApplicationLinks links;
        // One site was stored with a closing slash and the other without; both must join their
        // page with exactly one.
        QCOMPARE(links.webPingUrl(), QString("https://maker.test/ping"));
        QCOMPARE(links.downloadXmlUrl(), QString("https://download.maker.test/app/appcast/scheduler.xml"));
    }

    void connectToEntriesAsTheFileWritesThem_data()
    {
        QTest::addColumn<QByteArray>("line");
        // In an INI file a comma inside quotes belongs to the string, while a bare comma makes
        // QSettings return a list. The first two rows therefore reach the reader as different
        // types and must end as the same map, with no blank left before b.test.
        QTest::newRow("one quoted string")
            << QByteArray("connectTo=\"a.test=127.0.0.1:1,b.test=127.0.0.1:2\"");
        QTest::newRow("a list") << QByteArray("connectTo=a.test=127.0.0.1:1, b.test=127.0.0.1:2");
        QTest::newRow("one entry") << QByteArray("connectTo=a.test=127.0.0.1:1");
    }

    // The map as a hand-written settings file gives it: every entry counts,
    // whether the value is one string or a list.
    void connectToEntriesAsTheFileWritesThem()
    {
        QFETCH(QByteArray, line);
        SchedulerTest::Home home;
        QFile file(home.settingsFile());
        // QFile does not create missing folders, and a fresh home may not have this one yet.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written as raw bytes because QSettings would choose its own quoting, and the quoting is
        // what is tested here.
        file.write("[Network]\n" + line + "\n");
        // Closing flushes the text to disk before read() opens the file.
        file.close();
        std::map<std::string, std::string> expected{{"a.test", "127.0.0.1:1"}};
        if (line.contains("b.test"))
            expected["b.test"] = "127.0.0.1:2";
        QVERIFY(Scheduler::NetworkEndpoints::read().connectTo == expected);
    }

    void engineReachesTheNamedHostOnLoopback_data()
    {
        QTest::addColumn<bool>("trustKit");
        QTest::newRow("kit's authority trusted") << true;
        QTest::newRow("system authorities only") << false;
    }

    // The engine maps the name to the server's port and checks the server's
    // certificate against the extra authority, for the name in the address.
    void engineReachesTheNamedHostOnLoopback()
    {
        QFETCH(bool, trustKit);
        SchedulerTest::Home home;
        velquor::testkit::LoopbackServer server{velquor::testkit::ServerOptions{true}};
        server.on("*", "/*", velquor::testkit::Reply::withBody("engine"));
        pointAt(server, trustKit);
        velquor::http::HttpApplicationContext context{[](boost::exception_ptr) {}};
        // The name map and the extra authority must be in the context's settings before the
        // download starts.
        Scheduler::NetworkEndpoints::read().applyTo(*context.connectionSettings());

        velquor::http::HttpDownloaderHelper downloader(context);
        const std::string port = std::to_string(server.port());
        const bool done = downloader.DownloadPage("https://www.instagram.test:" + port + "/engine", false);
        // One comparison serves both rows: the download succeeds exactly when the authority was
        // stored.
        QCOMPARE(done, trustKit);
        if (!trustKit)
        {
            // Refused in the handshake: not one request reached the server.
            QVERIFY(server.requests().empty());
            return;
        }
        QCOMPARE(server.requests().size(), std::size_t(1));
        const auto request = server.lastRequest();
        QCOMPARE(QString::fromStdString(request.path()), QString("/engine"));
        // The map changes only where the connection goes: the Host header still holds the name and
        // port of the address, not 127.0.0.1.
        QCOMPARE(QString::fromStdString(request.header("Host")),
                 QString::fromStdString("www.instagram.test:" + port));
    }

    void qtTrustsTheExtraAuthority_data()
    {
        QTest::addColumn<bool>("trustKit");
        QTest::newRow("kit's authority trusted") << true;
        QTest::newRow("system authorities only") << false;
    }

    // Qt 5 cannot map host names, so Qt's requests (the map's) reach the
    // server by its own name; they trust the extra authority as the engine
    // does.
    void qtTrustsTheExtraAuthority()
    {
        QFETCH(bool, trustKit);
        SchedulerTest::Home home;
        velquor::testkit::LoopbackServer server{velquor::testkit::ServerOptions{true}};
        server.on("*", "/*", velquor::testkit::Reply::withBody("qt"));
        pointAt(server, trustKit);
        // Must come before the request, which takes up Qt's default TLS configuration.
        Scheduler::NetworkEndpoints::read().applyProcessWide();

        QNetworkAccessManager network;
        // Declared after the manager, so it is destroyed first; the other way round the manager
        // would delete its child reply and this pointer would delete it again.
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QString::fromStdString(server.url("localhost", "/qt"))))));
        QVERIFY(QTest::qWaitFor([&reply] { return reply->isFinished(); }, SchedulerTest::kTimeout));
        if (!trustKit)
        {
            // The exact error matters: a refused connection or a timeout would also leave the
            // server without requests.
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QVERIFY(server.requests().empty());
            return;
        }
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("qt"));
        QCOMPARE(QString::fromStdString(server.lastRequest().path()), QString("/qt"));
    }

    void reachabilityAsksTheMakerOnlyWhenSet_data()
    {
        QTest::addColumn<bool>("makerSet");
        QTest::newRow("maker's site empty: off") << false;
        QTest::newRow("maker's site set") << true;
    }

    // With "Endpoints/site" empty the maker is sent nothing: the probe start-up
    // builds asks only Instagram, which reaches the kit's server by name.
    void reachabilityAsksTheMakerOnlyWhenSet()
    {
        QFETCH(bool, makerSet);
        SchedulerTest::Home home;
        velquor::testkit::LoopbackServer server{velquor::testkit::ServerOptions{true}};
        server.on("*", "/*", velquor::testkit::Reply::withBody("ok"));
        pointAt(server, true);
        const std::string port = std::to_string(server.port());
        // Stored before read(), which would otherwise return an empty site in both rows.
        if (makerSet)
            QSettings().setValue("Endpoints/site",
                                 QString::fromStdString("https://localhost:" + port + "/maker/"));
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        Feedback::Links::reset(std::make_unique<Model::ApplicationLinks>());
        velquor::http::HttpApplicationContext context{[](boost::exception_ptr) {}};
        // The probes go out through this context, so it needs the name map and the authority as
        // well.
        endpoints.applyTo(*context.connectionSettings());

        const auto monitor =
            Base::NetworkReachability::initialize(context, Scheduler::reachabilityProbes(endpoints.site()));
        // Attached before the check starts, so that the signal cannot be missed.
        QSignalSpy updated(monitor.data(), &Base::NetworkReachability::reachableUpdated);
        monitor->checkNow();
        QVERIFY(QTest::qWaitFor([&updated] { return updated.count() > 0; }, SchedulerTest::kTimeout));
        QVERIFY(monitor->isReachable());
        // The first probe answered, so it was the only one.
        QCOMPARE(server.requests().size(), std::size_t(1));
        const auto request = server.lastRequest();
        QCOMPARE(QString::fromStdString(request.header("Host")),
                 QString::fromStdString((makerSet ? "localhost:" : "www.instagram.test:") + port));
        QCOMPARE(QString::fromStdString(request.path()), QString(makerSet ? "/maker/ping" : "/"));
    }

    // The engine the settings create asks the services the settings name.
    void theEngineIsMadeWithTheSettingsServices()
    {
        SchedulerTest::Home home;
        QSettings().setValue("Endpoints/ipGeolocationData", "https://geo-data.test/json");
        QSettings().setValue("Endpoints/instagram", "https://www.instagram.test");
        ViewModel::SettingsViewModel settings(nullptr);
        // The endpoints go in before restore(), so that the engine's options, read from the
        // context afterwards, already carry them.
        settings.setNetworkEndpoints(Scheduler::NetworkEndpoints::read());
        settings.restore();
        const velquor::instagramcommunity::CoreOptions& options = settings.context()->getPrivate()->options();
        QCOMPARE(QString::fromStdString(options.geolocationService), QString("https://ipinfo.io/json"));
        QCOMPARE(QString::fromStdString(options.geolocationDataService),
                 QString("https://geo-data.test/json"));
        // The root is the origin with a closing slash added.
        QCOMPARE(QString::fromStdString(options.site.root), QString("https://www.instagram.test/"));
    }

    // Instagram is reached over HTTPS only.
    void plainHttpOriginKeepsInstagram()
    {
        SchedulerTest::Home home;
        QSettings().setValue("Endpoints/instagram", "http://www.instagram.test");
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        velquor::instagramcommunity::CoreOptions options;
        endpoints.applyTo(options);
        // The refused address is dropped whole: the built-in origin returns, rather than the given
        // host switched to https.
        QCOMPARE(QString::fromStdString(options.site.origin), QString("https://www.instagram.com"));
    }
};

SCHEDULER_TEST(EndpointsTest)

#include "Endpoints_test.moc"
