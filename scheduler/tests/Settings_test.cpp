// The scheduler's settings (posting priority, the credentials key kept out
// of the settings file), the first-run agreement and the QML registrations.
#include <cstdlib>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <Gui/ListModelWithIndex.h>

#include "Scheduler/Agreement/AgreementView.h"
#include "Scheduler/Agreement/Manager.h"
#include "Scheduler/Startup.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

using velquor::instagramcommunity::SchedulerPostingPriority;

class SettingsTest : public QObject
{
    Q_OBJECT

    static bool enginePriorityIs(const ViewModel::SettingsViewModel& settings,
                                 SchedulerPostingPriority wanted)
    {
        return QTest::qWaitFor([&] { return settings.context()->schedulerPostingPriority() == wanted; },
                               SchedulerTest::kTimeout);
    }

private slots:
    void postingPriorityAcrossStarts()
    {
        SchedulerTest::Home home;
        {
            ViewModel::SettingsViewModel settings(nullptr);
            QCOMPARE(settings.priorityList()->index(), -1);
            QCOMPARE(settings.priorityList()->list(), (QStringList{"Posts' order", "Time"}));
            settings.restore();
            QCOMPARE(settings.priorityList()->index(), 0);
            QVERIFY(enginePriorityIs(settings, SchedulerPostingPriority::PostsOrder));
            QCOMPARE(QSettings().value("Settings/postingPriority").toString(), QString("0"));

            settings.priorityList()->setIndex(1);
            QVERIFY(enginePriorityIs(settings, SchedulerPostingPriority::PostingTime));
            QCOMPARE(QSettings().value("Settings/postingPriority").toString(), QString("1"));
        }
        {
            ViewModel::SettingsViewModel settings(nullptr);
            settings.restore();
            QCOMPARE(settings.priorityList()->index(), 1);
        }

        // A value no row has leaves the choice empty and is not rewritten.
        QSettings().setValue("Settings/postingPriority", 5);
        {
            ViewModel::SettingsViewModel settings(nullptr);
            settings.restore();
            QCOMPARE(settings.priorityList()->index(), -1);
        }
        QCOMPARE(QSettings().value("Settings/postingPriority").toString(), QString("5"));

        // The credentials key never reaches the settings file.
        QSettings().sync();
        QFile ini(home.settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(!text.contains("accountsKey"), text.constData());
        QVERIFY(text.contains("postingPriority"));
    }

    void unopenableDatabaseNamesItsPath()
    {
        SchedulerTest::Home home;
        const QString path = ViewModel::SettingsViewModel::databasePath();
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        try
        {
            ViewModel::SettingsViewModel settings(nullptr);
            QFAIL("no exception");
        }
        catch (const std::exception& error)
        {
            // The path and SQLite's own words.
            QVERIFY2(QString::fromUtf8(error.what()).contains(path), error.what());
            QVERIFY2(QString::fromUtf8(error.what()).contains("unable to open database file"), error.what());
        }
    }
};

class AgreementTest : public QObject
{
    Q_OBJECT

    // Runs the check; while it waits, `act` gets the dialog once it shows.
    static bool validate(const QString& folder, const std::function<void(Agreement::AgreementView*)>& act,
                         QString* shownText = nullptr)
    {
        QTimer poll;
        bool acted = false;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             for (QWidget* widget : QApplication::topLevelWidgets())
                                 if (auto* view = qobject_cast<Agreement::AgreementView*>(widget);
                                     view && view->isVisible() && !acted)
                                 {
                                     acted = true;
                                     if (shownText)
                                         *shownText = view->agreementText()->toPlainText();
                                     act(view);
                                 }
                         });
        poll.start(10);
        return Agreement::Manager::validate("duredadevururira", "eula", 1, {folder});
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void acceptedOnceNeverAsksAgain()
    {
        SchedulerTest::Home home;
        write(home.path("eula.txt"), "The agreement.");
        QString shown;
        QVERIFY(validate(
            home.path(""), [](Agreement::AgreementView* view) { view->acceptButton()->click(); }, &shown));
        QCOMPARE(shown, QString("The agreement."));
        QCOMPARE(QSettings().value("Agreement/eula_v1").toString(), QString("true"));
        // From now on no dialog: a dialog would be declined here.
        QVERIFY(validate(home.path(""), [](Agreement::AgreementView* view) { view->reject(); }));
    }

