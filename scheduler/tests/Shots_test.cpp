// Pictures of the scheduler's windows for the developer to look at, taken
// on a real (Xvfb) screen: VELQUOR_SHOTS_DIR=<folder> xvfb-run -a -s
// "-screen 0 1600x1000x24" scheduler_tests ShotsTest. Skipped without the
// folder; not part of the label.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWindow>

#include <Gui/Translator.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>

#include "Scheduler/Agreement/AgreementView.h"
#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using SchedulerTest::mainWindow;

// Lets animations end: waits until a few frames were drawn after `ready`.
bool settle(QQuickWindow* window, const std::function<bool()>& ready)
{
    if (!QTest::qWaitFor(ready, SchedulerTest::kTimeout))
        return false;
    int frames = 0;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    const bool drawn = QTest::qWaitFor(
        [&]
        {
            window->update();
            return frames >= 20;
        },
        SchedulerTest::kTimeout);
    QObject::disconnect(connection);
    return drawn;
}

} // namespace

class ShotsTest : public QObject
{
    Q_OBJECT

    QString folder_;

private slots:
    void initTestCase()
    {
        folder_ = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        if (folder_.isEmpty())
            QSKIP("VELQUOR_SHOTS_DIR is not set");
        QDir().mkpath(folder_);
    }

    void mainWindowAndPanes()
    {
        SchedulerTest::Home home;
        // The program's catalogue, as start-up loads it: the language box
        // lists what lies beside the program.
        Gui::Translator::initialize(QStringLiteral("quillmoor"), QString(),
                                    QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../translation"));
        // The accounts screen shows the in-app notifications, as start-up registers them.
        const auto centre = Notification::UserNotificationCenter::initialize();
        Notification::UserNotificationCenter::registerQmlTypes();
        auto settings = QSharedPointer<ViewModel::SettingsViewModel>::create(nullptr);
        settings->restore();
        ViewModel::MainViewModel main(nullptr, settings, {});
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            Mvvm::Qml::Dialog::addImportPath(path);
        Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
        Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", &main, Mvvm::Qml::Dialog::MainWindow);
        QQuickView* window = mainWindow();
        QVERIFY(window);
        QObject* root = window->rootObject();
        QVERIFY(settle(window, [window] { return window->isExposed(); }));
        QVERIFY(window->grabWindow().save(folder_ + "/main-window.png"));

        QObject* pane = root->findChild<QObject*>("modalPane");
        QVERIFY(pane);
        QMetaObject::invokeMethod(root, "showPreferences");
        const auto loaded = [pane] { return pane->property("loaded").value<QObject*>(); };
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loaded(); }));
        QVERIFY(window->grabWindow().save(folder_ + "/settings-general.png"));
        loaded()->setProperty("currentTab", 1);
        QVERIFY(settle(window, [] { return true; }));
        QVERIFY(window->grabWindow().save(folder_ + "/settings-scheduling.png"));

        QMetaObject::invokeMethod(pane, "close");
        QVERIFY(settle(window, [pane] { return !pane->property("visible").toBool(); }));
        QMetaObject::invokeMethod(root, "showFeedback", Q_ARG(QVariant, QString()));
        QVERIFY(settle(window, [&] { return pane->property("opened").toBool() && loaded(); }));
        QVERIFY(window->grabWindow().save(folder_ + "/help.png"));
        QMetaObject::invokeMethod(pane, "close");

        // The about box, as a window of its own.
        Mvvm::Qml::Dialog::showDialog("qrc:/gui/qml/velquor/gui/About.qml", QVariant::fromValue(main.about()),
                                      Mvvm::Qml::Dialog::FloatingDialog, window);
        QQuickView* about = nullptr;
        for (QWindow* candidate : QGuiApplication::topLevelWindows())
            if (candidate != window && candidate->isVisible() && qobject_cast<QQuickView*>(candidate))
                about = qobject_cast<QQuickView*>(candidate);
        QVERIFY(about);
        QVERIFY(settle(about, [about] { return about->isExposed(); }));
        QVERIFY(about->grabWindow().save(folder_ + "/about.png"));
        about->close();
        window->close();
    }

    void templates()
    {
        SchedulerTest::Home home;
        const auto database = Model::ApplicationDatabase::create(home.path("app.db").toStdString());
        ViewModel::CaptionTemplatesViewModel model(database->captionStorage());
        QQuickView view;
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view.engine()->addImportPath(path);
        view.rootContext()->setContextProperty("themeContext", "tandrel");
        view.rootContext()->setContextProperty("templates", &model);
        view.setColor(QColor("#f7f7f8"));
        view.setSource(QUrl::fromLocalFile(QFINDTESTDATA("qml/TemplatesShots.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.resize(900, 680);
        view.show();
        QObject* popup = view.rootObject()->findChild<QObject*>("templatesPopup");
        QVERIFY(popup);
        QVERIFY(settle(&view, [&view] { return view.isExposed(); }));
        QMetaObject::invokeMethod(popup, "open");
        QVERIFY(settle(&view, [popup] { return popup->property("opened").toBool(); }));
        QVERIFY(view.grabWindow().save(folder_ + "/templates.png"));
    }

    void agreement()
    {
        SchedulerTest::Home home;
        QFile file(home.path("eula.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "END-USER LICENSE AGREEMENT\n\nPlease read this agreement carefully before using the "
            "application. By choosing Accept you agree to its terms.\n\n1. Use. You may install and use "
            "the application on computers you own.\n2. Accounts. You are responsible for the accounts "
            "you add.\n");
        file.close();
        Agreement::AgreementView view(file.fileName());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grab().save(folder_ + "/agreement.png"));
    }
};

SCHEDULER_TEST(ShotsTest)

#include "Shots_test.moc"
