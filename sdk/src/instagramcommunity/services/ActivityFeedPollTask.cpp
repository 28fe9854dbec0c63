/*
 * Polls an account's activity feed in repeated passes and spaces them by how much news they bring.
 * run stores the handler and queues runStep; the reader then delivers entries one by one to
 * onActivityEntry, which asks for the next until the last has come. onFeedGathered sorts the
 * result, calls the handler and arms a timer for the next runStep. Engine and account are locked
 * afresh in each of these steps, and the chain ends when either is gone. The mutex guards the
 * handler and the timer; stop clears the handler, and without one a finished pass arms no further
 * poll.
 */
#include <velquor/instagramcommunity/services/ActivityFeedPollTask.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/random/taus88.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kActivityFeedPollTaskCategory = "ActivityFeed";

// Indexed by the tracker's step, each factor from the third on being the sum of the two before it.
// kLastStep is the last valid index and has to change with the table.
const std::uint32_t kMultipliers[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
const std::uint32_t kLastStep = 11;

// The kinds the standard handler stores, in the order it stores them.
struct Activity
{
    std::uint32_t type;
    const char* label;
};
// defaultHandler filters by this table and then gives the third kind whatever the first two leave.
// A fourth kind would need the index test there moved to the new last entry.
const Activity kActivities[] = {{2, "instagram.comment"}, {3, "instagram.follow"}, {1, "instagram.like"}};

// One spread for every task of the process, seeded on first use.
double nextSpread()
{
    // Drawing a number changes the generator's state, so tasks on different threads have to take
    // turns.
    static std::mutex mutex;
    static boost::random::taus88 generator(static_cast<std::uint32_t>(std::time(nullptr)));
    static boost::random::uniform_real_distribution<double> spread(-0.15, 0.15);
    std::lock_guard<std::mutex> lock(mutex);
    return spread(generator);
}

std::uint32_t clamped(double value, std::uint32_t low, std::uint32_t high)
{
    // Truncated to whole milliseconds; NaN and negatives end at the low end.
    if (!(value >= static_cast<double>(low)))
        return low;
    // Both range tests come before the cast, since converting a double that does not fit the
    // integer type is undefined. Infinity ends here, at the high end.
    if (value > static_cast<double>(high))
        return high;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t milliseconds(std::chrono::milliseconds value)
{
    // A negative option becomes 0 here; converted to unsigned as it is, it would turn into a huge
    // bound.
    return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(0, value.count()));
}

long long wholeSeconds(std::chrono::nanoseconds delay)
{
    // Drops the fraction, so 1.9 seconds reads as 1. The result goes into log lines, not into a
    // timer.
    return static_cast<long long>(delay.count() / 1000000000);
}

std::string userName(const boost::shared_ptr<Account>& account)
{
    // The destructor logs through this, when the account may already be gone.
    return account ? account->userName() : std::string();
}

} // namespace

// --- IntervalTracker ----------------------------------------------------------

ActivityFeedPollTask::IntervalTracker::IntervalTracker(const Bounds& b)
    : baseInterval(b.baseLow), maximumInterval(b.maximumHigh), bounds(b)
{
}

void ActivityFeedPollTask::IntervalTracker::setup(std::uint32_t count)
{
    followers = count;
    const float a = std::log10(static_cast<float>(count));
    baseInterval = clamped((5 - a) * 27.5 * 1000 + 5 * 1000 + 0.5, bounds.baseLow, bounds.baseHigh);
    maximumInterval = clamped(((5 - a) * 5 + 5) * 60000 + 0.5, bounds.maximumLow, bounds.maximumHigh);
}

