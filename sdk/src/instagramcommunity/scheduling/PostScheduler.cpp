/*
 * Publishes an account's scheduled posts one publication at a time, in a loop driven by timers and
 * outcomes. runImpl takes a snapshot of the posts, asks planning::plan for the next step and
 * either ends a post or sets a timer; the timer calls makeStep, which marks a publication
 * InProgress and gives it to a worker, and the outcome goes through doOnPublicationPublished back
 * to runImpl. The mutex guards the posts, state and settings, and a const Lock& parameter shows
 * that the caller already holds it. Between makeStep and the outcome replanningPermitted_ is off,
 * so that no second publication is started. Signals to subscribers are sent through the executor.
 */
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <algorithm>
#include <system_error>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include "scheduling/details/PostImpl.h"
#include "scheduling/details/PostPlanning.h"
#include "scheduling/details/SchedulerShared.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/scheduling/PostWorker.h>
#include <velquor/instagramcommunity/scheduling/ScheduledPostsDatabaseWorker.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/CurrentException.h"

namespace velquor
{
namespace instagramcommunity
{

using scheduler::idOf;

// The clock from the options, when set, replaces the system clock, so scheduling can run on a
// controlled time. A null core is accepted and means the system clock.
PostTime scheduler::postingNow(const boost::shared_ptr<WorkerServices>& core)
{
    if (core && core->options().postingClock)
        return core->options().postingClock();
    return std::chrono::system_clock::now();
}

namespace
{

typedef boost::shared_ptr<PostImpl> PostPtr;
typedef boost::shared_ptr<PublicationImpl> PublicationPtr;

std::string internalFormatErrorCode(const boost::system::error_code& ec)
{
    return "(category = " + std::string(ec.category().name()) + "; value = " + std::to_string(ec.value()) +
           "; message = " + ec.message() + ")";
}

std::string statusText(PublicationStatus status)
{
    const std::string text = publicationStatusText(status);
    // Covers the empty text that publicationStatusText returns for an unknown value, so the log
    // line never has a gap.
    return text.empty() ? std::string("can't format publication status") : text;
}

void write(const boost::shared_ptr<WorkerServices>& core, LogLevel level, const boost::format& text)
{
    if (core)
        core->log()->write(level, scheduler::kLogCategory, text);
}

// Copies what planning needs, so that plan works on fixed values while the getters lock the post
// only briefly. failed stands for a non-zero internal error; the Instagram error alone doesn't set
// it.
planning::PostState planningStateOf(const PostPtr& post)
{
    planning::PostState state;
    state.status = post->GetStatus();
    state.postingTime = post->GetPostingTime();
    state.tryPostingTill = post->GetTryPostingTill();
    state.lastPostingAction = post->GetLastPostingActionTime();
    state.failed = static_cast<bool>(post->GetErrorCode());
    const std::vector<PublicationPtr> publications = post->GetPublicationsImpls();
    state.publications.reserve(publications.size());
    for (const PublicationPtr& publication : publications)
        state.publications.push_back(
            planning::PublicationState{publication->GetStatus(), publication->GetPostingAttemptsCount()});
    return state;
}

// Ends what a previous run left: a post in progress is NotPosted (its
// publication in flight Undefined), a Scheduled post past its window is
// Expired. Logged only with a Core.
bool processScheduledPostsOnStartup(const boost::shared_ptr<WorkerServices>& core,
                                    const std::vector<PostPtr>& posts, bool store)
{
    // Read once, so that the posts are all judged against the same moment.
    const PostTime now = scheduler::postingNow(core);
    bool changed = false;
    for (const PostPtr& post : posts)
    {
        const planning::Repair repair = planning::repairAfterRestart(planningStateOf(post), now);
        if (repair == planning::Repair::NotPosted)
        {
            for (const PublicationPtr& publication : post->GetPublicationsImpls())
            {
                if (publication->GetStatus() == PublicationStatus::InProgress)
                {
                    publication->SetStatus(PublicationStatus::Undefined, store);
                    // One hit is enough, since makeStep starts only one publication at a time. It
                    // becomes Undefined because nobody knows whether it reached the site before
                    // the run ended.
                    break;
                }
            }
            post->SetStatus(PostStatus::NotPosted, store);
            write(core, LogLevel::Info,
                  boost::format(
                      "processScheduledPosts: PostStatus::NotPosted was setted for previously InProgress "
                      "post with databaseId = %1%") %
                      idOf(post));
            changed = true;
        }
        else if (repair == planning::Repair::Expired)
        {
            // The error is set without writing, as the status change in the next line writes the
            // post with both.
            post->SetInternalErrorCode(make_error_code(error::make_post::posting_time_expired), false);
            post->SetStatus(PostStatus::Expired, store);
            write(core, LogLevel::Info,
                  boost::format(
                      "processScheduledPosts: MakePostError::TimeIsUp and PostStatus::Expired was setted "
                      "for %1% post with databaseId = %2%") %
                      "Scheduled" % idOf(post));
            changed = true;
        }
    }
    // Tells load whether anything had to be ended, which may suspend the scheduler.
    return changed;
}

// The sort is not stable: posts with the same posting time may end up in either order.
void sortByPostingTime(std::vector<PostPtr>& posts)
{
    std::sort(posts.begin(), posts.end(),
              [](const PostPtr& a, const PostPtr& b) { return a->GetPostingTime() < b->GetPostingTime(); });
}

} // namespace

struct PostScheduler::Signals
{
    boost::signals2::signal<void(PostSchedulerState)> state;
    boost::signals2::signal<void(const boost::shared_ptr<Post>&, const boost::system::error_code&,
                                 const boost::system::error_code&)>
        posts;
};

// --- construction and stored state ------------------------------------------------------

boost::shared_ptr<PostScheduler> PostScheduler::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<PostScheduler> scheduler(new PostScheduler(core, account));
    // Loading happens before the pointer is handed out, which is what lets load work without the
    // lock.
    scheduler->load(core, account);
    return scheduler;
}

PostScheduler::PostScheduler(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account)
    : signals_(std::make_unique<Signals>()), core_(core), account_(account)
{
}

PostScheduler::~PostScheduler()
{
    // A timer that fires too late to be cancelled does no harm: its handler holds a weak pointer
    // and finds the scheduler gone.
    if (timer_)
        timer_->cancel();
}

// No other thread can reach the scheduler yet: no lock.
void PostScheduler::load(const boost::shared_ptr<WorkerServices>& core,
                         const boost::shared_ptr<Account>& account)
{
    if (!core || !account)
        return;
    // Without an identifier there is nothing to look up: the scheduler keeps its initial state and
    // has no posts.
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
        return;
    try
    {
        const DatabasePostSchedulersEntry entry = core->database().loadPostScheduler(*accountId);
        if (entry.state)
        {
            // writeToDb stores the enumerators' numbers, and 0, 1 and 3 are taken back as they
            // are. A stored 2 becomes Stopped, the one state from which start() works, so
            // publishing doesn't go on by itself after loading. An unknown number gives None.
            switch (*entry.state)
            {
            case 0:
            case 1:
            case 3:
                state_ = static_cast<PostSchedulerState>(*entry.state);
                break;
            case 2:
                state_ = PostSchedulerState::Stopped;
                break;
            default:
                state_ = PostSchedulerState::None;
            }
        }
        if (entry.postingPriority)
            postingPriority_ = *entry.postingPriority == 1 ? SchedulerPostingPriority::PostingTime
                                                           : SchedulerPostingPriority::PostsOrder;
        if (entry.behaviorAfterError)
            behaviorAfterError_ = *entry.behaviorAfterError == 1 ? SchedulerBehaviorAfterError::Suspend
                                                                 : SchedulerBehaviorAfterError::Continue;
    }
    catch (...)
    {
        // A failed read is logged and loading goes on: the settings keep their initial values and
        // the posts are still fetched.
        log(LogLevel::Error,
            boost::format("load (account->internalId() = %1%): can't read the stored state: %2%") %
                accountInternalId(account) % velquor::details::currentExceptionText());
    }
    posts_ = ScheduledPostsDatabaseWorker::GetPosts(core, account);
    // Must follow the reading of the stored settings, as it depends on behaviorAfterError_. A post
    // left unfinished or expired since the last run counts as an error here, so with Suspend the
    // user has to call resume().
    if (processScheduledPostsOnStartup(core, posts_, true) &&
        behaviorAfterError_ == SchedulerBehaviorAfterError::Suspend)
        state_ = PostSchedulerState::Suspended;
    // Stores the state as corrected above, for example the Stopped that replaced a stored 2.
    writeToDb();
}

// Takes no lock itself: the caller holds the mutex, or is load. A database error is logged and
// swallowed, so the change in memory stands even when it could not be stored.
void PostScheduler::writeToDb()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "writeToDb: invalid account");
        return;
    }
    const boost::optional<boost::uuids::uuid> accountId = account->identifier();
    if (!accountId)
    {
        log(LogLevel::Error,
            boost::format("writeToDb (account->internalId() = %1%): invalid account identifier") %
                accountInternalId(account));
        return;
    }
    DatabasePostSchedulersEntry entry;
    entry.state = static_cast<int>(state_);
    entry.postingPriority = static_cast<int>(postingPriority_);
    entry.behaviorAfterError = static_cast<int>(behaviorAfterError_);
    try
    {
        core->database().updatePostScheduler(*accountId, entry);
    }
    catch (...)
    {
        log(LogLevel::Error, boost::format("writeToDb (account->internalId() = %1%): %2%") %
                                 accountInternalId(account) % velquor::details::currentExceptionText());
    }
}

