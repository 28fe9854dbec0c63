#pragma once

// The one object through which the user interface reaches the engine. It
// makes the engine log and the Core, hands the Core the start-up settings,
// forwards every operation and disposes the Core when it goes. It adds no
// state, locks or threads of its own.

#include <chrono>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

// The types the Core's header names are declared there.
class SettingsBase;
class Stats;

class ApplicationContext : private boost::noncopyable
{
public:
    // Makes the log (no file when the data folder or the log name is empty)
    // and the Core, then hands the Core the settings. A failure of the Core
    // is logged as "Unexpected error: %1%" and thrown on.
    explicit ApplicationContext(const SettingsBase& settings, const CoreOptions& options = CoreOptions());
    // Disposes the Core before releasing it.
    ~ApplicationContext();

    boost::shared_ptr<velquor::Log> log() const;
    boost::shared_ptr<Core> getPrivate() const;
    // The Core as the engine's threads and HTTP context.
    boost::shared_ptr<AsyncContext> getAsyncContext() const;
    bool setPrivateKey(const std::string& key);
    std::string genPrivateKey();
    void load(const OnLoadingProgress& callback);

    // --- accounts ---
    std::vector<boost::shared_ptr<Account>> accounts();
    unsigned accountsCount() const;
    boost::shared_ptr<Account> createAccount(const std::string& userName);
    bool addAccount(boost::shared_ptr<Account> account);
    bool updateAccount(boost::shared_ptr<Account> account);
    bool removeAccount(boost::shared_ptr<Account> account);
    bool accountEnabled(const boost::shared_ptr<Account>& account) const;
    void enableAccount(const boost::shared_ptr<Account>& account);
    void disableAccount(const boost::shared_ptr<Account>& account);

    // --- post schedulers ---
    // The account's own scheduler, for callers that make several calls on
    // it; null when the account is not registered.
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
    void setSchedulerPostingPriority(SchedulerPostingPriority value);
    void setSchedulerBehaviorAfterError(SchedulerBehaviorAfterError value);
    SchedulerPostingPriority schedulerPostingPriority() const;
    SchedulerBehaviorAfterError schedulerBehaviorAfterError() const;

    // --- search and action tasks ---
    boost::shared_ptr<SearchTask> createSearchTask(const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<SearchTaskSettings>& settings);
    void removeSearchTask(const boost::shared_ptr<SearchTask>& task);
    std::vector<boost::shared_ptr<SearchTask>> searchTasks(const boost::shared_ptr<Account>& account) const;
    // Whether the user exists and the account may see the user's posts: at
    // most one answer, on the thread the check's task reports on. A name
    // that cannot be a user name answers NotFound at once, asking nothing.
    void checkUser(const boost::shared_ptr<Account>& account, const std::string& userName,
                   const boost::function<void(CheckResult)>& callback);
    boost::shared_ptr<ActionsTask> createActionTask(const boost::shared_ptr<Account>& account,
                                                    InstagramActionType type);
    boost::shared_ptr<ActionsTask> createActionTask(const boost::shared_ptr<Account>& account,
                                                    InstagramActionType type,
                                                    const boost::shared_ptr<ActionTaskSettings>& settings);
    void removeActionTask(const boost::shared_ptr<ActionsTask>& task);
    std::vector<boost::shared_ptr<ActionsTask>> actionTasks(const boost::shared_ptr<Account>& account) const;
    void setActionsIntensity(ActionsIntensity value);
    ActionsIntensity actionsItensity() const;
    void applyRestrictions(const boost::shared_ptr<Restrictions>& restrictions);
    // Nothing, respectively false, without a Core.
    void setOrderedActionsTaskPerforming(const boost::shared_ptr<Account>& account, bool value);
    bool orderedActionsTaskPerforming(const boost::shared_ptr<Account>& account);
    void pauseActions();
    void resumeActions();
    DailyActionsLimits dailyActionsLimits();
    // The account's events of the type in count intervals of the given
    // length ending now, counted on the engine main thread; the flag tells
    // whether all count came back. Dropped while the engine is disposed.
    void actionsHistory(const boost::shared_ptr<Account>& account, InstagramActionType type, unsigned count,
                        std::chrono::nanoseconds interval,
                        const boost::function<void(const std::vector<int>& counts, bool complete)>& callback);
    // 24 intervals of one hour.
    void actionsHistory(const boost::shared_ptr<Account>& account, InstagramActionType type,
                        const boost::function<void(const std::vector<int>& counts, bool complete)>& callback);

    // --- user lists ---
    boost::shared_ptr<RelationshipUsers> following(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<RelationshipUsers> followers(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<RelationshipUsers> blackList(const boost::shared_ptr<Account>& account);
    void addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    void addToBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo);
    void removeFromBlackList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    boost::shared_ptr<RelationshipUsers> unfollowList(const boost::shared_ptr<Account>& account);
    bool unfollowListEnabled() const;
    void unfollowListEnabled(bool value);
    void removeFromUnfollowList(const boost::shared_ptr<Account>& account,
                                const boost::shared_ptr<User>& user);
    void addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user);
    void addToAffectedList(const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo);

    // --- quick search, current position and place scans (the flag continues
    // the kind's previous search with the new text) ---
    void searchUsers(const boost::shared_ptr<Account>& account, const std::string& text, bool continueSearch,
                     const UsersFoundCallback& callback);
    void searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                        bool continueSearch, const HashtagsFoundCallback& callback);
    void searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text, bool continueSearch,
                      const PlacesFoundCallback& callback);
    boost::shared_ptr<CancellationToken> scanLocations(const boost::shared_ptr<Account>& account,
                                                       const GeoBoundary& boundary,
                                                       const PlacesScannedCallback& callback);
    void queryCurrentLocation(const boost::function<void(const GeoPosition&)>& callback);

    // --- photo check and classifiers ---
    void checkPhoto(const boost::shared_ptr<Account>& account, const std::string& text,
                    const CheckPhotoCallback& callback);
    void setClassificationEnable(bool enable);

    // --- switches and settings ---
    bool getClassificationEnable() const;
    void setSettingsFileForClassificatorsUrl(const std::string& url);
    std::string getSettingsFileForClassificatorsUrl() const;
    void debugMode(bool on);
    void directActionMode(bool on);
    Stats stats(const boost::shared_ptr<Account>& account, const boost::function<void()>& callback);
    // The posts of the account's own user; null without an account or
    // before the account knows its user.
    boost::shared_ptr<UserPosts> userPosts(const boost::shared_ptr<Account>& account);
    boost::shared_ptr<http::HttpConnectionSettings> connectionSettings() const;
    // The Instagram site this engine reaches.
    const instagram::SiteAddress& site() const;
    // Replaces them with a new default object.
    void resetConnectionSettings();
    bool settingsDefaultFastSearchEnabled() const;
    bool settingsUserRefreshEnabled() const;

private:
    boost::shared_ptr<velquor::Log> log_;
    boost::shared_ptr<Core> core_;
};

} // namespace instagramcommunity
} // namespace velquor
