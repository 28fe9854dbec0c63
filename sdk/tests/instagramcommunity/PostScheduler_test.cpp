// The post scheduler over a real context.db and a real Core: the account is
// restored from its row, publications go to a scripted worker that answers
// a chosen error pair on the engine main thread, and the pauses are short
// but the timers real.

#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>

#include <boost/make_shared.hpp>

#include <velquor/image/Image.h>
#include <velquor/image/JpegWorker.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>
#include <velquor/instagramcommunity/scheduling/PostWorker.h>
#include <velquor/sqlite/Uuid.h>
#include <velquor/testkit/PeakResident.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"
#include "DatabaseTestSupport.h"
#include "PostTestSupport.h"
#include "accounts/details/AccountImpl.h"
#include "scheduling/details/PostPlanning.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;
typedef PostSchedulerAuxiliaryMethodsTesting Aux;

// Default-constructed, so its value is 0. Both halves of an outcome use it for "no error", which
// is why a clean announcement ends in ":0:0".
const boost::system::error_code kSuccess;
// A failed reply: retried while the window lasts.
const boost::system::error_code kReplyError(500, getInstagramErrorCategory());
// Paired with kReplyError it stands for a try that may be repeated; paired with kSuccess it ends
// the post at once. Its value 3 comes back as the middle number of announcements such as
// "4:3:500".
const boost::system::error_code kRejected(3, getMakePostErrorCategory());

// One scripted answer to one publication attempt. The two codes go to the scheduler's callback
// unchanged, and it is their combination that decides between done, retry and give up. A
// default-constructed Outcome is an immediate success.
struct Outcome
{
    boost::system::error_code internal;
    boost::system::error_code instagram;
    // Answered only when the test releases it.
    bool held = false;
};

// What the workers answer, in order (success once the list is used up), and
// the attempts they saw.
class Script
{
public:
    // Each pushed outcome serves exactly one attempt, whichever post makes it. The queue knows
    // nothing of posts, so a test has to push in the order in which it expects the attempts.
    void push(const Outcome& outcome)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_.push_back(outcome);
    }

    // Sets the fallback that next() returns once the pushed outcomes are used up. Unlike a pushed
    // outcome it is not consumed, so it answers any number of attempts.
    void always(const Outcome& outcome)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        always_ = outcome;
    }

    // Runs on the engine main thread while the test thread may still be pushing, hence the lock.
    // The outcome is copied out before pop_front() destroys the queue's own element.
    Outcome next()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (outcomes_.empty())
            return always_;
        const Outcome outcome = outcomes_.front();
        outcomes_.pop_front();
        return outcome;
    }

    // Parks an answer until release(). Until then the scheduler has a publication in flight whose
    // outcome does not come, a state a test can hold for as long as it likes.
    void hold(const std::function<void()>& answer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(answer);
    }

    // Sends the held answers from the engine main thread.
    void release(Core& core)
    {
        // The answers are swapped out under the lock and sent after it is dropped. An answer can
        // lead the scheduler to its next attempt, which calls next() and perhaps hold(); both take
        // this same non-recursive mutex. The swap also leaves held_ empty, so a second release()
        // sends nothing twice.
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held.swap(held_);
        }
        for (const std::function<void()>& answer : held)
            core.runAsync(answer);
    }

    // "<post id>/<serial number>" of each attempt.
    testkit::Recorder<std::string> attempts;
    // When each attempt began, index for index with `attempts`. The worker adds the time first, so
    // a test that has waited for an attempt finds its time here already.
    testkit::Recorder<system_clock::time_point> times;

private:
    // Guards the three members below. The two recorders above are used outside it.
    std::mutex mutex_;
    std::deque<Outcome> outcomes_;
    Outcome always_;
    std::vector<std::function<void()>> held_;
};

// Stands in for the worker that would publish a photo: it notes the attempt, takes the next
// scripted outcome and reports it later. It keeps a reference to the Script, which therefore has
// to outlive it; options() passes the fixture's own, so workers of successive engines continue the
// same script.
class ScriptedWorker : public PostWorker
{
public:
    ScriptedWorker(const boost::shared_ptr<Core>& core, Script& script) : core_(core), script_(script) {}

    // One call is one attempt and takes one Outcome. The callback is not run inside this call: it
    // is either queued on the engine with a delay or parked in the Script, so the scheduler
    // returns from its step before it hears the outcome.
    void MakePublication(const boost::shared_ptr<PublicationImpl>& publication,
                         const boost::shared_ptr<PostImpl>& post, const Callback& callback) override
    {
        const boost::shared_ptr<Core> core = core_.lock();
        // A non-fatal check, so the function goes on even without an engine; that is why the
        // delayed answer below tests `core` again before using it.
        EXPECT_TRUE(core && core->inMainThread());
        const Outcome outcome = script_.next();
        script_.times.add(system_clock::now());
        // A publication without a serial number would appear as "/0". Expected values start at
        // "/1", so a missing number shows up as a mismatch.
        script_.attempts.add(uuidToStringEx(post->databaseId()) + "/" +
                             std::to_string(publication->GetSerialNumber().value_or(0)));
        // Everything is captured by value. The shared pointer keeps the publication alive until
        // the answer is given, even if its post has been removed from the list meanwhile, as the
        // test of a removal in mid-publication does.
        const auto answer = [callback, publication, outcome] {
            callback(publication, PublicationOutcome{outcome.internal, outcome.instagram, std::string()});
        };
        // An ordinary answer takes 30 ms. That is short beside the 100 ms and 600 ms pauses set in
        // options(), but it has to be added when working out when an attempt falls.
        if (outcome.held)
            script_.hold(answer);
        else if (core)
            core->runAsyncTimeout(milliseconds(30), answer);
    }

private:
    // Weak, so that a worker on its own does not keep an old engine alive after restart() has
    // opened the next one.
    boost::weak_ptr<Core> core_;
    Script& script_;
};

