// The addresses read once from "Endpoints" and "Network": defaults, the
// settings' own values, refused ones, and where they go.
#include <QSettings>
#include <QTest>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/ApplicationContext.h>

#include "Scheduler/Model/ApplicationLinks.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

class EndpointsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { velquor::instagram::setSiteAddress(velquor::instagram::SiteAddress::defaults()); }

    void defaultsAreTheRealServices()
    {
        SchedulerTest::Home home;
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
        settings.setValue("Network/connectTo",
                          QStringList{"WWW.Instagram.test=127.0.0.1:8443", "no-target=", "=127.0.0.1:1"});
        settings.setValue("Network/extraCaFile", "/tmp/ca.pem");
        const auto endpoints = Scheduler::NetworkEndpoints::read();
        endpoints.applyProcessWide();
        QCOMPARE(QString::fromStdString(velquor::instagram::siteOrigin()),
                 QString("https://www.instagram.test:8443"));
        QCOMPARE(QString::fromStdString(velquor::instagram::siteDomain()), QString("instagram.test"));
        velquor::instagramcommunity::CoreOptions options;
        endpoints.applyTo(options);
        QCOMPARE(QString::fromStdString(options.geolocationService), QString("https://geo.test/json"));
        QCOMPARE(QString::fromStdString(options.geolocationDataService),
                 QString("https://tools.keycdn.com/geo.json"));

        velquor::http::HttpConnectionSettings connection;
        endpoints.applyTo(connection);
        const std::map<std::string, std::string> expected{{"www.instagram.test", "127.0.0.1:8443"}};
        QVERIFY(connection.connectTo.get() == expected);
        QCOMPARE(QString::fromStdString(connection.caFile.get()), QString("/tmp/ca.pem"));

        const Model::ApplicationLinks links;
        QCOMPARE(links.webPingUrl(), QString("https://maker.test/ping"));
        QCOMPARE(links.downloadXmlUrl(), QString("https://download.maker.test/app/appcast/scheduler.xml"));
    }

    // The engine the settings create asks the services the settings name.
    void theEngineIsMadeWithTheSettingsServices()
    {
        SchedulerTest::Home home;
        QSettings().setValue("Endpoints/ipGeolocationData", "https://geo-data.test/json");
        ViewModel::SettingsViewModel settings(nullptr);
        settings.setNetworkEndpoints(Scheduler::NetworkEndpoints::read());
        settings.restore();
        const velquor::instagramcommunity::CoreOptions& options = settings.context()->getPrivate()->options();
        QCOMPARE(QString::fromStdString(options.geolocationService), QString("https://ipinfo.io/json"));
        QCOMPARE(QString::fromStdString(options.geolocationDataService),
                 QString("https://geo-data.test/json"));
    }

    // Instagram is reached over HTTPS only.
    void plainHttpOriginKeepsInstagram()
    {
        SchedulerTest::Home home;
        QSettings().setValue("Endpoints/instagram", "http://www.instagram.test");
        Scheduler::NetworkEndpoints::read().applyProcessWide();
        QCOMPARE(QString::fromStdString(velquor::instagram::siteOrigin()),
                 QString("https://www.instagram.com"));
    }
};

SCHEDULER_TEST(EndpointsTest)

#include "Endpoints_test.moc"
