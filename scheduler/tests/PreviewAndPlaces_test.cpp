// The phone preview and the place picker in a real window (Xvfb) on the
// real engine and the site stand-in, pressing only what is drawn: the
// preview's tiles are the thumbnails the engine fetched through the
// account's own proxy; a second editor's picker searches where the first
// one did.
#include <algorithm>
#include <mutex>
#include <vector>

#include <QGeoCoordinate>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <Base/NotifyList.h>
#include <TandrelBase/Model/MapEndpoints.h>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandInMedia.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestUtils.h>

#include "EditorFixtures.h"
#include "MainWindowScene.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MobilePreviewViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using SchedulerTest::kTimeout;
using SchedulerTest::visibleItem;

// The program's warnings while a test runs, as the terminal would get them.
class TerminalWarnings
{
public:
    // Installed for the whole process, and the handler it displaces is kept for the destructor.
    // The list is emptied because it is static: without that, lines from an earlier test would
    // still be found by this one.
    TerminalWarnings() : previous_(qInstallMessageHandler(&TerminalWarnings::handle))
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    // The tests declare this object ahead of the scene, so it is destroyed after it and messages
    // logged while the window is torn down still land here.
    ~TerminalWarnings() { qInstallMessageHandler(previous_); }

    // Returns a copy of the matching lines, taken under the lock, so a caller can go on reading it
    // while further messages arrive. The match is a case-insensitive substring.
    static QStringList containing(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines().filter(text, Qt::CaseInsensitive);
    }

private:
    // Qt calls a message handler on whichever thread logs, so access to the list goes through this
    // mutex. Both are statics because the handler is a plain function pointer with no object to
    // reach.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Warnings and anything more severe are kept. They are not passed on to the previous
        // handler, so a failing check has to print them itself.
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().append(message);
    }

    QtMessageHandler previous_;
};

// Every visible item of that name below `parent`.
void collectShown(QQuickItem* parent, const char* name, QList<QQuickItem*>& found)
{
    // A null parent counts as having no children, so polling for a grid that is not there yet
    // finds nothing instead of crashing.
    for (QQuickItem* child : parent ? parent->childItems() : QList<QQuickItem*>())
    {
        // A hidden item takes its whole subtree out of the search.
        if (!child->isVisible())
            continue;
        if (child->objectName() == QLatin1String(name))
            found.append(child);
        // The descent goes on below a match as well, so a nested item of the same name is counted
        // on its own. Results are appended, and the caller empties the list between polls.
        collectShown(child, name, found);
    }
}

using SchedulerTest::drawnRect;