// Owns one account named "owner" and reopens the engine over the same files on demand.
// Announcements arrive on the engine main thread and go into recorders, which the test thread
// waits on; the worker's side of the story is in script_. Tests use post labels instead of ids,
// through names_.
class PostSchedulerTest : public test::DatabaseTest
{
protected:
    // The first engine is there to write the account's row. restart() then replaces it with one
    // that loads the account from that row, so each test begins with a loaded account and not a
    // freshly added one.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        fs::create_directories(path("data"));
        open(path("data"), options());
        accountId_ = addAccount("owner");
        restart();
    }

    // The fixture's reference to the account is dropped before the base class takes the rest down,
    // the same order restart() keeps.
    void TearDown() override
    {
        account_.reset();
        DatabaseTest::TearDown();
    }

    // Built anew for each open(), so a changed postingAhead_ takes effect at the next restart().
    // The pauses are a hundredth of the 60 s and 10 s that the rule tests below work with: 600 ms
    // before a retry, 100 ms before the next photo. The time limits in the publishing tests are
    // computed from these two values; change them together.
    CoreOptions options()
    {
        CoreOptions options;
        options.postRetryPause = milliseconds(600);
        options.nextPublicationPause = milliseconds(100);
        // Zero leaves postingClock unset. Otherwise the offset is copied into the closure, so a
        // running engine keeps the offset it was opened with.
        if (postingAhead_.count() != 0)
            options.postingClock = [ahead = postingAhead_] { return system_clock::now() + ahead; };
        // Bound to a local reference so that the factory captures the Script itself and not the
        // fixture's `this`.
        Script& script = script_;
        options.postWorkerFactory =
            [&script](const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>&)
        { return boost::make_shared<ScriptedWorker>(core, script); };
        return options;
    }

    // A new engine over the same files, the account loaded from its row.
    void restart()
    {
        // The old account object belongs to the engine about to be replaced, so it is released
        // before the new one opens. Post objects a test still holds stay valid for comparing ids,
        // but they are not the objects the new engine has loaded.
        account_.reset();
        open(path("data"), options());
        core_->setDisableActivityFeed(true);
        // onMainThread() returns once the call has run, so the account can be looked up straight
        // away.
        onMainThread([this] { core_->loadAccounts(OnLoadingProgress()); });
        account_ = core_->findAccount(accountId_);
        ASSERT_TRUE(account_);
        // Loading also asks for the account's position and writes the answer
        // to its row: let that land before a test compares rows.
        ASSERT_TRUE(testkit::eventually([this] { return !value("SELECT location FROM Account").empty(); }));
        // Emptied and subscribed after loading, so the recorders hold what the new engine reports
        // from here on, without anything from the previous engine.
        announced_.clear();
        states_.clear();
        core_->subscribeOnScheduledPostsChanges(
            account_,
            [this](const boost::shared_ptr<Post>& post, const boost::system::error_code& internal,
                   const boost::system::error_code& instagram)
            {
                EXPECT_TRUE(core_->inMainThread());
                // The format is "label:status:internal:instagram". A post labelled A that is
                // ousted after a failed reply gives "A:8:3:500".
                announced_.add(name(post) + ":" + std::to_string(static_cast<int>(post->GetStatus())) + ":" +
                               std::to_string(internal.value()) + ":" + std::to_string(instagram.value()));
            });
        core_->subscribeOnSchedulerStateChanges(account_,
                                                [this](PostSchedulerState state)
                                                {
                                                    EXPECT_TRUE(core_->inMainThread());
                                                    states_.add(static_cast<int>(state));
                                                });
    }

    // Waits until everything posted to the engine main thread so far ran.
    void drain()
    {
        // Posts an empty task and waits for it. It does not wait for timers that are not due yet,
        // so it shows that nothing more was queued, not that nothing will happen later.
        onMainThread([] {});
    }

    boost::shared_ptr<PostScheduler> scheduler()
    {
        // Belongs to the current engine and has to be fetched again after restart(). The account's
        // context must exist, because the locked pointer is used without a check.
        return core_->accountContext(account_).lock()->postScheduler();
    }

    // The smallest acceptable post: one 64x64 grey JPEG given as bytes. tryPostingTill is left at
    // its default, so a test that depends on the window's end sets it itself.
    static PostParameters feed(PostTime when)
    {
        PostParameters parameters;
        parameters.type = PostType::FeedPhoto;
        parameters.postingTime = when;
        parameters.publications.resize(1);
        parameters.publications[0].data = test::grayJpeg(64, 64);
        return parameters;
    }

    // Repeats the feed photo `photos` times, so all parts have identical bytes. The type follows
    // from the count: one photo makes a Story, more make a MultiPartStory. `photos` must be at
    // least 1.
    static PostParameters story(PostTime when, int photos)
    {
        PostParameters parameters = feed(when);
        parameters.type = photos > 1 ? PostType::MultiPartStory : PostType::Story;
        parameters.publications.resize(static_cast<std::size_t>(photos), parameters.publications[0]);
        return parameters;
    }

    // Returns null when the post is refused, and labels accepted posts only. The label is set
    // after the add has returned; an announcement that came before it would be recorded under "?".
    // With the scheduler already running, a post therefore needs a due time some way ahead.
    boost::shared_ptr<PostImpl> add(const PostParameters& parameters, const std::string& label)
    {
        const boost::shared_ptr<PostImpl> post =
            boost::dynamic_pointer_cast<PostImpl>(core_->addScheduledPost(account_, parameters));
        if (post)
        {
            std::lock_guard<std::mutex> lock(namesMutex_);
            names_[post.get()] = label;
        }
        return post;
    }

    // Due after `in`, its window `window` long.
    boost::shared_ptr<PostImpl> addDue(const std::string& label, milliseconds in, milliseconds window,
                                       int photos = 1)
    {
        // One photo goes out as a feed post, several as a multi-part story. The window is counted
        // from the posting time and not from now: 200 ms with a window of 1000 ms closes 1200 ms
        // from now.
        const PostTime when = system_clock::now() + in;
        PostParameters parameters = photos == 1 ? feed(when) : story(when, photos);
        parameters.tryPostingTill = when + window;
        return add(parameters, label);
    }

    // The same for a post close to another one: added far away (the
    // posting-time rule wants a minute per photo between posts), then moved
    // with the editor's own setters. Only before the scheduler starts, since
    // a move plans nothing.
    boost::shared_ptr<PostImpl> addMoved(const std::string& label, milliseconds in, milliseconds window)
    {
        // Shared by all tests of the process and not reset, so each call takes a new hour: two
        // hours from now the first time, three the next. Two posts added this way are thus at
        // least an hour apart when the posting-time rule looks at them.
        static int slot = 0;
        const boost::shared_ptr<PostImpl> post =
            add(feed(system_clock::now() + std::chrono::hours(1 + ++slot)), label);
        if (post)
        {
            const PostTime when = system_clock::now() + in;
            // The setters take the new times without the check that an add makes, which is what
            // lets two posts lie a few hundred milliseconds apart.
            post->SetPostingTime(when);
            post->SetTryPostingTill(when + window);
        }
        return post;
    }

    // Called from the announcement handler on the engine main thread while add() may be writing on
    // another thread. A post that was not added through the fixture, such as one loaded after a
    // restart, comes out as "?".
    std::string name(const boost::shared_ptr<Post>& post)
    {
        std::lock_guard<std::mutex> lock(namesMutex_);
        const auto found = names_.find(post.get());
        return found == names_.end() ? std::string("?") : found->second;
    }

    // Dereferences the id without a check, so the post must have one. The hex form fits the x'...'
    // blob literals in the queries below.
    std::string id(const boost::shared_ptr<PostImpl>& post) { return test::hex(*post->databaseId()); }

    // The stored number, or "<no row>" once the post is gone. The values seen in these tests are 1
    // Scheduled, 2 InProgress, 3 Posted, 4 NotPosted, 6 Expired and 8 Ousted.
    std::string stored(const boost::shared_ptr<PostImpl>& post)
    {
        return value("SELECT status FROM SchedulingPosts WHERE id = x'" + id(post) + "'");
    }

    // One status per photo in serial order, so element 0 is the first photo. Of the values the
    // tests expect, 1 is Scheduled, 2 InProgress, 3 Posted and 5 Undefined.
    std::vector<std::string> storedPublications(const boost::shared_ptr<PostImpl>& post)
    {
        return rows("SELECT status FROM SchedulingPostsPublications WHERE postId = x'" + id(post) +
                    "' ORDER BY serialNumber");
    }

    // "state/priority/behaviour after an error". A new account has "1/0/0": stopped, in posts
    // order, going on after an error. State 2 is in progress, 3 suspended and 0 none.
    std::string schedulerRow()
    {
        return value(
            "SELECT state || '/' || postingPriority || '/' || behaviorAfterError FROM PostSchedulers "
            "WHERE accountId = x'" +
            test::hex(accountId_) + "'");
    }

    // Announcements of one post, as "status:internal:instagram".
    std::vector<std::string> announcementsOf(const std::string& label)
    {
        // rfind with position 0 is a starts-with test. The colon belongs to the prefix so that
        // label "P1" does not also pick up "P10", and it is cut off with the label: "A:8:3:500"
        // becomes "8:3:500".
        std::vector<std::string> mine;
        for (const std::string& each : announced_.values())
        {
            if (each.rfind(label + ":", 0) == 0)
                mine.push_back(each.substr(label.size() + 1));
        }
        return mine;
    }

    // Waits until the post has been announced with this status, whatever its errors, and returns
    // false if that does not happen in time. The whole history is searched, so an announcement
    // made before the call counts too.
    bool announcedAs(const std::string& label, PostStatus status)
    {
        const std::string prefix = label + ":" + std::to_string(static_cast<int>(status)) + ":";
        return announced_.waitUntil(
            [&](const std::vector<std::string>& all)
            {
                return std::any_of(all.begin(), all.end(),
                                   [&](const std::string& each) { return each.rfind(prefix, 0) == 0; });
            });
    }

    // Counts log lines and not occurrences: each comparison adds 0 or 1. The count covers earlier
    // steps of the test as well, so a text expected once must not have been logged by a previous
    // step.
    int logged(int level, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : logLines(level, "PostScheduler"))
            n += line.find(text) != std::string::npos;
        return n;
    }

    // File names of the engine's photo copies, in no particular order. The iterator throws if the
    // folder is missing or is not a folder, so a test that removes it has to check something else.
    std::vector<std::string> copies()
    {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(core_->photoPath("scheduling")))
            files.push_back(entry.path().filename().string());
        return files;
    }

    boost::uuids::uuid accountId_;
    boost::shared_ptr<Account> account_;
    // How far the engine's posting clock runs ahead of the system's; none
    // leaves the engine on the system clock.
    system_clock::duration postingAhead_{0};
    // Lives through restarts, so outcomes not yet used are answered by the next engine's workers.
    Script script_;
    testkit::Recorder<std::string> announced_;
    testkit::Recorder<int> states_;
    std::mutex namesMutex_;
    // Keyed by object address, so a label holds for that one object. Tests keep their posts
    // referenced while they need the labels; an address could otherwise be used again.
    std::map<const Post*, std::string> names_;
};

// --- rules without an engine ----------------------------------------------------------

