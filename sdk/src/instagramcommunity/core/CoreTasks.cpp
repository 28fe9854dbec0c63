// The Core's search and action task operations, the account-wide action
// settings, and the user-list and affected-list operations.

#include <velquor/instagramcommunity/Core.h>

#include "accounts/details/AccountsRegistry.h"

#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include <boost/atomic/atomic.hpp>
#include <boost/format.hpp>
#include <boost/functional/hash.hpp>
#include <boost/throw_exception.hpp>

#include "accounts/details/AccountImpl.h"
#include "actions/details/ActionsTaskImpl.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/AccountContext.h>
#include <velquor/instagramcommunity/Database.h>
#include <velquor/instagramcommunity/EngineUtils.h>
#include <velquor/instagramcommunity/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/InstagramAction.h>
#include <velquor/instagramcommunity/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/Photo.h>
#include <velquor/instagramcommunity/Restrictions.h>
#include <velquor/instagramcommunity/SearchTask.h>
#include <velquor/instagramcommunity/SearchTaskSettings.h>
#include <velquor/instagramcommunity/User.h>
#include <velquor/instagramcommunity/UsersList.h>
#include <velquor/instagramcommunity/UsersListInternal.h>
#include <velquor/sqlite/Uuid.h>

#include "../../details/CurrentException.h"
#include "core/details/LoadingProgress.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const unsigned kSearchesFirst = 55;
const unsigned kSearchesLast = 67;
const unsigned kActionsFirst = 68;
const unsigned kActionsLast = 87;

std::string diagnostic()
{
    return velquor::details::currentExceptionText();
}

template <class Record>
using RecordsById = std::unordered_map<boost::uuids::uuid, Record, boost::hash<boost::uuids::uuid>>;

} // namespace

// --- search tasks ---------------------------------------------------------------------------

boost::shared_ptr<SearchTask> Core::createSearchTask(const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<SearchTaskSettings>& settings)
{
    if (!account)
    {
        log()->write(LogLevel::Error, "Core", "createSearchTask: invalid account pointer");
        return boost::shared_ptr<SearchTask>();
    }
    if (!account->identifier())
    {
        log()->write(LogLevel::Error, "Core", "createSearchTask: invalid account identifier");
        return boost::shared_ptr<SearchTask>();
    }
    try
    {
        const boost::shared_ptr<SearchTask> task =
            CreateSearchTask::create(shared_from_this(), account, settings, KeyValueMap());
        if (!task)
            return task;
        const boost::shared_ptr<SearchTask::Impl>& impl = task->getImpl();
        try
        {
            impl->databaseId(database().updateSearch(impl->toDatabaseEntry()));
        }
        catch (...)
        {
            // Not registered: a task without its row would vanish at the next start.
            log()->write(LogLevel::Error, "Can't add search entry to databse: " + diagnostic());
            return boost::shared_ptr<SearchTask>();
        }
        const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
        if (!context)
        {
            log()->write(LogLevel::Error, "createSearchTask: invalid account context");
            return boost::shared_ptr<SearchTask>();
        }
        context->searchTasks().add(task);
        return task;
    }
    catch (...)
    {
        log()->write(LogLevel::Error, diagnostic());
        return boost::shared_ptr<SearchTask>();
    }
}

void Core::removeSearchTask(const boost::shared_ptr<SearchTask>& task)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsync([self, task] { self->removeSearchTaskNow(task); });
}

void Core::removeSearchTaskNow(const boost::shared_ptr<SearchTask>& task)
{
    if (!task)
    {
        log()->write(LogLevel::Error, "removeSearchTask: invalid pointer");
        return;
    }
    const boost::shared_ptr<Account> account = task->account();
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (account && context)
    {
        try
        {
            context->searchTasks().remove(task);
        }
        catch (...)
        {
            // The task still goes: a list that lost it must not keep its rows alive.
            log()->write(LogLevel::Error, "Core", "removeSearchTask: " + diagnostic());
        }
    }
    task->stop();
    const boost::shared_ptr<SearchTask::Impl>& impl = task->getImpl();
    if (impl && impl->hasDatabaseId())
    {
        try
        {
            database().removeSearch(*impl->databaseId());
        }
        catch (...)
        {
            log()->write(LogLevel::Error, "Can't remove search entry from databse: " + diagnostic());
        }
    }
}

