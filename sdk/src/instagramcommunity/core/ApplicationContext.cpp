/*
 * Gives an application a single object through which to drive the engine. The constructor opens
 * the log, creates the Core on the configured database and copies the remaining settings into it;
 * after that, calls are largely handed straight to the Core, which holds the state. A few do work
 * of their own: checkUser() turns away impossible names, actionsHistory() moves its query off the
 * calling thread, and userPosts() asks the account's own user. The log is made before the Core and
 * let go after it, and destroying this object disposes the Core even if others still hold it.
 */
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include "accounts/details/AccountImpl.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/events/Stats.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>
#include <velquor/instagramcommunity/services/search/CheckUser.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char kApplicationContextCategory[] = "ApplicationContext";

} // namespace

// The log is made in the initialiser list, before the try block, so the handler below can count on
// it. If making the log itself fails, the exception leaves without being logged.
ApplicationContext::ApplicationContext(const SettingsBase& settings, const CoreOptions& options)
    : log_(velquor::Log::create(logPath(settings.tempPath(), settings.logName())))
{
    try
    {
        // Handed the same log as this object, so the engine's entries and those written here end
        // up together.
        core_ = Core::create(log_, settings.dbFile(), settings.tempPath(), options);
        // No address means no remote settings: the loaders keep the built-in
        // values at once instead of retrying an empty list for a minute.
        const std::vector<std::string> internal = settings.internalSettingsUrl();
        if (!internal.empty())
            core_->setInternalSettingsUrl(internal);
        const std::vector<std::string> restriction = settings.restrictionSettingsUrl();
        if (!restriction.empty())
            core_->setRestrictionSettingsUrl(restriction);
        core_->setVersion(settings.version());
        core_->setSettingsFileForClassificatorsUrl(settings.settingsFileForClassificatorsUrl());
        // The registry looks at this switch before it starts an account's activity poll, both in
        // add() and in load(), so it has to be in place before the first account arrives. That is
        // why it is set here and not left to the caller.
        core_->setDisableActivityFeed(settings.disableActivityFeed());
    }
    catch (...)
    {
        // Reads the exception in flight without knowing its type, so it has to be called inside
        // the handler.
        log_->write(LogLevel::Error, kApplicationContextCategory,
                    boost::format("Unexpected error: %1%") %
                        boost::current_exception_diagnostic_information());
        // A Core made before a setter failed must not keep its threads.
        if (core_)
            core_->dispose();
        // The destructor does not run for an object whose constructor threw, so the dispose above
        // cannot be left to it. The caller gets the original exception and no object.
        throw;
    }
}

ApplicationContext::~ApplicationContext()
{
    // Dropping the pointer would not be enough: getPrivate() and getAsyncContext() share the Core
    // with callers, who may keep it alive. An explicit dispose() ends its work now, whoever still
    // holds it.
    if (core_)
        core_->dispose();
    // The Core goes before the log, so that whatever it writes while shutting down still has a log
    // to go to.
    core_.reset();
    log_.reset();
}

boost::shared_ptr<velquor::Log> ApplicationContext::log() const
{
    // Shared with the caller, who may go on writing after this object is gone.
    return log_;
}

boost::shared_ptr<Core> ApplicationContext::getPrivate() const
{
    // The whole Core, not a reduced view of it. A caller that keeps the pointer past this object's
    // life holds a Core that has already been disposed.
    return core_;
}

boost::shared_ptr<AsyncContext> ApplicationContext::getAsyncContext() const
{
    // The same object as getPrivate() returns, seen through its asynchronous interface; the same
    // limit on its use after destruction applies.
    return core_;
}

bool ApplicationContext::setPrivateKey(const std::string& key)
{
    return core_->cryptography().setPrivateKey(key);
}

std::string ApplicationContext::genPrivateKey()
{
    return core_->cryptography().genPrivateKey();
}

void ApplicationContext::load(const OnLoadingProgress& callback)
{
    core_->load(callback);
}

// --- accounts ---------------------------------------------------------------------------------

std::vector<boost::shared_ptr<Account>> ApplicationContext::accounts()
{
    return core_->accounts();
}