TEST(PostSchedulerRules, WaitingInterval)
{
    const PostTime now = system_clock::now();
    struct Case
    {
        const char* name;
        PostTime postingTime;
        PostTime till;
        PublicationStatus publication;
        // Selects the pause. With 0 tries the photo is a next one and waits 10 s after the last
        // outcome; with 1 or more it is a retry and waits 60 s.
        int attempts;
        PostTime lastAction;
        // Bounds in whole seconds, inclusive. The rule reads the real clock a moment after `now`
        // was taken, so a post due in 30 s may already give 29.
        std::int64_t low, high;
    };
    // A retry whose last outcome was 20 s ago gives 60 - 20 = 40. At 20.5 s ago the elapsed time
    // is cut to 20, so the answer is 40 again and not 39. With the outcome just now and 30 s of
    // window left, the 60 s pause is cut to those 30 s.
    const Case cases[] = {
        {"not yet due", now + seconds(30), now + seconds(90), PublicationStatus::None, 0, PostTime(), 29, 30},
        {"due now: at once", now - milliseconds(1), now + seconds(60), PublicationStatus::Scheduled, 0,
         PostTime(), 0, 0},
        {"window over", now - seconds(90), now - seconds(1), PublicationStatus::Scheduled, 1, now, 0, 0},
        {"retry 60 s after the outcome", now - seconds(5), now + seconds(600), PublicationStatus::Scheduled,
         1, now - seconds(20), 39, 40},
        {"next photo 10 s after the outcome", now - seconds(5), now + seconds(600),
         PublicationStatus::Scheduled, 0, now - seconds(4), 5, 6},
        // The time since the outcome counts in whole seconds before it is
        // taken from the pause.
        {"retry after 20.5 s: 40 s more", now - seconds(5), now + seconds(600), PublicationStatus::Scheduled,
         1, now - milliseconds(20500), 40, 40},
        {"next photo after 4.5 s: 6 s more", now - seconds(5), now + seconds(600),
         PublicationStatus::Scheduled, 0, now - milliseconds(4500), 6, 6},
        {"pause already over", now - seconds(5), now + seconds(600), PublicationStatus::Scheduled, 1,
         now - seconds(70), 0, 0},
        {"retry cut at the window's end", now - seconds(50), now + seconds(30), PublicationStatus::Scheduled,
         1, now, 29, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<PostImpl> post = test::post(PostStatus::InProgress, c.postingTime, c.till);
        const boost::shared_ptr<PublicationImpl> publication = post->GetPublicationsImpls()[0];
        publication->SetStatus(c.publication, false);
        for (int i = 0; i < c.attempts; ++i)
            publication->IncrementPostingAttemptsCount();
        post->SetLastPostingActionTime(c.lastAction);
        const std::int64_t interval = Aux::waitingIntervalCalculation(post);
        EXPECT_GE(interval, c.low);
        EXPECT_LE(interval, c.high);
    }
}

// Repair after a restart works on the post objects alone, without engine or database. It reports
// whether it changed anything, which the restart test further down sees as a suspended scheduler.
TEST(PostSchedulerRules, StartUpRepair)
{
    const PostTime now = system_clock::now();
    const auto inFlight = test::post(PostStatus::InProgress, now - seconds(30), now + seconds(30), 3);
    inFlight->GetPublicationsImpls()[0]->SetStatus(PublicationStatus::Posted, false);
    inFlight->GetPublicationsImpls()[1]->SetStatus(PublicationStatus::InProgress, false);
    inFlight->GetPublicationsImpls()[2]->SetStatus(PublicationStatus::Scheduled, false);
    const auto overdue = test::post(PostStatus::Scheduled, now - seconds(90), now - seconds(1));
    // Ten seconds past its posting time but with 50 s of window left: being late is not being
    // overdue, so this post has to stay Scheduled.
    const auto waiting = test::post(PostStatus::Scheduled, now - seconds(10), now + seconds(50));
    const auto posted = test::post(PostStatus::Posted, now - seconds(90), now - seconds(1));

    // This call comes first and gets two posts that need no repair. They are passed again below,
    // so the pair also shows that false means untouched.
    EXPECT_FALSE(Aux::processScheduledPosts({waiting, posted}));
    EXPECT_TRUE(Aux::processScheduledPosts({inFlight, overdue, waiting, posted}));

    EXPECT_EQ(inFlight->GetStatus(), PostStatus::NotPosted);
    std::vector<PublicationStatus> statuses;
    for (const auto& publication : inFlight->GetPublicationsImpls())
        statuses.push_back(publication->GetStatus());
    // No outcome reached the photo that was in flight, so whether it was published is unknown:
    // Undefined, neither Posted nor NotPosted. The photo before it and the one after it keep their
    // statuses.
    EXPECT_EQ(statuses,
              (std::vector<PublicationStatus>{PublicationStatus::Posted, PublicationStatus::Undefined,
                                              PublicationStatus::Scheduled}));
    EXPECT_EQ(overdue->GetStatus(), PostStatus::Expired);
    // The same 6 that the restart test reads back from postingErrorVal, and the middle number of
    // an Expired announcement.
    EXPECT_EQ(overdue->GetErrorCode(), boost::system::error_code(6, getMakePostErrorCategory()));
    EXPECT_EQ(waiting->GetStatus(), PostStatus::Scheduled);
    EXPECT_EQ(posted->GetStatus(), PostStatus::Posted);
}

// One planning pass, written as "<action> <post>[ <detail>]".
std::string describe(const planning::Step& step)
{
    // The step names its post by index into the planned list, not by id. Actions that concern no
    // particular post are described without it.
    const std::string post = " " + std::to_string(step.post);
    switch (step.action)
    {
    case planning::Action::Suspended:
        return "suspended";
    case planning::Action::NotRunning:
        return "not running";
    case planning::Action::AwaitingOutcome:
        return "awaiting outcome";
    case planning::Action::Idle:
        return "idle";
    case planning::Action::Wait:
        return "wait" + post + " " +
               std::to_string(std::chrono::duration_cast<milliseconds>(step.wait).count()) + "ms" +
               (step.publicationInFlight ? " in flight" : "");
    // The one action that leaves the switch; the text for an ended post is put together below it.
    case planning::Action::EndPost:
        break;
    }
    // Indexed by the numeric value of EndReason, so the order here must follow the enum. A reason
    // inserted in the enum without a text here would shift the descriptions or read past the
    // array.
    static const char* const reasons[] = {"posted", "time is up", "publication not posted", "ousted by"};
    std::string text = "end" + post + " " + reasons[static_cast<int>(step.reason)];
    if (step.reason == planning::EndReason::Ousted)
        text += " " + std::to_string(step.ousting);
    // The status is written out only when it is not the one the reason calls for: Posted for
    // posted, Ousted for ousted, NotPosted for the other two. A plain "end 0 time is up" in the
    // table thus checks for NotPosted as well.
    if (step.status != (step.reason == planning::EndReason::Posted   ? PostStatus::Posted
                        : step.reason == planning::EndReason::Ousted ? PostStatus::Ousted
                                                                     : PostStatus::NotPosted))
        text += " with status " + std::to_string(static_cast<int>(step.status));
    return text + (step.suspend ? ", suspends" : "");
}

// The planner gets the posts, the time and the settings as arguments and returns one step. With no
// clock or timer involved, the waits are compared to the millisecond instead of by ranges.
TEST(PostPlanning, NextStepBySituation)
{
    using planning::PostState;
    using planning::PublicationState;
    // A fixed instant, so the table gives the same result whenever it runs. The states below are
    // relative to it, which makes the particular value irrelevant.
    const PostTime now = PostTime(std::chrono::hours(500000));
    // The attempt count is what separates this from `tried`: a Scheduled photo with 0 attempts
    // waits the 10 s between photos, one with an attempt behind it the 60 s before a retry.
    const PublicationState fresh{PublicationStatus::Scheduled, 0};
    const PublicationState tried{PublicationStatus::Scheduled, 1};
    const PublicationState posted{PublicationStatus::Posted, 1};
    const PublicationState failed{PublicationStatus::NotPosted, 1};
    const PublicationState inFlight{PublicationStatus::InProgress, 0};
    // Posting time and window end relative to now, the last outcome so long ago.
    const auto post = [now](PostStatus status, seconds at, seconds till, std::vector<PublicationState> photos,
                            milliseconds lastOutcomeAgo = milliseconds(3600000), bool failedPost = false)
    {
        PostState state;
        state.status = status;
        state.postingTime = now + at;
        state.tryPostingTill = now + till;
        // An hour ago unless a row says otherwise. That is longer than either pause, so a row that
        // gives no outcome time is not held back by one.
        state.lastPostingAction = now - lastOutcomeAgo;
        state.failed = failedPost;
        state.publications = std::move(photos);
        return state;
    };
    // The base for the settings that follow. Each of them copies it and changes a single field, so
    // a row that uses one shows the effect of that field. The rows with `running` also pin the
    // defaults: posts order, and no suspending after an error.
    planning::Settings running;
    running.state = PostSchedulerState::InProgress;
    planning::Settings byTime = running;
    byTime.priority = SchedulerPostingPriority::PostingTime;
    planning::Settings suspendAfterError = running;
    suspendAfterError.afterError = SchedulerBehaviorAfterError::Suspend;
    planning::Settings suspended = running;
    suspended.state = PostSchedulerState::Suspended;
    planning::Settings stopped = running;
    stopped.state = PostSchedulerState::Stopped;
    planning::Settings awaiting = running;
    // Set while a try has no outcome yet. The planner then decides nothing, even though the same
    // post would otherwise get a 45 s wait.
    awaiting.replanningPermitted = false;

    const PostState early = post(PostStatus::Scheduled, seconds(90), seconds(150), {fresh});
    const PostState inWindow = post(PostStatus::Scheduled, seconds(-10), seconds(110), {fresh});
    // The post several rows share: one failed try 15 s ago and a window open for another 500 s.
    // Its retry is due in 60 - 15 = 45 s, the "45000ms" in the table.
    const PostState retrying =
        post(PostStatus::InProgress, seconds(-100), seconds(500), {tried}, seconds(15));
    struct Row
    {
        const char* situation;
        std::vector<PostState> posts;
        planning::Settings settings;
        std::string step;
    };
    // Numbers in the steps are list indexes and milliseconds. Next photo: 10 s less the 4 s since
    // the outcome gives 6000. Closing window: the 60 s pause is cut to the 20 s left. In flight:
    // 10 s less 2 s gives 8000. In the "only the first scheduled post" row, `early` stands before
    // the due post in the list; being the first scheduled one and not due, it ousts nothing, and
    // the due post behind it is not considered.
    const Row rows[] = {
        {"early: waits for the posting time", {early}, running, "wait 0 90000ms"},
        {"in the window: at once", {inWindow}, running, "wait 0 0ms"},
        {"late, never started: at once, the try reports it",
         {post(PostStatus::Scheduled, seconds(-200), seconds(-80), {fresh})},
         running,
         "wait 0 0ms"},
        {"next photo 10 s after the last outcome",
         {post(PostStatus::InProgress, seconds(-30), seconds(90), {posted, fresh}, seconds(4))},
         running,
         "wait 0 6000ms"},
        {"retry 60 s after a failed reply", {retrying}, running, "wait 0 45000ms"},
        {"window closing: the retry waits only till its end",
         {post(PostStatus::InProgress, seconds(-100), seconds(20), {tried}, seconds(0))},
         running,
         "wait 0 20000ms"},
        {"window over with a photo left",
         {post(PostStatus::InProgress, seconds(-200), seconds(-1), {posted, tried})},
         running,
         "end 0 time is up"},
        {"every photo posted",
         {post(PostStatus::InProgress, seconds(-60), seconds(60), {posted, posted})},
         running,
         "end 0 posted"},
        {"a photo not posted",
         {post(PostStatus::InProgress, seconds(-60), seconds(60), {failed, fresh}, seconds(1), true)},
         running,
         "end 0 publication not posted"},
        {"a photo not posted, suspend after errors",
         {post(PostStatus::InProgress, seconds(-60), seconds(60), {failed}, seconds(1), true)},
         suspendAfterError,
         "end 0 publication not posted, suspends"},
        {"time up without an error does not suspend",
         {post(PostStatus::InProgress, seconds(-200), seconds(-1), {tried})},
         suspendAfterError,
         "end 0 time is up"},
        {"ousted by a due post under posting-time priority",
         {retrying, inWindow},
         byTime,
         "end 0 ousted by 1"},
        {"only the first scheduled post may oust", {retrying, early, inWindow}, byTime, "wait 0 45000ms"},
        {"never ousted under posts order", {retrying, inWindow}, running, "wait 0 45000ms"},
        {"the post in progress goes before an earlier scheduled one",
         {inWindow, retrying},
         running,
         "wait 1 45000ms"},
        {"a photo still in flight",
         {post(PostStatus::InProgress, seconds(-5), seconds(60), {inFlight}, seconds(2))},
         running,
         "wait 0 8000ms in flight"},
        {"nothing scheduled",
         {post(PostStatus::Posted, seconds(-60), seconds(60), {posted})},
         running,
         "idle"},
        {"suspended", {inWindow}, suspended, "suspended"},
        {"stopped", {inWindow}, stopped, "not running"},
        {"a try under way", {retrying}, awaiting, "awaiting outcome"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.step, describe(planning::plan(row.posts, now, row.settings))) << row.situation;
}

// The decision for a single post, taken from its status and its window's end alone. StartUpRepair
// above checks the same rule applied to a list.
TEST(PostPlanning, RepairAfterARestart)
{
    using planning::Repair;
    const PostTime now = PostTime(std::chrono::hours(500000));
    struct Row
    {
        const char* situation;
        PostStatus status;
        seconds till;
        Repair repair;
    };
    // An interrupted post becomes NotPosted whether or not its window is over. For a scheduled one
    // the end of the window decides, tested one second to either side of now. A finished post is
    // left alone however old it is.
    const Row rows[] = {
        {"interrupted mid-publication", PostStatus::InProgress, seconds(60), Repair::NotPosted},
        {"interrupted, window over too", PostStatus::InProgress, seconds(-60), Repair::NotPosted},
        {"scheduled, window over", PostStatus::Scheduled, seconds(-1), Repair::Expired},
        {"scheduled, window open", PostStatus::Scheduled, seconds(1), Repair::None},
        {"posted long ago", PostStatus::Posted, seconds(-600), Repair::None},
    };
    for (const Row& row : rows)
    {
        planning::PostState state;
        state.status = row.status;
        // Two minutes ago in each row, so the row with the open window is past its posting time
        // and still needs no repair.
        state.postingTime = now - seconds(120);
        state.tryPostingTill = now + row.till;
        EXPECT_EQ(row.repair, planning::repairAfterRestart(state, now)) << row.situation;
    }
}

// --- the list and the stored state ----------------------------------------------------

TEST_F(PostSchedulerTest, AddCopiesThePhotoStoresThePostAndSurvivesARestart)
{
    const boost::shared_ptr<PostImpl> post = add(story(system_clock::now() + std::chrono::hours(2), 3), "S");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->GetStatus(), PostStatus::Scheduled);
    EXPECT_EQ(stored(post), "1");
    // One copy per photo, although the three photos have the same bytes: copies are not shared
    // between publications, so one can be deleted without harm to another.
    EXPECT_EQ(copies().size(), 3u);
    for (const auto& publication : post->GetPublicationsImpls())
    {
        EXPECT_EQ(fs::path(publication->GetPath()).parent_path(), fs::path(core_->photoPath("scheduling")));
        EXPECT_TRUE(fs::exists(publication->GetPath()));
    }
    EXPECT_EQ(schedulerRow(), "1/0/0");
    EXPECT_EQ(core_->getScheduledPosts(account_).size(), 1u);

    // `post` stays referenced across the restart. Below, its id is compared with that of a
    // different object, the one read back from the database.
    restart();
    const std::vector<boost::shared_ptr<Post>> loaded = core_->getScheduledPosts(account_);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(boost::dynamic_pointer_cast<PostImpl>(loaded[0])->databaseId(), post->databaseId());
    EXPECT_EQ(loaded[0]->GetPublicationsCount(), 3);
    EXPECT_EQ(loaded[0]->GetStatus(), PostStatus::Scheduled);
}

// The application's form of the add: the answer comes on the engine main
// thread, a refusal as null, and only the accepted post stays.
TEST_F(PostSchedulerTest, AsynchronousAddAnswersOnTheEngineMainThread)
{
    testkit::Recorder<std::string> answers;
    const auto record = [this, &answers](const boost::shared_ptr<Post>& post)
    {
        EXPECT_TRUE(core_->inMainThread());
        answers.add(post ? std::to_string(static_cast<int>(post->GetStatus())) : std::string("refused"));
    };
    scheduler()->addScheduledPostAsync(feed(system_clock::now() + std::chrono::hours(2)), record);
    scheduler()->addScheduledPostAsync(feed(system_clock::now() - std::chrono::hours(1)), record);
    ASSERT_TRUE(
        answers.waitUntil([](const std::vector<std::string>& all) { return all.size() == 2; }, seconds(30)));
    // Sorted because the two adds may finish in either order. "1" is the accepted post's status
    // Scheduled and sorts before "refused".
    std::vector<std::string> all = answers.values();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"1", "refused"}));
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(core_->getScheduledPosts(account_).size(), 1u);
    EXPECT_EQ(stored(boost::dynamic_pointer_cast<PostImpl>(core_->getScheduledPosts(account_).at(0))), "1");
}

