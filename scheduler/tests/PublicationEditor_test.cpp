// The publication editor on the real engine with an account logged in on the
// site stand-in: the proposed moment against the account's scheduled posts
// under a pinned clock, the date window, the rating, and the hand-over to the
// engine with its refusals.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <velquor/instagramcommunity/scheduling/ImageTransform.h>

#include <Base/Action.h>
#include <Base/NotifyList.h>
#include <Notification/UserNotification.h>

#include "EditorFixtures.h"
#include "Scheduler/Clock.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "StandInScene.h"

using ViewModel::AddPublicationViewModel;
namespace ic = velquor::instagramcommunity;

namespace
{

using Scene = SchedulerTest::StandInScene<ViewModel::AccountsViewModel>;

// Tomorrow at the given local time: far enough ahead for the engine to take
// posts around it.
QDateTime tomorrowAt(int hour, int minute)
{
    // Built from the real date, not from the pinned clock, so it gives the same moment before and
    // after pin().
    return QDateTime(QDate::currentDate().addDays(1), QTime(hour, minute));
}

// What the editor handed to the schedule, in order.
struct Handed
{
    // The lambda keeps this object's address, so a Handed must stay where it was made and outlive
    // any hand-over that is still to be announced.
    explicit Handed(AddPublicationViewModel& editor)
    {
        QObject::connect(&editor, &AddPublicationViewModel::publicationScheduled,
                         [this](ViewModel::AccountViewModel*, const AddPublicationViewModel::PostPtr& post,
                                const AddPublicationViewModel::PostPtr& replaced)
                         {
                             posts.push_back(post);
                             // Stored even when null, so both lists have the same length and index
                             // i in one belongs to index i in the other. Null means that the post
                             // replaces none.
                             replacedPosts.push_back(replaced);
                         });
    }
    std::vector<AddPublicationViewModel::PostPtr> posts;
    std::vector<AddPublicationViewModel::PostPtr> replacedPosts;
};

} // namespace

// Each test gets a fresh home, scene and logged-in card from init() and drives the one editor
// model that the scene's accounts own. Results are read on both sides: from the editor and the
// schedule model, and from the engine through scheduledCount().
class PublicationEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    // Declared after the home and before the card, so that destruction in reverse order matches
    // what cleanup() does by hand.
    std::unique_ptr<Scene> scene_;
    QSharedPointer<ViewModel::AccountViewModel> card_;
    // Lives as long as the test class. The photo in it is written once and shared by the tests.
    QTemporaryDir files_;
    QString photo_;

    // Belongs to the current scene, so a reference taken from here must not be kept from one test
    // to the next.
    AddPublicationViewModel& editor() { return *scene_->accounts->addPublicationViewModel(); }

    // Moves the program's clock only. The engine goes on by its own time, which is why moments
    // meant to be accepted must also lie ahead of the real one.
    void pin(const QDateTime& now) { Scheduler::Clock::pin(now); }

    // A scheduled feed post of the account straight through the engine.
    ic::PostParameters postAt(const QDateTime& moment, int windowMinutes = 0)
    {
        ic::PostParameters parameters;
        // Whole seconds since the epoch; milliseconds are dropped.
        parameters.postingTime = ic::PostTime(std::chrono::seconds(moment.toSecsSinceEpoch()));
        // With no window the end is left at its default. A window of 30 on a 12:00 post lets the
        // engine try until 12:30.
        if (windowMinutes > 0)
            parameters.tryPostingTill = parameters.postingTime + std::chrono::minutes(windowMinutes);
        ic::PublicationParameters publication;
        const QByteArray jpeg = SchedulerTest::jpegBytes(SchedulerTest::twoColourImage(300, 300));
        // The picture is handed over as bytes in memory, so these posts need no file on disk.
        publication.data = std::vector<unsigned char>(jpeg.cbegin(), jpeg.cend());
        publication.transform = ic::ImageTransform::createCropAuto(0);
        parameters.publications.push_back(publication);
        return parameters;
    }

    // Goes past the editor, to put posts in its way. Callers wrap it in QVERIFY, which fails on a
    // null pointer.
    boost::shared_ptr<ic::Post> schedule(const QDateTime& moment, int windowMinutes = 0)
    {
        return scene_->settings->context()->addScheduledPost(card_->account(), postAt(moment, windowMinutes));
    }

    // The editor's hand-over to the engine, to its answer.
    bool handOver()
    {
        // The spy is connected before the call, so an answer that comes at once is not lost.
        QSignalSpy finished(&editor(), &AddPublicationViewModel::schedulingFinished);
        if (!editor().schedulePublication())
            return false;
        // The editor must report that it is scheduling as soon as the call returns. wait() runs
        // only while no answer has arrived, since it waits for a further signal and would time out
        // after one already received.
        if (!editor().isScheduling() || (finished.isEmpty() && !finished.wait(SchedulerTest::kTimeout)))
            return false;
        // Success means exactly one answer, a positive one, with the scheduling flag already off
        // again.
        return finished.size() == 1 && finished.at(0).at(0).toBool() && !editor().isScheduling();
    }

    // Asks the engine itself, so a post shown by the schedule model but never accepted does not
    // count.
    std::size_t scheduledCount() const
    {
        return scene_->settings->context()->getScheduledPosts(card_->account()).size();
    }