unsigned ApplicationContext::accountsCount() const
{
    return core_->accountsCount();
}

boost::shared_ptr<Account> ApplicationContext::createAccount(const std::string& userName)
{
    // Makes the account object only. It is tied to this Core but has no database row or registered
    // context until it goes through addAccount().
    return AccountImpl::create(core_, userName);
}

bool ApplicationContext::addAccount(boost::shared_ptr<Account> account)
{
    // False means the account was not registered, for instance because its row could not be
    // written. True does not promise that its own user was stored, as a failure there is only
    // logged.
    return core_->addAccount(account);
}

bool ApplicationContext::updateAccount(boost::shared_ptr<Account> account)
{
    // Meant for accounts already added: one without a database id is refused, not inserted.
    return core_->updateAccount(account);
}

bool ApplicationContext::removeAccount(boost::shared_ptr<Account> account)
{
    // True means the removal has begun. The account leaves the registry and the database when its
    // logout reports back, so it may still be found for a while after this returns.
    return core_->removeAccount(account);
}

bool ApplicationContext::accountEnabled(const boost::shared_ptr<Account>& account) const
{
    return core_->accountEnabled(account);
}

void ApplicationContext::enableAccount(const boost::shared_ptr<Account>& account)
{
    // Shares one setter with disableAccount(). Nothing comes back to the caller: a failure is
    // written to the log.
    core_->setAccountEnabled(account, true);
}

void ApplicationContext::disableAccount(const boost::shared_ptr<Account>& account)
{
    core_->setAccountEnabled(account, false);
}

// --- post schedulers --------------------------------------------------------------------------

boost::shared_ptr<PostScheduler>
ApplicationContext::postScheduler(const boost::shared_ptr<Account>& account) const
{
    return core_->postScheduler(account);
}

boost::signals2::connection
ApplicationContext::subscribeOnSchedulerStateChanges(const boost::shared_ptr<Account>& account,
                                                     const PostScheduler::StateCallback& callback)
{
    // The connection returned is the only handle for ending this subscription. Destroying a plain
    // signals2 connection does not disconnect it, so the caller has to disconnect it or keep it in
    // a scoped_connection if the callback uses objects that may die first.
    return core_->subscribeOnSchedulerStateChanges(account, callback);
}

boost::signals2::connection
ApplicationContext::subscribeOnScheduledPostsChanges(const boost::shared_ptr<Account>& account,
                                                     const PostScheduler::PostCallback& callback)
{
    // Separate from the state subscription: each call returns a connection of its own, to be ended
    // on its own.
    return core_->subscribeOnScheduledPostsChanges(account, callback);
}

PostSchedulerState ApplicationContext::postSchedulerState(const boost::shared_ptr<Account>& account) const
{
    return core_->postSchedulerState(account);
}

void ApplicationContext::startPostsScheduler(const boost::shared_ptr<Account>& account)
{
    core_->startPostsScheduler(account);
}

void ApplicationContext::resumePostsScheduler(const boost::shared_ptr<Account>& account)
{
    core_->resumePostsScheduler(account);
}

boost::shared_ptr<Post> ApplicationContext::addScheduledPost(const boost::shared_ptr<Account>& account,
                                                             const PostParameters& parameters)
{
    return core_->addScheduledPost(account, parameters);
}

boost::shared_ptr<Post> ApplicationContext::replaceScheduledPost(const boost::shared_ptr<Account>& account,
                                                                 const boost::shared_ptr<Post>& post,
                                                                 const PostParameters& parameters)
{
    return core_->replaceScheduledPost(account, post, parameters);
}

bool ApplicationContext::removeScheduledPost(const boost::shared_ptr<Account>& account,
                                             const boost::shared_ptr<Post>& post)
{
    return core_->removeScheduledPost(account, post);
}

std::vector<boost::shared_ptr<Post>>
ApplicationContext::getScheduledPosts(const boost::shared_ptr<Account>& account) const
{
    return core_->getScheduledPosts(account);
}

void ApplicationContext::setSchedulerPostingPriority(SchedulerPostingPriority value)
{
    // Takes no account, unlike the scheduler calls above: the value is set on the Core and not on
    // one account's scheduler. The same goes for the behaviour after an error.
    core_->setSchedulerPostingPriority(value);
}

