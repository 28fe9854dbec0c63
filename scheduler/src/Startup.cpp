#include "Scheduler/Startup.h"

#include <algorithm>
#include <exception>

#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWindow>

#include <boost/exception/diagnostic_information.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <Base/Application.h>
#include <Base/CrashReport.h>
#include <Base/Log.h>
#include <Base/Logger.h>
#include <Base/NetworkReachability.h>
#include <Feedback/Analytics.h>
#include <Feedback/Communication.h>
#include <Feedback/CrashReportSender.h>
#include <Feedback/EndpointKeys.h>
#include <Feedback/Endpoints.h>
#include <Feedback/Links.h>
#include <Feedback/MessageCenter.h>
#include <Feedback/RunLogger.h>
#include <Feedback/UrlParams.h>
#include <Gui/Translator.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Installer.h>
#include <SoftwareUpdate/InstallerController.h>
#include <SoftwareUpdate/Manager.h>
#include <SoftwareUpdate/ManagerController.h>
#include <SoftwareUpdate/Parameters.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>

// The registration objects, in the order their modules build on each other.
#include <Base/MetaTypeInit.h>
#include <Base/Qml/MetaTypeInit.h>
#include <Feedback/Qml/MetaTypeInit.h>
#include <Gui/MetaTypeInit.h>
#include <Gui/Qml/MetaTypeInit.h>
#include <Mvvm/Qml/MetaTypeInit.h>
#include <Notification/MetaTypeInit.h>
#include <TandrelBase/MetaTypeInit.h>

#include "OutsideEnd.h"
#include "Scheduler/Agreement/Manager.h"
#include "Scheduler/LogChannel.h"
#include "Scheduler/MetaTypeInit.h"
#include "Scheduler/Model/ApplicationLinks.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "WindowAlert.h"

namespace Scheduler
{

namespace
{

const char* const kOrganization = "Velquor LLC";
const char* const kApplication = "Tandrel Scheduler";
const char* const kVersion = "1.0.1.370";
const char* const kApplicationId = "duredadevururira";
const char* const kInstanceKey = "DUREDADEVURURIRA";
const char* const kUserAgent = "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/33.0.1750.117 Safari/537.36";

// Names the start-up's log lines.
struct Start
{
};

const Base::Logger<Quillmoor::LogChannel, Start>& startupLog()
{
    static const Base::Logger<Quillmoor::LogChannel, Start> log;
    return log;
}

// A start that cannot go on: logged, told to the user, exit code 1.
int fail(const QString& text)
{
    startupLog().write(text, Base::Log::FatalLevel);
    QMessageBox::critical(nullptr, QString::fromLatin1(kApplication), text);
    return 1;
}

// "-d" takes a value that is never read: given last, without one, it still
// counts.
bool hasDebugOption(const QCommandLineParser& parser, const QStringList& arguments)
{
    if (parser.isSet(QStringLiteral("debug")))
        return true;
    for (int i = 1; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-d") || argument == QLatin1String("--debug") ||
            argument.startsWith(QLatin1String("--debug=")) || argument.startsWith(QLatin1String("-d=")))
            return true;
    }
    return false;
}

// Qt's own debug and information lines (the scene graph's GL report, the
// render loop's) stay off the terminal and the log unless the "log" option
// names the channel "qt": "qt=debug" (or trace) shows them all, with the
// scene graph's report, "qt=info" its information; warnings always pass.
QString qtLoggingRules(const QStringList& logEntries)
{
    QString level;
    for (const QString& entry : logEntries)
        if (entry.section(QLatin1Char('='), 0, 0) == QLatin1String("qt"))
            level = entry.contains(QLatin1Char('=')) ? entry.section(QLatin1Char('='), 1)
                                                     : QStringLiteral("trace");
    if (level.isEmpty())
        return QStringLiteral("*.debug=false\n*.info=false");
    switch (Base::Log::levelFromText(level))
    {
    case Base::Log::TraceLevel:
    case Base::Log::DebugLevel:
        return QStringLiteral("qt.scenegraph.general=true");
    case Base::Log::InfoLevel:
        return QStringLiteral("*.debug=false");
    default:
        return QStringLiteral("*.debug=false\n*.info=false");
    }
}

void setRenderingBackEnd(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("opengl")))
        return; // Qt's own choice: OpenGL ES is no default on Linux.
    const QString mode = parser.value(QStringLiteral("opengl"));
    if (mode == QLatin1String("desktop"))
    {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    }
    else if (mode == QLatin1String("es"))
    {
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
    else if (mode == QLatin1String("software"))
    {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        // Qt Quick draws without OpenGL at all.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }
}

bool mainWindowExists()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
    {
        const QVariant type = window->property("dialogType");
        if (type.isValid() && type.toInt() == Mvvm::Qml::Dialog::MainWindow)
            return true;
    }
    return false;
}

