// The scheduler's views under Qt Quick Test, offscreen, driven by QtObject
// fakes: `scheduler_qml_tests -input <tst_*.qml>`.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <Notification/UserNotificationCenter.h>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            engine->addImportPath(path);
        engine->rootContext()->setContextProperty("themeContext", "tandrel");
        // The accounts screen shows the in-app notifications, as start-up
        // registers them.
        if (!centre_)
        {
            centre_ = Notification::UserNotificationCenter::initialize();
            Notification::UserNotificationCenter::registerQmlTypes();
        }
    }

private:
    QSharedPointer<Notification::UserNotificationCenter> centre_;
};

QUICK_TEST_MAIN_WITH_SETUP(scheduler_views, Setup)

#include "QuickTestMain.moc"