// Gives position and size for failure messages, for example "(0,0 1024x650)".
QString rectText(const QRectF& rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

class PreviewAndPlacesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class, not just this slot.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("needs a real screen: run under xvfb-run");
    }

    // Anna's twelve posts on the site, her requests through her own proxy:
    // the preview opened by its button shows twelve pictures read from the
    // files the engine fetched through that proxy, Qt fetches nothing
    // itself, and at the program's first size and at the screen's the phone
    // and the week's header fit beside each other.
    void previewShowsTheThumbnailsFromFiles()
    {
        TerminalWarnings warnings;
        SchedulerTest::MainWindowScene scene;
        velquor::testkit::InstagramStandInMedia media(scene.profiles);
        // The user is copied, given twelve posts and put back before the window opens, so the site
        // already has them when the program first asks.
        velquor::testkit::StandInUser anna = *scene.site.user("anna");
        anna.posts = 12;
        scene.site.addUser(anna);
        QVERIFY(scene.open(QSize(1024, 650)));
        const auto account = scene.accounts->current() ? scene.accounts->current()->account() : nullptr;
        QVERIFY(account);
        // The proxy is in place before the preview button is pressed. The pictures have to pass
        // through it, since its log is checked for them below.
        velquor::testkit::Tinyproxy own;
        account->connectionSettings()->setProxy(own.settings());

        QVERIFY(scene.driver.click(scene.item("previewButton")));
        QQuickItem* grid = nullptr;
        QList<QQuickItem*> photos;
        // Polled until the preview is complete. Each call looks up the grid and the tiles afresh,
        // because items may be rebuilt between polls, and leaves the last ones seen in `grid` and
        // `photos` for the checks after it. The count is needed beside the status test: all_of is
        // true for an empty list.
        const auto shown = [&]
        {
            photos.clear();
            collectShown(grid = scene.item("previewGrid"), "previewPhoto", photos);
            QList<QQuickItem*> waiting;
            collectShown(grid, "previewPlaceholder", waiting);
            return photos.size() == 12 && waiting.isEmpty() &&
                   std::all_of(photos.begin(), photos.end(),
                               [](QQuickItem* photo)
                               { return photo->property("status").toInt() == 1 /* Image.Ready */; });
        };
        // Kept rather than checked at once, so that a timeout can be reported with the tiles'
        // sources, the model's paths and the number of picture requests.
        const bool loaded = QTest::qWaitFor(shown, kTimeout);
        QStringList sources;
        for (QQuickItem* photo : photos)
            sources << photo->property("source").toUrl().toString();
        const auto* card = qobject_cast<ViewModel::AccountViewModel*>(scene.accounts->current());
        QVERIFY(card && card->scheduleViewModel());
        const auto* preview = card->scheduleViewModel()->mobilePreview();
        QVERIFY2(loaded,
                 qPrintable(QStringLiteral("%1 tiles: %2; grid %3; listed %4: %5; picture requests %6")
                                .arg(photos.size())
                                .arg(sources.join(QLatin1Char(' ')))
                                .arg(grid != nullptr)
                                .arg(preview->photoPaths().size())
                                .arg(preview->photoPaths().join(QLatin1Char(' ')))
                                .arg(media.requests())));
        // A tile with a web address would be loaded by Qt's own network code, outside the
        // account's proxy.
        for (const QString& source : sources)
            QVERIFY2(QUrl(source).isLocalFile(), qPrintable(source));
        // One request per post: a higher number would mean that a picture was fetched more than
        // once.
        QCOMPARE(media.requests(), std::size_t(12));
        // The proxy's log is searched for the port alone: "host:8443" gives "8443". Without a
        // colon, rfind() yields npos, npos + 1 wraps to 0, and the whole text is searched for.
        const std::string pictures = scene.profiles.pictureConnectTo();
        QVERIFY2(own.waitForLog(pictures.substr(pictures.rfind(':') + 1)), own.log().c_str());
        QVERIFY2(TerminalWarnings::containing("not found").isEmpty(),
                 qPrintable(TerminalWarnings::containing("not found").join(QLatin1Char('\n'))));

        // The whole phone in the window, the account's name and its menu
        // clear of the week's dates and arrows.
        for (const QSize size : {QSize(1024, 650), QSize(1920, 1080)})
        {
            scene.window->resize(size);
            // A resize takes effect later, so the shot waits for the window to report the new size
            // and for the twelve tiles to be ready again. Measuring earlier could read the old
            // layout.
            QVERIFY(scene.shot("phone-preview", [&] { return scene.window->size() == size && shown(); }));
            const QRectF window(0, 0, scene.window->width(), scene.window->height());
            const QRectF phone = drawnRect(scene.item("mobilePreview"));
            QVERIFY2(window.contains(phone), qPrintable(rectText(phone) + " in " + rectText(window)));
            const QRectF name = drawnRect(scene.item("userName"));
            const QRectF more = drawnRect(scene.item("moreButton"));
            for (const char* other : {"periodText", "previousWeek", "nextWeek", "thisWeek"})
            {
                const QRectF drawn = drawnRect(scene.item(other));
                // Rectangles that merely share an edge do not intersect: a date text ending at x =
                // 300 and a name starting there pass.
                QVERIFY2(!drawn.intersects(name) && !drawn.intersects(more),
                         qPrintable(QStringLiteral("%1 %2, name %3, menu %4")
                                        .arg(other, rectText(drawn), rectText(name), rectText(more))));
            }
            const QRectF week = drawnRect(scene.item("days"));
            // Equality is allowed, so the week may end exactly where the phone begins.
            QVERIFY2(week.right() <= phone.left(), qPrintable(rectText(week) + " " + rectText(phone)));
        }
    }

    // A new account has no position of its own yet, so the place picker's
    // map opens far from the stand-in's field: the person finds their place
    // with the map's button and searches there. After that editor is gone,
    // a new editor's picker opens over the same area, and its search lists
    // the same places. No layout of the picker is refused on the way.
    void secondSearchOfTheSameAreaListsItsPlaces()
    {
        TerminalWarnings warnings;
        SchedulerTest::MainWindowScene scene;
        velquor::testkit::InstagramStandInPlaces places(scene.site, 52.52, 13.405, 3000, 400);
        const velquor::testkit::RouteOptions open{false, false};
        // Both location routes name the point on which the places are set up, each in its own JSON
        // shape: one "lat,lon" string here, separate numbers in the next. Whichever answers, the
        // map's button should lead into the field of places.
        scene.site.route(
            "GET", "/geo/ipinfo.json",
            [](velquor::testkit::StandInExchange&)
            { return velquor::testkit::InstagramStandIn::jsonReply(R"({"loc":"52.52,13.405"})"); },
            open);
        scene.site.route(
            "GET", "/geo/data.json",
            [](velquor::testkit::StandInExchange&)
            {
                return velquor::testkit::InstagramStandIn::jsonReply(
                    R"({"data":{"geo":{"latitude":52.52,"longitude":13.405}}})");
            },
            open);
        const SchedulerTest::LoopbackMap map;
        map.writeSettings();
        // These paths must match the two routes above. The endpoints are written before
        // configureNetwork() and before the window opens.
        QSettings().setValue(
            "Endpoints/ipGeolocation",
            QString::fromStdString(velquor::testkit::InstagramStandIn::url("/geo/ipinfo.json")));
        QSettings().setValue(
            "Endpoints/ipGeolocationData",
            QString::fromStdString(velquor::testkit::InstagramStandIn::url("/geo/data.json")));
        QVERIFY(TandrelBase::Model::MapEndpoints::configureNetwork());
        QTemporaryDir files;
        const QString photo = files.filePath("square.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(900, 900), photo));
        QVERIFY(scene.open(QSize(1024, 650)));
        auto* picker = scene.accounts->locationPicker();

        QQuickItem* pane = nullptr;
        // Returns an empty text on success and the reason otherwise. It leaves the picker in
        // `pane`, which has to be looked up again each time because the second editor brings a new
        // view.
        const auto openPicker = [&]
        {
            QQuickItem* editor = nullptr;
            const QString failure =
                SchedulerTest::openEditorWithPhoto(scene.driver, scene.root(), photo, editor);
            if (!failure.isEmpty())
                return failure;
            if (!scene.driver.click(visibleItem(editor, "mapButton")) ||
                !QTest::qWaitFor([&] { return (pane = scene.item("customLocationPickerView")) != nullptr; },
                                 kTimeout))
                return QStringLiteral("no picker ") + scene.driver.failure();
            return QString();
        };
        // Search pressed, then the rows once the scan has ended.
        const auto search = [&]
        {
            // The result is -1 when the search could not be pressed or did not end in time, and 0
            // when it ended with no list on show.
            if (!QTest::qWaitFor([&] { return picker->searchAvailable(); }, kTimeout) ||
                !scene.driver.click(visibleItem(pane, "searchButton")))
                return -1;
            // The state alone is not taken as the end of the scan: the button for searching again
            // must be drawn too.
            const bool ended = QTest::qWaitFor(
                [&]
                {
                    return picker->state() ==
                               TandrelBase::ViewModel::CustomLocationPickerViewModel::DefaultState &&
                           visibleItem(pane, "researchButton");
                },
                kTimeout);
            QQuickItem* list = visibleItem(pane, "manualList");
            return !ended ? -1 : list ? list->property("count").toInt() : 0;
        };

        QString failure = openPicker();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QQuickItem* find = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (find = visibleItem(pane, "findLocation")) && find->isEnabled(); }, kTimeout));
        QVERIFY(scene.driver.click(find));
        QQuickItem* mapView = visibleItem(pane, "pickerMap");
        // distanceTo() is in metres, so the map has to be within one metre of the point before the
        // search is pressed.
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                return mapView->property("coordinate")
                           .value<QGeoCoordinate>()
                           .distanceTo(QGeoCoordinate(52.52, 13.405)) < 1;
            },
            kTimeout));
        const int first = search();
        // The lower bound gives the later comparison its meaning: two searches that both ended in
        // -1 or 0 would be equal as well.
        QVERIFY2(first > 20, qPrintable(QStringLiteral("%1 places listed").arg(first)));
        // The counter runs on through the second search, so this value is subtracted to report
        // that one's share: 30 now and 42 at the end make 12.
        const std::size_t firstQueries = places.coordinateQueries();

        // Back to the editor, and the editor discarded.
        QTest::keyClick(scene.window, Qt::Key_Escape);
        // The picker must be gone before Escape is pressed again, as the second press is meant for
        // the editor beneath it.
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("customLocationPickerView"); }, kTimeout));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        QVERIFY(scene.asked("Discard this publication?"));
        QVERIFY(scene.answer("Discard"));
        // The next round starts from the plain window, once neither the editor nor the side bar is
        // found.
        QVERIFY(QTest::qWaitFor([&] { return !scene.item("addPublicationView") && !scene.item("sideBar"); },
                                kTimeout));

        failure = openPicker();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The find button is not pressed this time: the second picker has to open over the area by
        // itself.
        const int second = search();
        QVERIFY(scene.shot("second-search-same-area"));
        const QGeoCoordinate centre =
            visibleItem(pane, "pickerMap")->property("coordinate").value<QGeoCoordinate>();
        // The centre and the queries of both searches are in the message, to tell a map that
        // opened elsewhere from a search that listed too little.
        QVERIFY2(second == first,
                 qPrintable(QStringLiteral("first %1 places in %2 queries, second %3 in %4 around %5, %6")
                                .arg(first)
                                .arg(firstQueries)
                                .arg(second)
                                .arg(places.coordinateQueries() - firstQueries)
                                .arg(centre.latitude())
                                .arg(centre.longitude())));
        // Qt Quick logs "Cannot specify ... anchors" when an item inside a Row or Column sets
        // anchors that the positioner itself controls.
        const QStringList refused = TerminalWarnings::containing("Cannot specify");
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QLatin1Char('\n'))));
    }
};

SCHEDULER_TEST(PreviewAndPlacesTest)

#include "PreviewAndPlaces_test.moc"
