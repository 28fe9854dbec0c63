#pragma once

// The engine hub. It is itself the engine's asynchronous context (its
// working pool's thread is the engine main thread) and owns the engine log,
// the cryptography object, the tuning settings, the remote settings loaders,
// the database, the accounts map and one more single-thread pool. Engine
// objects refer to it by weak reference.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/common/TargetVariable.h>
#include <velquor/instagramcommunity/core/EngineServices.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/EventLabels.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>
#include <velquor/instagramcommunity/services/search/CheckResult.h>

namespace velquor
{
class ApplicationSettings;
class Log;

namespace http
{
class HttpConnectionSettings;
} // namespace http

namespace instagram
{
class InternalSettigns;
} // namespace instagram

namespace instagramml
{
class AccountClassificator;
} // namespace instagramml

namespace instagramcommunity
{

class Account;
class AccountContext;
class AccountsRegistry;
class ActionTaskSettings;
class CheckPhotoWorker;
struct FileDownloads;
class Classifiers;
class ActionsQueueAccount;
class ActionsTask;
class CancellationToken;
class Cryptography;
class Database;
class GeoBoundary;
class Hashtag;
class LabeledTimingEvents;
class LabeledTimingEventsGlobal;
class Core;
class Photo;
class Place;
class PostWorker;
class RelationshipUsers;
class Restrictions;
class SearchInstagramCore;
class SearchTask;
class SearchTaskSettings;
class QuickSearch;
class StagedLoading;
class TaskOperations;
class User;
class UserCache;

// The stage code reported with each loading progress value.
enum class CoreLoadingState : int
{
    Started = 0,
    ConnectionSettings = 1,
    RemoteSettings = 2,
    RestrictionSettingsLoaded = 3,
    Accounts = 4,
    RefreshUsers = 5,
    SearchTasks = 6,
    ActionTasks = 7,
    CacheCleanup = 8,
    Finishing = 9,
    Finished = 10,
    Failed = 11,
};

typedef std::function<void(unsigned progress, CoreLoadingState state)> OnLoadingProgress;

// The answers of the quick searches (places with the text of their own
// call), of a place scan and of a photo check.
typedef boost::function<void(const std::vector<boost::shared_ptr<User>>&)> UsersFoundCallback;
typedef boost::function<void(const std::vector<boost::shared_ptr<Hashtag>>&)> HashtagsFoundCallback;
typedef boost::function<void(const std::string& text, const std::vector<boost::shared_ptr<Place>>&)>
    PlacesFoundCallback;
typedef boost::function<void(const std::vector<boost::shared_ptr<Place>>& places, int progress, bool done)>
    PlacesScannedCallback;
typedef boost::function<void(CheckResult, boost::shared_ptr<Photo>)> CheckPhotoCallback;

// Makes "photos", "users" (each with the 256 subfolders "00" to "FF") and
// "classification" in folder; std::runtime_error "Path not exist" when the
// folder does not exist, std::filesystem::filesystem_error when a folder
// cannot be made.
void prepareTempPath(const std::string& folder);
// The subfolder of a file named name: the sum of its bytes (signed) modulo
// 256, as two upper-case hexadecimal digits.
std::string formatFileId(const std::string& name);
// "<folder>//<name>_<UTC start time>.log"; "" when folder or name is empty.
std::string logPath(const std::string& folder, const std::string& name);

class Core : private boost::noncopyable,
             public AsyncContext,
             public EngineServices,
             public inheritable_enable_shared_from_this<Core>
{
public:
    using inheritable_enable_shared_from_this<Core>::shared_from_this;

    // Builds the Core (which may throw: a missing data folder, a database
    // that does not open), then returns once a first task has run on the
    // engine main thread. An empty tempPath makes no folders.
    static boost::shared_ptr<Core> create(const boost::shared_ptr<velquor::Log>& log,
                                          const std::string& dbFile,
                                          const std::string& tempPath = std::string(),
                                          const CoreOptions& options = CoreOptions());

    ~Core() override;

    // As given to create.
    const CoreOptions& options() const override;

    // Stops the engine in order: stores the connection settings, clears the
    // accounts, stops the pools and the HTTP context, releases the remote
    // settings and closes the database. Each step is guarded alone: a
    // failure is logged and the next step still runs. Never throws.
    void dispose();

    // --- staged loading ---

    // Posts the loading run to the engine main thread and returns at once;
    // the callback is then called there with (0, Started) and the run's
    // reports. A call during a run joins it; a call after the run gets
    // (100, Finished). Nothing happens once dispose has begun. From the
    // run's start until Finished or Failed, calls that reach the accounts
    // from threads other than the engine main thread wait for its end.
    void load(const OnLoadingProgress& callback);
    // The media-cache cleanup stage: at most once per cacheCleanupInterval,
    // removes the files of "photos" and "users" that no row refers to.
    // Never throws.
    void cleanupCache(const OnLoadingProgress& progress);
    // Removes the user and photo rows nothing refers to, then compacts the
    // file. Never throws.
    void cleanupDatabase();

    // Throws std::runtime_error "Invalid main thread id" before the start
    // task ran (never after create returned).
    bool inMainThread() const;
    boost::weak_ptr<Core> weak_from_this();

    // The engine log; the process-wide log without a file when none was given.
    boost::shared_ptr<velquor::Log> log() const override;
    boost::shared_ptr<velquor::Log> logPtr() const override;

    Database& database() override;
    const Database& database() const override;
    const AsyncContext& executor() const override;
    AsyncContext& executor() override;
    boost::shared_ptr<http::HttpRequestPerform>
    requestPerformer(const boost::shared_ptr<Account>& account) override;
    boost::shared_ptr<Core> owningCore() override;
    PhotoIdentities& photoIdentities() override;
    long statsNow() const override;
    const instagram::SiteAddress& site() const override;
    EventParties eventParties(const Event& event) const override;
    void nameEventParties(Event& event, const boost::shared_ptr<Account>& account, const std::string& userId,
                          const boost::optional<std::string>& photoCode) override;
    boost::shared_ptr<SearchAsyncBase> moderatedPostsSearch(const boost::shared_ptr<Account>& account,
                                                            const std::string& query) override;
    boost::shared_ptr<SearchAsyncBase> moderatedUsersSearch(const boost::shared_ptr<Account>& account,
                                                            const std::string& query,
                                                            std::chrono::nanoseconds pause) override;
    boost::shared_ptr<SearchAsyncBase>
    distinctWithThumbnails(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchAsyncBase>& source) override;
    Cryptography& cryptography();
    const Cryptography& cryptography() const override;

    // The current tuning settings; a holder keeps its object alive across a
    // replacement.
    boost::shared_ptr<const CoreSettings> settings() const override;
    void setCoreSettings(std::unique_ptr<CoreSettings>&& settings);
    // Empty after dispose.
    boost::shared_ptr<instagram::InternalSettigns> getInternalSettings() const override;

    // The engine-wide events, made on first use from the window before now.
    boost::shared_ptr<LabeledTimingEvents> globalTimingEvents() override;
    std::chrono::nanoseconds getStandardActionTimeout() const override;
    DailyActionsLimits dailyActionsLimits() const;
    ActionsIntensity actionsItensity() const;

    // --- accounts registry: one context per managed account, keyed by the
    // account's database id. An operation on an account that is not
    // registered gives a neutral result (null, false, 0, empty) and logs
    // nothing; account-level failures are logged and give the same. ---

    // Stores the account's row and registers its context (the registered
    // one when the id is there already), then sets it up. False, with
    // nothing registered, when the row cannot be written or the account is
    // not the engine's own kind.
    bool addAccount(boost::shared_ptr<Account> account);
    // Stops the account's work and logs it out; the context and the rows go
    // when the logout completes. False when not registered.
    bool removeAccount(boost::shared_ptr<Account> account);
    // Writes the row of an account stored before; false otherwise.
    bool updateAccount(boost::shared_ptr<Account> account) override;
    void setAccountEnabled(boost::shared_ptr<Account> account, bool enabled);
    boost::weak_ptr<AccountContext>
    accountContext(const boost::shared_ptr<const Account>& account) const override;
    // Attaches a context outside the map to an account the registry does not
    // hold (a bare account without a row): found by accountContext, owned by
    // the caller.
    void registerAccountContext(const boost::shared_ptr<Account>& account,
                                const boost::weak_ptr<AccountContext>& context) override;
    bool unfollowListHolds(const boost::shared_ptr<const Account>& account,
                           const std::string& userId) const override;
    boost::shared_ptr<Account> findAccount(const boost::uuids::uuid& id);
    // In key order.
    std::vector<boost::shared_ptr<Account>> accounts();
    unsigned accountsCount() const;
    bool accountEnabled(const boost::shared_ptr<const Account>& account) const;
    // True when not registered.
    bool accountDisposing(const boost::shared_ptr<const Account>& account) const override;
    // These two throw std::runtime_error "Core: broken account context" when
    // the account is not registered.
    LabeledTimingEvents& events(const boost::shared_ptr<Account>& account) override;
    boost::shared_ptr<ActionsQueueAccount>
    actionsQueueAccountPtr(const boost::shared_ptr<Account>& account) override;
    // A list that reports nothing when not registered.
    boost::shared_ptr<RelationshipUsers> following(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<RelationshipUsers> followers(const boost::shared_ptr<Account>& account);
    // The cache of the account's live context, else the engine's own.
    boost::shared_ptr<UserCache> userCache(const boost::shared_ptr<Account>& account) const override;
    std::vector<boost::shared_ptr<SearchTask>> searchTasks(const boost::shared_ptr<Account>& account) const;
    std::vector<boost::shared_ptr<ActionsTask>> actionTasks(const boost::shared_ptr<Account>& account) const;
    // One relationship row (name in lower case); failures are logged.
    void addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                long long timestamp) override;
    // The loading stage of the stored accounts, progress 7 to 49; engine main
    // thread only (std::runtime_error otherwise). Database errors pass.
    void loadAccounts(const OnLoadingProgress& progress);
    // The maker's info service; no host, no request.
    void setInfoServiceHost(const std::string& host, unsigned short port = 8018);
    std::string infoServiceHost() const override;
    unsigned short infoServicePort() const override;

    // --- post schedulers ---

    // The account's own scheduler, made on first use; null when the account
    // is not registered or the engine is gone. The calls below are made on
    // it, with failures logged and neutral results.
    boost::shared_ptr<PostScheduler> postScheduler(const boost::shared_ptr<Account>& account) const;
    boost::signals2::connection
    subscribeOnSchedulerStateChanges(const boost::shared_ptr<Account>& account,
                                     const PostScheduler::StateCallback& callback);
    boost::signals2::connection subscribeOnScheduledPostsChanges(const boost::shared_ptr<Account>& account,
                                                                 const PostScheduler::PostCallback& callback);
    PostSchedulerState postSchedulerState(const boost::shared_ptr<Account>& account) const;
    void startPostsScheduler(const boost::shared_ptr<Account>& account);
    void resumePostsScheduler(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<Post> addScheduledPost(const boost::shared_ptr<Account>& account,
                                             const PostParameters& parameters);
    boost::shared_ptr<Post> replaceScheduledPost(const boost::shared_ptr<Account>& account,
                                                 const boost::shared_ptr<Post>& post,
                                                 const PostParameters& parameters);
    bool removeScheduledPost(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Post>& post);
    std::vector<boost::shared_ptr<Post>> getScheduledPosts(const boost::shared_ptr<Account>& account) const;
    // Posted to the engine main thread: stored, then handed to every
    // registered account's scheduler.
    void setSchedulerPostingPriority(SchedulerPostingPriority value);
    void setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value);
    SchedulerPostingPriority schedulerPostingPriority() const;
    SchedulerBehaviorAfterError schedulerBehaviorAfterError() const;

    // Handed over by the façade before loading.
    void setInternalSettingsUrl(const std::vector<std::string>& urls);
    void setRestrictionSettingsUrl(const std::vector<std::string>& urls);
    void setVersion(const std::string& version);
    std::string version() const;
    void setSettingsFileForClassificatorsUrl(const std::string& url);
    std::string getSettingsFileForClassificatorsUrl() const;
    void setDisableActivityFeed(bool disabled);
    bool activityFeedDisabled() const;

    // Engine-wide switches: set from the user interface, read from any thread.
    void setDebugMode(bool on);
    bool debugMode() const override;
    void setDirectActionMode(bool on);
    bool directActionMode() const override;
    bool getClassificationEnable() const override;
    bool unfollowListEnabled() const override;

    // The engine data folder; relative paths when it is empty.
    std::string tempPath() const override;
    std::string photoPath() const override;
    std::string userPath() const;
    std::string photoPath(const std::string& name) const override;
    std::string userPath(const std::string& name) const override;

    // The connection settings of the Core's HTTP context under the meta
    // name "connection", encrypted when a key is held; without a key the
    // proxy's user and password are left out. Also run on every proxy
    // change. Throws the database's errors.
    void saveHttpSettings();
    // Reads them back into the HTTP context, keeping the values that are not
    // stored (CA file, connect-to map, body limit); logs and carries on on
    // any failure.
    void loadHttpSettings();
    // Puts default connection settings (with the values that are not stored)
    // in place, watches and stores them.
    void resetHttpSettings();

    // The file provider's downloads of this engine; empty once it stops.
    boost::shared_ptr<FileDownloads> fileDownloads();

    // One attempt of each remote settings stage; true once settings (remote
    // or built-in) are installed.
    bool loadSettings();
    bool loadRestrictionSettings();
    // Run the stage on the engine main thread until it succeeds, waiting
    // between attempts, then call back with the raised progress and the
    // stage code; nothing happens once dispose has begun.
    void loadSettingsAsync(const OnLoadingProgress& callback);
    void loadRestrictionSettingsAsync(const OnLoadingProgress& callback);
    unsigned loadingProgress() const;

    // --- task and list operations: an account that is not registered gets a
    // neutral result and nothing is logged; failures are logged and give the
    // same. "Posted" operations run later on the engine main thread and are
    // dropped while the engine is disposed. ---

    // Stores and registers a new task; null when it cannot be built or
    // stored, or the account is not registered.
    boost::shared_ptr<SearchTask> createSearchTask(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<SearchTaskSettings>& settings);
    // Posted: unregisters, stops and deletes the task with its rows.
    void removeSearchTask(const boost::shared_ptr<SearchTask>& task);
    // Stores and registers a new task under the account's task manager;
    // settings may be null. Null when not stored or not registered.
    boost::shared_ptr<ActionsTask> createActionsTask(const boost::shared_ptr<Account>& account,
                                                     InstagramActionType type,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);
    // Posted: unregisters and deletes the task, then removes its rows.
    void removeActionTask(const boost::shared_ptr<ActionsTask>& task);
    // Posted: applied to every registered account.
    void pauseActions();
    void resumeActions();
    // Posted: stored for accounts added later, and applied to every
    // registered account.
    void setActionsIntensity(ActionsIntensity value);
    // Posted: replaces the current restrictions.
    void applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions);
    // Empty until applied.
    boost::shared_ptr<Restrictions> restrictions() const override;
    void setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value);
    bool orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account);
    // Loading stages, progress 55 to 67 and 68 to 87; engine main thread only
    // (std::runtime_error otherwise). Bad rows are logged and skipped.
    void loadSearches(const OnLoadingProgress& progress);
    // A failing cleanup or read of the task rows is thrown on.
    void loadActions(const OnLoadingProgress& progress);

    // Views of the account's black and unfollow lists.
    boost::shared_ptr<RelationshipUsers> blackList(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<RelationshipUsers> unfollowList(const boost::shared_ptr<Account>& account);
    void addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    // The post's author.
    void addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo);
    void removeFromBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    void removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                const boost::shared_ptr<User>& user);
    void unfollowListEnabled(bool value);
    // Stores the record, keeps it in the account's affected set and writes
    // the account's row for it (for a user: a relationship row of type 5 at
    // the user's new interaction time).
    void addToAffectedList(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<Photo>& photo) override;
    void addToAffectedList(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<User>& user) override;
    // The account's performed actions of the types over count intervals of
    // length step, the last one ending at end; empty for an account that is
    // not registered or on a failure.
    std::vector<int> actionsHistory(const boost::shared_ptr<Account>& account,
                                    const std::set<InstagramActionType>& types, unsigned count,
                                    std::chrono::nanoseconds step,
                                    std::chrono::system_clock::time_point end) override;

    // --- photo check and classifiers ---

    // Whether the post with the short code exists and can be read for the
    // account; Accessible comes with the post, every other result with
    // none. Only the newest check is answered, at most once, on the thread
    // the post refresh reports on; a check starts no sooner than
    // photoCheckSpacing after the last answer. A throwing callback is logged.
    void checkPhoto(const boost::shared_ptr<Account>& account, const std::string& code,
                    const CheckPhotoCallback& callback);

    // Stores the switch; switching on starts the provision of the targets
    // interesting, gender and language in that order. Switching off keeps
    // the classifiers built.
    void setClassificationEnable(bool enable);
    // Unless the target has a classifier: has its model files brought into
    // "classification" and builds it on the classifier pool. Returns at once;
    // a failure leaves the target without one (logged).
    void createClassificator(const TargetVariable& target);
    // Null until built; starts nothing.
    boost::shared_ptr<instagramml::AccountClassificator>
    getAccountClassificator(TargetVariable target) const override;

    // --- quick search, current position and place scans ---

    // Each kind has one searcher, made by its first call, that searches as
    // that call's account until the account is gone or removed; then the
    // next call's account takes over. The results of one search come in one
    // batch when it ends (empty when nothing was found), on the engine main
    // thread; a search dropped with the engine reports nothing.
    void searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                     const UsersFoundCallback& callback, bool continueSearch);
    void searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                        const HashtagsFoundCallback& callback, bool continueSearch);
    void searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                      const PlacesFoundCallback& callback, bool continueSearch);
    // A one-off task over the settings with an empty state: neither stored,
    // registered nor started; null for null settings.
    boost::shared_ptr<SearchTask>
    createSimpleSearchTask(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchTaskSettings>& settings);
    // Asks the IP-geolocation services; the answer becomes the current
    // position, expiring positionLifetime later, and goes to the callback.
    // Nothing is called once the Core is gone.
    void queryCurrentLocation(boost::function<void(const GeoPosition&)> callback) override;
    // Unset until the first answer.
    GeoPosition currentLocation() const;
    // Keeps the accounts' positions that are not fixed fresh: queries at
    // once when one of them is not fixed, and again before the earliest
    // expiry; with no such account nothing runs.
    void keepPositionsFresh();
    // Starts a scan of the region for places on behalf of the account.
    boost::shared_ptr<CancellationToken> scanLocations(const boost::shared_ptr<Account>& account,
                                                       const GeoBoundary& boundary,
                                                       const PlacesScannedCallback& callback);