private slots:
    void initTestCase()
    {
        photo_ = files_.filePath("post.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(800, 800), photo_));
    }

    void init()
    {
        // The home is created before the scene and, in cleanup(), removed after it, so the
        // engine's context never outlives it.
        home_ = std::make_unique<SchedulerTest::Home>();
        scene_ = std::make_unique<Scene>();
        QVERIFY(scene_->loaded());
        card_ = scene_->add<ViewModel::AccountViewModel>("anna");
        QVERIFY(card_);
        QVERIFY(scene_->accounts->addPublicationViewModel());
    }

    void cleanup()
    {
        // The clock is static and outlives the scene, so the test's moment is replaced by a null
        // date here instead of staying for the next test.
        Scheduler::Clock::pin(QDateTime());
        // Card, scene, home: the reverse of init(), so that nothing is destroyed while something
        // built on it remains.
        card_.reset();
        scene_.reset();
        home_.reset();
    }

    // Half an hour ahead when free, then the first free five-minute step,
    // and 95 minutes ahead when every step up to 90 minutes is taken.
    void proposedMoment()
    {
        // 10:00 plus half an hour gives 10:30 while the schedule is empty.
        pin(tomorrowAt(10, 0));
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QCOMPARE(editor().date(), tomorrowAt(10, 30));
        QVERIFY(editor().isDateValid() && editor().isTimeValid());

        QVERIFY(schedule(tomorrowAt(10, 30)));
        // The editor is opened anew because the proposal is made in init(). With 10:30 taken, the
        // next step is 10:35.
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QCOMPARE(editor().date(), tomorrowAt(10, 35));

        // Takes 10:35 to 11:30. Together with 10:30, every five-minute step from 30 to 90 minutes
        // ahead is then occupied.
        for (int minute = 35; minute <= 90; minute += 5)
            QVERIFY(schedule(tomorrowAt(10, 0).addSecs(minute * 60)));
        // 10:00 plus 95 minutes is 11:35. The story page is used here to check as well that the
        // page opened decides the publication type.
        editor().init(card_.data(), AddPublicationViewModel::kPageStoryPhoto);
        QCOMPARE(editor().date(), tomorrowAt(11, 35));
        QCOMPARE(editor().publicationType(), AddPublicationViewModel::Story);
    }

    void proposalIsTakenAsShown_data()
    {
        // `now` is the pinned clock and `other` the time of a post already scheduled. An invalid
        // `typed` means that the proposal is left alone. `level` is the expected warning level as
        // a number.
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QTime>("other");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QTime>("typed");
        QTest::addColumn<QTime>("expected");
        QTest::addColumn<int>("level");
        // The clock between minutes: 21:21:40 rates free against a story at
        // 21:20 whose minute ends at 21:21, but the field holds 21:21.
        QTest::newRow("clock between minutes")
            << QTime(20, 51, 40) << QTime(21, 20) << 1 << QTime() << QTime(21, 22) << 0;
        // Half an hour ahead is 21:20, but three parts starting there run into 21:22, so the
        // proposal moves on to the next five-minute step, 21:25.
        QTest::newRow("three parts reach the next story")
            << QTime(20, 50) << QTime(21, 22) << 3 << QTime() << QTime(21, 25) << 0;
        // The same clock and the same neighbour as the row above: a single part is over before
        // 21:22, so 21:20 stands.
        QTest::newRow("one part falls short of it")
            << QTime(20, 50) << QTime(21, 22) << 1 << QTime() << QTime(21, 20) << 0;
        // What the person typed is theirs: the warning says what is wrong.
        QTest::newRow("a typed time stays")
            << QTime(20, 50) << QTime(21, 22) << 3 << QTime(21, 21) << QTime(21, 21) << 2;
    }

    // The proposed moment of a story, after its parts were added and the
    // time field gave back the minute it shows, is one the editor takes and
    // the engine schedules.
    void proposalIsTakenAsShown()
    {
        QFETCH(QTime, now);
        QFETCH(QTime, other);
        QFETCH(int, parts);
        QFETCH(QTime, typed);
        QFETCH(QTime, expected);
        QFETCH(int, level);
        const QDate day = QDate::currentDate().addDays(1);
        pin(QDateTime(day, now));
        QVERIFY(schedule(QDateTime(day, other)));
        editor().init(card_.data(), AddPublicationViewModel::kPageStoryPhoto);
        // Typed before the parts are added, so adding them gets the chance to move the time and
        // must not: 21:21 stays although three parts then reach the post at 21:22.
        if (typed.isValid())
            editor().setScheduleTime(QDateTime(day, typed));
        for (int i = 0; i < parts; ++i)
        {
            editor().setImage(photo_);
            // Each part is loaded before the next is added, and the last before the editor is
            // asked whether it can create.
            QVERIFY(SchedulerTest::waitLoaded(*editor().addStoryViewModel()));
        }
        // Plays the time field, which shows hours and minutes and so gives back a time without
        // seconds. A proposal of 21:21:40 would return as 21:21 and could then fall into a
        // neighbour's minute.
        editor().setScheduleTime(
            QDateTime(day, QTime(editor().date().time().hour(), editor().date().time().minute())));
        QCOMPARE(editor().date(), QDateTime(day, expected));
        QCOMPARE(int(editor().postingTimeWarningLevel()), level);
        QCOMPARE(editor().isCreateAvailable(), level != AddPublicationViewModel::Red);
        // A red moment must keep the command off, so that row ends without a hand-over. The others
        // go on to the engine, which has the last word.
        if (level != AddPublicationViewModel::Red)
            QVERIFY(handOver());
    }

    void openingDates_data()
    {
        QTest::addColumn<QDateTime>("asked");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<bool>("dateValid");
        QTest::addColumn<bool>("timeValid");
        const QDateTime now = tomorrowAt(10, 0);
        // Asked for 15:00 on the following day, the editor keeps the day and drops the hour: it
        // opens at midnight.
        QTest::newRow("next day") << now.addDays(1).addSecs(5 * 3600)
                                  << QDateTime(now.date().addDays(1), QTime(0, 0)) << true << true;
        // Asked for 13:00 on the clock's own day, it gives the usual proposal of 10:30 and ignores
        // the hour.
        QTest::newRow("same day") << now.addSecs(3 * 3600) << now.addSecs(30 * 60) << true << true;
        // A day already over is shown as asked, at midnight, and marked invalid in both date and
        // time, not moved to a valid one.
        QTest::newRow("past day") << now.addDays(-1) << QDateTime(now.date().addDays(-1), QTime(0, 0))
                                  << false << false;
        // No date asked for behaves like the same day: 10:30.
        QTest::newRow("none") << QDateTime() << now.addSecs(30 * 60) << true << true;
    }

    void openingDates()
    {
        QFETCH(QDateTime, asked);
        QFETCH(QDateTime, expected);
        QFETCH(bool, dateValid);
        QFETCH(bool, timeValid);
        pin(tomorrowAt(10, 0));
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto, asked);
        QCOMPARE(editor().date(), expected);
        QCOMPARE(editor().isDateValid(), dateValid);
        QCOMPARE(editor().isTimeValid(), timeValid);
    }

    // Ninety days ahead only midnight itself is inside the window.
    void dateWindow()
    {
        const QDateTime now = tomorrowAt(10, 0);
        pin(now);
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        // The lower limit is the start of the clock's day, although 10:00 has already come.
        QCOMPARE(editor().minimumDate(), QDateTime(now.date(), QTime(0, 0)));
        QCOMPARE(editor().maximumDate(), QDateTime(now.date().addDays(90), QTime(0, 0)));
        // Date and time are set separately and joined by the editor. Day 90 at 00:01 is one minute
        // past the maximum, and at 00:00 it is exactly the maximum, which still counts as inside.
        editor().setScheduleDate(now.date().addDays(90));
        editor().setScheduleTime(QDateTime(now.date(), QTime(0, 1)));
        QVERIFY(!editor().isDateValid());
        editor().setScheduleTime(QDateTime(now.date(), QTime(0, 0)));
        QVERIFY(editor().isDateValid());
        // A day outside the window is stored and marked invalid, not pulled back to the limit. The
        // last check of this test finds day 91 still there.
        editor().setScheduleDate(now.date().addDays(91));
        QVERIFY(!editor().isDateValid());

        // Connected after day 91 was set, so the repeated date and the two invalid values are seen
        // to change nothing and to announce nothing.
        QSignalSpy changed(&editor(), &AddPublicationViewModel::dateChanged);
        editor().setScheduleDate(now.date().addDays(91));
        editor().setScheduleDate(QDate());
        editor().setScheduleTime(QDateTime());
        QCOMPARE(changed.count(), 0);
        editor().setScheduleTime(QDateTime(now.date(), QTime(9, 59)));
        QCOMPARE(changed.count(), 1);
        // Just the hour and minute are taken from setScheduleTime(): the argument carried the
        // clock's date, yet the result is on day 91.
        QCOMPARE(editor().date(), QDateTime(now.date().addDays(91), QTime(9, 59)));
    }

    // Inside another post's minute: red and no command; later in its window:
    // yellow, still allowed.
    void rating()
    {
        pin(tomorrowAt(10, 0));
        // Occupies 12:00 and leaves the engine until 12:30 to post, which gives the three ratings:
        // clear of it, inside its first minute, and later in its window.
        QVERIFY(schedule(tomorrowAt(12, 0), 30));
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        // The photo is set first, so that the checks on the command depend on the rating and not
        // on a missing picture.
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        QCOMPARE(editor().postingTimeWarningLevel(), AddPublicationViewModel::Green);
        QVERIFY(editor().isCreateAvailable());
        // The date in the argument is today's while the editor stands on tomorrow. This works
        // because only the time is used.
        editor().setScheduleTime(QDateTime(QDate::currentDate(), QTime(12, 0, 30)));
        QCOMPARE(editor().postingTimeWarningLevel(), AddPublicationViewModel::Red);
        QVERIFY(!editor().isCreateAvailable());
        editor().setScheduleTime(QDateTime(QDate::currentDate(), QTime(12, 15)));
        QCOMPARE(editor().postingTimeWarningLevel(), AddPublicationViewModel::Yellow);
        QVERIFY(editor().isCreateAvailable());
    }

    // A new post reaches the engine and the schedule; opened again and
    // saved at the same time, it is not rated against itself and replaces
    // the old one.
    void scheduleAndEdit()
    {
        // Pinned to the real present: the proposal then lies half an hour ahead for the engine
        // too, and the clock stands still throughout the test.
        pin(QDateTime::currentDateTime());
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        // Holds a character of four UTF-8 bytes, so the comparison with the engine's post below
        // also covers the conversion to std::string and back.
        editor().addPostViewModel()->setCaption(QString::fromUtf8("Harbour \xF0\x9F\x8C\x85 #sea #sun #sky"));
        QVERIFY(editor().isCreateAvailable());
        Handed handed(editor());
        QVERIFY(handOver());
        QCOMPARE(handed.posts.size(), std::size_t(1));
        QCOMPARE(scheduledCount(), std::size_t(1));
        const auto post = handed.posts.front();
        // A new post replaces none, so the second pointer is null.
        QVERIFY(post && !handed.replacedPosts.front());
        QCOMPARE(QString::fromStdString(post->GetCaption()), editor().addPostViewModel()->caption());
        ViewModel::ScheduleViewModel& schedule = *card_->scheduleViewModel();
        QCOMPARE(schedule.publications().size(), 1);
        QCOMPARE(schedule.publications().front()->post(), post);
        QCOMPARE(schedule.scheduledPostsCount(), 1u);
        QCOMPARE(card_->unfinishedTaskCount(), 1);

        editor().reset();
        // Connected after reset(), so the single change counted below comes from opening the post
        // for editing.
        QSignalSpy editing(&editor(), &AddPublicationViewModel::editingChanged);
        // As the schedule's edit request does it: by the listed publication.
        editor().edit(card_.data(), schedule.publications().front().data());
        QVERIFY(SchedulerTest::waitLoaded(*editor().addPostViewModel()->photoDraft()));
        QVERIFY(editor().isEditing());
        QCOMPARE(editing.count(), 1);
        // The old post still stands in the engine at this very minute. Rated against it, the
        // editor would be red, as in rating(), and the edit could not be saved.
        QCOMPARE(editor().postingTimeWarningLevel(), AddPublicationViewModel::Green);
        QVERIFY(editor().isCreateAvailable());
        QVERIFY(handOver());
        QVERIFY(!editor().isEditing());
        QCOMPARE(handed.posts.size(), std::size_t(2));
        // The hand-over names the post it replaces. The schedule needs that to swap the entry
        // instead of adding a second one.
        QCOMPARE(handed.replacedPosts.back(), post);
        // Two hand-overs, yet one post in the engine: the old one is gone from there, not just
        // from the list.
        QCOMPARE(scheduledCount(), std::size_t(1));
        QCOMPARE(schedule.publications().size(), 1);
        QCOMPARE(schedule.publications().front()->post(), handed.posts.back());
        QCOMPARE(schedule.scheduledPostsCount(), 1u);
        // The replaced post must not be counted as one that failed to go out.
        QCOMPARE(schedule.notPostedPostsCount(), 0u);
        QCOMPARE(card_->unfinishedTaskCount(), 1);
    }

    void storyOfThreeParts()
    {
        pin(QDateTime::currentDateTime());
        editor().init(card_.data(), AddPublicationViewModel::kPageStoryPhoto);
        for (int i = 0; i < 3; ++i)
        {
            editor().setImage(photo_);
            QVERIFY(SchedulerTest::waitLoaded(*editor().addStoryViewModel()));
        }
        QCOMPARE(editor().addStoryViewModel()->partsCount(), 3);
        Handed handed(editor());
        QVERIFY(handOver());
        // The three parts travel as a single post with three publications, so the schedule is told
        // once.
        QCOMPARE(handed.posts.size(), std::size_t(1));
        const auto post = handed.posts.front();
        QCOMPARE(post->GetType(), ic::PostType::MultiPartStory);
        QCOMPARE(post->GetPublicationsCount(), 3);
    }

    // The engine refuses a moment that its own clock has passed: the
    // editor says so, stays open and keeps everything entered.
    void refusedPostKeepsTheEditor()
    {
        // With the program a day behind, the editor proposes a moment that is ahead for itself and
        // long past for the engine. It thus passes the editor's own checks and is refused only
        // after the hand-over.
        pin(QDateTime::currentDateTime().addDays(-1));
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        editor().addPostViewModel()->setCaption("Kept #caption");
        const QDateTime moment = editor().date();
        QVERIFY(editor().isCreateAvailable());
        QSignalSpy finished(&editor(), &AddPublicationViewModel::schedulingFinished);
        // The call succeeds, because the refusal is not known yet. It arrives later as
        // schedulingFinished with false.
        QVERIFY(editor().schedulePublication());
        QVERIFY(finished.wait(SchedulerTest::kTimeout));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!editor().isScheduling());
        QVERIFY(editor().isCreateAvailable());
        QCOMPARE(scheduledCount(), std::size_t(0));
        // Compared with the moment noted before the call, to show that the refusal does not bring
        // a new proposal.
        QCOMPARE(editor().date(), moment);
        QCOMPARE(editor().addPostViewModel()->caption(), QString("Kept #caption"));
        QVERIFY(editor().addPostViewModel()->photoDraft()->isReady());
        QSharedPointer<Notification::UserNotification> notice;
        for (int i = 0; i < scene_->centre->notifications()->count(); ++i)
        {
            const auto shown = scene_->centre->notifications()->at<Notification::UserNotification>(i);
            // Other notifications may be in the list, so the notice is picked by its title. The
            // null check covers entries of another type.
            if (shown && shown->title() == QStringLiteral("Publication can't be created"))
                notice = shown;
        }
        QVERIFY(notice);
        QCOMPARE(notice->type(), quint8(Notification::NotificationType::Error));
        QCOMPARE(notice->actionText(), QString("Report Problem"));
        QSignalSpy feedback(&editor(), &AddPublicationViewModel::feedbackRequested);
        // Runs the notice's button directly. It must lead back to the editor, which asks for
        // feedback with the error's text.
        notice->action()->trigger();
        QCOMPARE(feedback.count(), 1);
        QCOMPARE(feedback.at(0).at(0).toString(),
                 QString("AddPublication Error: SDK return nullptr on context->addScheduledPost."));
    }

    // The photo is prepared on the engine's side while the window goes on:
    // the call returns before the engine has the post, and a second press
    // in the meantime hands nothing more over.
    void handOverDoesNotWaitForTheEngine()
    {
        pin(QDateTime::currentDateTime());
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        Handed handed(editor());
        QSignalSpy finished(&editor(), &AddPublicationViewModel::schedulingFinished);
        QSignalSpy scheduling(&editor(), &AddPublicationViewModel::schedulingChanged);
        QVERIFY(editor().schedulePublication());
        // Checked before the event loop gets to run again, so this is the state that the call
        // itself left behind.
        QVERIFY(editor().isScheduling());
        QCOMPARE(scheduling.count(), 1);
        QVERIFY(!editor().isCreateAvailable());
        // The flag raised by the first press makes the editor turn the second one down.
        QVERIFY(!editor().schedulePublication());
        QVERIFY(handed.posts.empty());

        QVERIFY(finished.wait(SchedulerTest::kTimeout));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!editor().isScheduling());
        // One change for going on and one for going off. A third would mean that the refused press
        // had touched the flag.
        QCOMPARE(scheduling.count(), 2);
        QCOMPARE(handed.posts.size(), std::size_t(1));
        QCOMPARE(scheduledCount(), std::size_t(1));
    }

    // A replacement photo still loading: nothing goes out, least of all the
    // photo it replaces.
    void photoLoadingHoldsTheHandOver()
    {
        pin(QDateTime::currentDateTime());
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        {
            // Keeps the thread pool occupied inside this block, so the replacement photo cannot
            // finish loading while the hand-over is tried.
            SchedulerTest::BusyPool pool;
            QVERIFY(pool.busy());
            // Starts the load without waiting for it, so the draft is between the old picture and
            // the new one.
            QVERIFY(editor().addPostViewModel()->setImage(photo_));
            QVERIFY(!editor().schedulePublication());
            QVERIFY(!editor().isScheduling());
        }
        QVERIFY(SchedulerTest::waitLoaded(*editor().addPostViewModel()->photoDraft()));
        // The refused press was not saved up for later: nothing has gone out even now that the
        // photo is loaded. A new press is needed.
        QCOMPARE(scheduledCount(), std::size_t(0));
        QVERIFY(handOver());
        QCOMPARE(scheduledCount(), std::size_t(1));
    }

    // The editor closed while the engine prepared the post: the post still
    // reaches the schedule, but the answer no longer speaks for the editor,
    // which may already be open for another post.
    void closedEditorLetsThePostThrough()
    {
        pin(QDateTime::currentDateTime());
        editor().init(card_.data(), AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        Handed handed(editor());
        QSignalSpy finished(&editor(), &AddPublicationViewModel::schedulingFinished);
        QVERIFY(editor().schedulePublication());
        // Closing clears the scheduling flag at once, while the engine is still at work on the
        // post.
        editor().reset();
        QVERIFY(!editor().isScheduling());
        // Opened for a story before the old answer arrives, which is the case where that answer
        // could be mistaken for the new editor's.
        editor().init(card_.data(), AddPublicationViewModel::kPageStoryPhoto);

        // Waits on the handed posts, because schedulingFinished is the signal that must not come
        // here.
        QTRY_COMPARE_WITH_TIMEOUT(handed.posts.size(), std::size_t(1), SchedulerTest::kTimeout);
        QCOMPARE(scheduledCount(), std::size_t(1));
        QCOMPARE(card_->scheduleViewModel()->publications().size(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!editor().isScheduling());
    }

    // The card the editor was opened for is gone: nothing is posted.
    void accountGone()
    {
        pin(QDateTime::currentDateTime());
        // A second card for the same account, owned by the test so that it can be deleted in
        // mid-edit. The shared card_ stays alive and still answers scheduledCount().
        auto* card = new ViewModel::AccountViewModel(card_->account(), scene_->settings);
        editor().init(card, AddPublicationViewModel::kPagePhoto);
        QVERIFY(SchedulerTest::setImage(*editor().addPostViewModel(), photo_));
        delete card;
        // The editor has to notice that its card is gone and refuse, not follow the old pointer.
        QVERIFY(!editor().schedulePublication());
        QCOMPARE(scheduledCount(), std::size_t(0));
    }
};

SCHEDULER_TEST(PublicationEditorTest)

#include "PublicationEditor_test.moc"
