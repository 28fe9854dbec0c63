// Qt Quick Test entry point of the view module "velquor.tandrel": the import
// paths of the kit and the module, the application's theme, the shared
// screens' registrations, a notification centre, and "views", which pushes
// notifications into it. Views are driven by QtObject fakes in the tests.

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

class Views : public QObject
{
    Q_OBJECT

public:
    Views() : centre_(Notification::UserNotificationCenter::initialize()) {}

    Q_INVOKABLE void push(int type, const QString& title, const QString& description, const QString& key)
    {
        Notification::UserNotificationParams params;
        params.type = static_cast<Notification::NotificationType::Type>(type);
        params.title = title;
        params.description = description;
        params.pin = true;
        centre_->pushNotification(Notification::UserNotification::create(std::move(params)), key);
    }
    Q_INVOKABLE void clear()
    {
        centre_.reset();
        centre_ = Notification::UserNotificationCenter::initialize();
    }

private:
    QSharedPointer<Notification::UserNotificationCenter> centre_;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The map plug-in reaches nothing outside this machine.
        QSettings settings;
        settings.setValue("Endpoints/mapTiles", "https://127.0.0.1:9/%z/%x/%y.png");
        settings.setValue("Endpoints/geocoding", "https://127.0.0.1:9");
        settings.setValue("Endpoints/places", "https://127.0.0.1:9");
        settings.setValue("Endpoints/routing", "https://127.0.0.1:9");
        Notification::UserNotificationCenter::registerQmlTypes();
        views_ = std::make_unique<Views>();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->addImportPath(QStringLiteral("qrc:/gui/qml"));
        engine->addImportPath(QStringLiteral("qrc:/tandrelbase/view"));
        engine->rootContext()->setContextProperty(QStringLiteral("themeContext"), QStringLiteral("tandrel"));
        engine->rootContext()->setContextProperty(QStringLiteral("views"), views_.get());
    }

    void cleanupTestCase() { views_.reset(); }

private:
    std::unique_ptr<Views> views_;
};

QUICK_TEST_MAIN_WITH_SETUP(tandrelbase_views, Setup)

#include "ViewsQmlTestMain.moc"