// --- states and settings -----------------------------------------------------------------

void PostScheduler::start()
{
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "start: invalid account");
        return;
    }
    Lock lock(mutex_);
    // Works from Stopped only; a suspended scheduler has to go through resume(), which first
    // expires the posts that missed their window.
    if (state_ != PostSchedulerState::Stopped)
        return;
    log(LogLevel::Info,
        boost::format("startPostsScheduler call (account->internalId() = %1%)") % accountInternalId(account));
    // The state must change before run(), because plan answers NotRunning for anything but
    // InProgress.
    changeState(lock, PostSchedulerState::InProgress);
    run();
}

void PostScheduler::resume()
{
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "resume: invalid account");
        return;
    }
    Lock lock(mutex_);
    if (state_ != PostSchedulerState::Suspended)
        return;
    log(LogLevel::Info,
        boost::format("resume call (account->internalId() = %1%)") % accountInternalId(account));
    // No planning took place during the suspension, so posts whose window has closed meanwhile are
    // ended before the first pass, which would otherwise choose them as the next step.
    processPostsAfterResume(lock, account);
    changeState(lock, PostSchedulerState::InProgress);
    run();
}

void PostScheduler::processPostsAfterResume(const Lock&, const boost::shared_ptr<Account>& account)
{
    // Puts the posts in order of time, so that the Expired signals are sent in that order too.
    sortByPostingTime(posts_);
    const PostTime now = scheduler::postingNow(core_.lock());
    for (const PostPtr& post : posts_)
    {
        // A window that ends exactly now is still open, the same rule as in repairAfterRestart.
        if (post->GetStatus() != PostStatus::Scheduled || post->GetTryPostingTill() >= now)
            continue;
        // Memory only; the status change below writes error and status together. The signal is
        // sent afterwards, so subscribers find the post already Expired.
        post->SetInternalErrorCode(make_error_code(error::make_post::posting_time_expired), false);
        post->SetStatus(PostStatus::Expired, true);
        callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
        log(LogLevel::Info,
            boost::format(
                "processPostsAfterResume (account->internalId() = %1%): MakePostError::TimeIsUp and "
                "PostStatus::Expired was setted for Scheduled post with databaseId = %2%") %
                accountInternalId(account) % idOf(post));
    }
}

