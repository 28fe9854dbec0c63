// The main window's menus as the person uses them: help links that have no
// address are offered disabled; with one they open it.
#include <QDesktopServices>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTest>

#include <Feedback/Links.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>

#include "Scheduler/Model/ApplicationLinks.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace WiringTest
{

// Presses the rendered item in its middle.
bool press(QQuickWindow* window, QQuickItem* item)
{
    if (!item || !item->isVisible())
        return false;
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

// The visible item of that name below root, delegates included.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->childItems())
    {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem* itemAt(QObject* container, int index)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(container, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// The main window's menu bar and its menus.
class MenuBar
{
public:
    explicit MenuBar(QQuickView* window)
        : window_(window), bar_(window->rootObject()->findChild<QQuickItem*>("menuBar"))
    {
    }

    // Opens the menu by pressing its title; the menu once open.
    QObject* open(const char* name) const
    {
        for (int i = 0; bar_ && i < bar_->property("count").toInt(); ++i)
        {
            QQuickItem* title = itemAt(bar_, i);
            auto* menu = title ? title->property("menu").value<QObject*>() : nullptr;
            if (!menu || menu->objectName() != QLatin1String(name))
                continue;
            if (!press(window_, title))
                return nullptr;
            return QTest::qWaitFor([menu] { return menu->property("opened").toBool(); },
                                   SchedulerTest::kTimeout)
                       ? menu
                       : nullptr;
        }
        return nullptr;
    }

    // Closes an open menu by pressing the bar's empty end; true once it is gone.
    bool dismiss(QObject* menu) const
    {
        if (menu->property("visible").toBool())
            QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                              bar_->mapToScene(QPointF(bar_->width() - 10, bar_->height() / 2)).toPoint());
        return QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); },
                               SchedulerTest::kTimeout);
    }

    static QQuickItem* item(QObject* menu, const QString& text)
    {
        for (int i = 0; i < menu->property("count").toInt(); ++i)
            if (QQuickItem* entry = itemAt(menu, i); entry && entry->property("text").toString() == text)
                return entry;
        return nullptr;
    }

private:
    QQuickView* window_;
    QQuickItem* bar_;
};

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace WiringTest

class MainMenuTest : public QObject
{
    Q_OBJECT

    // The main window as start-up shows it, for the settings of this test.
    struct Window
    {
        QSharedPointer<ViewModel::SettingsViewModel> settings;
        std::unique_ptr<ViewModel::MainViewModel> main;
        QPointer<QQuickView> view;
    };

    static std::unique_ptr<Window> show(const QSharedPointer<SoftwareUpdate::Manager>& updates = {})
    {
        Feedback::Links::reset(std::make_unique<Model::ApplicationLinks>());
        auto window = std::make_unique<Window>();
        window->settings = QSharedPointer<ViewModel::SettingsViewModel>::create(updates);
        window->settings->restore();
        window->main = std::make_unique<ViewModel::MainViewModel>(updates, window->settings,
                                                                  QList<TandrelBase::Model::ShortcutEntry>());
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            Mvvm::Qml::Dialog::addImportPath(path);
        Mvvm::Qml::Dialog::addContextProperty("themeContext", "tandrel");
        Mvvm::Qml::Dialog::showDialog("qrc:/qml/MainView.qml", window->main.get(),
                                      Mvvm::Qml::Dialog::MainWindow);
        window->view = SchedulerTest::mainWindow();
        if (!window->view ||
            !QTest::qWaitFor([&window] { return window->view->isExposed(); }, SchedulerTest::kTimeout))
            return nullptr;
        return window;
    }

    static bool close(std::unique_ptr<Window> window)
    {
        window->view->close();
        const bool gone =
            QTest::qWaitFor([&window] { return window->view.isNull(); }, SchedulerTest::kTimeout);
        window->main.reset();
        return gone;
    }

private slots:
    void initTestCase()
    {
        notifications_ = Notification::UserNotificationCenter::initialize();
        Notification::UserNotificationCenter::registerQmlTypes();
    }

