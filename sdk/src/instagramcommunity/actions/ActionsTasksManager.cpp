/*
 * Keeps a list of queue tasks and, while ordered performing is on, holds back the tasks of one
 * action type so that the one with the lowest timestamp goes first. Tasks enter through add, are
 * launched through start or resume, and report their progress through updateState, which drops
 * ended tasks and wakes the next in line. The switch between the two modes arrives from the
 * account context once init has subscribed to it, and it re-sorts tasks already stored. The list
 * and the mode flag share one mutex: public entry points and the mode handler take it, while the
 * private helpers rely on it being held.
 */
#include <velquor/instagramcommunity/actions/ActionsTasksManager.h>

#include <algorithm>
#include <set>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/actions/ActionsQueueTask.h>
#include <velquor/instagramcommunity/common/ActionServices.h>

#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<ActionsTasksManager>
ActionsTasksManager::create(const boost::shared_ptr<ActionServices>& core,
                            const boost::shared_ptr<Account>& account)
{
    return velquor::details::makeShared<ActionsTasksManager>(core, account);
}

ActionsTasksManager::ActionsTasksManager(const boost::shared_ptr<ActionServices>& core,
                                         const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

ActionsTasksManager::~ActionsTasksManager() = default;

void* ActionsTasksManager::internalId() const
{
    // The object's address serves as its id in log lines; the cast is needed because this const
    // method returns a non-const pointer.
    return const_cast<ActionsTasksManager*>(this);
}

void ActionsTasksManager::log(LogLevel level, const boost::format& text) const
{
    // A message is dropped when the services are gone. This method is called with mutex_ held, so
    // it must not take that mutex itself.
    if (const boost::shared_ptr<ActionServices> core = core_.lock())
        core->log()->write(level, "ActionsTasksManager", text);
}

// Must run on an object already held by a shared_ptr, since shared_from_this does not work inside
// the constructor. If the services, the account or its context are gone, no subscription is made
// and later mode changes do not reach this object.
void ActionsTasksManager::init()
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = account_.lock();
    if (!account)
    {
        log(LogLevel::Warning, boost::format("init (internalId = %1%): invalid account") % internalId());
        return;
    }
    const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
    if (!context)
    {
        log(LogLevel::Warning,
            boost::format("init (internalId = %1%): invalid account context") % internalId());
        return;
    }
    // Weak: the context owns the manager and outlives its own slots.
    const boost::weak_ptr<ActionsTasksManager> weak = shared_from_this();
    context->subscribeOnOrderedTaskPerformingChanges(
        [weak](bool value)
        {
            if (const boost::shared_ptr<ActionsTasksManager> self = weak.lock())
                self->doOnManagingEnabledChanged(value);
        });
}

bool ActionsTasksManager::orderedPerforming() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return managingEnabled_;
}

void ActionsTasksManager::add(const ManagedItem& item)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A task that has already ended is ignored without a log line, so it can never become the head
    // of a line and block the tasks behind it.
    switch (item.state.value)
    {
    case TaskState::FINISHED:
    case TaskState::DELETED:
    case TaskState::FatalError:
    case TaskState::AccessError:
        return;
    default:
        break;
    }
    if (item.queue.expired())
    {
        log(LogLevel::Warning,
            boost::format("add (internalId = %1%): can't add managed item - invalid task queue") %
                internalId());
        return;
    }
    // Storing does not launch anything, even when the item is alone in its line; that takes a
    // later start or resume.
    items_.push_back(item);
}

// Builds the line for one type, oldest timestamp first, so timestamps 30, 10, 20 come back as 10,
// 20, 30. Items with equal timestamps have no guaranteed order. The pointers lead into items_, so
// the caller must hold mutex_ and finish with them before adding or erasing items.
std::vector<ManagedItem*> ActionsTasksManager::line(InstagramActionType type)
{
    std::vector<ManagedItem*> result;
    for (ManagedItem& item : items_)
    {
        if (item.type == type)
            result.push_back(&item);
    }
    std::sort(result.begin(), result.end(),
              [](const ManagedItem* a, const ManagedItem* b) { return a->timestamp < b->timestamp; });
    return result;
}

void ActionsTasksManager::start(void* const& internalId)
{
    startOrResume(internalId, false);
}

void ActionsTasksManager::resume(void* const& internalId)
{
    startOrResume(internalId, true);
}

// Without managing, the task is launched at once. With managing on, only the head of its type's
// line is launched and others are put in line: with timestamps 10 and 20, starting the second
// calls putInLine, while starting the first calls start.
void ActionsTasksManager::startOrResume(void* const& id, bool resuming)
{
    const char* name = resuming ? "resume" : "start";
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [id](const ManagedItem& item) { return item.internalId == id; });
    if (found == items_.end())
    {
        log(LogLevel::Info,
            boost::format("%1% (internalId = %2%): can't find managed item with internalId = %3%") % name %
                internalId() % id);
        return;
    }
    // Locking here keeps the queue alive through the calls below. A dead queue is reported in each
    // branch, because the wording depends on what was about to be done.
    const boost::shared_ptr<ActionsQueueTask> queue = found->queue.lock();
    if (!managingEnabled_)
    {
        if (!queue)
        {
            log(LogLevel::Info, boost::format("%1% (internalId = %2%): can't %1% managed item with "
                                              "internalId = %3% - invalid task queue") %
                                    name % internalId() % id);
            return;
        }
        if (resuming)
            queue->resume();
        else
            queue->start();
        return;
    }
    const std::vector<ManagedItem*> items = line(found->type);
    const bool first = !items.empty() && items.front()->internalId == id;
    if (!queue)
    {
        log(LogLevel::Info,
            boost::format(
                "%1% (internalId = %2%): can't %3% managed item with internalId = %4% - invalid task queue") %
                name % internalId() % (first ? name : "put in line") % id);
        return;
    }
    if (!first)
        queue->putInLine();
    else if (resuming)
        queue->resume();
    else
        queue->start();
}