void Core::loadSearches(const OnLoadingProgress& progress)
{
    if (!inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadSearches: invalid thread"));
    const std::vector<DatabaseSearchEntry> rows = database().loadSearches();
    raiseProgress(kSearchesFirst);
    const unsigned count = static_cast<unsigned>(rows.size());
    const unsigned step = calcProgressStep(kSearchesFirst, kSearchesLast, count);
    const unsigned divider = calcSimpleDividerForProgressInterval(kSearchesFirst, kSearchesLast, count, step);
    unsigned number = 0;
    for (const DatabaseSearchEntry& row : rows)
    {
        ++number;
        if (!row.accountId)
        {
            log()->write(LogLevel::Warning, "Invalid 'search' entry loaded from db: empty id");
            continue;
        }
        const boost::shared_ptr<AccountContext> context = registry_->find(*row.accountId);
        if (!context)
        {
            log()->write(LogLevel::Warning,
                         "Invalid 'search' entry loaded from db: can't find appropriate account");
            continue;
        }
        try
        {
            const boost::shared_ptr<SearchTask> task = CreateSearchTask::create(
                shared_from_this(), context->account(), SearchTaskSettings::create(row.json),
                velquor::jsonToKeyValue(row.state), row.id);
            if (!task)
                continue;
            const boost::shared_ptr<SearchTask::Impl>& impl = task->getImpl();
            if (row.maxResultsCount != -1)
                impl->maxResults(row.maxResultsCount);
            impl->timestamp(row.timestamp);
            impl->applyAttributes(row.additionalParams);
            // Kept so that the task writes back the row it came from.
            impl->flag(row.flag);
            if (row.flag == 0)
                context->searchTasks().add(task);
            else if (row.flag == 1)
                context->setUserProfile(task);
        }
        catch (...)
        {
            log()->write(LogLevel::Error, "Load search error: " + diagnostic());
        }
        if (number % divider == 0)
        {
            const unsigned value = increaseProgress(step, kSearchesLast);
            if (progress)
                progress(value, CoreLoadingState::SearchTasks);
        }
    }
}

// --- action tasks ---------------------------------------------------------------------------

boost::shared_ptr<ActionsTask> Core::createActionsTask(const boost::shared_ptr<Account>& account,
                                                       InstagramActionType type,
                                                       const boost::shared_ptr<ActionTaskSettings>& settings)
{
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (!context)
        return boost::shared_ptr<ActionsTask>();
    try
    {
        const boost::shared_ptr<ActionsTask> task = ActionsTaskImpl::create(
            shared_from_this(), account, type, settings, context->actionsTasksManagerPtr());
        log()->write(LogLevel::Trace, "Core",
                     boost::format("createActionsTask: type: %1%, settings: %2%") % static_cast<int>(type) %
                         (settings ? settings->serialize() : std::string()));
        const boost::shared_ptr<ActionsTaskImpl> impl = boost::static_pointer_cast<ActionsTaskImpl>(task);
        impl->databaseId(database().updateActionTask(impl->toDatabaseEntry(), false));
        context->actionTasks().add(task);
        return task;
    }
    catch (...)
    {
        // Nothing half-made is handed out: a task without its row is gone at the next start.
        log()->write(LogLevel::Error, "Core", "createActionsTask: exception: " + diagnostic());
        return boost::shared_ptr<ActionsTask>();
    }
}

void Core::removeActionTask(const boost::shared_ptr<ActionsTask>& task)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsync([self, task] { self->removeActionTaskNow(task); });
}

void Core::removeActionTaskNow(const boost::shared_ptr<ActionsTask>& task)
{
    if (!task)
    {
        log()->write(LogLevel::Error, "Core", "removeActionTask: invalid pointer");
        return;
    }
    const boost::shared_ptr<Account> account = task->account();
    const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
    if (account && context)
    {
        try
        {
            context->actionTasks().remove(task);
        }
        catch (...)
        {
            // The task still goes: a list that lost it must not keep its rows alive.
            log()->write(LogLevel::Error, "Core", "removeActionTask: " + diagnostic());
        }
    }
    task->deleteTask();
    const boost::shared_ptr<ActionsTaskImpl> impl = boost::dynamic_pointer_cast<ActionsTaskImpl>(task);
    if (impl && impl->hasDatabaseId())
    {
        try
        {
            database().removeActionTask(*impl->databaseId());
        }
        catch (...)
        {
            log()->write(LogLevel::Error, "Core", "Can't remove actions entry from databse: " + diagnostic());
        }
    }
}