// The replacement on the processing pool: the new post takes the old one's
// place, a refused one leaves it listed; both answers on the main thread.
TEST_F(PostSchedulerTest, AsynchronousReplaceAnswersOnTheEngineMainThread)
{
    const PostTime later = system_clock::now() + std::chrono::hours(2);
    const boost::shared_ptr<PostImpl> old = add(feed(later), "A");
    ASSERT_TRUE(old);
    testkit::Recorder<boost::shared_ptr<Post>> answers;
    const auto record = [this, &answers](const boost::shared_ptr<Post>& post)
    {
        EXPECT_TRUE(core_->inMainThread());
        answers.add(post);
    };
    // An hour in the past, so the replacement is refused. Its answer is awaited before the second
    // request goes out, so the answers have a known order and `old` is still listed for the next
    // try.
    scheduler()->replaceScheduledPostAsync(old, feed(system_clock::now() - std::chrono::hours(1)), record);
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_FALSE(answers.values().at(0));
    EXPECT_EQ(core_->getScheduledPosts(account_), (std::vector<boost::shared_ptr<Post>>{old}));

    // The same posting time as the post it replaces. This is accepted only because the old post
    // does not count as a neighbour of its own replacement.
    scheduler()->replaceScheduledPostAsync(old, feed(later), record);
    ASSERT_TRUE(answers.waitForCount(2));
    const boost::shared_ptr<Post> added = answers.values().at(1);
    ASSERT_TRUE(added);
    EXPECT_EQ(stored(old), "<no row>");
    EXPECT_EQ(core_->getScheduledPosts(account_), (std::vector<boost::shared_ptr<Post>>{added}));
    // The old post's copy went with it; the one left belongs to the new post.
    EXPECT_EQ(copies().size(), 1u);
}