void ApplicationContext::setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value)
{
    core_->setSchedulerBehaviorAfterError(value);
}

SchedulerPostingPriority ApplicationContext::schedulerPostingPriority() const
{
    return core_->schedulerPostingPriority();
}

SchedulerBehaviorAfterError ApplicationContext::schedulerBehaviorAfterError() const
{
    return core_->schedulerBehaviorAfterError();
}

// --- search and action tasks ------------------------------------------------------------------

boost::shared_ptr<SearchTask>
ApplicationContext::createSearchTask(const boost::shared_ptr<Account>& account,
                                     const boost::shared_ptr<SearchTaskSettings>& settings)
{
    return core_->createSearchTask(account, settings);
}

void ApplicationContext::removeSearchTask(const boost::shared_ptr<SearchTask>& task)
{
    core_->removeSearchTask(task);
}

std::vector<boost::shared_ptr<SearchTask>>
ApplicationContext::searchTasks(const boost::shared_ptr<Account>& account) const
{
    return core_->searchTasks(account);
}

void ApplicationContext::checkUser(const boost::shared_ptr<Account>& account, const std::string& userName,
                                   const boost::function<void(CheckResult)>& callback)
{
    // A null account is allowed here and simply leaves the own name empty.
    const std::string ownName = account ? account->userName() : std::string();
    // Built before the name is tested, so that the early exit and the real search report to the
    // callback through the same function.
    const auto report = checkUserReporter(core_->log(), userName, ownName, callback);
    // Such a name could never be looked up: no task, no request.
    if (!isValidUserName(userName))
    {
        // Called on the caller's own thread before checkUser() returns, with no result and a
        // finished state. A caller must therefore be ready for its answer to arrive inside the
        // call, and should not hold a lock that the callback needs.
        report(boost::shared_ptr<SearchResult>(), TaskState(TaskState::FINISHED), false);
        return;
    }
    const boost::shared_ptr<SearchTaskCheckUserSettingsSetter> settings =
        SearchTaskCheckUserSettingsSetter::create();
    settings->username(userName);
    // The task may come back empty, in which case there is nothing to start. Otherwise the
    // reporter made above receives what the search finds.
    if (const boost::shared_ptr<SearchTask> task = core_->createSimpleSearchTask(account, settings))
        task->start(report);
}

boost::shared_ptr<ActionsTask> ApplicationContext::createActionTask(const boost::shared_ptr<Account>& account,
                                                                    InstagramActionType type)
{
    // The short form of the overload below: the empty settings pointer is what tells the Core that
    // the caller gave none.
    return core_->createActionsTask(account, type, boost::shared_ptr<ActionTaskSettings>());
}

boost::shared_ptr<ActionsTask>
ApplicationContext::createActionTask(const boost::shared_ptr<Account>& account, InstagramActionType type,
                                     const boost::shared_ptr<ActionTaskSettings>& settings)
{
    return core_->createActionsTask(account, type, settings);
}

void ApplicationContext::removeActionTask(const boost::shared_ptr<ActionsTask>& task)
{
    core_->removeActionTask(task);
}

std::vector<boost::shared_ptr<ActionsTask>>
ApplicationContext::actionTasks(const boost::shared_ptr<Account>& account) const
{
    return core_->actionTasks(account);
}

void ApplicationContext::setActionsIntensity(ActionsIntensity value)
{
    // Not limited to the accounts present now: the registry reads the value back from the Core for
    // each account it adds or loads later.
    core_->setActionsIntensity(value);
}

ActionsIntensity ApplicationContext::actionsItensity() const
{
    return core_->actionsItensity();
}

void ApplicationContext::applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions)
{
    core_->applyRestrictions(restrictions);
}

void ApplicationContext::setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account,
                                                         bool value)
{
    // This setter and its getter check for a Core first; the other forwarding calls take it for
    // granted. Without one, the setter does nothing.
    if (core_)
        core_->setOrderedActionsTaskPerforming(account, value);
}

bool ApplicationContext::orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account)
{
    // False therefore has two readings: the mode is off, or there is no Core to ask.
    return core_ ? core_->orderedActionsTaskPerforming(account) : false;
}