// Gives the wait before the next poll: the base interval times the step's multiplier, spread by up
// to 15 percent either way. With a base of 60 seconds and a maximum of 15 minutes, step 3 (factor
// 5) gives 255 to 345 seconds, while step 6 (factor 21) is cut to 15 minutes.
std::chrono::nanoseconds ActivityFeedPollTask::IntervalTracker::interval(bool reset)
{
    // The limited step is stored back, which keeps the table index valid however many quiet polls
    // update has counted.
    step = reset ? 0 : std::min(step, kLastStep);
    const double m = kMultipliers[step];
    const double r = nextSpread();
    const double v = (1 + r) * (m * baseInterval) + 0.5;
    std::uint32_t delay = baseInterval;
    // A value below the base falls back to the base, so at step 0 the spread can lengthen the wait
    // but not shorten it.
    if (v >= baseInterval)
        delay = v >= maximumInterval ? maximumInterval : static_cast<std::uint32_t>(v);
    return std::chrono::milliseconds(delay);
}

void ActivityFeedPollTask::IntervalTracker::update(std::int64_t, std::int64_t, std::uint32_t merged,
                                                   std::uint32_t dropped)
{
    // Anything merged or dropped counts as news and brings the next wait back to the shortest; a
    // quiet poll moves one multiplier up. The two timestamps play no part.
    if (merged != 0 || dropped != 0)
        step = 0;
    else
        ++step;
}

void ActivityFeedPollTask::IntervalTracker::error()
{
    --step;
}

// --- task -----------------------------------------------------------------------

boost::shared_ptr<ActivityFeedPollTask>
ActivityFeedPollTask::create(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<ActivityFeedPollTask> task =
        boost::make_shared<ActivityFeedPollTask>(core, account);
    // run makes a new reader only after a stop, so the first one has to be made here.
    task->reset();
    return task;
}

ActivityFeedPollTask::ActivityFeedPollTask(const boost::shared_ptr<WorkerServices>& core,
                                           const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
    // Without an engine the tracker keeps its default bounds; run then returns before it starts a
    // poll.
    if (core)
    {
        const CoreOptions& options = core->options();
        IntervalTracker::Bounds bounds;
        bounds.baseLow = milliseconds(options.activityBaseLow);
        bounds.baseHigh = milliseconds(options.activityBaseHigh);
        bounds.maximumLow = milliseconds(options.activityMaximumLow);
        bounds.maximumHigh = milliseconds(options.activityMaximumHigh);
        tracker_ = IntervalTracker(bounds);
    }
}

ActivityFeedPollTask::~ActivityFeedPollTask()
{
    // stop takes no shared pointer to the task, which is what allows the call here:
    // shared_from_this would throw in a destructor.
    stop();
    if (const boost::shared_ptr<WorkerServices> core = core_.lock())
        core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                           boost::format("Destroy ActivityFeedPollTask for account %1%") %
                               userName(account_.lock()));
}

// An empty handler leaves the stored one in place. The new handler is stored before the step is
// queued, so the pass it starts will find it.
void ActivityFeedPollTask::run(Handler&& handler)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handler)
            handler_ = std::move(handler);
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    // A stopped poll starts again with a fresh reader: its last pass may
    // have ended half way.
    const bool restart = stopped_.exchange(false);
    const boost::shared_ptr<ActivityFeedPollTask> self = shared_from_this();
    core->executor().runAsync(
        [self, restart]
        {
            if (restart)
                self->reset();
            self->runStep();
        });
}

void ActivityFeedPollTask::runWithDefaultHandler()
{
    // The handler is stored in the task itself, so a strong pointer here would make the task keep
    // itself alive.
    const boost::weak_ptr<ActivityFeedPollTask> weak = shared_from_this();
    run(
        [weak](const std::vector<boost::shared_ptr<ActivityElement>>& elements)
        {
            if (const boost::shared_ptr<ActivityFeedPollTask> task = weak.lock())
                task->defaultHandler(elements);
        });
}

// Runs until one pass succeeds, then calls done; failed attempts are retried first. done must not
// be empty, because calling an empty boost::function throws. It is not called when the poll is
// stopped or the account is removed before the pass ends.
void ActivityFeedPollTask::runOnce(const boost::function<void()>& done)
{
    // Held strongly on purpose: the stored handler keeps the task alive until the pass is over,
    // and stop breaks the cycle by dropping it.
    const boost::shared_ptr<ActivityFeedPollTask> task = shared_from_this();
    run(
        [task, done](const std::vector<boost::shared_ptr<ActivityElement>>& elements)
        {
            task->defaultHandler(elements);
            done();
            // With the handler gone, onFeedGathered sees running() as false and arms no new poll.
            task->stop();
        });
}