// The key cannot be NULL, but it can be a blob that is no id: that row is
// skipped with an error and costs the account none of its other posts.
TEST_F(PostSchedulerTest, AStoredPostWithoutAValidIdIsSkippedAndTheOthersLoad)
{
    const boost::shared_ptr<PostImpl> post = add(feed(system_clock::now() + std::chrono::hours(2)), "K");
    ASSERT_TRUE(post);
    // Duplicates the single stored post with an empty blob as its id, so there is exactly one
    // unreadable row and the rest of it is valid.
    exec("INSERT INTO SchedulingPosts (id, accountId, type, postingTime, tryPostingTill, status) "
         "SELECT X'', accountId, type, postingTime, tryPostingTill, status FROM SchedulingPosts");

    restart();
    const std::vector<boost::shared_ptr<Post>> loaded = core_->getScheduledPosts(account_);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(boost::dynamic_pointer_cast<PostImpl>(loaded[0])->databaseId(), post->databaseId());
    // Counted by hand because this line is logged under "Database", while logged() looks at the
    // scheduler's lines.
    int skipped = 0;
    for (const std::string& line : logLines(2, "Database"))
        skipped += line.find("Unreadable row X'' of SchedulingPosts skipped") != std::string::npos;
    EXPECT_EQ(skipped, 1) << ::testing::PrintToString(logLines(2, "Database"));
}

// A refusal must leave no trace, whichever check makes it. The accepted post A gives the last case
// something to collide with, and it makes the expected state one post and one copy, so a stray
// removal would be noticed as well as a leftover.
TEST_F(PostSchedulerTest, RefusedPostsLeaveNoRowAndNoCopy)
{
    const PostTime later = system_clock::now() + std::chrono::hours(2);
    ASSERT_TRUE(add(feed(later), "A"));
    // The whole database as text. Comparing it after each refusal catches a change in any table,
    // not just in those for posts.
    const std::string before = dump();

    // An hour after A, as are the next two, so that the posting time is in order and the fault
    // under test is what gets them refused.
    PostParameters twoPhotos = feed(later + std::chrono::hours(1));
    twoPhotos.publications.push_back(twoPhotos.publications[0]);
    PostParameters tagsOnStory = story(later + std::chrono::hours(1), 1);
    tagsOnStory.publications[0].tagUsers.push_back(TagUser{1, 1, nullptr});
    // The first photo is good and the second is three bytes that are no JPEG. The refusal comes
    // with one photo already accepted, and still no copy may remain.
    PostParameters secondPhotoBroken = story(later + std::chrono::hours(1), 2);
    secondPhotoBroken.publications[1].data = std::vector<unsigned char>{1, 2, 3};
    PostParameters past = feed(system_clock::now() - seconds(1));
    struct Case
    {
        const char* name;
        PostParameters parameters;
        const char* reason;
    } cases[] = {
        {"posting time passed", past, "CheckPostParameters: wrong post posting time"},
        {"two photos on a feed post", twoPhotos,
         "CheckPostParameters: invalid publications count for the given PostType"},
        {"tags on a story", tagsOnStory, "CheckPostParameters: can't tag users on a given post type"},
        {"second photo not a JPEG", secondPhotoBroken, "CheckPostParameters: can't remove exif"},
        {"inside another post's minute", feed(later + seconds(30)), "invalid posting time value"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(add(c.parameters, "refused"));
        // Each case has its own message, so a count of one shows that this case was refused for
        // its own reason and not caught by another check.
        EXPECT_EQ(logged(2, c.reason), 1);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(copies().size(), 1u);
        EXPECT_EQ(core_->getScheduledPosts(account_).size(), 1u);
    }
    // Inside the other post's longer window but after its minute: rated 2,
    // accepted.
    core_->getScheduledPosts(account_).front()->SetTryPostingTill(later + seconds(300));
    EXPECT_TRUE(add(feed(later + seconds(90)), "B"));
}

// A photo given by path is measured on the opened file before any byte is
// read: a sparse 2 GiB file and one a byte over the editor's limit are
// refused with their size and without their bytes in memory; one at the
// limit passes. Each is a small JPEG followed by zeros, which its decoder
// never reaches.
TEST_F(PostSchedulerTest, APhotoFileOverTheLimitIsRefusedByItsSizeBeforeItIsRead)
{
    const struct
    {
        const char* name;
        off_t size;
        bool added;
    } cases[] = {
        {"2 GiB, sparse", off_t(2) << 30, false},
        {"a byte over the limit", 20000001, false},
        {"at the limit", 20000000, true},
    };
    // The sizes in the table and the logged text below are written out from this limit. If the
    // constant changes, the test stops here instead of failing in less obvious ways.
    ASSERT_EQ(PostRules::kMaxPhotoFileBytes, 20000000u);
    int hours = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = path("photo.jpg");
        {
            const std::vector<unsigned char> jpeg = test::grayJpeg(64, 64);
            // The stream is a temporary, destroyed at the end of this statement. That flushes and
            // closes the file before truncate() sets its length.
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        }
        // Extends the file with zeros. Where the file system supports holes these take no disk
        // space, so the 2 GiB case is cheap to set up.
        ASSERT_EQ(0, ::truncate(file.c_str(), c.size));
        PostParameters parameters = feed(system_clock::now() + std::chrono::hours(++hours));
        // feed() supplies bytes; they are cleared so that the photo comes from the path.
        parameters.publications[0].data.reset();
        parameters.publications[0].path = file;
        // Created right before the add, so that growth() covers the add and not the preparation of
        // the file.
        const testkit::PeakResident memory;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(static_cast<bool>(add(parameters, c.name)), c.added);
        // The duration goes into the test report only; no limit is checked, since it depends on
        // the machine.
        RecordProperty(std::string("milliseconds ") + c.name,
                       std::to_string(std::chrono::duration_cast<milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count()));
        if (c.added)
            continue;
        EXPECT_EQ(logged(2, "can't read the photo: " + std::to_string(c.size) +
                                " bytes, over the limit of 20000000"),
                  1);
        // 8 MiB is well below the 20,000,000 bytes of the smaller refused file, so loading either
        // one would break this bound. The accepted file is read and is skipped above.
        EXPECT_LT(memory.growth(), 8L << 20);
    }
    EXPECT_EQ(core_->getScheduledPosts(account_).size(), 1u);
    EXPECT_EQ(copies().size(), 1u);
}