// Call inside a catch block: the error's own text where it has one.
QString exceptionText()
{
    try
    {
        throw;
    }
    catch (const std::exception& error)
    {
        return QString::fromUtf8(error.what());
    }
    catch (...)
    {
        return QString::fromStdString(boost::current_exception_diagnostic_information());
    }
}

// The maker's site with the source and language, for the updater's "View Site".
QString decoratedSiteUrl()
{
    const QString site = Feedback::Links::instance() ? Feedback::Links::instance()->webUrl() : QString();
    if (site.isEmpty() || !Feedback::UrlParams::instance())
        return site;
    return Feedback::UrlParams::instance()->addParams(
        site,
        Feedback::UrlParams::Options(Feedback::UrlParams::SourceOption | Feedback::UrlParams::LocaleOption));
}

QString supportMailUrl()
{
    return Feedback::Links::instance() ? Feedback::Links::instance()->mailSupport() : QString();
}

// This process copies itself over the installed program and ends; the
// installer starts the installed program as it is released.
int runInstaller(const QSharedPointer<SoftwareUpdate::Parameters>& parameters, const RunOptions& options)
{
    const auto installer = QSharedPointer<SoftwareUpdate::Installer>::create(parameters);
    if (options.restart)
        installer->setStarter(options.restart);
    QObject::connect(
        installer.data(), &SoftwareUpdate::Installer::quitRequested, installer.data(),
        [] { QCoreApplication::quit(); }, Qt::DirectConnection);
    auto controller = std::make_unique<SoftwareUpdate::InstallerController>(installer, decoratedSiteUrl(),
                                                                            supportMailUrl());
    installer->install();
    const int code = QCoreApplication::exec();
    controller.reset();
    return code;
}

} // namespace

namespace
{

// The program's icon: its pictures as they are, or the nearest one scaled,
// and none of them kept in Qt's pixmap cache. The X11 platform takes the
// window icon at every size when it makes a window; Qt's own icon engine
// puts each of those into the cache, whose aging timer then wakes the idle
// program every ten seconds for a minute or more, for pictures the X server
// already holds.
class UncachedIconEngine final : public QIconEngine
{
public:
    // Any order; kept narrowest first.
    explicit UncachedIconEngine(QVector<QPixmap> pixmaps) : pixmaps_(std::move(pixmaps))
    {
        std::sort(pixmaps_.begin(), pixmaps_.end(),
                  [](const QPixmap& a, const QPixmap& b) { return a.width() < b.width(); });
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The smallest picture that covers the size, else the largest.
        const QPixmap* chosen = nullptr;
        for (const QPixmap& candidate : pixmaps_)
        {
            chosen = &candidate;
            if (candidate.width() >= size.width() && candidate.height() >= size.height())
                break;
        }
        if (!chosen)
            return QPixmap();
        if (chosen->width() <= size.width() && chosen->height() <= size.height())
            return *chosen;
        return chosen->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap picture = pixmap(rect.size(), mode, state);
        QRect target(QPoint(), picture.size());
        target.moveCenter(rect.center());
        painter->drawPixmap(target, picture);
    }

    QIconEngine* clone() const override { return new UncachedIconEngine(pixmaps_); }