    // A failed case leaves no window for the next.
    void cleanup()
    {
        if (window_)
            QVERIFY(close(std::move(window_)));
        Feedback::Links::reset(nullptr);
    }

    void helpLinks_data()
    {
        QTest::addColumn<bool>("addresses");
        QTest::newRow("no addresses") << false;
        QTest::newRow("every address") << true;
    }

    // The help menu's links and the help screen's link tiles, pressed.
    void helpLinks()
    {
        QFETCH(bool, addresses);
        SchedulerTest::Home home;
        if (addresses)
        {
            QSettings settings;
            settings.setValue("Endpoints/site", "https://maker.test");
            settings.setValue("Endpoints/blogSite", "https://blog.maker.test");
            settings.setValue("Endpoints/twitterPage", "https://twitter.test/maker");
            settings.setValue("Endpoints/youTubeChannel", "https://youtube.test/maker");
        }
        WiringTest::UrlCatcher catcher;
        window_ = show();
        auto& window = window_;
        QVERIFY(window);
        const WiringTest::MenuBar bar(window->view);

        const struct
        {
            const char* text;
            const char* host;
        } links[] = {{"Help Center", "maker.test"},
                     {"Blog", "blog.maker.test"},
                     {"Twitter", "twitter.test"},
                     {"YouTube", "youtube.test"}};
        for (const auto& link : links)
        {
            QObject* menu = bar.open("helpMenu");
            QVERIFY2(menu, link.text);
            QQuickItem* item = WiringTest::MenuBar::item(menu, link.text);
            QVERIFY2(item, link.text);
            QCOMPARE(item->isEnabled(), addresses);
            catcher.opened.clear();
            QVERIFY(WiringTest::press(window->view, item));
            if (addresses)
            {
                QVERIFY2(QTest::qWaitFor([&catcher] { return !catcher.opened.isEmpty(); },
                                         SchedulerTest::kTimeout),
                         link.text);
                QCOMPARE(catcher.opened.value(0).host(), QString(link.host));
            }
            QVERIFY(bar.dismiss(menu));
            QVERIFY2(catcher.opened.size() == (addresses ? 1 : 0), link.text);
        }

        // The help screen: Leave Feedback, then back to its tiles.
        QObject* menu = bar.open("helpMenu");
        QVERIFY(menu);
        QVERIFY(WiringTest::press(window->view, WiringTest::MenuBar::item(menu, "Leave Feedback")));
        QVERIFY(bar.dismiss(menu));
        QQuickItem* help = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                help = WiringTest::findItem(window->view->contentItem(), "helpView");
                return help && help->property("currentIndex").toInt() == 1;
            },
            SchedulerTest::kTimeout));
        QVERIFY(WiringTest::press(window->view, WiringTest::findItem(help, "backButton")));
        QVERIFY(QTest::qWaitFor([help] { return help->property("currentIndex").toInt() == 0; },
                                SchedulerTest::kTimeout));
        // Help centre, getting started, webinars, privacy: all pages of the site.
        for (int i = 0; i < 4; ++i)
        {
            QQuickItem* tile = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((tile = WiringTest::findItem(help, QStringLiteral("tile%1").arg(i))),
                                     SchedulerTest::kTimeout);
            QCOMPARE(tile->isEnabled(), addresses);
            catcher.opened.clear();
            QVERIFY(WiringTest::press(window->view, tile));
            if (addresses)
                QTRY_COMPARE_WITH_TIMEOUT(catcher.opened.size(), 1, SchedulerTest::kTimeout);
            QCOMPARE(catcher.opened.value(0).host(), addresses ? QString("maker.test") : QString());
            QCOMPARE(help->property("currentIndex").toInt(), 0);
        }
    }

private:
    QSharedPointer<Notification::UserNotificationCenter> notifications_;
    std::unique_ptr<Window> window_;
};

SCHEDULER_TEST(MainMenuTest)

#include "Wiring_test.moc"