// The trigger lets everything up to the insert succeed, so the failure comes when the photos have
// been copied. The add must then undo those copies and must not leave the post in the in-memory
// list either.
TEST_F(PostSchedulerTest, APostThatCannotBeStoredIsRefusedAndItsCopiesGo)
{
    exec("CREATE TRIGGER refuse BEFORE INSERT ON SchedulingPosts BEGIN SELECT RAISE(ABORT, 'disk says no'); "
         "END");
    EXPECT_FALSE(add(story(system_clock::now() + std::chrono::hours(2), 2), "S"));
    EXPECT_EQ(logged(2, "the post could not be stored"), 1);
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(count("SchedulingPostsPublications"), 0);
    EXPECT_TRUE(core_->getScheduledPosts(account_).empty());
}

TEST_F(PostSchedulerTest, AFolderThatTakesNoCopyRefusesTheAdd)
{
    const PostTime later = system_clock::now() + std::chrono::hours(2);
    // Full: the second photo is larger than what the disk still takes; the
    // first one's copy goes again.
    {
        // Random pixels hardly compress, so this 400x400 image gives a JPEG above 64 KiB, which
        // the assertion below confirms. The fixed seed makes it the same on each run.
        std::vector<unsigned char> noise(400 * 400);
        std::mt19937 random(7);
        for (unsigned char& pixel : noise)
            pixel = static_cast<unsigned char>(random());
        image::JpegWorker worker;
        PostParameters parameters = story(later, 2);
        parameters.publications[1].data = worker.EncodeJpeg(image::Image(noise, 400, 400, 400, 1), 95);
        ASSERT_GT(parameters.publications[1].data->size(), 64u * 1024);
        // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored,
        // the signal leaves the write to fail with an error, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
        rlimit small = saved;
        // 16 KiB lets the small grey photo through and stops the second, which is over 64 KiB.
        // Only the soft limit is lowered, so the process may raise it again afterwards.
        small.rlim_cur = 16 * 1024;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        // The limit applies to the whole process, including the database and the test's own
        // output. It therefore covers this one call, and the result is kept and checked after the
        // old limit is back.
        const bool added = static_cast<bool>(add(parameters, "full"));
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
        EXPECT_FALSE(added);
        EXPECT_TRUE(copies().empty());
    }
    // No files can be made in the folder (a read-only folder, for a root
    // test run, which ignores permissions).
    const fs::path folder = core_->photoPath("scheduling");
    fs::remove_all(folder);
    // A regular file now has the folder's name, so nothing can be created beneath it, whatever the
    // user's rights. copies() would throw from here on, so the checks use rows and the list.
    std::ofstream(folder.string()) << "in the way";
    EXPECT_FALSE(add(feed(later), "blocked"));
    EXPECT_EQ(logged(2, "can't copy the photo of publication 1"), 1);
    EXPECT_EQ(count("SchedulingPosts"), 0);
    EXPECT_TRUE(core_->getScheduledPosts(account_).empty());
}

TEST_F(PostSchedulerTest, ReplaceAndRemove)
{
    const PostTime later = system_clock::now() + std::chrono::hours(2);
    const boost::shared_ptr<PostImpl> a = add(feed(later), "A");
    const boost::shared_ptr<PostImpl> b = add(feed(later + std::chrono::hours(1)), "B");
    ASSERT_TRUE(a && b);
    // Noted before the replacement, to check that the old post's copy is deleted along with its
    // row.
    const std::string aPhoto = a->GetPublicationsImpls()[0]->GetPath();

    // Same posting time as the post it replaces: no conflict with itself.
    const boost::shared_ptr<Post> a2 = core_->replaceScheduledPost(account_, a, feed(later));
    ASSERT_TRUE(a2);
    EXPECT_EQ(stored(a), "<no row>");
    EXPECT_FALSE(fs::exists(aPhoto));
    // The replacement goes to the end of the list instead of the old post's position.
    EXPECT_EQ(core_->getScheduledPosts(account_), (std::vector<boost::shared_ptr<Post>>{b, a2}));

    // A refused replacement puts the old post back at the end, unchanged.
    const std::string before = dump();
    // Two photos on a feed post, a combination the parameter check refuses.
    PostParameters invalid = feed(later);
    invalid.publications.clear();
    invalid.publications.resize(2, feed(later).publications[0]);
    EXPECT_FALSE(core_->replaceScheduledPost(account_, b, invalid));
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(core_->getScheduledPosts(account_), (std::vector<boost::shared_ptr<Post>>{a2, b}));
    // Matched as the scheduler logs it, spelling included.
    EXPECT_EQ(logged(4, "faild - can't add new post"), 1);
    // The first post has already been replaced and is no longer in the list, so even valid
    // parameters get no new post.
    EXPECT_FALSE(core_->replaceScheduledPost(account_, a, feed(later)));

    EXPECT_TRUE(core_->removeScheduledPost(account_, b));
    EXPECT_FALSE(core_->removeScheduledPost(account_, b));
    EXPECT_EQ(stored(b), "<no row>");
    EXPECT_EQ(core_->getScheduledPosts(account_), (std::vector<boost::shared_ptr<Post>>{a2}));
    EXPECT_EQ(copies().size(), 1u);
}

TEST_F(PostSchedulerTest, RemovalDeletesOnlyFilesInsideThePhotosFolder)
{
    const PostTime later = system_clock::now() + std::chrono::hours(2);
    const boost::shared_ptr<PostImpl> post = add(story(later, 3), "S");
    ASSERT_TRUE(post);
    // Paths as a tampered database could hold them: a user's file, and a
    // link in the photos folder that leads out of it.
    const std::string outside = path("keep.jpeg");
    std::ofstream(outside) << "mine";
    const std::string link = core_->photoPath("scheduling") + "/link.jpeg";
    // By name the link lies in the photos folder, but its target does not. A check that compared
    // only the text of the path would accept it.
    fs::create_symlink(outside, link);
    const std::vector<boost::shared_ptr<PublicationImpl>> publications = post->GetPublicationsImpls();
    const std::string inside = publications[2]->GetPath();
    publications[0]->SetPath(outside, false);
    publications[1]->SetPath(link, false);

    EXPECT_TRUE(core_->removeScheduledPost(account_, post));
    EXPECT_TRUE(fs::exists(outside));
    // symlink_status() looks at the link itself. A plain exists() follows it and would report on
    // the target, which the line above already checks.
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(inside));
    // One line for the outside file and one for the link. The third photo's file was an ordinary
    // copy and was deleted without this message.
    EXPECT_EQ(logged(2, "is not in the photos folder; left in place"), 2);
}

// Follows the scheduler's row through changes and restarts. Each setter and the start write it at
// once, so the row can be compared without waiting.
TEST_F(PostSchedulerTest, StoredStateAndSettings)
{
    const boost::shared_ptr<PostScheduler> first = scheduler();
    EXPECT_EQ(schedulerRow(), "1/0/0");
    first->setSchedulerPostingPriority(SchedulerPostingPriority::PostingTime);
    first->setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError::Suspend);
    core_->startPostsScheduler(account_);
    EXPECT_EQ(schedulerRow(), "2/1/1");

    // A running scheduler comes back stopped, its settings kept.
    restart();
    EXPECT_EQ(core_->postSchedulerState(account_), PostSchedulerState::Stopped);
    EXPECT_EQ(scheduler()->schedulerPostingPriority(), SchedulerPostingPriority::PostingTime);
    EXPECT_EQ(scheduler()->schedulerBehaviorAfterError(), SchedulerBehaviorAfterError::Suspend);

    // What was loaded is written back at once, unknown values as their
    // defaults.
    struct Case
    {
        int stored;
        PostSchedulerState loaded;
        const char* row;
    } cases[] = {{3, PostSchedulerState::Suspended, "3/0/1"},
                 {0, PostSchedulerState::None, "0/0/1"},
                 {7, PostSchedulerState::None, "0/0/1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        exec("UPDATE PostSchedulers SET state = " + std::to_string(c.stored) + ", postingPriority = 5");
        restart();
        EXPECT_EQ(core_->postSchedulerState(account_), c.loaded);
        EXPECT_EQ(scheduler()->schedulerPostingPriority(), SchedulerPostingPriority::PostsOrder);
        EXPECT_EQ(schedulerRow(), c.row);
    }
    // State 0: neither start nor resume acts.
    core_->startPostsScheduler(account_);
    core_->resumePostsScheduler(account_);
    drain();
    EXPECT_EQ(core_->postSchedulerState(account_), PostSchedulerState::None);
    // The last restart() emptied the recorder, so this covers the start and resume calls just
    // above and nothing earlier.
    EXPECT_TRUE(states_.values().empty());
}