// A change to the current state does nothing, so subscribers get no repeated signal and the
// database no needless write.
void PostScheduler::changeState(const Lock&, PostSchedulerState state)
{
    if (state == state_)
        return;
    state_ = state;
    callSchedulerStateSignal(state);
    writeToDb();
}

PostSchedulerState PostScheduler::state() const
{
    Lock lock(mutex_);
    return state_;
}

SchedulerPostingPriority PostScheduler::schedulerPostingPriority() const
{
    Lock lock(mutex_);
    return postingPriority_;
}

SchedulerBehaviorAfterError PostScheduler::schedulerBehaviorAfterError() const
{
    Lock lock(mutex_);
    return behaviorAfterError_;
}

// Takes effect at the next planning pass. A timer that is already waiting is not touched.
void PostScheduler::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    Lock lock(mutex_);
    if (value == postingPriority_)
        return;
    postingPriority_ = value;
    writeToDb();
}

void PostScheduler::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    Lock lock(mutex_);
    if (value == behaviorAfterError_)
        return;
    behaviorAfterError_ = value;
    writeToDb();
}

// --- planning and publishing -------------------------------------------------------------

void PostScheduler::run()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    // The task holds a strong pointer, so the scheduler lives until the pass is over. Since the
    // pass runs from the executor and takes the mutex itself, run() can be called with the lock
    // held, where a direct runImpl() could not.
    core->executor().runAsync([self] { self->runImpl(); });
}

