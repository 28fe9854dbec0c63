/*
 * Hands search tasks, action tasks, restrictions and user lists to tasks_, passing the arguments
 * on unchanged and returning what it returns. Tasks are created and removed through the same
 * object, so tasks_ must be set before any of these forwarding calls. The exception is
 * unfollowListEnabled, which sets a flag on the Core itself. No method here takes a lock, so calls
 * from several threads rely on whatever protection tasks_ provides.
 */
#include <velquor/instagramcommunity/core/Core.h>

// The Core's search and action tasks and its user lists: each call goes to
// the task operations.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
#include "core/details/AccountsRegistry.h"
#include "core/details/Classifiers.h"
#include "core/details/FileDownloads.h"
#include "core/details/PhotoCheck.h"
#include "core/details/QuickSearch.h"
#include "core/details/StagedLoading.h"
#include "core/details/TaskOperations.h"
#include "events/details/EventTime.h"
#include "records/details/PhotoIdentities.h"

namespace velquor
{
namespace instagramcommunity
{

// --- tasks and lists: kept by the task operations -------------------------------------------

boost::shared_ptr<SearchTask> Core::createSearchTask(const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<SearchTaskSettings>& settings)
{
    // Unlike createSimpleSearchTask, this goes through tasks_, the same object that
    // removeSearchTask later hands the task to.
    return tasks_->createSearchTask(account, settings);
}

void Core::removeSearchTask(const boost::shared_ptr<SearchTask>& task)
{
    tasks_->removeSearchTask(task);
}

boost::shared_ptr<ActionsTask> Core::createActionsTask(const boost::shared_ptr<Account>& account,
                                                       InstagramActionType type,
                                                       const boost::shared_ptr<ActionTaskSettings>& settings)
{
    // The action type is passed beside the settings and is not compared with them here.
    return tasks_->createActionsTask(account, type, settings);
}

void Core::removeActionTask(const boost::shared_ptr<ActionsTask>& task)
{
    tasks_->removeActionTask(task);
}

void Core::pauseActions()
{
    // Takes no account or task, so the request is for the task operations as a whole;
    // resumeActions is its counterpart.
    tasks_->pauseActions();
}

void Core::resumeActions()
{
    tasks_->resumeActions();
}

void Core::setActionsIntensity(ActionsIntensity value)
{
    tasks_->setActionsIntensity(value);
}

void Core::applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions)
{
    // The pointer is handed on as it is, null included, and the caller keeps a share in the same
    // object.
    tasks_->applyRestrictions(restrictions);
}

boost::shared_ptr<Restrictions> Core::restrictions() const
{
    return tasks_->restrictions();
}

// This switch is set per account, unlike pauseActions and setActionsIntensity, which name no
// account.
void Core::setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value)
{
    tasks_->setOrderedActionsTaskPerforming(account, value);
}

// Not const, unlike restrictions(), so it cannot be called through a const Core.
bool Core::orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account)
{
    return tasks_->orderedActionsTaskPerforming(account);
}

// Requests the searches only. Actions are a separate call to loadActions with its own progress
// callback, so a caller that wants both must make both calls.
void Core::loadSearches(const OnLoadingProgress& progress)
{
    tasks_->loadSearches(progress);
}

void Core::loadActions(const OnLoadingProgress& progress)
{
    tasks_->loadActions(progress);
}

void Core::unfollowListEnabled(bool value)
{
    // Affects only code that reads the flag afterwards; no list is changed and tasks_ is not told.
    unfollowListEnabled_ = value;
}

// The overload is chosen by the pointer's type, photo here and user below, so a bare nullptr as
// the second argument would be ambiguous and would not compile.
void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo)
{
    tasks_->addToAffectedList(account, photo);
}

void Core::addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
{
    tasks_->addToAffectedList(account, user);
}

// The step is in nanoseconds, and coarser durations convert without loss: std::chrono::hours(1)
// arrives as 3,600,000,000,000. The end is a system_clock time, so a steady_clock time does not
// fit.
std::vector<int> Core::actionsHistory(const boost::shared_ptr<Account>& account,
                                      const std::set<InstagramActionType>& types, unsigned count,
                                      std::chrono::nanoseconds step,
                                      std::chrono::system_clock::time_point end)
{
    return tasks_->actionsHistory(account, types, count, step, end);
}

} // namespace instagramcommunity
} // namespace velquor