void ActivityFeedPollTask::pause()
{
    setPaused(true);
}

void ActivityFeedPollTask::resume()
{
    setPaused(false);
}

// The flag changes in a queued call, so paused() may still give the old value right after pause or
// resume. A paused poll is not cancelled: its steps look at the flag and come back after
// activityPausedWait.
void ActivityFeedPollTask::setPaused(bool value)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ActivityFeedPollTask> self = shared_from_this();
    core->executor().runAsync([self, value] { self->paused_ = value; });
}

void ActivityFeedPollTask::stop()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    Handler dropped;
    boost::shared_ptr<AsyncTimer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(handler_);
        timer = timer_;
    }
    // Set before the cancel, because a step that is already on its way can no longer be cancelled;
    // it finds the flag in lockLiveAccount and ends there.
    stopped_ = true;
    if (timer && !core->executor().disposed())
        timer->cancel();
    // What the handler holds goes outside the lock.
}

bool ActivityFeedPollTask::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A stored handler is what counts as running, so this turns false at once on stop, even if a
    // step is still under way.
    return !handler_.empty();
}

bool ActivityFeedPollTask::paused() const
{
    return paused_;
}

bool ActivityFeedPollTask::stopped() const
{
    return stopped_;
}

ActivityFeedPollTask::IntervalTracker ActivityFeedPollTask::tracker() const
{
    return tracker_;
}

// The timer's callback holds the task, so a waiting poll stays alive without its owner. The timer
// is kept for stop to cancel.
template <class Step>
void ActivityFeedPollTask::arm(const boost::shared_ptr<WorkerServices>& core, std::chrono::nanoseconds delay,
                               Step step)
{
    const boost::shared_ptr<ActivityFeedPollTask> self = shared_from_this();
    const boost::shared_ptr<AsyncTimer> timer =
        core->executor().runAsyncTimeout(delay, [self, step] { step(*self); });
    std::lock_guard<std::mutex> lock(mutex_);
    timer_ = timer;
}

ReceiveActivityFeed::Callback ActivityFeedPollTask::entryCallback()
{
    const boost::shared_ptr<ActivityFeedPollTask> self = shared_from_this();
    return [self](const boost::shared_ptr<ActivityElement>& entry, const boost::system::error_code& error,
                  bool last) { self->onActivityEntry(entry, error, last); };
}

namespace
{

// Takes the engine and the account when both live, the poll goes on and the
// account is not being removed; a step finding it stopped or removed logs
// that and ends.
bool lockLiveAccount(const boost::weak_ptr<WorkerServices>& weakCore,
                     const boost::weak_ptr<Account>& weakAccount, bool stopped,
                     boost::shared_ptr<WorkerServices>& core, boost::shared_ptr<Account>& account)
{
    // The callers return on false without arming a timer, which ends the chain. On true, the two
    // strong pointers keep engine and account alive for the rest of the step.
    core = weakCore.lock();
    account = weakAccount.lock();
    if (!core || !account)
        return false;
    if (stopped)
    {
        core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                           boost::format("%1%, activity feed poll stopped") % account->userName());
        return false;
    }
    if (core->accountDisposing(account))
    {
        core->log()->write(LogLevel::Warning, kActivityFeedPollTaskCategory,
                           boost::format("%1%, account is disposing") % account->userName());
        return false;
    }
    return true;
}

} // namespace

// Throws away a partly gathered pass together with its reader, so that entries of two passes do
// not mix.
void ActivityFeedPollTask::reset()
{
    gathered_.clear();
    reader_ = ReceiveActivityFeed::create(core_.lock(), account_.lock());
    attempts_ = 0;
}