// One planning pass: takes a snapshot under the lock, plans and carries out the step. The lock is
// held to the end, because the step refers to posts by their index in posts_, which must not shift
// in between.
void PostScheduler::runImpl()
{
    if (core_.expired())
        return;
    Lock lock(mutex_);
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "runImpl: invalid account");
        return;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const std::string who = accountInternalId(account);
    planning::Settings settings;
    settings.state = state_;
    settings.priority = postingPriority_;
    settings.afterError = behaviorAfterError_;
    settings.retryPause = core->options().postRetryPause;
    settings.nextPublicationPause = core->options().nextPublicationPause;
    settings.replanningPermitted = replanningPermitted_;
    // A post in progress keeps its place; otherwise the earliest comes first.
    const bool running = state_ == PostSchedulerState::InProgress && replanningPermitted_;
    // Once a post is in progress the order stays fixed, so the first scheduled post in the list,
    // the one that may oust it, stays the same from pass to pass.
    if (running &&
        std::none_of(posts_.begin(), posts_.end(),
                     [](const PostPtr& post) { return post->GetStatus() == PostStatus::InProgress; }))
        sortByPostingTime(posts_);
    // Left empty when the scheduler isn't running or awaits an outcome: plan returns in those
    // cases before it looks at the posts.
    std::vector<planning::PostState> states;
    if (running)
    {
        states.reserve(posts_.size());
        for (const PostPtr& post : posts_)
            states.push_back(planningStateOf(post));
    }
    const planning::Step step = planning::plan(states, scheduler::postingNow(core), settings);

    switch (step.action)
    {
    case planning::Action::Suspended:
        log(LogLevel::Info,
            boost::format("runImpl (account->internalId() = %1%): post scheduler was suspended") % who);
        return;
    case planning::Action::NotRunning:
        log(LogLevel::Warning,
            boost::format("runImpl (account->internalId() = %1%): invalid state - need InProgress, has %2%") %
                who % static_cast<int>(state_));
        return;
    // Nothing is lost by returning here, as doOnPublicationPublished starts a new pass when the
    // outcome arrives.
    case planning::Action::AwaitingOutcome:
        log(LogLevel::Info,
            boost::format(
                "runImpl (account->internalId() = %1%): posting timeline replanning is not permissible") %
                who);
        return;
    case planning::Action::Idle:
        log(LogLevel::Info, boost::format("runImpl (account->internalId() = %1%): no scheduled posts") % who);
        // An empty post makes runStep cancel the old timer and start none, so the scheduler rests
        // until something calls run() again.
        runStep(lock, account, PostPtr(), std::chrono::nanoseconds(0));
        return;
    case planning::Action::Wait:
        if (step.publicationInFlight)
            log(LogLevel::Warning,
                boost::format(
                    "processInProgressPost (account->internalId() = %1%): unable to update timeline - found "
                    "a publication with InProgress status in post with databaseId = %2%") %
                    who % idOf(posts_[step.post]));
        runStep(lock, account, posts_[step.post], step.wait);
        return;
    case planning::Action::EndPost:
        // Ends one post per pass. The new pass through run() picks the next post, or finds the
        // scheduler suspended if endPost has just suspended it.
        endPost(lock, account, step);
        run();
        return;
    }
}

