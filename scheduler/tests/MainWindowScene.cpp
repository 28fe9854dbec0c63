#include "MainWindowScene.h"

#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>

#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"

namespace SchedulerTest
{

MainWindowScene::MainWindowScene(int runCount)
    : runCount(runCount), centre(Notification::UserNotificationCenter::initialize())
{
    for (const char* name : {"anna", "bert"})
        addSiteUser(site, login, profiles, name);
}

MainWindowScene::~MainWindowScene()
{
    close();
    QCoreApplication::removeTranslator(&catalogue);
}

// accounts points to what main handed out, so it is cleared before main goes. Deleting the window
// also nulls the QPointer, so root() gives null afterwards and a second close(), such as the
// destructor's, finds nothing left to delete.
void MainWindowScene::close()
{
    accounts = nullptr;
    delete window.data();
    main.reset();
    settings.reset();
}

bool MainWindowScene::show(const QSize& size)
{
    writeSiteSettings(site, profiles);
    QSettings().setValue("Notification/runCount", runCount);
    // The catalogue beside the program, as start-up installs it.
    if ((catalogue.isEmpty() &&
         !catalogue.load(QStringLiteral("quillmoor_en"),
                         QCoreApplication::applicationDirPath() + QStringLiteral("/../translation"))) ||
        !QCoreApplication::installTranslator(&catalogue))
        return false;
    const auto endpoints = Scheduler::NetworkEndpoints::read();
    endpoints.applyProcessWide();
    Scheduler::registerStartupTypes();
    settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
    // Endpoints and timing are handed over before restore(), so that it runs with both in place.
    settings->setNetworkEndpoints(endpoints);
    settings->setTiming(timing);
    settings->restore();
    endpoints.applyTo(*settings->context()->connectionSettings());
    main = std::make_unique<ViewModel::MainViewModel>(nullptr, settings,
                                                      QList<TandrelBase::Model::ShortcutEntry>());
    accounts = main->accountsViewModel();
    // The import paths and themeContext have to be registered before showDialog loads
    // MainView.qml.
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
        Mvvm::Qml::Dialog::addImportPath(path);
    Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
    Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", main.get(), Mvvm::Qml::Dialog::MainWindow);
    window = mainWindow();
    if (!window)
        return false;
    driver.setWindow(window);
    if (size.isValid())
        window->resize(size);
    // A resize may take effect only after the window system has handled it, so the size is waited
    // for together with the exposure; without a valid size the exposure is enough.
    return QTest::qWaitFor([&] { return window->isExposed() && (!size.isValid() || window->size() == size); },
                           kTimeout) &&
           activate();
}

bool MainWindowScene::activate()
{
    window->requestActivate();
    return QTest::qWaitForWindowActive(window, kTimeout);
}

bool MainWindowScene::open(const QSize& size)
{
    return show(size) && logIn("anna");
}

bool MainWindowScene::logIn(const QString& name)
{
    // The qualified name picks the free function, which the member of the same name would
    // otherwise hide. It returns an empty string on success and the reason on failure.
    const QString failure = SchedulerTest::logIn(driver, root(), name);
    if (!failure.isEmpty())
        qWarning("%s", qPrintable(failure));
    return failure.isEmpty();
}

QQuickItem* MainWindowScene::root() const
{
    return window ? window->contentItem() : nullptr;
}

QQuickItem* MainWindowScene::item(const char* name) const
{
    return visibleItem(root(), name);
}

QQuickItem* MainWindowScene::item(const char* name, const QString& text) const
{
    return visibleItemWithText(root(), name, text);
}

QQuickItem* MainWindowScene::notification(const QString& title) const
{
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* parent) -> QQuickItem*
    {
        for (QQuickItem* child : parent ? parent->childItems() : QList<QQuickItem*>())
        {
            // Skipping a hidden item leaves out everything below it too.
            if (!child->isVisible())
                continue;
            if (child->objectName() == QLatin1String("notification") &&
                child->property("titleText").toString() == title)
                return child;
            if (QQuickItem* found = find(child))
                return found;
        }
        return nullptr;
    };
    return find(root());
}

bool MainWindowScene::asked(const QString& title)
{
    return QTest::qWaitFor([&] { return item("title", title) && item("dialogButton"); }, kTimeout) &&
           driver.settle(item("dialogButton"));
}

// Waits until no button of any label is visible, so a second question opening at once would keep
// it waiting until the timeout.
bool MainWindowScene::answer(const QString& text)
{
    return driver.click(item("dialogButton", text)) &&
           QTest::qWaitFor([&] { return !item("dialogButton"); }, kTimeout);
}

bool MainWindowScene::shot(const QString& name, const std::function<bool()>& ready)
{
    // Shared by all scenes in the process, so file names sort in the order taken: a first picture
    // called "week" at 800 by 600 becomes 01-week-800x600.png.
    static int taken = 0;
    QString folder = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("main-window-shots"));
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                             .arg(folder)
                             .arg(++taken, 2, 10, QLatin1Char('0'))
                             .arg(name)
                             .arg(window->width())
                             .arg(window->height());
    return QTest::qWaitFor(ready, kTimeout) && driver.settle() && window->grabWindow().save(file);
}

int MainWindowScene::count(const QString& table) const
{
    // Searches the whole home and uses the first context.db found. A query that doesn't give
    // exactly one row also returns -1, which keeps a failed read apart from the 0 of an empty
    // table.
    QDirIterator files(home.path(QString()), {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return -1;
    const QStringList rows = sqlite(files.next(), QStringLiteral("SELECT count(*) FROM %1;").arg(table));
    return rows.size() == 1 ? rows.front().toInt() : -1;
}

} // namespace SchedulerTest