private:
    void watchActivity(const boost::shared_ptr<Account>& account,
                       const boost::function<void()>& onUpdated) override;
    boost::shared_ptr<ReceiveComments> receiveComments(const boost::shared_ptr<Account>& account,
                                                       const std::string& code) override;
    boost::shared_ptr<UserPosts> userPosts(const boost::shared_ptr<Account>& account,
                                           const std::string& userName) override;
    boost::shared_ptr<PostScheduler> makePostScheduler(const boost::shared_ptr<Account>& account) override;
    boost::shared_ptr<SearchTasksContext> makeSearchTasksContext() override;
    boost::shared_ptr<ActionTasksContext> makeActionTasksContext() override;
    AccountWorker<ActionsQueueAccount, AccountQueueControl>
    makeActionsQueue(const boost::shared_ptr<Account>& account) override;
    boost::shared_ptr<ActionsTasksManager>
    makeActionsTasksManager(const boost::shared_ptr<Account>& account) override;
    AccountWorker<ActivityFeedPollTask, AccountPollControl>
    makeActivityPoll(const boost::shared_ptr<Account>& account) override;
    friend class LoadingTestAccess;
    // The parts the Core owns reach its members as the Core itself would.
    friend class QuickSearch;
    friend class StagedLoading;
    friend class TaskOperations;

    Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile, const std::string& tempPath,
         const CoreOptions& options);

    unsigned raiseProgress(unsigned atLeast);
    unsigned increaseProgress(unsigned step, unsigned upper);
    // Ends the wait of a remote settings stage at once.
    void cancelRemoteWait();
    void runRemoteStage(bool restriction, const OnLoadingProgress& callback);
    void watchProxy();
    boost::shared_ptr<http::HttpConnectionSettings> freshHttpSettings();
    void installInternalSettings(const boost::shared_ptr<instagram::InternalSettigns>& settings);
    std::string dataPath(const char* area, const std::string& name) const;
    // On the engine main thread: store, then hand to every scheduler.
    void postToSchedulers(const boost::function<void(Core&)>& store,
                          const boost::function<void(PostScheduler&)>& apply);
    template <class Result, class Call>
    Result passToScheduler(const boost::shared_ptr<Account>& account, const char* operation, Result fallback,
                           Call&& call) const;

    const CoreOptions options_;
    boost::shared_ptr<velquor::Log> log_;
    std::unique_ptr<Cryptography> cryptography_;
    boost::shared_ptr<const CoreSettings> settings_;
    const std::string tempPath_;
    std::string classificatorsUrl_;
    std::unique_ptr<Database> database_;
    // The accounts and their contexts; see AccountsRegistry for its lock.
    std::unique_ptr<AccountsRegistry> registry_;
    friend class AccountsRegistry;
    // Unlike inMainThread, false before the start task ran.
    bool onEngineThread() const;
    boost::shared_ptr<LabeledTimingEventsGlobal> globalTimingEvents_;
    std::unique_ptr<ApplicationSettings> internalSettingsLoader_;
    boost::shared_ptr<instagram::InternalSettigns> internalSettings_;
    std::unique_ptr<ApplicationSettings> restrictionSettingsLoader_;
    std::atomic<int> internalAttempts_{0};
    std::atomic<int> restrictionAttempts_{0};
    std::string version_;
    std::atomic<bool> unfollowListEnabled_{true};
    std::atomic<bool> classificationEnabled_{false};
    std::atomic<bool> debugMode_{false};
    std::unique_ptr<Classifiers> classifiers_;
    friend class Classifiers;
    std::atomic<bool> mainThreadSet_{false};
    std::thread::id mainThreadId_;
    std::atomic<bool> activityFeedDisabled_{false};
    std::atomic<bool> directActionMode_{false};
    std::atomic<int> schedulerPostingPriority_{0};
    std::atomic<int> schedulerBehaviorAfterError_{0};

    // Guards the texts above and the timing events.
    // Lock order: the Core's own mutexes (mutex_, saveMutex_ and those of the
    // registry, the classifiers and the quick searches) are never nested: each
    // is taken while none of the others is held.
    mutable std::mutex mutex_;
    std::string infoHost_;
    unsigned short infoPort_ = 8018;
    // Keeps one save at a time, so an older snapshot never lands last.
    std::mutex saveMutex_;
    std::atomic<bool> credentialsWarned_{false};
    boost::signals2::scoped_connection proxyConnection_;
    boost::shared_ptr<UserCache> userCache_;
    std::unique_ptr<PhotoIdentities> photoIdentities_;

    // Made on first use; guarded by mutex_.
    boost::shared_ptr<CheckPhotoWorker> checkPhotoWorker_;
    // Made on first use, released at dispose; guarded by mutex_.
    boost::shared_ptr<FileDownloads> fileDownloads_;
    std::unique_ptr<StagedLoading> loading_;
    std::unique_ptr<TaskOperations> tasks_;
    std::unique_ptr<QuickSearch> quick_;
    // The pending wait of a remote settings stage (guarded by mutex_).
    AsyncTimerPtr remoteWait_;
};

} // namespace instagramcommunity
} // namespace velquor