    void virtual_hook(int id, void* data) override
    {
        if (id == AvailableSizesHook)
        {
            auto& argument = *static_cast<AvailableSizesArgument*>(data);
            argument.sizes.clear();
            if (argument.mode == QIcon::Normal && argument.state == QIcon::Off)
                for (const QPixmap& picture : pixmaps_)
                    argument.sizes.append(picture.size());
            return;
        }
        if (id == IsNullHook)
        {
            *static_cast<bool*>(data) = pixmaps_.isEmpty();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    QVector<QPixmap> pixmaps_;
};

} // namespace

QIcon applicationIcon()
{
    QVector<QPixmap> pixmaps;
    const QDir images(QStringLiteral(":/image"));
    for (const QString& name : images.entryList(
             {QStringLiteral("application-icon-*.png"), QStringLiteral("application-logo*.png")}))
        // Not QPixmap(path): QPixmap::load keeps what it read in the cache.
        pixmaps.append(QPixmap::fromImage(QImage(images.filePath(name))));
    return QIcon(new UncachedIconEngine(std::move(pixmaps)));
}

void registerStartupTypes()
{
    qmlRegisterType<Feedback::Communication>("velquor.feedback", 1, 0, "Communication");
    Mvvm::Qml::Dialog::setDebugMainPrefix(QStringLiteral("quillmoor/view"));
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
        Mvvm::Qml::Dialog::addImportPath(QString::fromLatin1(path));
    Mvvm::Qml::Dialog::addContextProperty(QStringLiteral("themeContext"), QStringLiteral("tandrel"));
    Notification::UserNotificationCenter::registerQmlTypes();
    // The picker's pages and states, through the scheduler's own class; its
    // refusal is worded unlike the routines' ones.
    qmlRegisterUncreatableType<ViewModel::CustomLocationPickerViewModel>(
        "velquor.application", 1, 0, "CustomLocationPickerViewModel",
        QStringLiteral("Can't create CustomLocationPickerViewModel!"));
}

int run(int argc, char** argv, const RunOptions& options)
{
    // A photo's buffers, decoded and scaled on the pool, are gone once its
    // editor closes.
    Base::Application::returnLargeBlocksWhenFreed();
    const QStringList arguments = Base::Application::argumentList(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption messagesOption({"m", "messages"}, "Path to messages xml.", "path");
    const QCommandLineOption appcastOption({"a", "appcast"}, "Path to appcast xml.", "path");
    const QCommandLineOption openglOption({"o", "opengl"},
                                          "OpenGL render mode: 'desktop', 'es' or 'software'.", "opengl");
    const QCommandLineOption localeOption({"l", "locale"}, "Change app locale: 'en', 'de', 'fr' etc.",
                                          "locale");
    const QCommandLineOption debugOption({"d", "debug"}, "Turn on debug mode. Posts will be emulated.",
                                         "debug");
    const QCommandLineOption logOption({"lg", "log"}, "Enable additional logging sources",
                                       "channel=level;...");
    parser.addOptions({messagesOption, appcastOption, openglOption, localeOption, debugOption, logOption});
    // Unknown options, missing values and help requests never stop a start.
    parser.parse(arguments);

    QLoggingCategory::setFilterRules(qtLoggingRules(parser.value(logOption).split(QLatin1Char(';'))));

    {
        const QSettings early(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
        if (early.value(QStringLiteral("Settings/useSystemScaling"), false).toBool())
            QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    }
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    setRenderingBackEnd(parser);

    Base::Application application(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));

    const NetworkEndpoints endpoints = NetworkEndpoints::read();
    Feedback::Links::reset(std::make_unique<Model::ApplicationLinks>());
    const auto updateParameters = QSharedPointer<SoftwareUpdate::Parameters>::create(arguments);

    Base::Log::initialize(parser.value(logOption).split(QLatin1Char(';')));
    Base::Windows::WinCoreDump::initialize();

    QGuiApplication::setWindowIcon(applicationIcon());
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).absolutePath());

    Gui::Translator::initialize(QStringLiteral("quillmoor"), parser.value(localeOption));

    // The copy that installed this one is still ending.
    if (updateParameters->isUpdated())
        QThread::sleep(2);

    application.initialize(QString::fromLatin1(kInstanceKey), true);
    // An installer run goes on while the copy it replaces still runs.
    // A run that was ending meanwhile leaves this start to run in its place.
    if (!updateParameters->isInstall() && application.isRunning() &&
        application.sendMessage(QStringLiteral("show")))
        return 0;

    if (!updateParameters->isInstall())
        SoftwareUpdate::Installer::tidyInstallFolder(QCoreApplication::applicationDirPath());

    Feedback::Windows::WinCoreDumpSender::check();
    Feedback::UrlParams::initialize(
        QString::fromLatin1(kApplicationId),
        Gui::Translator::instance() ? Gui::Translator::instance()->currentLanguage() : QString());
    endpoints.applyProcessWide();

