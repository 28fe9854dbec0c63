// The scheduler's views under Qt Quick Test, offscreen, driven by QtObject
// fakes: `scheduler_qml_tests -input <tst_*.qml>`.
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/MetaTypeInit.h>

#include "../../../base/tests/QmlDeadline.h"
#include "Scheduler/MetaTypeInit.h"
#include "Scheduler/Startup.h"

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Settings of their own; the maps' services on a closed loopback
        // port, so that a map view asks nothing outside this machine.
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        QSettings settings;
        for (const char* key : {"mapTiles", "geocoding", "places", "routing"})
            settings.setValue(QStringLiteral("Endpoints/") + QLatin1String(key),
                              QStringLiteral("https://localhost:9/"));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        velquor::test::exposeDeadline(*engine);
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            engine->addImportPath(path);
        engine->rootContext()->setContextProperty("themeContext", "tandrel");
        // The accounts screen shows the in-app notifications, as start-up
        // registers them.
        if (!centre_)
        {
            centre_ = Notification::UserNotificationCenter::initialize();
            Scheduler::registerStartupTypes();
        }
    }

private:
    QTemporaryDir home_;
    QSharedPointer<Notification::UserNotificationCenter> centre_;
};

QUICK_TEST_MAIN_WITH_SETUP(scheduler_views, Setup)

#include "QuickTestMain.moc"