void ActionsTasksManager::updateState(void* const& id, TaskState state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [id](const ManagedItem& item) { return item.internalId == id; });
    if (found == items_.end())
    {
        log(LogLevel::Info,
            boost::format("updateState (internalId = %1%): can't find managed item with internalId = %2%") %
                internalId() % id);
        return;
    }
    // This is where a stored state changes; the calls to the queue elsewhere leave it untouched,
    // so inspect and the mode switch judge by the last state reported here.
    found->state = state;
    // Any other state leaves the item in its place. A task being deleted gives up its place right
    // away, so the next one need not wait for the deletion to end.
    if (state.value != TaskState::FINISHED && state.value != TaskState::InDeletingProcess)
        return;
    // Copied before the erase, which invalidates found.
    const InstagramActionType type = found->type;
    items_.erase(found);
    if (managingEnabled_)
        inspect(type);
}

// Wakes the head of one type's line after a removal. Expects mutex_ to be held.
void ActionsTasksManager::inspect(InstagramActionType type)
{
    if (items_.empty())
    {
        log(LogLevel::Info,
            boost::format("inspect (internalId = %1%): storage of managed items is empty") % internalId());
        return;
    }
    const std::vector<ManagedItem*> items = line(type);
    if (items.empty())
        return;
    ManagedItem& first = *items.front();
    switch (first.state.value)
    {
    // A paused head keeps its place and holds up the line: if the task at 10 is paused and the one
    // at 20 is in line, neither is resumed.
    case TaskState::Paused:
    case TaskState::InPausingProcess:
        log(LogLevel::Info,
            boost::format("inspect (internalId = %1%): the first task in line is paused") % internalId());
        return;
    case TaskState::InLine:
    case TaskState::InPuttingInLineProcess:
        if (const boost::shared_ptr<ActionsQueueTask> queue = first.queue.lock())
            queue->resume();
        else
            log(LogLevel::Info,
                boost::format("inspect (internalId = %1%): can't resume managed item with internalId = "
                              "%2% - invalid task queue") %
                    internalId() % first.internalId);
        return;
    // A head in any other state, such as one already in progress, needs no push.
    default:
        return;
    }
}

void ActionsTasksManager::enableManaging()
{
    // The set yields each type once, so each line is built and walked a single time.
    std::set<InstagramActionType> types;
    for (const ManagedItem& item : items_)
        types.insert(item.type);
    for (const InstagramActionType type : types)
    {
        const std::vector<ManagedItem*> items = line(type);
        // Starts at 1 because the head may carry on. With 10 in progress, 20 waiting and 30
        // paused, only 20 is put in line; the paused one is left alone.
        for (std::size_t i = 1; i < items.size(); ++i)
        {
            const ManagedItem& item = *items[i];
            if (item.state.value != TaskState::InProgress && item.state.value != TaskState::Wait)
                continue;
            if (const boost::shared_ptr<ActionsQueueTask> queue = item.queue.lock())
                queue->putInLine();
            else
                log(LogLevel::Info,
                    boost::format("enableManaging (internalId = %1%): can't put in line managed item "
                                  "with internalId = %2% - invalid task queue") %
                        internalId() % item.internalId);
        }
    }
}

// Releases tasks of every type at once, since order no longer matters. Paused tasks are skipped
// and stay paused.
void ActionsTasksManager::disableManagin()
{
    for (const ManagedItem& item : items_)
    {
        if (item.state.value != TaskState::InLine && item.state.value != TaskState::InPuttingInLineProcess)
            continue;
        // A dead queue is logged and passed over: the tasks after it must not
        // stay in line for good.
        if (const boost::shared_ptr<ActionsQueueTask> queue = item.queue.lock())
            queue->resume();
        else
            log(LogLevel::Info,
                boost::format("disableManagin (internalId = %1%): can't resume managed item with "
                              "internalId = %2% - invalid task queue") %
                    internalId() % item.internalId);
    }
}

void ActionsTasksManager::doOnManagingEnabledChanged(bool enabled)
{
    // The flag and the sweep over stored tasks share one lock, so a concurrent start or
    // updateState sees the old mode or the new one fully applied, not a half-made switch.
    std::lock_guard<std::mutex> lock(mutex_);
    managingEnabled_ = enabled;
    if (enabled)
        enableManaging();
    else
        disableManagin();
}

} // namespace instagramcommunity
} // namespace velquor