    velquor::http::HttpApplicationContext http{velquor::http::HttpApplicationContext::ExceptionHandler()};
    http.userAgent(kUserAgent);
    endpoints.applyTo(*http.connectionSettings());
    const auto pool = QSharedPointer<velquor::http::HttpRequestsPool>::create(http, 20u);
    const Feedback::Endpoints services = Feedback::Endpoints::read();
    const auto analytics = Feedback::Analytics::initialize(
        pool, QSettings().value(Feedback::endpointSetting(Feedback::Endpoint::analyticsProperty)).toString(),
        QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
        Feedback::Analytics::VelquorBackend, services);
    const auto reachability = Base::NetworkReachability::initialize(
        http, reachabilityProbes(endpoints.site()), options.reachabilityPeriod);
    const auto messageCenter = Feedback::MessageCenter::initialize(
        pool, QString::fromLatin1(kApplicationId), QString::fromLatin1(kVersion),
        parser.isSet(messagesOption)      ? parser.value(messagesOption)
        : !services.messageFeed.isEmpty() ? services.messageFeed
                                          : Feedback::Links::instance()->webMessagesUrl(),
        options.messages);
    const auto notificationCenter = Notification::UserNotificationCenter::initialize();

    registerStartupTypes();

    if (updateParameters->isInstall())
        return runInstaller(updateParameters, options);
    // Before the engine starts and the window shows: an end from outside
    // that early still stops the engine as a quit does.
    const OutsideEnd outsideEnd;

    const auto updateManager = QSharedPointer<SoftwareUpdate::Manager>::create(
        QString::fromLatin1(kApplicationId), QString::fromLatin1(kApplication), QString::fromLatin1(kVersion),
        parser.isSet(appcastOption) ? parser.value(appcastOption)
                                    : Feedback::Links::instance()->downloadXmlUrl(),
        http, pool);
    updateManager->setAutoUpdateAvailable(false);
    const SoftwareUpdate::ManagerController updateController(
        updateManager, decoratedSiteUrl(), supportMailUrl(), nullptr, options.firstUpdateCheck);
    QSharedPointer<ViewModel::SettingsViewModel> settings;
    try
    {
        settings = QSharedPointer<ViewModel::SettingsViewModel>::create(updateManager);
        settings->setNetworkEndpoints(endpoints);
        settings->setTiming(options.timing);
        settings->restore();
    }
    catch (...)
    {
        return fail(QCoreApplication::translate("Startup", "Tandrel Scheduler cannot open its data.\n\n%1")
                        .arg(exceptionText()));
    }
    // The engine's requests go where the settings say, as the interface's do.
    if (const auto engine = settings->context())
        if (const auto connection = engine->connectionSettings())
            endpoints.applyTo(*connection);

    ViewModel::MainViewModel mainViewModel(updateManager, settings, {});
    if (hasDebugOption(parser, arguments))
        settings->setDebugMode(true);

    Mvvm::Qml::Dialog dialog;
    Mvvm::Qml::Dialog::showDialog(QStringLiteral("qrc:/qml/MainView.qml"), &mainViewModel,
                                  Mvvm::Qml::Dialog::MainWindow, nullptr, settings->isHideOnStartup());
    if (!mainWindowExists())
        return fail(QCoreApplication::translate("Startup", "Tandrel Scheduler cannot show its main window."));
    QObject::connect(&application, SIGNAL(messageAvailable(QString)), &mainViewModel, SLOT(receiveAlert()));
    // Besides the view's own alert: the urgency hint every X11 task bar shows.
    QObject::connect(&mainViewModel, &ViewModel::MainViewModel::alertTriggered, &application,
                     []
                     {
                         for (QWindow* window : QGuiApplication::topLevelWindows())
                             if (window->property("dialogType").toInt() == Mvvm::Qml::Dialog::MainWindow)
                                 alertWindow(window, 5000);
                     });

    Feedback::RunLogger::initialize(!updateParameters->isUpdated(), true);

    QTimer::singleShot(
        100, &application,
        []
        {
            if (!Agreement::Manager::validate(QString::fromLatin1(kApplicationId), QStringLiteral("eula"), 1))
                QCoreApplication::quit();
        });
    return application.exec();
}

} // namespace Scheduler