void Core::loadActions(const OnLoadingProgress& progress)
{
    if (!inMainThread())
        BOOST_THROW_EXCEPTION(std::runtime_error("Core::loadActions: invalid thread"));
    try
    {
        database().cleanupCompletedActions();
        database().cleanupDeletedTasks();
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "cleanupCompletedActions failed: " + diagnostic());
        log()->write(LogLevel::Error, "Core", diagnostic());
        throw;
    }
    std::vector<DatabaseActionTaskEntry> rows;
    try
    {
        rows = database().loadActionTasks();
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", diagnostic());
        throw;
    }
    raiseProgress(kActionsFirst);
    const unsigned count = static_cast<unsigned>(rows.size());
    const unsigned step = calcProgressStep(kActionsFirst, kActionsLast, count);
    const unsigned divider = calcSimpleDividerForProgressInterval(kActionsFirst, kActionsLast, count, step);
    unsigned number = 0;
    for (const DatabaseActionTaskEntry& row : rows)
    {
        ++number;
        if (!row.accountId)
        {
            log()->write(LogLevel::Error, "Invalid 'action task' entry loaded from db: empty acccount id");
            continue;
        }
        if (!row.id)
        {
            log()->write(LogLevel::Error, "Invalid 'action task' entry loaded from db: empty id");
            continue;
        }
        const boost::shared_ptr<AccountContext> context = registry_->find(*row.accountId);
        if (!context)
        {
            log()->write(LogLevel::Error,
                         "Invalid 'action task' entry loaded from db: can't find appropriate account");
            continue;
        }
        try
        {
            loadActionTask(row, context);
        }
        catch (...)
        {
            log()->write(LogLevel::Error, "Core", "load actions failed: " + diagnostic());
        }
        if (number % divider == 0)
        {
            const unsigned value = increaseProgress(step, kActionsLast);
            if (progress)
                progress(value, CoreLoadingState::ActionTasks);
        }
    }
}

void Core::loadActionTask(const DatabaseActionTaskEntry& row,
                          const boost::shared_ptr<AccountContext>& context)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    const boost::shared_ptr<Account> account = context->account();
    const boost::shared_ptr<ActionsTask> task =
        ActionsTaskImpl::create(self, account, row, context->actionsTasksManagerPtr());
    log()->write(LogLevel::Info,
                 boost::format("Create ActionTask: type: %1%, settings: %2%, state: %3%, id: %4%") %
                     row.type % row.settings % row.state % uuidToStringEx(row.id));
    const boost::shared_ptr<ActionsTaskImpl> impl = boost::static_pointer_cast<ActionsTaskImpl>(task);
    const TaskState::Value state = task->state().value;
    if (state == TaskState::DELETED)
    {
        impl->writeToDb();
        return;
    }
    if (state != TaskState::FINISHED)
    {
        RecordsById<boost::shared_ptr<Photo>> photos;
        for (const DatabasePhotoEntry& photoRow : database().loadPhotosForActoionTask(*row.id))
        {
            const boost::shared_ptr<Photo> photo = Photo::create(PhotoImpl::create(self, account, photoRow));
            if (photoRow.id)
                photos.emplace(*photoRow.id, photo);
        }
        RecordsById<boost::shared_ptr<User>> users;
        for (const DatabaseUserEntry& userRow : database().loadUsersForActoionTask(*row.id))
        {
            const boost::shared_ptr<User> user = User::create(UserImpl::create(self, account, userRow));
            if (userRow.id)
                users.emplace(*userRow.id, user);
        }
        int added = 0;
        for (const DatabaseActionEntry& actionRow : database().loadActionsForActionTask(*row.id))
        {
            log()->write(LogLevel::Trace, boost::format("Create action: %1%, status: %2%") % actionRow.json %
                                              actionRow.status);
            boost::shared_ptr<ActionTaskSettings> settings = ActionTaskSettings::create(row.settings);
            if (!settings)
                settings = ActionTaskSettings::create(
                    static_cast<InstagramActionType>(actionRow.actionTaskType.value_or(0)));
            const boost::shared_ptr<InstagramAction> action =
                InstagramAction::create(self, account, actionRow, settings);
            if (!action)
            {
                if (!settings)
                    log()->write(LogLevel::Error,
                                 boost::format("Can't create action settings: %1%") % row.settings);
                log()->write(LogLevel::Error,
                             boost::format("Create action failed: %1%, ext_type: %2%, settings: %3%") %
                                 actionRow.json % actionRow.actionTaskType.value_or(-1) % row.settings);
                continue;
            }
            const auto photo = photos.find(actionRow.photoId.value_or(boost::uuids::uuid()));
            if (photo != photos.end())
                action->setPhoto(photo->second);
            const auto user = users.find(actionRow.userId.value_or(boost::uuids::uuid()));
            if (user != users.end())
                action->setUser(user->second);
            ++added;
            task->add(action, false);
        }
        log()->write(LogLevel::Trace, boost::format("%1% actions added to action task (%2%)") % added %
                                          uuidToStringEx(row.id));
    }
    context->actionTasks().add(task);
}