// Stores the post's final status and announces it. Posted returns at once; the other reasons share
// the signal and the test for suspension at the end.
void PostScheduler::endPost(const Lock& lock, const boost::shared_ptr<Account>& account,
                            const planning::Step& step)
{
    const std::string who = accountInternalId(account);
    const PostPtr post = posts_[step.post];
    switch (step.reason)
    {
    case planning::EndReason::Posted:
        post->SetStatus(PostStatus::Posted, true);
        callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was "
                "posted") %
                who % idOf(post));
        return;
    case planning::EndReason::TimeIsUp:
        post->SetStatus(PostStatus::NotPosted, true);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was not "
                "posted (time is up)") %
                who % idOf(post));
        break;
    case planning::EndReason::PublicationNotPosted:
        post->SetStatus(PostStatus::NotPosted, true);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): post with databaseId = %2% was not "
                "posted (has not posted publication)") %
                who % idOf(post));
        break;
    case planning::EndReason::Ousted:
        // Logged with both ids: step.ousting is the index of the scheduled post whose time has
        // come.
        log(LogLevel::Info,
            boost::format("processInProgressPost (account->internalId() = %1%): according to the \"posting "
                          "priority\" setting, the post with databaseId = %2% was ousted by the post with "
                          "databaseId = %3%") %
                who % idOf(post) % idOf(posts_[step.ousting]));
        post->SetStatus(PostStatus::Ousted, true);
        break;
    }
    // Sent after the status is set, with the codes of the last attempt; for an ousted post that
    // was never refused both are zero.
    callSchedulerPostSignal(post, post->GetErrorCode(), post->GetInstagramErrorCode());
    if (step.suspend)
    {
        // The state is stored and announced after the post's own signal, so both were issued in
        // the order in which they happened.
        changeState(lock, PostSchedulerState::Suspended);
        log(LogLevel::Info,
            boost::format(
                "processInProgressPost (account->internalId() = %1%): according to the \"behavior after "
                "error\" setting, the scheduler was suspended") %
                who);
    }
}

// Replaces the current timer with one for the given post, so at most one wait is valid at a time.
void PostScheduler::runStep(const Lock&, const boost::shared_ptr<Account>& account, const PostPtr& post,
                            std::chrono::nanoseconds interval)
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
    // Each wait gets a new number, because cancel() can come too late. If the timer of wait 4
    // fires while a new pass makes it 5, makeStep gets 4, sees 5 and does nothing.
    const std::uint64_t wait = ++wait_;
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!post || !core)
        return;
    log(LogLevel::Info,
        boost::format("runStep (account->internalId() = %1%): wait %2% sec for the next step for post with "
                      "databaseId = %3%") %
            accountInternalId(account) % std::chrono::duration_cast<std::chrono::seconds>(interval).count() %
            idOf(post));
    // Weak, so that a timer waiting for hours doesn't keep the scheduler alive. The post is held
    // strongly and may have left the list by the time the timer fires; makeStep checks for that.
    const boost::weak_ptr<PostScheduler> weak = shared_from_this();
    timer_ =
        core->executor().runAsyncTimeout(interval,
                                         [weak, post, wait]
                                         {
                                             if (const boost::shared_ptr<PostScheduler> self = weak.lock())
                                                 self->makeStep(post, wait);
                                         });
}

// Runs when a wait is over. Under the lock it chooses a publication and marks it, then starts the
// worker without the lock. The outcome comes back through doOnPublicationPublished.
void PostScheduler::makeStep(const PostPtr& post, std::uint64_t wait)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "makeStep: invalid account");
        return;
    }
    const std::string who = accountInternalId(account);
    const boost::system::error_code success;
    PublicationPtr publication;
    {
        // Statuses change under the lock, so that a removal either comes
        // first (and the step does nothing) or finds them written.
        Lock lock(mutex_);
        // A wait that fired just before a later pass cancelled it.
        if (wait != wait_)
            return;
        // The post was removed during the wait, so a new pass has to choose another one.
        if (!listed(lock, post))
        {
            run();
            return;
        }
        // Off until the outcome is handled. A pass started meanwhile, by start() or resume() for
        // instance, ends as AwaitingOutcome.
        replanningPermitted_ = false;
        // True for the post's first publication. Its publications are then all set to Scheduled;
        // on later steps the statuses stay, so what is already Posted is not sent twice.
        if (post->GetStatus() != PostStatus::InProgress)
        {
            post->SetStatus(PostStatus::InProgress, true);
            log(LogLevel::Info,
                boost::format(
                    "makeStep (account->internalId() = %1%): call handler for InProgress notification "
                    "for post with databaseId = %2%") %
                    who % idOf(post));
            callSchedulerPostSignal(post, success, success);
            for (const PublicationPtr& each : post->GetPublicationsImpls())
                each->SetStatus(PublicationStatus::Scheduled, true);
        }
        for (const PublicationPtr& each : post->GetPublicationsImpls())
        {
            // The first one in order: with Posted, Scheduled, Scheduled the second is sent. A
            // publication up for a retry is Scheduled again and so goes before those after it.
            if (each->GetStatus() == PublicationStatus::Scheduled)
            {
                publication = each;
                break;
            }
        }
        if (publication)
        {
            publication->SetStatus(PublicationStatus::InProgress, true);
        }
        else
        {
            log(LogLevel::Error,
                boost::format(
                    "makeStep (account->internalId() = %1%): unexpected case - can't found scheduled "
                    "publication in post with databaseId = %2%") %
                    who % idOf(post));
            post->SetStatus(PostStatus::NoScheduledPublication, true);
            callSchedulerPostSignal(post, success, success);
            // No worker is started, so no outcome would ever turn planning on again.
            replanningPermitted_ = true;
        }
    }
    if (!publication)
    {
        // Called after the block because runImpl locks the mutex itself.
        runImpl();
        return;
    }

    const boost::weak_ptr<PostScheduler> weak = shared_from_this();
    // The lock is already released here, as an outcome delivered during the call has to take it.
    try
    {
        const CoreOptions& options = core->options();
        const boost::shared_ptr<PostWorker> worker =
            options.postWorkerFactory ? options.postWorkerFactory(core->owningCore(), account)
                                      : PostWorker::Create(PostWorkerServices::of(core), account);
        worker->MakePublication(
            publication, post,
            [weak, post](const PublicationPtr& published, const PublicationOutcome& outcome)
            {
                if (const boost::shared_ptr<PostScheduler> self = weak.lock())
                    self->doOnPublicationPublished(post, published, outcome);
            });
    }
    catch (...)
    {
        // Without an outcome the scheduler would wait for ever.
        log(LogLevel::Error, boost::format("makeStep (account->internalId() = %1%): %2%") % who %
                                 velquor::details::currentExceptionText());
        // Carries an internal error and no Instagram error, which doOnPublicationPublished treats
        // as final: the publication becomes NotPosted and is not retried.
        PublicationOutcome outcome;
        outcome.internal = make_error_code(error::make_post::unexpected);
        doOnPublicationPublished(post, publication, outcome);
    }
}