// An account that has no row yet has no stored state either: nothing is
// read, and a change is logged instead of written.
TEST_F(PostSchedulerTest, AnAccountWithoutAnIdKeepsNoSchedulerRow)
{
    const boost::shared_ptr<AccountImpl> stray = AccountImpl::create(core_, "stray");
    ASSERT_FALSE(stray->identifier());
    // Created directly, because this account was not loaded by the engine. Without an id the
    // scheduler starts from the defaults: stopped, in posts order.
    const boost::shared_ptr<PostScheduler> scheduler = PostScheduler::create(core_, stray);
    EXPECT_EQ(PostSchedulerState::Stopped, scheduler->state());
    EXPECT_EQ(SchedulerPostingPriority::PostsOrder, scheduler->schedulerPostingPriority());
    EXPECT_EQ(0, logged(2, "invalid account identifier"));

    // The change takes effect in memory although it cannot be stored.
    scheduler->setSchedulerPostingPriority(SchedulerPostingPriority::PostingTime);
    EXPECT_EQ(SchedulerPostingPriority::PostingTime, scheduler->schedulerPostingPriority());
    EXPECT_EQ(1, logged(2, "writeToDb (account->internalId() = "));
    EXPECT_EQ(1, logged(2, "invalid account identifier"));
    // Only the owner's row.
    EXPECT_EQ(value("SELECT count(*) FROM PostSchedulers"), "1");
    EXPECT_FALSE(schedulerRow().empty());
}

// The second start finds the scheduler in progress and does nothing: no second announcement, log
// line or planning pass.
TEST_F(PostSchedulerTest, StartTwiceAnnouncesOnce)
{
    core_->startPostsScheduler(account_);
    core_->startPostsScheduler(account_);
    // waitFor() takes the value to wait for, here 2 for InProgress, while waitForCount() takes a
    // number of entries. The drain that follows gives a second announcement time to arrive.
    EXPECT_TRUE(states_.waitFor(2));
    drain();
    EXPECT_EQ(states_.values(), std::vector<int>{2});
    EXPECT_EQ(logged(4, "startPostsScheduler call"), 1);
    EXPECT_EQ(logged(4, "no scheduled posts"), 1);
}

// The engine goes down with one photo in flight and another post's window over. What the next
// engine makes of them is read from the rows, and the scheduler ends up suspended because the
// repair counts as an error.
TEST_F(PostSchedulerTest, RestartWhileInProgressEndsThePostNotPosted)
{
    // Held and not released in this test, so the first photo stays in flight until the engine is
    // replaced.
    script_.always(Outcome{kSuccess, kSuccess, true});
    const boost::shared_ptr<PostImpl> post = addDue("P", milliseconds(50), seconds(120), 2);
    // Its posting time is five minutes away, so it plays no part while the first post is being
    // published.
    const boost::shared_ptr<PostImpl> overdue = addMoved("O", seconds(300), seconds(1));
    ASSERT_TRUE(post && overdue);
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(script_.attempts.waitForCount(1));
    drain();
    EXPECT_EQ(stored(post), "2");
    EXPECT_EQ(storedPublications(post), (std::vector<std::string>{"2", "1"}));
    // The other post's window ends while the engine is down.
    overdue->SetTryPostingTill(system_clock::now() - seconds(1));

    // Written straight to the row, past the running scheduler; the next engine reads it at
    // start-up.
    exec("UPDATE PostSchedulers SET behaviorAfterError = 1");
    restart();
    EXPECT_EQ(stored(post), "4");
    // The photo that was in flight is now 5, Undefined, and the one not yet tried is still 1,
    // Scheduled.
    EXPECT_EQ(storedPublications(post), (std::vector<std::string>{"5", "1"}));
    EXPECT_EQ(stored(overdue), "6");
    EXPECT_EQ(value("SELECT postingErrorVal FROM SchedulingPosts WHERE id = x'" + id(overdue) + "'"), "6");
    // Repaired at start-up under "suspend": suspended, nobody told.
    EXPECT_EQ(core_->postSchedulerState(account_), PostSchedulerState::Suspended);
    drain();
    EXPECT_TRUE(announced_.values().empty());
    EXPECT_TRUE(states_.values().empty());
    core_->resumePostsScheduler(account_);
    EXPECT_TRUE(states_.waitFor(2));
    EXPECT_EQ(core_->postSchedulerState(account_), PostSchedulerState::InProgress);
}

// --- publishing with real timers ----------------------------------------------------------

TEST_F(PostSchedulerTest, DuePostIsPublishedPhotoByPhotoAndAnnounced)
{
    // Due a second from now, which leaves time to start the scheduler first. The check that the
    // first attempt does not come before the due time then tests a real wait.
    const boost::shared_ptr<PostImpl> post = addDue("P", milliseconds(1000), seconds(60), 2);
    ASSERT_TRUE(post);
    const PostTime due = post->GetPostingTime();
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(announcedAs("P", PostStatus::Posted));
    const std::vector<system_clock::time_point> times = script_.times.values();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[0], due);
    // The next photo after the pause.
    EXPECT_GE(times[1] - times[0], milliseconds(100));
    EXPECT_EQ(script_.attempts.values(),
              (std::vector<std::string>{uuidToStringEx(post->databaseId()) + "/1",
                                        uuidToStringEx(post->databaseId()) + "/2"}));
    // In progress is announced once for the post, not once per photo, and Posted comes after the
    // last photo.
    EXPECT_EQ(announcementsOf("P"), (std::vector<std::string>{"2:0:0", "3:0:0"}));
    EXPECT_EQ(stored(post), "3");
    EXPECT_EQ(storedPublications(post), (std::vector<std::string>{"3", "3"}));
    EXPECT_EQ(states_.values(), std::vector<int>{2});
}

// The engine's posting clock, an hour ahead of the system's here, decides
// both whether a new post's time lies ahead and when a post is due: a post
// for half an hour from now is refused, one just past that clock's hour goes
// out at once.
TEST_F(PostSchedulerTest, ThePostingClockDecidesWhatIsAheadAndWhatIsDue)
{
    postingAhead_ = std::chrono::hours(1);
    // The clock offset is read when an engine is opened, so the one from SetUp() still runs on the
    // system clock until this restart.
    restart();
    EXPECT_FALSE(add(feed(system_clock::now() + std::chrono::minutes(30)), "early"));
    EXPECT_EQ(logged(2, "CheckPostParameters: wrong post posting time"), 1);
    // Half a second ahead of the posting clock, but more than an hour ahead of the system's. An
    // engine that timed the post by the system clock would not have published it when the wait
    // below gives up.
    PostParameters parameters = feed(system_clock::now() + std::chrono::hours(1) + milliseconds(500));
    parameters.tryPostingTill = parameters.postingTime + seconds(60);
    ASSERT_TRUE(add(parameters, "P"));
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(announcedAs("P", PostStatus::Posted));
    EXPECT_EQ(announcementsOf("P"), (std::vector<std::string>{"2:0:0", "3:0:0"}));
}