void ApplicationContext::pauseActions()
{
    log_->write(LogLevel::Error, kApplicationContextCategory, "call pauseActions");
    core_->pauseActions();
}

void ApplicationContext::resumeActions()
{
    log_->write(LogLevel::Error, kApplicationContextCategory, "call resumeActions");
    core_->resumeActions();
}

DailyActionsLimits ApplicationContext::dailyActionsLimits()
{
    return core_->dailyActionsLimits();
}

void ApplicationContext::actionsHistory(
    const boost::shared_ptr<Account>& account, InstagramActionType type, unsigned count,
    std::chrono::nanoseconds interval,
    const boost::function<void(const std::vector<int>& counts, bool complete)>& callback)
{
    // Queued work holds the Core weakly, so a waiting query does not prolong its life. The account
    // and the callback are captured by value and live until the work has run or been dropped.
    const boost::weak_ptr<Core> weak = core_;
    // Dropped unrun once dispose has begun.
    core_->runAsync(
        [weak, account, type, count, interval, callback]
        {
            // Locked for the whole query, so the Core cannot be destroyed half-way through. If it
            // is already gone, the callback is not called; callers must not wait for it without an
            // end.
            const boost::shared_ptr<Core> core = weak.lock();
            if (!core)
                return;
            // Asks about a single action type, for count intervals of the given length. The
            // present moment is read when the work runs, not when it was requested, so a delay in
            // the queue shifts the period covered.
            const std::vector<int> counts =
                core->actionsHistory(account, {type}, count, interval, std::chrono::system_clock::now());
            // Complete means as many counts came back as were asked for: 24 out of 24 gives true,
            // 20 out of 24 gives false. The callback runs where the Core runs its asynchronous
            // work, not on the thread that asked.
            callback(counts, counts.size() == count);
        });
}

void ApplicationContext::actionsHistory(
    const boost::shared_ptr<Account>& account, InstagramActionType type,
    const boost::function<void(const std::vector<int>& counts, bool complete)>& callback)
{
    // Covers the last day: 24 intervals of one hour each. The hour converts to nanoseconds without
    // loss.
    actionsHistory(account, type, 24, std::chrono::hours(1), callback);
}

// --- user lists -------------------------------------------------------------------------------

boost::shared_ptr<RelationshipUsers> ApplicationContext::following(const boost::shared_ptr<Account>& account)
{
    return core_->following(account);
}

boost::shared_ptr<RelationshipUsers> ApplicationContext::followers(const boost::shared_ptr<Account>& account)
{
    return core_->followers(account);
}

boost::shared_ptr<RelationshipUsers> ApplicationContext::blackList(const boost::shared_ptr<Account>& account)
{
    return core_->blackList(account);
}

void ApplicationContext::addToBlackList(const boost::shared_ptr<Account>& account,
                                        const boost::shared_ptr<User>& user)
{
    core_->addToBlackList(account, user);
}

void ApplicationContext::addToBlackList(const boost::shared_ptr<Account>& account,
                                        const boost::shared_ptr<Photo>& photo)
{
    core_->addToBlackList(account, photo);
}

void ApplicationContext::removeFromBlackList(const boost::shared_ptr<Account>& account,
                                             const boost::shared_ptr<User>& user)
{
    core_->removeFromBlackList(account, user);
}

boost::shared_ptr<RelationshipUsers>
ApplicationContext::unfollowList(const boost::shared_ptr<Account>& account)
{
    return core_->unfollowList(account);
}

bool ApplicationContext::unfollowListEnabled() const
{
    return core_->unfollowListEnabled();
}

void ApplicationContext::unfollowListEnabled(bool value)
{
    core_->unfollowListEnabled(value);
}

void ApplicationContext::removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                                const boost::shared_ptr<User>& user)
{
    core_->removeFromUnfollowList(account, user);
}

void ApplicationContext::addToAffectedList(const boost::shared_ptr<Account>& account,
                                           const boost::shared_ptr<User>& user)
{
    core_->addToAffectedList(account, user);
}

