// The schedule of an account on the real engine, its databases and the site
// stand-in: a publication on its road from scheduled to posted or failed,
// publications expired at start, weeks under several locales, paging,
// removals and the mobile preview.
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <boost/signals2/connection.hpp>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/Post.h>
#include <velquor/testkit/AddAhead.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include <Base/Action.h>
#include <Base/NotifyList.h>
#include <Base/Qml/ImageProvider.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>

#include "Scheduler/Clock.h"
#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/MobilePreviewViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "StandInScene.h"
#include "TestSupport.h"
#include "WindowSteps.h"

namespace
{

using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;
using PostPtr = boost::shared_ptr<velquor::instagramcommunity::Post>;
using velquor::instagramcommunity::PostParameters;
using velquor::instagramcommunity::PostType;
using Status = Model::Publication;

// The engine retries a failed step after a short pause, so a posting window
// of a few seconds sees several attempts.
class QuickSettings : public ViewModel::SettingsViewModel
{
public:
    using ViewModel::SettingsViewModel::SettingsViewModel;
    velquor::instagramcommunity::CoreOptions createCoreOptions() const override
    {
        auto options = ViewModel::SettingsViewModel::createCoreOptions();
        options.postRetryPause = std::chrono::milliseconds(200);
        options.nextPublicationPause = std::chrono::milliseconds(100);
        return options;
    }
};

std::vector<unsigned char> jpeg(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

PostParameters photoPost(std::chrono::system_clock::time_point when, std::chrono::seconds window,
                         const std::string& caption = std::string())
{
    PostParameters parameters;
    parameters.type = PostType::FeedPhoto;
    parameters.postingTime = when;
    parameters.tryPostingTill = when + window;
    parameters.caption = caption;
    parameters.publications.resize(1);
    parameters.publications[0].data = jpeg(320, 400, qRgb(40, 120, 200));
    return parameters;
}

PostParameters story(std::chrono::system_clock::time_point when, int parts)
{
    PostParameters parameters;
    parameters.type = parts > 1 ? PostType::MultiPartStory : PostType::Story;
    parameters.postingTime = when;
    parameters.tryPostingTill = when + std::chrono::seconds(60 * parts);
    parameters.publications.resize(parts);
    for (int i = 0; i < parts; ++i)
        parameters.publications[i].data = jpeg(360, 640, qRgb(200, 40 * i, 90));
    return parameters;
}

std::chrono::system_clock::time_point fromNow(std::chrono::milliseconds offset)
{
    return std::chrono::system_clock::now() + offset;
}

QList<QSharedPointer<Notification::UserNotification>> notifications(const QString& title)
{
    QList<QSharedPointer<Notification::UserNotification>> found;
    auto* centre = Notification::UserNotificationCenter::instance();
    for (int i = 0; centre && i < centre->notifications()->count(); ++i)
    {
        const auto shown = centre->notifications()->at<Notification::UserNotification>(i);
        if (shown && shown->title() == title)
            found << shown;
    }
    return found;
}

using ScheduleScene = SchedulerTest::StandInScene<ViewModel::AccountsViewModel, QuickSettings>;

// Scheduled through the engine and listed, as the editor does.
QSharedPointer<ViewModel::PublicationViewModel>
scheduleOn(ScheduleScene& scene, ViewModel::AccountViewModel& card, const PostParameters& parameters)
{
    const PostPtr post = scene.settings->context()->addScheduledPost(card.account(), parameters);
    const auto publication = ViewModel::PublicationViewModel::create(post);
    if (publication)
        card.scheduleViewModel()->addPublicaiton(publication);
    return publication;
}

// Scheduled a lead ahead however long the engine takes to prepare the photos:
// make(time) gives the post's parameters for a posting time.
template <class Make>
QSharedPointer<ViewModel::PublicationViewModel>
scheduleSoon(ScheduleScene& scene, ViewModel::AccountViewModel& card, Make make,
             std::chrono::milliseconds lead = std::chrono::seconds(1))
{
    return velquor::testkit::addAhead([&](std::chrono::system_clock::time_point when)
                                      { return scheduleOn(scene, card, make(when)); },
                                      lead);
}

// A fresh home whose engine has "anna" logged in with her card.
struct AnnasSchedule
{
    bool ready()
    {
        if (!scene.loaded() || !(card = scene.add("anna")))
            return false;
        schedule = card->scheduleViewModel();
        return schedule != nullptr;
    }

    SchedulerTest::Home home;
    ScheduleScene scene;
    QSharedPointer<ViewModel::AccountViewModel> card;
    ViewModel::ScheduleViewModel* schedule = nullptr;
};

bool reaches(const ViewModel::PublicationViewModel& publication, int status)
{
    return QTest::qWaitFor([&] { return publication.status() == status; }, SchedulerTest::kTimeout);
}

// Posted as the engine announces it, with this thread busy meanwhile as a
// loaded machine leaves it: the announcements for this thread wait in its
// queue until the post is posted.
bool postedWhileBusy(ScheduleScene& scene, ViewModel::AccountViewModel& card,
                     const ViewModel::PublicationViewModel& publication)
{
    const PostPtr watched = publication.post();
    const auto posted = std::make_shared<velquor::testkit::Gate>();
    const boost::signals2::scoped_connection announcements =
        scene.settings->context()->subscribeOnScheduledPostsChanges(
            card.account(),
            [watched, posted](const PostPtr& post, const boost::system::error_code&,
                              const boost::system::error_code&)
            {
                if (post == watched && post->GetStatus() == velquor::instagramcommunity::PostStatus::Posted)
                    posted->open();
            });
    return posted->wait(std::chrono::milliseconds(SchedulerTest::kTimeout));
}

struct Counters
{
    unsigned scheduledPosts, scheduledStories, notPostedPosts, notPostedStories;
    bool operator==(const Counters& other) const
    {
        return scheduledPosts == other.scheduledPosts && scheduledStories == other.scheduledStories &&
               notPostedPosts == other.notPostedPosts && notPostedStories == other.notPostedStories;
    }
};

Counters counters(const ViewModel::ScheduleViewModel& schedule)
{
    return {schedule.scheduledPostsCount(), schedule.scheduledStoriesCount(), schedule.notPostedPostsCount(),
            schedule.notPostedStoriesCount()};
}

char* toString(const Counters& c)
{
    return QTest::toString(QStringLiteral("scheduled %1/%2, not posted %3/%4")
                               .arg(c.scheduledPosts)
                               .arg(c.scheduledStories)
                               .arg(c.notPostedPosts)
                               .arg(c.notPostedStories));
}

// Moves the stored posts of the engine database in the home back in time,
// the earliest by the first amount and so on, as if the program had not run
// meanwhile (the engine takes no post dated in the past).
bool movePostsBack(const SchedulerTest::Home& home, const QList<qint64>& seconds)
{
    QDirIterator files(home.path(QString()), {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return false;
    const QString database = files.next();
    const QStringList rows = SchedulerTest::sqlite(
        database, "SELECT hex(id), postingTime FROM SchedulingPosts ORDER BY postingTime;");
    if (rows.size() != seconds.size())
        return false;
    // The stored unit, from the first time against now.
    const double now = QDateTime::currentSecsSinceEpoch();
    qint64 perSecond = 1;
    while (rows.front().section('|', 1).toDouble() / (double(perSecond) * now) > 10)
        perSecond *= 10;
    for (int i = 0; i < rows.size(); ++i)
    {
        const QStringList failed = SchedulerTest::sqlite(
            database,
            QStringLiteral("UPDATE SchedulingPosts SET postingTime = postingTime - %1, tryPostingTill = "
                           "tryPostingTill - %1 WHERE hex(id) = '%2';")
                .arg(seconds.at(i) * perSecond)
                .arg(rows.at(i).section('|', 0, 0)));
        if (!failed.isEmpty())
            return false;
    }
    return true;
}

// Pins the scheduler's clock and the locale for one test.
struct PinnedWeek
{
    explicit PinnedWeek(const QDate& today) { Scheduler::Clock::pin(QDateTime(today, QTime(10, 0))); }
    ~PinnedWeek() { Scheduler::Clock::pin(QDateTime()); }
};

} // namespace

class ScheduleTest : public QObject
{
    Q_OBJECT

private slots:
    // A post and a three-part story scheduled through the engine a moment
    // ahead: listed and counted as scheduled, published on the stand-in,
    // then posted with their notification and no longer counted.
    void publicationsArePostedThroughTheEngine()
    {
        AnnasSchedule anna;
        QVERIFY(anna.ready());
        auto& scene = anna.scene;
        const auto& card = anna.card;
        auto* schedule = anna.schedule;
        QCOMPARE(counters(*schedule), (Counters{0, 0, 0, 0}));
        QVERIFY(schedule->publications().isEmpty());
        QCOMPARE(schedule->period()->startDate(), QDate::currentDate());

        const std::string caption = "Morning light \xF0\x9F\x8C\x85 #sun #sea #summer";
        // Far enough ahead that the checks of the scheduled post below end
        // before it is due: two seconds passed first once, under the thread
        // checker on a loaded machine, and the post was being posted.
        const auto post = scheduleSoon(
            scene, *card, [&](auto when) { return photoPost(when, std::chrono::seconds(60), caption); },
            std::chrono::seconds(8));
        QVERIFY(post);
        QCOMPARE(post->status(), int(Status::Scheduled));
        QCOMPARE(post->property("caption").toString(), QString::fromUtf8(caption.c_str()));
        QCOMPARE(counters(*schedule), (Counters{1, 0, 0, 0}));
        QCOMPARE(card->unfinishedTaskCount(), 1);
        QCOMPARE(scene.accounts->unfinishedTasksCount(), 1);
        QVERIFY(schedule->period()->beginDate() <= post->date() &&
                post->date() <= schedule->period()->endDate());

        QVERIFY(postedWhileBusy(scene, *card, *post));
        QCOMPARE(post->status(), int(Status::Posted));
        QCOMPARE(scene.publishing.uploads().size(), std::size_t(1));
        QCOMPARE(scene.publishing.configures().size(), std::size_t(1));
        QCOMPARE(scene.publishing.configures().front().path, std::string("/create/configure/"));
        QVERIFY(QTest::qWaitFor([&] { return notifications("Successfully published").size() == 1; },
                                SchedulerTest::kTimeout));
        const auto done = notifications("Successfully published").front();
        QCOMPARE(done->type(), quint8(Notification::NotificationType::Done));
        QVERIFY(!done->isPinned());
        QCOMPARE(done->actionText(), QString("Open Publication"));
        QCOMPARE(post->error(), int(Status::NoError));
        QCOMPARE(counters(*schedule), (Counters{0, 0, 0, 0}));
        QCOMPARE(scene.accounts->unfinishedTasksCount(), 0);

        // The story follows the filter and the same road.
        const auto parts = scheduleSoon(
            scene, *card, [](auto when) { return story(when, 3); }, std::chrono::seconds(2));
        QVERIFY(parts);
        QCOMPARE(parts->property("partsCount").toUInt(), 3u);
        QCOMPARE(schedule->period()->filterType(), Model::PublicationType::StoryPhoto);
        QCOMPARE(counters(*schedule), (Counters{0, 1, 0, 0}));
        QVERIFY(reaches(*parts, Status::Posted));
        QCOMPARE(scene.publishing.uploads().size(), std::size_t(4));
        QCOMPARE(counters(*schedule), (Counters{0, 0, 0, 0}));
        QVERIFY(notifications("Failed to publish").isEmpty());
        // One notice for each: the post's start, announced before it went
        // up and handled after, told nobody again.
        QVERIFY(QTest::qWaitFor([&] { return notifications("Successfully published").size() >= 2; },
                                SchedulerTest::kTimeout));
        QCOMPARE(notifications("Successfully published").size(), 2);
    }

    // Every configure answered 500 until the window ends: the post fails
    // with a pinned notice whose "Report Problem" reaches the schedule; the
    // counters follow the statuses however often the engine reports.
    void failedPublicationIsReported()
    {
        AnnasSchedule anna;
        QVERIFY(anna.ready());
        auto& scene = anna.scene;
        const auto& card = anna.card;
        auto* schedule = anna.schedule;
        scene.site.setFault("POST", "/create/configure/", velquor::testkit::RouteFault::ServerError);
        QSignalSpy feedback(schedule, &ViewModel::ScheduleViewModel::feedbackRequested);

        const auto post =
            scheduleSoon(scene, *card, [](auto when) { return photoPost(when, std::chrono::seconds(2)); });
        QVERIFY(post);
        QCOMPARE(counters(*schedule), (Counters{1, 0, 0, 0}));
        QVERIFY(reaches(*post, Status::NotPosted));
        QVERIFY(QTest::qWaitFor([&] { return !notifications("Failed to publish").isEmpty(); },
                                SchedulerTest::kTimeout));
        const auto failed = notifications("Failed to publish").back();
        QCOMPARE(failed->type(), quint8(Notification::NotificationType::Error));
        QVERIFY(failed->isPinned());
        QCOMPARE(failed->actionText(), QString("Report Problem"));
        QVERIFY(post->error() != int(Status::NoError));
        QCOMPARE(counters(*schedule), (Counters{0, 0, 1, 0}));
        QCOMPARE(card->unfinishedTaskCount(), 0);
        QVERIFY(notifications("Successfully published").isEmpty());

        failed->action()->trigger();
        QCOMPARE(feedback.size(), 1);
        QVERIFY(!feedback.front().front().toString().isEmpty());

        // Removing it lowers only the not-posted counter.
        schedule->removePublication(post.data());
        QVERIFY(schedule->publications().isEmpty());
        QCOMPARE(counters(*schedule), (Counters{0, 0, 0, 0}));
    }

    // Three posts whose windows passed while the program was not running:
    // one pinned notice with a line each; "Show" visits them in turn,
    // skipping one that was removed, and wraps.
    void expiredAtStartAreShownOneByOne()
    {
        SchedulerTest::Home home;
        {
            ScheduleScene scene;
            QVERIFY(scene.loaded());
            const AccountPtr account = scene.logIn("anna");
            QVERIFY(account);
            QVERIFY(scene.settings->context()->addAccount(account));
            // The scheduler is not started: the posts wait untouched.
            for (int hours : {2, 3, 4})
                QVERIFY(scene.settings->context()->addScheduledPost(
                    account, photoPost(fromNow(std::chrono::hours(hours)), std::chrono::seconds(60))));
        }
        // Meanwhile weeks went by: each post lies one week further back.
        QVERIFY(movePostsBack(home, {21 * 24 * 3600, 14 * 24 * 3600, 7 * 24 * 3600}));
        ScheduleScene scene;
        QVERIFY(scene.loaded());
        const auto card = scene.accounts->cards().value(0).dynamicCast<ViewModel::AccountViewModel>();
        QVERIFY(card);
        auto* schedule = card->scheduleViewModel();
        const auto listed = schedule->publications();
        QCOMPARE(listed.size(), 3);
        for (const auto& publication : listed)
            QCOMPARE(publication->status(), int(Status::Expired));
        QCOMPARE(counters(*schedule), (Counters{0, 0, 0, 0}));

        const auto notices = notifications("3 publication(s) are expired for @anna");
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.front()->isPinned());
        QVERIFY(!notices.front()->closesOnTrigger());
        QCOMPARE(notices.front()->description().split('\n').size(), 3);
        QCOMPARE(notices.front()->actionText(), QString("Show"));
        // The user may page back to the earliest of them.
        QCOMPARE(schedule->period()->startDate(), listed.front()->date());
        QVERIFY(schedule->period()->movePreviousAvailable());

        const auto shows = [&](const QSharedPointer<ViewModel::PublicationViewModel>& publication)
        {
            notices.front()->action()->trigger();
            return schedule->period()->beginDate() <= publication->date() &&
                   publication->date() <= schedule->period()->endDate();
        };
        QVERIFY(shows(listed.at(0)));
        QVERIFY(shows(listed.at(1)));
        QVERIFY(shows(listed.at(2)));
        QVERIFY(shows(listed.at(0)));
        schedule->removePublication(listed.at(1).data());
        QCOMPARE(schedule->publications().size(), 2);
        QVERIFY(shows(listed.at(2)));
        QVERIFY(shows(listed.at(0)));
    }

    // The first day of a week comes from the region; the shown week ends on
    // its sixth day after that.
    void weeksFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("begin");
        // 2026-12-14 is a Monday.
        QTest::newRow("en_US, Sunday first") << "en_US" << QDate(2026, 12, 16) << QDate(2026, 12, 13);
        QTest::newRow("en_US, on a Sunday") << "en_US" << QDate(2026, 12, 13) << QDate(2026, 12, 13);
        QTest::newRow("de_DE, Monday first") << "de_DE" << QDate(2026, 12, 16) << QDate(2026, 12, 14);
        QTest::newRow("de_DE, on a Sunday") << "de_DE" << QDate(2026, 12, 20) << QDate(2026, 12, 14);
        QTest::newRow("ar_EG, a Monday") << "ar_EG" << QDate(2026, 12, 14) << QDate(2026, 12, 12);
        QTest::newRow("ar_EG, on a Friday") << "ar_EG" << QDate(2026, 12, 18) << QDate(2026, 12, 12);
        QTest::newRow("across a year") << "de_DE" << QDate(2027, 1, 1) << QDate(2026, 12, 28);
    }
    void weeksFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QDate, date);
        QFETCH(QDate, begin);
        PinnedWeek pinned(QDate(2026, 12, 15));
        ViewModel::PeriodFilter period(nullptr, QLocale(locale));
        QSignalSpy changed(&period, &ViewModel::PeriodFilter::periodChanged);
        period.moveToDate(date);
        QCOMPARE(period.beginDate(), begin);
        QCOMPARE(period.endDate(), begin.addDays(6));
        QCOMPARE(period.periodBegin(), begin.startOfDay());
        QCOMPARE(changed.size(), 1);
        const auto days = period.dateFilters();
        QCOMPARE(days.size(), 7);
        for (int i = 0; i < days.size(); ++i)
            QCOMPARE(static_cast<ViewModel::DateFilter*>(days.at(i))->date(), begin.addDays(i).startOfDay());
    }

    // Forward paging stops at the week that ends more than 89 days after
    // today; backward paging at the start date's week.
    void pagingHasItsLimits_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("lastDays");
        // Weeks end on Sundays under de_DE.
        QTest::newRow("a week ending after 89 days") << QDate(2026, 12, 15) << 89;
        QTest::newRow("a week ending after 90 days") << QDate(2026, 12, 14) << 83;
    }
    void pagingHasItsLimits()
    {
        QFETCH(QDate, today);
        QFETCH(int, lastDays);
        PinnedWeek pinned(today);
        ViewModel::PeriodFilter period(nullptr, QLocale("de_DE"));
        QVERIFY(!period.moveToThisWeekAvailable());
        while (period.moveNextAvailable())
            period.moveToNextWeek();
        // The last week reached may itself still go on: it ends at most 89 days ahead.
        QVERIFY(today.daysTo(period.endDate()) > 89);
        period.moveToPreviousWeek();
        QCOMPARE(today.daysTo(period.endDate()), lastDays);
        QVERIFY(period.moveNextAvailable());
        QVERIFY(period.moveToThisWeekAvailable());

        period.moveToThisWeek();
        QCOMPARE(period.beginDate(), period.weekStart(today));
        period.setStartDate(today);
        QVERIFY(!period.movePreviousAvailable());
        period.setStartDate(today.addDays(-10));
        QVERIFY(period.movePreviousAvailable());
        period.moveToPreviousWeek();
        period.moveToPreviousWeek();
        QCOMPARE(period.beginDate(), period.weekStart(today.addDays(-10)));
        QVERIFY(!period.movePreviousAvailable());
        // Looking at the start week, a later start date takes the view along.
        period.setStartDate(today);
        QCOMPARE(period.beginDate(), period.weekStart(today));
    }

    // A removal the engine refuses leaves the publication and the counters;
    // an accepted one takes the start date back to today.
    void removals()
    {
        AnnasSchedule anna;
        QVERIFY(anna.ready());
        auto& scene = anna.scene;
        const auto& card = anna.card;
        auto* schedule = anna.schedule;
        const auto first =
            scheduleOn(scene, *card, photoPost(fromNow(std::chrono::hours(30)), std::chrono::seconds(60)));
        const auto second =
            scheduleOn(scene, *card, photoPost(fromNow(std::chrono::hours(50)), std::chrono::seconds(60)));
        const auto third = scheduleOn(scene, *card, story(fromNow(std::chrono::hours(70)), 2));
        QVERIFY(first && second && third);
        QCOMPARE(counters(*schedule), (Counters{2, 1, 0, 0}));
        // What closing the window counts before it asks to keep running.
        QCOMPARE(scene.accounts->unfinishedTasksCount(), 3);

        QVERIFY(scene.settings->context()->removeScheduledPost(card->account(), first->post()));
        schedule->removePublication(first.data());
        QCOMPARE(schedule->publications().size(), 3);
        QCOMPARE(counters(*schedule), (Counters{2, 1, 0, 0}));

        schedule->removePublication(second.data());
        schedule->removePublication(third.data());
        QCOMPARE(schedule->publications().size(), 1);
        QCOMPARE(counters(*schedule), (Counters{1, 0, 0, 0}));
        QCOMPARE(scene.settings->context()->getScheduledPosts(card->account()).size(), std::size_t(0));
        QCOMPARE(schedule->period()->startDate(), QDate::currentDate());
    }

    // Feed posts that are scheduled or posted, latest first; stories, failed
    // and removed posts are not shown.
    void previewListsScheduledPostsLatestFirst()
    {
        AnnasSchedule anna;
        QVERIFY(anna.ready());
        auto& scene = anna.scene;
        const auto& card = anna.card;
        auto* preview = anna.schedule->mobilePreview();
        QVERIFY(preview->photoPaths().isEmpty());
        const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(10, 0));
        const auto at = [](const QDateTime& time) {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
        };
        const auto ten = scheduleOn(scene, *card, photoPost(at(tomorrow), std::chrono::seconds(60)));
        const auto noon =
            scheduleOn(scene, *card, photoPost(at(tomorrow.addSecs(2 * 3600)), std::chrono::seconds(60)));
        const auto parts = scheduleOn(scene, *card, story(at(tomorrow.addSecs(3600)), 2));
        QVERIFY(ten && noon && parts);
        QCOMPARE(preview->photoPaths(), QStringList({noon->thumbnail(), ten->thumbnail()}));
        card->scheduleViewModel()->removePublication(noon.data());
        QCOMPARE(preview->photoPaths(), QStringList({ten->thumbnail()}));
        // A null report changes nothing.
        preview->receivePosts(nullptr, 1);
        QCOMPARE(preview->photoPaths(), QStringList({ten->thumbnail()}));
    }

    // Only local files pass a drop on a day.
    void dropsTakeLocalFilesOnly_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << QUrl("file:///home/anna/photo.jpg") << "/home/anna/photo.jpg";
        QTest::newRow("percent-encoded")
            << QUrl("file:///home/anna/my%20photo%23.jpg") << "/home/anna/my photo#.jpg";
        QTest::newRow("non-ASCII") << QUrl::fromLocalFile(QString::fromUtf8("/tmp/фото.jpg"))
                                   << QString::fromUtf8("/tmp/фото.jpg");
        QTest::newRow("https") << QUrl("https://example.test/photo.jpg") << "";
        QTest::newRow("relative") << QUrl("photo.jpg") << "";
        QTest::newRow("data") << QUrl("data:image/png;base64,AAAA") << "";
        QTest::newRow("empty") << QUrl() << "";
    }
    void dropsTakeLocalFilesOnly()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QCOMPARE(ViewModel::ScheduleViewModel::localFile(url), path);
    }

    // Links of posted publications open only on the site's own https host.
    void onlySitePagesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("post page") << "https://www.instagram.com/p/Bx1/" << true;
        QTest::newRow("host in capitals") << "https://WWW.INSTAGRAM.COM/p/Bx1/" << true;
        QTest::newRow("plain http") << "http://www.instagram.com/p/Bx1/" << false;
        QTest::newRow("other host") << "https://www.instagram.com.example.test/p/Bx1/" << false;
        QTest::newRow("user info") << "https://evil@www.instagram.com/p/Bx1/" << false;
        QTest::newRow("other port") << "https://www.instagram.com:8443/p/Bx1/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlySitePagesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QCOMPARE(ViewModel::PublicationViewModel::isSitePage(address, "https://www.instagram.com"), opens);
    }
};