void ActivityFeedPollTask::runStep()
{
    boost::shared_ptr<WorkerServices> core;
    boost::shared_ptr<Account> account;
    if (!lockLiveAccount(core_, account_, stopped_, core, account))
        return;
    if (account->authorized())
    {
        if (paused_)
        {
            // Nothing wakes the poll on resume; it looks again after this wait.
            arm(core, core->options().activityPausedWait, [](ActivityFeedPollTask& task) { task.runStep(); });
            return;
        }
        attempts_ = 0;
        reader_->continueProcess(entryCallback());
        return;
    }
    ++attempts_;
    // Passing true puts the step back to 0, so an account waiting for its login is checked at
    // about the base interval, and polling starts from there once it is authorized.
    const std::chrono::nanoseconds delay = tracker_.interval(true);
    // Logs the 10th, 20th, 30th check and so on, to keep a long wait from filling the log.
    if (attempts_ % 10 == 0)
        core->log()->write(
            LogLevel::Warning, kActivityFeedPollTaskCategory,
            boost::format("%1%, non authorized account, next poll will be taken after %2% seconds.") %
                account->userName() % wholeSeconds(delay));
    arm(core, delay, [](ActivityFeedPollTask& task) { task.runStep(); });
}

void ActivityFeedPollTask::onActivityEntry(const boost::shared_ptr<ActivityElement>& entry,
                                           const boost::system::error_code& error, bool last)
{
    boost::shared_ptr<WorkerServices> core;
    boost::shared_ptr<Account> account;
    if (!lockLiveAccount(core_, account_, stopped_, core, account))
        return;
    if (error == make_error_code(error::general::account_removed))
    {
        core->log()->write(LogLevel::Warning, kActivityFeedPollTaskCategory,
                           boost::format("%1%, obtaining activity feed was cancelled") % account->userName());
        return;
    }
    if (paused_)
    {
        // The same reply is delivered again after the wait, so a pause in mid-pass loses no entry,
        // and the reader is not asked for more meanwhile.
        arm(core, core->options().activityPausedWait,
            [entry, error, last](ActivityFeedPollTask& task) { task.onActivityEntry(entry, error, last); });
        return;
    }
    if (!error && last)
    {
        core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                           boost::format("%1%, all done, gathered %2% activity entries") %
                               account->userName() % gathered_.size());
        const boost::shared_ptr<ActivityFeedPollTask> self = shared_from_this();
        // Queued rather than called, since onFeedGathered replaces the reader whose callback is
        // running now.
        core->executor().runAsync([self] { self->onFeedGathered(); });
        return;
    }
    if (!error)
    {
        // An empty entry is skipped but the reading goes on. The sort in onFeedGathered
        // dereferences what is stored, so no null may get in.
        if (entry)
            gathered_.push_back(entry);
        reader_->continueProcess(entryCallback());
        return;
    }
    const std::int32_t n = attempts_;
    attempts_ = n + 1;
    const boost::shared_ptr<const CoreSettings> settings = core->settings();
    const std::chrono::nanoseconds delay =
        settings->moderateWaitDuration() * settings->getDurationMultiplier(n);
    core->log()->write(
        LogLevel::Warning, kActivityFeedPollTaskCategory,
        boost::format("%1%, error while obtaining activity feed (ec = %2%). Next attempt will be "
                      "taken after %3% seconds.") %
            account->userName() % error % wholeSeconds(delay));
    tracker_.error();
    arm(core, delay, [](ActivityFeedPollTask& task) { task.runStep(); });
    reset();
}

