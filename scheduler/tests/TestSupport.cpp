#include "TestSupport.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <Mvvm/Qml/Dialog.h>

namespace SchedulerTest
{

std::map<QString, Factory>& registry()
{
    static std::map<QString, Factory> tests;
    return tests;
}

bool registerTest(const char* name, Factory factory)
{
    registry()[QString::fromLatin1(name)] = std::move(factory);
    return true;
}

Home::Home()
{
    QDir().mkpath(dir_.filePath("config"));
    QDir().mkpath(dir_.filePath("data"));
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
}

Home::~Home() = default;

QString Home::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName();
}

QString Home::settingsFile() const
{
    return QSettings().fileName();
}

QQuickView* mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->property("dialogType").toInt() == Mvvm::Qml::Dialog::MainWindow && window->isVisible())
            return qobject_cast<QQuickView*>(window);
    return nullptr;
}

} // namespace SchedulerTest
