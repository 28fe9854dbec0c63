// Qt Quick Test entry point of the view module "velquor.tandrel": the import
// paths of the kit and the module, the application's theme, the shared
// screens' registrations, a notification centre, and "views", which pushes
// notifications into it. Views are driven by QtObject fakes in the tests.

#include <QBuffer>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "Mvvm/Qml/MetaTypeInit.h"
#include "Notification/MetaTypeInit.h"
#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"
#include "TandrelBase/MetaTypeInit.h"
#include "TandrelBase/Model/MapEndpoints.h"

#include "../../../base/tests/QmlDeadline.h"
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

// A plain tile, drawn at test time.
std::string tilePng()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor("#a8d08d"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes.toStdString();
}

class Views : public QObject
{
    Q_OBJECT

public:
    Views() : centre_(Notification::UserNotificationCenter::initialize()) {}

    // The map server: PNG tiles under "/tiles/" and a Nominatim-shaped
    // "/search" with one place.
    velquor::testkit::LoopbackServer mapServer{velquor::testkit::ServerOptions{true}};

    // "<target> <User-Agent>" of every request the map server saw.
    Q_INVOKABLE QStringList mapRequests() const
    {
        QStringList result;
        for (const auto& request : mapServer.requests())
            result << QString::fromStdString(request.target + " " + request.header("User-Agent"));
        return result;
    }

    Q_INVOKABLE void push(int type, const QString& title, const QString& description, const QString& key)
    {
        Notification::UserNotificationParams params;
        params.type = static_cast<Notification::NotificationType::Type>(type);
        params.title = title;
        params.description = description;
        params.pin = true;
        centre_->pushNotification(Notification::UserNotification::create(std::move(params)), key);
        keys_ << key;
    }
    // Closes every notification pushed here; the views fade them out.
    Q_INVOKABLE void clear()
    {
        for (const QString& key : keys_)
            centre_->closeNotification(key);
        keys_.clear();
    }

private:
    QSharedPointer<Notification::UserNotificationCenter> centre_;
    QStringList keys_;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Fresh settings and data (the map's tile cache) for every run.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        views_ = std::make_unique<Views>();
        auto& server = views_->mapServer;
        server.on("GET", "/tiles/*",
                  velquor::testkit::Reply::withBody(tilePng()).header("Content-Type", "image/png"));
        server.on(
            "GET", "/search*",
            velquor::testkit::Reply::withBody(
                R"([{"place_id":1,"lat":"52.5163","lon":"13.3777","display_name":"Brandenburger Tor, )"
                R"(Pariser Platz, Mitte, Berlin, 10117, Deutschland","boundingbox":["52.516","52.517","13.377",)"
                R"("13.378"],"class":"tourism","type":"attraction","address":{"city":"Berlin","country":)"
                R"("Deutschland"}}])")
                .header("Content-Type", "application/json"));
        // The map plug-in reaches nothing outside this machine; Qt checks the
        // certificate's DNS names, not its IP addresses.
        QSettings settings;
        settings.setValue("Endpoints/mapTiles", QString::fromStdString(server.url("localhost", "/tiles/")));
        settings.setValue("Endpoints/geocoding", QString::fromStdString(server.url("localhost", "")));
        settings.setValue("Endpoints/places", QString::fromStdString(server.url("localhost", "")));
        settings.setValue("Endpoints/routing", QString::fromStdString(server.url("localhost", "")));
        settings.setValue("Network/extraCaFile",
                          QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
        TandrelBase::Model::MapEndpoints::configureNetwork();
        Notification::UserNotificationCenter::registerQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        velquor::test::exposeDeadline(*engine);
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->addImportPath(QStringLiteral("qrc:/gui/qml"));
        engine->addImportPath(QStringLiteral("qrc:/tandrelbase/view"));
        engine->rootContext()->setContextProperty(QStringLiteral("themeContext"), QStringLiteral("tandrel"));
        engine->rootContext()->setContextProperty(QStringLiteral("views"), views_.get());
    }

    void cleanupTestCase() { views_.reset(); }

private:
    QTemporaryDir home_;
    std::unique_ptr<Views> views_;
};

QUICK_TEST_MAIN_WITH_SETUP(tandrelbase_views, Setup)

#include "ViewsQmlTestMain.moc"