void ActivityFeedPollTask::onFeedGathered()
{
    boost::shared_ptr<WorkerServices> core;
    boost::shared_ptr<Account> account;
    if (!lockLiveAccount(core_, account_, stopped_, core, account))
        return;
    // Newest first is the order handlers receive; defaultHandler relies on it for its reversal and
    // for the first and last timestamps.
    std::sort(gathered_.begin(), gathered_.end(),
              [](const boost::shared_ptr<ActivityElement>& a, const boost::shared_ptr<ActivityElement>& b)
              { return a->timestamp() > b->timestamp(); });
    // A copy runs: the handler may stop the task, which drops the stored one.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    if (handler)
        handler(gathered_);
    handler.clear();
    // Tested after the handler has run, because the handler may have stopped the task.
    if (running())
    {
        if (const boost::shared_ptr<User> user = account->user())
            if (const boost::optional<std::int32_t> followers = user->followersCount())
                tracker_.setup(static_cast<std::uint32_t>(*followers));
        // Comes after the handler and setup: defaultHandler has by then moved the step, and setup
        // has refreshed the base and the maximum if the follower count is known.
        const std::chrono::nanoseconds delay = tracker_.interval(false);
        core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                           boost::format("%1%, scheduling a new poll of activity feed after %2% seconds") %
                               account->userName() % wholeSeconds(delay));
        arm(core, delay, [](ActivityFeedPollTask& task) { task.runStep(); });
    }
    // Has to wait until the handler is done, as it was given gathered_ itself.
    reset();
}

void ActivityFeedPollTask::defaultHandler(const std::vector<boost::shared_ptr<ActivityElement>>& entries)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account)
        return;
    LabeledTimingEvents& events = core->events(account);

    std::vector<boost::shared_ptr<ActivityElement>> selection;
    for (const boost::shared_ptr<ActivityElement>& entry : entries)
        if (entry && std::any_of(std::begin(kActivities), std::end(kActivities),
                                 [&entry](const Activity& a) { return a.type == entry->type(); }))
            selection.push_back(entry);
    // Puts the oldest first; the stable partitions below keep that order within each group.
    std::reverse(selection.begin(), selection.end());

    std::uint32_t merged = 0;
    std::uint32_t dropped = 0;
    if (!selection.empty())
    {
        const std::size_t lastIndex = selection.size() - 1;
        auto cursor = selection.begin();
        for (const Activity& activity : kActivities)
        {
            // Moves the current kind to the front of what is left. Types 1, 2, 3, 1 become 2, 1,
            // 3, 1 after the first round and 2, 3, 1, 1 after the second; the rest is then all of
            // the third kind, so it needs no partition.
            const auto end =
                &activity == &kActivities[2]
                    ? selection.end()
                    : std::stable_partition(cursor, selection.end(),
                                            [&activity](const boost::shared_ptr<ActivityElement>& e)
                                            { return e->type() == activity.type; });
            // Both indexes are for the log line and are kept within the selection, because a group
            // can be empty. The timestamps logged for an empty group belong to its neighbours.
            const std::size_t from = std::min<std::size_t>(cursor - selection.begin(), lastIndex);
            const std::size_t to =
                end == selection.begin() ? 0 : std::min<std::size_t>(end - selection.begin() - 1, lastIndex);
            core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                               boost::format("%1%, activity = %2%, first = %3%, last = %4%") %
                                   account->userName() % activity.type % selection[from]->timestamp() %
                                   selection[to]->timestamp());
            std::vector<Event> group;
            group.reserve(static_cast<std::size_t>(end - cursor));
            for (auto it = cursor; it != end; ++it)
            {
                Event event;
                event.time = (*it)->timestamp();
                event.user = (*it)->user();
                event.photo = (*it)->photo();
                group.push_back(std::move(event));
            }
            merged += static_cast<std::uint32_t>(events.merge(activity.label, group));
            dropped += static_cast<std::uint32_t>(events.drop(activity.label, group));
            cursor = end;
        }
    }

    // The entries come newest first, so the back holds the earliest time. -1 stands for no entry.
    const std::int64_t first = entries.empty() || !entries.back() ? -1 : entries.back()->timestamp();
    const std::int64_t last = entries.empty() || !entries.front() ? -1 : entries.front()->timestamp();
    // Also reached when nothing was selected: zero merged and dropped then lengthen the next wait.
    tracker_.update(first, last, merged, dropped);
    core->log()->write(LogLevel::Info, kActivityFeedPollTaskCategory,
                       boost::format("%1%, got %2% activity records (%3% - %4%), %5% merged, %6% dropped") %
                           account->userName() % entries.size() % first % last % merged % dropped);
}

} // namespace instagramcommunity
} // namespace velquor