SCHEDULER_TEST(ScheduleTest)

// Pictures of a week holding a cell in every state, for the developer to
// look at: VELQUOR_SHOTS_DIR=<folder> scripts/lib/with-xvfb 1600x1000x24
// scheduler_tests ScheduleShotsTest. Skipped without the folder.
class ScheduleShotsTest : public QObject
{
    Q_OBJECT

private slots:
    void weekInEveryState()
    {
        const QString folder = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        if (folder.isEmpty())
            QSKIP("VELQUOR_SHOTS_DIR is not set");
        QDir().mkpath(folder);
        SchedulerTest::Home home;
        using std::chrono::seconds;
        // A post whose time passed while the program was closed.
        {
            ScheduleScene scene;
            QVERIFY(scene.loaded());
            const auto card = scene.add("anna");
            QVERIFY(card);
            QVERIFY(scheduleOn(scene, *card,
                               photoPost(fromNow(std::chrono::hours(3)), seconds(60), "Missed while away")));
        }
        QVERIFY(movePostsBack(home, {5 * 3600}));
        ScheduleScene scene;
        QVERIFY(scene.loaded());
        const auto card = scene.accounts->cards().value(0).dynamicCast<ViewModel::AccountViewModel>();
        QVERIFY(card && scene.logIn("anna", card->account()));
        // One after the other: the engine refuses a post within a minute of
        // one still waiting.
        const auto posted = scheduleSoon(
            scene, *card, [](auto when) { return photoPost(when, seconds(60), "Posted at dawn #sun"); });
        QVERIFY(posted && reaches(*posted, Status::Posted));
        scene.site.setFault("POST", "/create/configure/", velquor::testkit::RouteFault::ServerError);
        const auto failed = scheduleSoon(
            scene, *card, [](auto when) { return photoPost(when, seconds(2), "Refused by the site"); });
        QVERIFY(failed && reaches(*failed, Status::NotPosted));
        scene.site.setFault("POST", "/rupload_igphoto/*", velquor::testkit::RouteFault::Stall);
        const auto stalled =
            scheduleSoon(scene, *card, [](auto when) { return photoPost(when, seconds(600), "Uploading"); });
        QVERIFY(stalled && reaches(*stalled, Status::InProgress));
        for (int day = 1; day <= 3; ++day)
            QVERIFY(scheduleOn(scene, *card,
                               photoPost(fromNow(std::chrono::hours(24 * day)), seconds(60),
                                         "Harbour at noon\nwith a second line #sea #boats")));

        QQuickView view;
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view.engine()->addImportPath(path);
        view.rootContext()->setContextProperty("themeContext", "tandrel");
        view.engine()->addImageProvider(Base::Qml::PhotoFileProvider::kName,
                                        new Base::Qml::PhotoFileProvider);
        view.rootContext()->setContextProperty("card", card.data());
        view.setColor(QColor("#f7f7f8"));
        view.setSource(QUrl::fromLocalFile(QFINDTESTDATA("qml/ScheduleShots.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return view.isExposed(); }, SchedulerTest::kTimeout));
        auto* schedule = card->scheduleViewModel();
        const auto grab = [&](const QString& name) {
            return SchedulerTest::WindowDriver(&view).settle() && view.grabWindow().save(folder + "/" + name);
        };
        schedule->period()->moveToThisWeek();
        QVERIFY(grab("schedule-posts.png"));
        for (int parts : {1, 3, 7})
            QVERIFY(scheduleOn(scene, *card, story(fromNow(std::chrono::hours(24 + parts)), parts)));
        schedule->period()->moveToThisWeek();
        QVERIFY(grab("schedule-stories.png"));
    }
};

SCHEDULER_TEST(ScheduleShotsTest)

#include "Schedule_test.moc"