void ApplicationContext::addToAffectedList(const boost::shared_ptr<Account>& account,
                                           const boost::shared_ptr<Photo>& photo)
{
    core_->addToAffectedList(account, photo);
}

// --- photo check and classifiers --------------------------------------------------------------

// --- quick search, current position and place scans ----------------------------------------

void ApplicationContext::searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                                     bool continueSearch, const UsersFoundCallback& callback)
{
    // The Core takes the callback before the continue flag, the other way round from this
    // interface. The hashtag and place searches below swap the two in the same way, so keep the
    // order in mind when adding a parameter.
    core_->searchUsers(account, text, callback, continueSearch);
}

void ApplicationContext::searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                                        bool continueSearch, const HashtagsFoundCallback& callback)
{
    core_->searchHashtags(account, text, callback, continueSearch);
}

void ApplicationContext::searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                                      bool continueSearch, const PlacesFoundCallback& callback)
{
    core_->searchPlaces(account, text, callback, continueSearch);
}

boost::shared_ptr<CancellationToken>
ApplicationContext::scanLocations(const boost::shared_ptr<Account>& account, const GeoBoundary& boundary,
                                  const PlacesScannedCallback& callback)
{
    return core_->scanLocations(account, boundary, callback);
}

void ApplicationContext::queryCurrentLocation(const boost::function<void(const GeoPosition&)>& callback)
{
    core_->queryCurrentLocation(callback);
}

void ApplicationContext::checkPhoto(const boost::shared_ptr<Account>& account, const std::string& text,
                                    const CheckPhotoCallback& callback)
{
    core_->checkPhoto(account, text, callback);
}

void ApplicationContext::setClassificationEnable(bool enable)
{
    core_->setClassificationEnable(enable);
}

// --- switches and settings --------------------------------------------------------------------

bool ApplicationContext::getClassificationEnable() const
{
    return core_->getClassificationEnable();
}

void ApplicationContext::setSettingsFileForClassificatorsUrl(const std::string& url)
{
    // Replaces the address that the constructor took from the settings.
    core_->setSettingsFileForClassificatorsUrl(url);
}

std::string ApplicationContext::getSettingsFileForClassificatorsUrl() const
{
    return core_->getSettingsFileForClassificatorsUrl();
}

void ApplicationContext::debugMode(bool on)
{
    core_->setDebugMode(on);
}

void ApplicationContext::directActionMode(bool on)
{
    core_->setDirectActionMode(on);
}

Stats ApplicationContext::stats(const boost::shared_ptr<Account>& account,
                                const boost::function<void()>& callback)
{
    // A new Stats object on each call, returned by value; nothing about it is remembered here.
    return Stats(core_, account, callback);
}

boost::shared_ptr<UserPosts> ApplicationContext::userPosts(const boost::shared_ptr<Account>& account)
{
    // Does not go through the Core: the posts belong to the account's own user. A null account and
    // an account whose user is not known yet both give an empty pointer, so callers have to test
    // the result.
    const boost::shared_ptr<User> user = account ? account->user() : boost::shared_ptr<User>();
    return user ? user->posts() : boost::shared_ptr<UserPosts>();
}

boost::shared_ptr<http::HttpConnectionSettings> ApplicationContext::connectionSettings() const
{
    // Comes from the Core's HTTP context, so the settings belong to the engine as a whole and not
    // to one account.
    return core_->getHttpContext().connectionSettings();
}

const instagram::SiteAddress& ApplicationContext::site() const
{
    // A reference into the Core's options, not a copy. It must not be kept beyond the life of this
    // object; copy the address if it is needed longer.
    return core_->options().site;
}

void ApplicationContext::resetConnectionSettings()
{
    core_->resetHttpSettings();
}

bool ApplicationContext::settingsDefaultFastSearchEnabled() const
{
    // Looked up in the Core's settings at each call and not cached here, so the answer follows the
    // settings the Core holds at that moment. The user refresh switch below is read in the same
    // way.
    return core_->settings()->userApplicationSettings().defaultFastSearchEnabled();
}

bool ApplicationContext::settingsUserRefreshEnabled() const
{
    return core_->settings()->userApplicationSettings().userRefreshEnabled();
}

} // namespace instagramcommunity
} // namespace velquor