// Records the result of one attempt on the post and its publication, stores both, and starts the
// next pass.
void PostScheduler::doOnPublicationPublished(const PostPtr& post, const PublicationPtr& publication,
                                             const PublicationOutcome& outcome)
{
    const boost::system::error_code& internalError = outcome.internal;
    const boost::system::error_code& instagramError = outcome.instagram;
    if (core_.expired())
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Error, "doOnPostPublished: invalid account");
        return;
    }
    const std::string who = accountInternalId(account);
    {
        Lock lock(mutex_);
        // The check comes under the same lock as the changes, so a post can't be removed between
        // the two.
        if (!listed(lock, post))
        {
            // Removed or replaced meanwhile: storing the outcome would bring
            // its rows back.
            log(LogLevel::Info,
                boost::format(
                    "doOnPublicationPublished (account->internalId() = %1%): post with databaseId = %2% "
                    "is no longer scheduled, outcome dropped") %
                    who % idOf(post));
        }
        else
        {
            const PostTime now = scheduler::postingNow(core_.lock());
            // The pause before the next attempt or the next publication is counted from here.
            post->SetLastPostingActionTime(now);
            post->SetInstagramErrorCode(instagramError);
            // Written later with the rest. A success overwrites the error of an earlier attempt
            // with zero, so a retry that worked doesn't count as a failure when the post ends.
            post->SetInternalErrorCode(internalError, false);
            // An attempt without a link keeps the one already stored.
            if (!outcome.link.empty())
                post->SetInstagramLink(outcome.link, false);
            publication->IncrementPostingAttemptsCount();
            // No internal error means Posted. With an Instagram error as well and time left, the
            // publication is Scheduled again and the next step retries it. An internal error
            // alone, or a window that ends now or earlier, gives NotPosted, and the next pass then
            // ends the post.
            PublicationStatus status = PublicationStatus::Posted;
            if (internalError.value() != 0)
                status = instagramError.value() != 0 && post->GetTryPostingTill() > now
                             ? PublicationStatus::Scheduled
                             : PublicationStatus::NotPosted;
            publication->SetStatus(status, false);
            // A copy from an older build, now checked: stored with the outcome.
            if (outcome.checkedCopy && !publication->GetPreparedCopy())
                publication->SetPreparedCopy(*outcome.checkedCopy);
            // Comes after all the changes above, which were made without writing.
            post->writeOutcomeToDb(publication);
            log(LogLevel::Info,
                boost::format(
                    "doOnPublicationPublished (account->internalId() = %1%): handle publication (serial "
                    "number = %2%; status = %3%; postin attempts count = %4%; internalEc = %5%; "
                    "instagramEc = %6%) of post with databaseId = %7%") %
                    who % publication->GetSerialNumber().value_or(0) % statusText(status) %
                    publication->GetPostingAttemptsCount() % internalFormatErrorCode(internalError) %
                    internalFormatErrorCode(instagramError) % idOf(post));
        }
        // Set for a removed post as well, since the other posts would otherwise never be planned
        // again.
        replanningPermitted_ = true;
    }
    // Outside the block, as runImpl takes the mutex itself.
    runImpl();
}

