#pragma once

// Lists of users in a relationship with an account: the followers and
// following lists fetched from Instagram, and the stored black and unfollow
// lists seen through the same interface. A subscriber starts a list with a
// callback and receives its changes in batches.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/functional/hash.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/EnableAttribute.h>
#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/common/Attribute.h>

namespace velquor
{

class AsyncTimer;

namespace instagramcommunity
{

class Account;
class AccountServices;
class SearchAsyncBase;
class SearchResult;
class User;

// What every user list accepts: the system itself put a user into the
// relationship, or took it out.
class UsersListBase
{
public:
    virtual ~UsersListBase();
    virtual void add(const boost::shared_ptr<User>& user) = 0;
    virtual void remove(const boost::shared_ptr<User>& user) = 0;
};

class RelationshipUsers : public UsersListBase, public Attribute
{
public:
    enum Action : int
    {
        Load = 0,
        Add = 1,
        Confirm = 2,
        Remove = 3,
    };

    struct UserAndAction
    {
        boost::shared_ptr<User> user;
        Action action = Load;
    };

    typedef std::vector<UserAndAction> Batch;
    typedef boost::function<void(const Batch&)> BatchCallback;
    typedef boost::function<void(const boost::shared_ptr<User>&, Action)> Callback;

    ~RelationshipUsers() override;

    virtual void startEx(const BatchCallback& callback) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Per-user form of startEx: the callback is called once per change, in
    // batch order. An empty callback starts the list with an empty one.
    void start(const Callback& callback);

    // One that does nothing and never calls back.
    static boost::shared_ptr<RelationshipUsers> createFake();
};

// Keeps one account's following or followers list in step with Instagram
// through lookup passes over a search chain that the subclass builds.
class RelationshipUsersBase : public inheritable_enable_shared_from_this<RelationshipUsersBase>,
                              public RelationshipUsers,
                              public EnableAttribute
{
public:
    enum RelationshipType : int
    {
        Following = 1,
        Followers = 2,
    };

    enum LoadingType : int
    {
        Update = 0,
        // No stored users at start-up.
        Init = 1,
        // Stored users found at start-up: the first refresh.
        Loading = 2,
    };

    typedef std::chrono::nanoseconds Duration;

    ~RelationshipUsersBase() override;

    // Throws std::runtime_error "Already started" on a second call; its
    // callback still replaces the stored one.
    void startEx(const BatchCallback& callback) override;
    void pause() override;
    void resume() override;
    // Both re-check the one user.
    void add(const boost::shared_ptr<User>& user) override;
    void remove(const boost::shared_ptr<User>& user) override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    RelationshipType type() const;
    Duration updateInterval() const;

protected:
    // accountWait: the wait of a step while the account is disabled.
    RelationshipUsersBase(const boost::shared_ptr<AccountServices>& core,
                          const boost::shared_ptr<Account>& account, RelationshipType type, Duration interval,
                          Duration accountWait = std::chrono::seconds(30));

    virtual boost::shared_ptr<SearchAsyncBase>
    createSearchAsync(const boost::shared_ptr<AccountServices>& core,
                      const boost::shared_ptr<Account>& account, LoadingType loadingType,
                      bool updateUsers) = 0;
    // Whether a user the search yielded has left the list.
    virtual bool checkIsRemoved(const boost::shared_ptr<User>& user) = 0;

    void loadAttributes();

private:
    typedef std::map<std::uintptr_t, boost::shared_ptr<User>> UsersById;
    typedef boost::function<void()> Step;

    void startUp(const BatchCallback& callback);
    void restartSearch(const BatchCallback& callback, bool updateUsers);
    void continueProcess(const BatchCallback& callback, const boost::shared_ptr<SearchAsyncBase>& search,
                         const boost::shared_ptr<SearchResult>& result,
                         const boost::system::error_code& error, bool finished);
    void process(const BatchCallback& callback, const boost::shared_ptr<User>& user);
    void sync(const BatchCallback& callback);
    void store(const BatchCallback& callback, const Batch& batch);
    void processAddRemove(const boost::shared_ptr<User>& user);
    int databaseType() const;

    // Parks a step until the account wait ends or is cut short.
    void waitForAccount(const Step& step);
    // With waitMutex_ held: ends the account wait, its step runs again.
    void wakeAccountWaitLocked();
    void post(const Step& step);

    const boost::weak_ptr<AccountServices> core_;
    const boost::weak_ptr<Account> account_;
    const RelationshipType type_;
    const Duration updateInterval_;
    const Duration accountWait_;

    std::mutex callbackMutex_;
    BatchCallback callback_;
    std::atomic<int> started_{0};
    std::atomic<bool> paused_{false};

    // Guards the two parked steps and the account wait's timer.
    std::mutex waitMutex_;
    Step pausedStep_;
    Step accountStep_;
    boost::shared_ptr<AsyncTimer> accountTimer_;

    // Touched only on the engine main thread.
    std::unordered_map<boost::uuids::uuid, std::pair<std::int64_t, boost::shared_ptr<User>>,
                       boost::hash<boost::uuids::uuid>>
        storedTimes_;
    // The subscriber's own callback, which every pass wraps again.
    BatchCallback subscriber_;
    boost::shared_ptr<SearchAsyncBase> search_;
    boost::shared_ptr<AsyncTimer> passTimer_;
    UsersById current_;
    UsersById seen_;
    LoadingType loadingType_ = Update;
    bool updateUsers_ = false;
    bool firstPass_ = false;
    // The pass under way met an error or an unauthorised account.
    bool passIncomplete_ = false;

    mutable std::mutex attributesMutex_;
};

// Fetches one user name's following or followers list.
class RelationshipUsersImpl : public RelationshipUsersBase
{
public:
    static boost::shared_ptr<RelationshipUsersImpl> create(const boost::shared_ptr<AccountServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const std::string& userName,
                                                           RelationshipType type);
    // pagePause: the wait between result pages of a followers list.
    static boost::shared_ptr<RelationshipUsersImpl>
    create(const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& userName, RelationshipType type, Duration interval,
           Duration accountWait = std::chrono::seconds(30),
           Duration pagePause = std::chrono::milliseconds(5000));