// --- account-wide action settings -----------------------------------------------------------

void Core::postToAccounts(const boost::function<void(Core&)>& store,
                          const boost::function<void(AccountContext&)>& apply)
{
    const boost::weak_ptr<Core> weak = weak_from_this();
    runAsync(
        [weak, store, apply]
        {
            const boost::shared_ptr<Core> self = weak.lock();
            if (!self)
                return;
            if (store)
                store(*self);
            for (const boost::shared_ptr<AccountContext>& context : self->registry_->contexts())
                apply(*context);
        });
}

void Core::pauseActions()
{
    postToAccounts(boost::function<void(Core&)>(), [](AccountContext& context) { context.pauseActions(); });
}

void Core::resumeActions()
{
    postToAccounts(boost::function<void(Core&)>(), [](AccountContext& context) { context.resumeActions(); });
}

void Core::setActionsIntensity(ActionsIntensity value)
{
    postToAccounts([value](Core& core) { core.actionsIntensity_ = static_cast<int>(value); },
                   [value](AccountContext& context) { context.setActionsIntensity(value); });
}

void Core::applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions)
{
    const boost::shared_ptr<Core> self = shared_from_this();
    runAsync([self, restrictions] { boost::atomic_store(&self->restrictions_, restrictions); });
}

boost::shared_ptr<Restrictions> Core::restrictions() const
{
    return boost::atomic_load(&restrictions_);
}

void Core::setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value)
{
    try
    {
        const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
        if (!context)
            return;
        context->setOrderedActionsTaskPerforming(value);
        log()->write(LogLevel::Info, "Core",
                     boost::format("setOrderedActionsTaskPerforming: value = %1% for account = %2%") %
                         (value ? 1 : 0) % accountInternalId(account));
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "setOrderedActionsTaskPerforming error: " + diagnostic());
    }
}

bool Core::orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account)
{
    try
    {
        const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
        return context && context->orderedActionsTaskPerforming();
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "orderedActionsTaskPerforming error: " + diagnostic());
        return false;
    }
}

// --- user lists -----------------------------------------------------------------------------

namespace
{

// Runs call on the account's registered context; nothing when there is none.
// A failure is logged under the operation's name and gives fallback.
template <class Result, class Call>
Result onContext(Core& core, const boost::shared_ptr<Account>& account, const char* operation,
                 Result fallback, Call&& call)
{
    try
    {
        const boost::shared_ptr<AccountContext> context = core.accountContext(account).lock();
        return context ? call(*context) : fallback;
    }
    catch (...)
    {
        core.log()->write(LogLevel::Error, "Core", std::string(operation) + " error: " + diagnostic());
        return fallback;
    }
}

} // namespace