// --- the worker's services ---------------------------------------------------------------

PostWorkerServices PostWorkerServices::of(const boost::shared_ptr<WorkerServices>& core)
{
    PostWorkerServices services;
    // Without a core the services stay empty, so the caller has to expect unset members.
    if (!core)
        return services;
    // Held weakly, so that a worker which outlives the core doesn't keep its executor alive. The
    // performer tests it on each call and gives an empty pointer once it is gone.
    const boost::weak_ptr<AsyncContext> executor = executorOf(core);
    services.executor = executor;
    services.log = core->log();
    services.publishing = core->options().publishing;
    services.site = core->options().site;
    services.performer = [executor](const boost::shared_ptr<Account>& account)
    {
        const boost::shared_ptr<AsyncContext> context = executor.lock();
        return context ? ICHttpRequestPerform::createOn(context, account) : http::HttpRequestPerformPtr();
    };
    return services;
}

// --- announcements and log -------------------------------------------------------------

void PostScheduler::callSchedulerStateSignal(PostSchedulerState state)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    // Callers hold the mutex. Sending the signal from the executor lets a subscriber call state()
    // or a setter, which lock it too. The strong pointer keeps the signals alive until the
    // handlers have run.
    core->executor().runAsync([self, state] { self->signals_->state(state); });
}

void PostScheduler::callSchedulerPostSignal(const PostPtr& post,
                                            const boost::system::error_code& internalError,
                                            const boost::system::error_code& instagramError)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<PostScheduler> self = shared_from_this();
    // Converted to the base type so that subscribers get the public interface of the post.
    const boost::shared_ptr<Post> announced = post;
    core->executor().runAsync([self, announced, internalError, instagramError]
                              { self->signals_->posts(announced, internalError, instagramError); });
}

// Takes no lock, so it can be called with or without the mutex. Without a core the text is
// dropped.
void PostScheduler::log(LogLevel level, const std::string& text) const
{
    if (const boost::shared_ptr<WorkerServices> core = core_.lock())
        core->log()->write(level, scheduler::kLogCategory, text);
}

void PostScheduler::log(LogLevel level, const boost::format& text) const
{
    if (const boost::shared_ptr<WorkerServices> core = core_.lock())
        core->log()->write(level, scheduler::kLogCategory, text);
}

boost::signals2::connection PostScheduler::subscribeOnSchedulerStateChanges(const StateCallback& callback)
{
    // The returned connection is the caller's means to unsubscribe. Destroying it does not
    // disconnect the callback; that takes disconnect() or a scoped_connection.
    return signals_->state.connect(callback);
}

boost::signals2::connection PostScheduler::subscribeOnScheduledPostsChanges(const PostCallback& callback)
{
    return signals_->posts.connect(callback);
}

// --- test access ---------------------------------------------------------------------------

std::int64_t PostSchedulerAuxiliaryMethodsTesting::waitingIntervalCalculation(
    const boost::shared_ptr<PostImpl>& post, std::chrono::nanoseconds retryPause,
    std::chrono::nanoseconds nextPublicationPause)
{
    // Uses the system clock, not the one from the options. The cast cuts fractions, so a wait of
    // 59.9 seconds is returned as 59.
    return std::chrono::duration_cast<std::chrono::seconds>(
               planning::waitingInterval(planningStateOf(post), std::chrono::system_clock::now(), retryPause,
                                         nextPublicationPause))
        .count();
}

bool PostSchedulerAuxiliaryMethodsTesting::processScheduledPosts(
    const std::vector<boost::shared_ptr<PostImpl>>& posts)
{
    // Runs the same repair as load, but without a core nothing is logged, and with store off
    // nothing is written.
    return processScheduledPostsOnStartup(boost::shared_ptr<WorkerServices>(), posts, false);
}

} // namespace instagramcommunity
} // namespace velquor