    // The wait between complete passes from the users-lists settings; 0
    // without a core.
    static Duration getUpdateInerval(const boost::shared_ptr<AccountServices>& core, RelationshipType type);

    const std::string& userName() const;

protected:
    RelationshipUsersImpl(const boost::shared_ptr<AccountServices>& core,
                          const boost::shared_ptr<Account>& account, std::string userName,
                          RelationshipType type, Duration interval, Duration accountWait, Duration pagePause);

    boost::shared_ptr<SearchAsyncBase> createSearchAsync(const boost::shared_ptr<AccountServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         LoadingType loadingType, bool updateUsers) override;
    bool checkIsRemoved(const boost::shared_ptr<User>& user) override;
    // The user source at the head of a pass's chain.
    virtual boost::shared_ptr<SearchAsyncBase> createSource(const boost::shared_ptr<AccountServices>& core,
                                                            const boost::shared_ptr<Account>& account,
                                                            const std::string& query, Duration pace);

private:
    const std::string userName_;
    const Duration pagePause_;
};

// Over the following list: keeps the users' follow flags and the account's
// unfollow list in step with every batch, then passes the batch on.
class RelationshipUsersAutoUnfollowList
    : public RelationshipUsers,
      public boost::enable_shared_from_this<RelationshipUsersAutoUnfollowList>
{
public:
    // Throws std::runtime_error when an argument is empty.
    static boost::shared_ptr<RelationshipUsersAutoUnfollowList>
    create(const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<RelationshipUsers>& inner);

    // The callback must not be empty.
    void startEx(const BatchCallback& callback) override;
    void pause() override;
    void resume() override;
    void add(const boost::shared_ptr<User>& user) override;
    void remove(const boost::shared_ptr<User>& user) override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    const boost::shared_ptr<RelationshipUsers>& source() const;

protected:
    RelationshipUsersAutoUnfollowList(const boost::shared_ptr<AccountServices>& core,
                                      const boost::shared_ptr<Account>& account,
                                      const boost::shared_ptr<RelationshipUsers>& inner);

private:
    void onBatch(const BatchCallback& callback, const Batch& batch);

    const boost::weak_ptr<AccountServices> core_;
    const boost::shared_ptr<Account> account_;
    const boost::shared_ptr<RelationshipUsers> inner_;
};

// Shares one list among any number of subscribers: starts it once, hands
// every batch to all of them and replays what was reported before to those
// that come later.
class RelationshipUsersWrapper : public RelationshipUsers,
                                 public boost::enable_shared_from_this<RelationshipUsersWrapper>
{
public:
    static boost::shared_ptr<RelationshipUsersWrapper>
    create(const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<RelationshipUsers>& inner);

    void startEx(const BatchCallback& callback) override;
    void pause() override;
    void resume() override;
    void add(const boost::shared_ptr<User>& user) override;
    void remove(const boost::shared_ptr<User>& user) override;
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    // Records a batch into the history without handing it on.
    void updateReceived(const Batch& batch);

    const boost::shared_ptr<RelationshipUsers>& source() const;

protected:
    RelationshipUsersWrapper(const boost::shared_ptr<AccountServices>& core,
                             const boost::shared_ptr<RelationshipUsers>& inner);

private:
    void onReceiveResults(const Batch& batch);
    void updateReceivedImpl(const Batch& batch);
    void handleOldResults(const BatchCallback& callback);

    const boost::weak_ptr<AccountServices> core_;
    const boost::shared_ptr<RelationshipUsers> inner_;
    std::mutex mutex_;
    bool started_ = false;
    std::vector<BatchCallback> subscribers_;
    std::map<std::uintptr_t, std::vector<UserAndAction>> history_;
};

} // namespace instagramcommunity
} // namespace velquor