    void decliningAsksAgainNextTime_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("closed") << "close";
    }

    void decliningAsksAgainNextTime()
    {
        QFETCH(QString, how);
        SchedulerTest::Home home;
        write(home.path("eula"), "Plain name.");
        QVERIFY(!validate(home.path(""),
                          [how](Agreement::AgreementView* view)
                          {
                              if (how == "cancel")
                                  view->cancelButton()->click();
                              else
                                  view->close();
                          }));
        QVERIFY(!QSettings().contains("Agreement/eula_v1"));
    }

    void whichFileAndWhatText_data()
    {
        QTest::addColumn<QByteArray>("withTxt");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("shown");
        QTest::newRow("eula.txt wins")
            << QByteArray("from eula.txt") << QByteArray("from eula") << "from eula.txt";
        QTest::newRow("cut at NUL") << QByteArray("before\0after", 12) << QByteArray() << "before";
        QTest::newRow("UTF-8") << QByteArray("Vereinbarung \xC3\xBC") << QByteArray()
                               << "Vereinbarung \u00FC";
    }

    void whichFileAndWhatText()
    {
        QFETCH(QByteArray, withTxt);
        QFETCH(QByteArray, plain);
        QFETCH(QString, shown);
        SchedulerTest::Home home;
        write(home.path("eula.txt"), withTxt);
        if (!plain.isEmpty())
            write(home.path("eula"), plain);
        QString text;
        QVERIFY(!validate(
            home.path(""), [](Agreement::AgreementView* view) { view->reject(); }, &text));
        QCOMPARE(text, shown);
    }

    void noFileNoQuestion()
    {
        SchedulerTest::Home home;
        QVERIFY(validate(home.path(""), [](Agreement::AgreementView* view) { view->reject(); }));
        QVERIFY(!QSettings().contains("Agreement/eula_v1"));
    }
};

class RegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    // Every type QML may name but not create, with its refusal word for
    // word: most say "Cant'create", the location picker "Can't create".
    void refusals_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        const char* const application = "velquor.application";
        const struct
        {
            const char* module;
            const char* type;
            const char* message;
        } rows[] = {
            {application, "AddPostViewModel", "Cant'create AddPostViewModel!"},
            {application, "AddPublicationViewModel", "Cant'create AddPublicationViewModel!"},
            {application, "MainViewModel", "Cant'create MainViewModel!"},
            {application, "PhotoDraftViewModel", "Cant'create PhotoDraftViewModel!"},
            {application, "PublicationType", "Cant'create PublicationType!"},
            {application, "Publication", "Cant'create Publication!"},
            {application, "PublicationViewModel", "Cant'create PublicationViewModel!"},
            {application, "SettingsViewModel", "Cant'create SettingsViewModel!"},
            {application, "ScheduleViewModel", "Cant'create ScheduleViewModel!"},
            {"velquor.notification", "NotificationType", "Cant'create Notification::NotificationType enum!"},
            {application, "CustomLocationPickerViewModel", "Can't create CustomLocationPickerViewModel!"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.type) << row.module << row.type << row.message;
    }

    void refusals()
    {
        QFETCH(QString, module);
        QFETCH(QString, type);
        QFETCH(QString, message);
        // What start-up registers besides the registration routines.
        Scheduler::registerStartupTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(("import " + module + " 1.0\n" + type + " {}\n").toUtf8(), QUrl("qrc:/test.qml"));
        QVERIFY(component.isError());
        const QString error = component.errors().value(0).description();
        QCOMPARE(error, message);
    }

    void shortPointerNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name :
             {"Caption*", "CaptionTemplatesViewModel*", "CaptionTemplatesFilter*", "SettingsViewModel*",
              "QQuickImageProvider*", "AddPostViewModel*", "AddStoryViewModel*", "PhotoDraftViewModel*"})
            QTest::newRow(name) << QByteArray(name);
    }

    void shortPointerNames()
    {
        QFETCH(QByteArray, name);
        QVERIFY(QMetaType::type(name) != QMetaType::UnknownType);
    }

    // Names the shared screens register too, for their own classes: the
    // scheduler's routine runs after theirs and QML keeps the last
    // registration, so the scheduler's classes hold them (with every member
    // of the shared classes they derive from). The short pointer names are
    // the scheduler's alone.
    void namesHoldTheSchedulersClasses_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("qml");
        QTest::newRow("MainViewModel")
            << QByteArray("MainViewModel") << qMetaTypeId<ViewModel::MainViewModel*>() << true;
        QTest::newRow("SettingsViewModel")
            << QByteArray("SettingsViewModel") << qMetaTypeId<ViewModel::SettingsViewModel*>() << true;
        QTest::newRow("AccountsViewModel*")
            << QByteArray("AccountsViewModel*") << qMetaTypeId<ViewModel::AccountsViewModel*>() << false;
        QTest::newRow("AccountViewModel*")
            << QByteArray("AccountViewModel*") << qMetaTypeId<ViewModel::AccountViewModel*>() << false;
        QTest::newRow("CustomLocationPickerViewModel*")
            << QByteArray("CustomLocationPickerViewModel*")
            << qMetaTypeId<ViewModel::CustomLocationPickerViewModel*>() << false;
        QTest::newRow("RecentLocationsViewModel*")
            << QByteArray("RecentLocationsViewModel*") << qMetaTypeId<ViewModel::RecentLocationsViewModel*>()
            << false;
    }

    void namesHoldTheSchedulersClasses()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, type);
        QFETCH(bool, qml);
        if (!qml)
        {
            QCOMPARE(QMetaType::type(name), type);
            return;
        }
        // A property declared with the QML name has the class's pointer type.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport velquor.application 1.0\nQtObject { property " + name +
                              " value }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(QQmlProperty(root.get(), "value").propertyType(), type);
    }

    void viewsAndImagesAreServed()
    {
        for (const char* file :
             {":/qml/MainView.qml", ":/qml/SettingsView.qml", ":/qml/qmldir",
              ":/qml/CaptionTemplatesView.qml", ":/image/application-logo.png", ":/image/calendar.png",
              ":/image/calendar@2x.png", ":/image/tray-color-16.png"})
            QVERIFY2(QFile::exists(file), file);
    }

    // The About box shows ":/image/application-logo.png" at 128 px; every size
    // of the window icon is that same picture, not another drawing.
    void windowIconIsTheAboutPicture()
    {
        const QImage about = QImage(":/image/application-logo.png").convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(about.size(), QSize(128, 128));
        const QIcon icon = Scheduler::applicationIcon();
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
        {
            const QImage drawn = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(drawn.size(), QSize(size, size));
            const QImage expected = about.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Drawn at each size, the edges' smoothing differs (up to about 14
            // at 16 px); another picture differs by 30 and more.
            const double difference = meanDifference(drawn, expected);
            QVERIFY2(difference < 20, qPrintable(QString("%1 px: %2").arg(size).arg(difference)));
        }
    }

    // The X11 platform takes the window icon at each of its sizes when it
    // makes a window: none of those pictures may stay in Qt's pixmap cache,
    // whose aging timer would wake the idle program for them. The cache
    // drops the least recently used first, so a fill to its limit keeps an
    // older picture only when nothing was added after it.
    void windowIconLeavesQtsPixmapCacheAlone()
    {
        const int limit = QPixmapCache::cacheLimit();
        QPixmapCache::clear();
        // In KB; each picture below costs half of it at 32 bits a pixel.
        QPixmapCache::setCacheLimit(2048);
        QPixmap older(512, 512);
        older.fill(Qt::red);
        QCOMPARE(older.depth(), 32);
        const QPixmapCache::Key olderKey = QPixmapCache::insert(older);

        const QIcon icon = Scheduler::applicationIcon();
        const QList<QSize> sizes = icon.availableSizes();
        for (const QSize& size : sizes)
            QVERIFY(!icon.pixmap(size).isNull());

        QPixmap filler(512, 512);
        filler.fill(Qt::blue);
        QPixmapCache::insert(filler);
        QPixmap found;
        const bool kept = QPixmapCache::find(olderKey, &found);
        QPixmapCache::clear();
        QPixmapCache::setCacheLimit(limit);
        QVERIFY(sizes.size() >= 7);
        QVERIFY2(kept, "the icon's pictures went into Qt's pixmap cache");
    }

private:
    // The mean of |a - b| over every channel of every pixel (0 to 255).
    static double meanDifference(const QImage& a, const QImage& b)
    {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
            {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
            }
        return sum / (4.0 * a.width() * a.height());
    }
};

SCHEDULER_TEST(SettingsTest)
SCHEDULER_TEST(AgreementTest)
SCHEDULER_TEST(RegistrationTest)

#include "Settings_test.moc"