boost::shared_ptr<RelationshipUsers> Core::blackList(const boost::shared_ptr<Account>& account)
{
    return onContext(*this, account, "blackList", boost::shared_ptr<RelationshipUsers>(),
                     [this](AccountContext& context) {
                         return UsersList::create(shared_from_this(), context.account(), context.blackList());
                     });
}

boost::shared_ptr<RelationshipUsers> Core::unfollowList(const boost::shared_ptr<Account>& account)
{
    return onContext(
        *this, account, "unfollowList", boost::shared_ptr<RelationshipUsers>(),
        [this](AccountContext& context)
        { return UsersList::create(shared_from_this(), context.account(), context.unfollowList()); });
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    onContext(*this, account, "addToBlackList", false,
              [&user](AccountContext& context)
              {
                  context.blackList()->add(user);
                  return true;
              });
}

void Core::addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    onContext(*this, account, "addToBlackList", false,
              [&photo](AccountContext& context)
              {
                  context.blackList()->add(photo);
                  return true;
              });
}

void Core::removeFromBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    onContext(*this, account, "removeFromBlackList", false,
              [&user](AccountContext& context)
              {
                  context.blackList()->remove(user);
                  return true;
              });
}

void Core::removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                  const boost::shared_ptr<User>& user)
{
    onContext(*this, account, "removeFromUnfollowList", false,
              [&user](AccountContext& context)
              {
                  context.unfollowList()->remove(user);
                  return true;
              });
}

void Core::unfollowListEnabled(bool value)
{
    unfollowListEnabled_ = value;
}

// --- affected lists and history -------------------------------------------------------------

void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    if (!photo || !account)
    {
        log()->write(LogLevel::Error, "Core", "addToAffectedList error: invalid argument");
        return;
    }
    try
    {
        const boost::shared_ptr<Photo::Impl> impl = photo->getImpl();
        if (impl)
            impl->writeToDb();
        if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
            context->addToAffectedList(photo);
        const boost::optional<boost::uuids::uuid> accountId = account->identifier();
        if (accountId && impl && impl->hasDatabaseId())
        {
            DatabaseAffectedPhotoEntry row;
            row.accountId = *accountId;
            row.photoId = *impl->databaseId();
            database().updateAffectedPhoto(row);
        }
        else
            log()->write(LogLevel::Error, "Core", "addToAffectedList failed");
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "addToAffectedList error: " + diagnostic());
    }
}

void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    if (!user || !account)
    {
        log()->write(LogLevel::Error, "Core", "addToAffectedList error: invalid argument");
        return;
    }
    try
    {
        const boost::shared_ptr<User::Impl> impl = user->getImpl();
        if (impl)
            impl->writeToDb();
        if (const boost::shared_ptr<AccountContext> context = accountContext(account).lock())
            context->addToAffectedList(user);
        const long long seconds = unixTimestamp(std::chrono::system_clock::now());
        addToRelationshipUsers(account, user, DatabaseRelationshipType::AffectedUsers, seconds);
        if (impl)
            impl->setInteractionTime(static_cast<std::int64_t>(seconds));
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "addToAffectedList error: " + diagnostic());
    }
}

std::vector<int> Core::actionsHistory(const boost::shared_ptr<Account>& account,
                                      const std::set<InstagramActionType>& types, unsigned count,
                                      std::chrono::nanoseconds step,
                                      std::chrono::system_clock::time_point end)
{
    try
    {
        std::vector<int> result(count, 0);
        const boost::shared_ptr<AccountContext> context = accountContext(account).lock();
        if (!account || !context)
            BOOST_THROW_EXCEPTION(std::runtime_error("deleted account or context"));
        const LabeledTimingEvents& events = *context->timingEvents();
        const auto interval = std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        for (unsigned i = 1; i <= count; ++i)
        {
            const std::chrono::system_clock::time_point from = end - interval * static_cast<int>(i);
            for (const InstagramActionType type : types)
                result[count - i] +=
                    static_cast<int>(events.count(actionTypeToString(type), from, from + interval));
        }
        return result;
    }
    catch (...)
    {
        log()->write(LogLevel::Error, "Core", "actionsHistory error: " + diagnostic());
        return std::vector<int>();
    }
}

} // namespace instagramcommunity
} // namespace velquor