// The cases share one engine, so recorders are cleared between them and each post has its own
// label. The scheduler is running from the first case on; starting it again in later cases changes
// nothing.
TEST_F(PostSchedulerTest, OutcomesDecideRetries)
{
    struct Case
    {
        const char* name;
        std::vector<Outcome> script;
        milliseconds window;
        PostStatus status;
        // The last retry comes at the window's end, so a slow machine may
        // fit one attempt fewer into it.
        std::size_t fewestAttempts, attempts;
        const char* logText;
    };
    // The short window, counted from the due time: a try at 0 ms fails at about 30, the retry at
    // about 630 fails at about 660, and the next would come at 1260 but is cut to the window's end
    // at 1000. That makes three tries, or two on a slow machine. One outcome then stays in the
    // script, so this case has to remain the last.
    const Case cases[] = {
        {"a failed reply is retried after the pause",
         {Outcome{kRejected, kReplyError}},
         seconds(60),
         PostStatus::Posted,
         2,
         2,
         "was posted"},
        {"an internal error alone ends it at once",
         {Outcome{kRejected, kSuccess}},
         seconds(60),
         PostStatus::NotPosted,
         1,
         1,
         "(has not posted publication)"},
        {"retries end with the window",
         {Outcome{kRejected, kReplyError}, Outcome{kRejected, kReplyError}, Outcome{kRejected, kReplyError}},
         milliseconds(1000),
         PostStatus::NotPosted,
         2,
         3,
         "(time is up)"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        script_.attempts.clear();
        script_.times.clear();
        for (const Outcome& outcome : c.script)
            script_.push(outcome);
        const std::string label = "P" + std::to_string(++n);
        const boost::shared_ptr<PostImpl> post = addDue(label, milliseconds(200), c.window);
        ASSERT_TRUE(post);
        core_->startPostsScheduler(account_);
        ASSERT_TRUE(announcedAs(label, c.status));
        EXPECT_GE(script_.attempts.values().size(), c.fewestAttempts);
        EXPECT_LE(script_.attempts.values().size(), c.attempts);
        const std::vector<system_clock::time_point> times = script_.times.values();
        // A retry waits for the pause unless the window ends first.
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], milliseconds(c.window > seconds(2) ? 600 : 0));
        // Both texts carry the post's id, so results of earlier cases do not count here.
        EXPECT_EQ(logged(4, "post with databaseId = " + uuidToStringEx(post->databaseId()) + " was " +
                                (c.status == PostStatus::Posted ? "" : "not ") + "posted"),
                  1);
        EXPECT_EQ(logged(4, c.logText), 1);
        EXPECT_EQ(stored(post), std::to_string(static_cast<int>(c.status)));
        const std::vector<std::string> announcements = announcementsOf(label);
        ASSERT_FALSE(announcements.empty());
        EXPECT_EQ(announcements.front(), "2:0:0");
        if (c.status == PostStatus::NotPosted)
        {
            // The error pair of the last try stays with the post: "4:3:500" when the time ran out
            // after failed replies, "4:3:0" for the internal error alone.
            EXPECT_EQ(announcements.back(), "4:3:" + std::to_string(c.script.back().instagram.value()));
        }
    }
}

TEST_F(PostSchedulerTest, PostingPriorityTimeOustsAFailingPost)
{
    scheduler()->setSchedulerPostingPriority(SchedulerPostingPriority::PostingTime);
    script_.push(Outcome{kRejected, kReplyError});
    script_.push(Outcome{kRejected, kReplyError});
    // A is tried at 300 ms and fails at about 330, when B, due at 700, is still ahead. The retry
    // follows 600 ms later at about 930 and fails at about 960; by then B is due. The script is
    // used up, so B gets the default success.
    const boost::shared_ptr<PostImpl> a = addDue("A", milliseconds(300), seconds(60));
    const boost::shared_ptr<PostImpl> b = addMoved("B", milliseconds(700), seconds(60));
    ASSERT_TRUE(a && b);
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(announcedAs("B", PostStatus::Posted));
    // A's first failure came before B was due: A went on; its second
    // failure found B due.
    EXPECT_EQ(announcementsOf("A"), (std::vector<std::string>{"2:0:0", "8:3:500"}));
    EXPECT_EQ(stored(a), "8");
    // The ousted post's photo stays Scheduled: it was tried but reached no final result, unlike
    // the post itself.
    EXPECT_EQ(storedPublications(a), std::vector<std::string>{"1"});
    EXPECT_EQ(logged(4, "was ousted by the post with databaseId = " + uuidToStringEx(b->databaseId())), 1);
    EXPECT_EQ(core_->postSchedulerState(account_), PostSchedulerState::InProgress);
}

// An internal error alone ends A without a retry, and the suspend setting then stops the scheduler
// with B still waiting. The second half resumes it after B's window has closed.
TEST_F(PostSchedulerTest, BehaviourSuspendStopsAfterAFailedPost)
{
    scheduler()->setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError::Suspend);
    script_.push(Outcome{kRejected, kSuccess});
    const boost::shared_ptr<PostImpl> a = addDue("A", milliseconds(200), seconds(60));
    const boost::shared_ptr<PostImpl> b = addMoved("B", milliseconds(400), seconds(60));
    ASSERT_TRUE(a && b);
    core_->startPostsScheduler(account_);
    // Waits for the value 3, Suspended, not for three entries.
    ASSERT_TRUE(states_.waitFor(3));
    // A step for B, or a retry of A, would have run by then.
    ASSERT_TRUE(test::passEngineTime(*core_, milliseconds(600)));
    EXPECT_EQ(states_.values(), (std::vector<int>{2, 3}));
    EXPECT_EQ(stored(a), "4");
    EXPECT_EQ(stored(b), "1");
    EXPECT_EQ(script_.attempts.values().size(), 1u);
    EXPECT_EQ(schedulerRow(), "3/0/1");
    EXPECT_EQ(logged(4, "post scheduler was suspended"), 1);

    // B's window ends meanwhile: resuming expires it and says so.
    b->SetTryPostingTill(system_clock::now() - milliseconds(1));
    core_->resumePostsScheduler(account_);
    ASSERT_TRUE(announcedAs("B", PostStatus::Expired));
    // Expired with the make-post error 6 and no Instagram error, since nothing was sent for this
    // post.
    EXPECT_EQ(announcementsOf("B"), std::vector<std::string>{"6:6:0"});
    EXPECT_TRUE(states_.waitForCount(3));
    EXPECT_EQ(states_.values(), (std::vector<int>{2, 3, 2}));
}

// The outcome of a removed post must neither write its row again nor stop the posts after it.
// Holding the answer makes sure that the removal falls between the attempt and its outcome.
TEST_F(PostSchedulerTest, APostRemovedMidPublicationIsNotBroughtBack)
{
    script_.push(Outcome{kSuccess, kSuccess, true});
    const boost::shared_ptr<PostImpl> a = addDue("A", milliseconds(100), seconds(60));
    const boost::shared_ptr<PostImpl> b = addMoved("B", milliseconds(300), seconds(60));
    ASSERT_TRUE(a && b);
    core_->startPostsScheduler(account_);
    ASSERT_TRUE(script_.attempts.waitForCount(1));
    // Replanning waits for the outcome meanwhile.
    EXPECT_TRUE(core_->removeScheduledPost(account_, a));
    drain();
    // At least one, because each request to replan during the open attempt logs it, and the number
    // of such requests is not fixed.
    EXPECT_GE(logged(4, "posting timeline replanning is not permissible"), 1);
    // The late outcome is dropped for A, but it still ends the wait, and planning goes on to B.
    script_.release(*core_);
    ASSERT_TRUE(announcedAs("B", PostStatus::Posted));
    EXPECT_EQ(stored(a), "<no row>");
    // The one row is B's photo. A's photos were deleted with the post and were not written again
    // by the outcome.
    EXPECT_EQ(count("SchedulingPostsPublications"), 1);
    EXPECT_EQ(announcementsOf("A"), std::vector<std::string>{"2:0:0"});
    EXPECT_EQ(logged(4, "is no longer scheduled, outcome dropped"), 1);
}

// Adds, replaces and removals from another thread while steps run; run
// under ThreadSanitizer too.
TEST_F(PostSchedulerTest, ListChangesFromAnotherThreadWhileStepsRun)
{
    // Due at 50, 200, 350 and 500 ms, so publishing overlaps with the edits that follow.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(addMoved("due" + std::to_string(i), milliseconds(50 + 150 * i), seconds(60)));
    core_->startPostsScheduler(account_);
    std::thread editor(
        [this]
        {
            // A hundred hours ahead and an hour apart, clear of the posts being published, so no
            // add is refused for its time.
            const PostTime far = system_clock::now() + std::chrono::hours(100);
            for (int i = 0; i < 6; ++i)
            {
                const boost::shared_ptr<PostImpl> post = add(feed(far + std::chrono::hours(i)), "far");
                // In a lambda a failed ASSERT returns from the lambda only. The editing thread
                // ends early, and the test goes on to the join and the checks below.
                ASSERT_TRUE(post);
                const boost::shared_ptr<Post> replaced =
                    core_->replaceScheduledPost(account_, post, feed(far + std::chrono::hours(i)));
                ASSERT_TRUE(replaced);
                core_->getScheduledPosts(account_);
                EXPECT_TRUE(core_->removeScheduledPost(account_, replaced));
            }
        });
    // Joined before the checks, so the list is no longer being edited when it is counted, and
    // before the fixture the thread uses can go away.
    editor.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(announcedAs("due" + std::to_string(i), PostStatus::Posted));
    // Posted posts stay in the list with their rows and photo copies. The four left are the due
    // ones; the six far posts and their replacements are gone.
    EXPECT_EQ(core_->getScheduledPosts(account_).size(), 4u);
    EXPECT_EQ(count("SchedulingPosts"), 4);
    EXPECT_EQ(copies().size(), 4u);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
