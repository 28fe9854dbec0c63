/*
 * Keeps the registry of test classes and gives tests a throwaway home, a child program to run in
 * it, and settings that keep requests on the loopback address. Home redirects this process's
 * config and data folders, while startProgram does the same for a child through its environment;
 * both use the subfolders "config" and "data", so a test and a child given the same folder see the
 * same files. The endpoint helpers only write into the QSettings they are handed, so they must run
 * before whatever reads those settings.
 */
#include "TestSupport.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <Feedback/EndpointKeys.h>
#include <Mvvm/Qml/Dialog.h>
#include <velquor/http/HttpProxySettings.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

namespace SchedulerTest
{

std::map<QString, Factory>& registry()
{
    // Built on first use, so registrations made during static initialisation in other source files
    // work in whatever order those run.
    static std::map<QString, Factory> tests;
    return tests;
}

bool registerTest(const char* name, Factory factory)
{
    // A second registration under the same name replaces the first.
    registry()[QString::fromLatin1(name)] = std::move(factory);
    return true;
}

Home::Home()
{
    QDir().mkpath(dir_.filePath("config"));
    QDir().mkpath(dir_.filePath("data"));
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    // Affects only QSettings objects created afterwards, so a Home must exist before the settings
    // are opened.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
}

Home::~Home() = default;

QString Home::dataFolder() const
{
    // AppLocalDataLocation already ends in the organisation and application names, so the
    // application name comes twice: data/Velquor LLC/Tandrel Scheduler/Tandrel Scheduler with the
    // names main() sets.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName();
}

QString Home::settingsFile() const
{
    return QSettings().fileName();
}

void startProgram(QProcess& program, const QString& home, const QStringList& arguments,
                  const QProcessEnvironment& extra, const QString& executable)
{
    const QDir folder(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    env.insert("XDG_DATA_HOME", folder.filePath("data"));
    env.insert("XDG_CACHE_HOME", folder.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    // Inserted last, so a caller's value wins over any default above, such as the offscreen
    // platform.
    env.insert(extra);
    QDir().mkpath(folder.filePath("runtime"));
    QFile::setPermissions(folder.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Returns without waiting; the caller must wait for the start and keep the process object
    // alive.
    program.start(executable.isEmpty() ? QStringLiteral(SCHEDULER_BINARY) : executable, arguments);
}

QString programSettings(const QString& home)
{
    return QDir(home).filePath("config/Velquor LLC/Tandrel Scheduler.conf");
}

bool logsContain(const QString& home, const QByteArray& text)
{
    QDirIterator logs(home, {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext())
    {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains(text))
            return true;
    }
    return false;
}

velquor::http::HttpProxySettings loopbackHttpProxy(const QString& port)
{
    velquor::http::HttpProxySettings proxy;
    proxy.type = velquor::http::ProxyType::Http;
    proxy.address = "127.0.0.1";
    proxy.port = port.toStdString();
    proxy.enabled = true;
    return proxy;
}

namespace
{

// What a start asks outside the program's own site when left to its
// defaults, each at a closed loopback port; one already set stays unless
// replacing.
void closeOutsideServices(QSettings& settings, bool replacing)
{
    for (const char* key :
         {"ipGeolocation", "ipGeolocationData", "mapTiles", "geocoding", "places", "routing"})
        if (replacing || !settings.contains(Feedback::endpointSetting(key)))
            settings.setValue(Feedback::endpointSetting(key), "https://localhost:9/");
}

} // namespace

void closeOutsideEndpoints(QSettings& settings)
{
    settings.setValue("Endpoints/instagram", "https://localhost:9");
    closeOutsideServices(settings, true);
}

void closeUnsetOutsideServices(QSettings& settings)
{
    closeOutsideServices(settings, false);
}

void pointEndpointsAt(QSettings& settings, const velquor::testkit::LoopbackServer& server)
{
    // Each service gets its own path on the one server, such as "/geocoding/" for the key
    // geocoding, which is how askedThrough tells them apart later.
    for (auto* key = Feedback::endpointKeysBegin(); key != Feedback::endpointKeysEnd(); ++key)
        settings.setValue(Feedback::endpointSetting(key->name),
                          QString::fromStdString(server.url("/" + std::string(key->name) + "/")));
    settings.setValue("Network/extraCaFile",
                      QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
}

bool askedThrough(const velquor::testkit::LoopbackServer& server, const char* key)
{
    // The closing slash keeps a key from matching a longer one: "/ipGeolocation/" does not match a
    // request for "/ipGeolocationData/".
    const std::string prefix = "/" + std::string(key) + "/";
    for (const auto& request : server.requests())
        if (request.target.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

QQuickView* mainWindow()
{
    // Hidden windows are passed over, so the result is null until the main window is shown.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->property("dialogType").toInt() == Mvvm::Qml::Dialog::MainWindow && window->isVisible())
            return qobject_cast<QQuickView*>(window);
    return nullptr;
}

} // namespace SchedulerTest
