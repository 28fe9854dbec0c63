#pragma once

// The loader behind UserPosts. Each fetch builds a new chain of search
// stages (the user's posts, a filter, thumbnails), so it begins at the first
// page. The start task, the reconciliation and the timers run on the engine
// main thread; stage results come on the stage's thread. The three flags
// are atomic; the two post maps belong to one fetch at a time.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/instagramcommunity/records/UserPosts.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchServices;
class SearchAsyncBase;
class SearchResult;

class UserPostsImpl : public UserPosts::Impl
{
public:
    // Builds the chain of one fetch; null when it cannot be built.
    typedef boost::function<boost::shared_ptr<SearchAsyncBase>(const boost::shared_ptr<SearchServices>&,
                                                               const boost::shared_ptr<Account>&,
                                                               const std::string& userName)>
        Stages;

    // A handle over a loader with the site's stages.
    static boost::shared_ptr<UserPosts> create(const boost::shared_ptr<SearchServices>& core,
                                               const boost::shared_ptr<Account>& account,
                                               const std::string& userName);

    // The site's posts of the user, filtered, with their thumbnails.
    static boost::shared_ptr<SearchAsyncBase> siteStages(const boost::shared_ptr<SearchServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const std::string& userName);

    UserPostsImpl(const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& account,
                  const std::string& userName, const Stages& stages = &UserPostsImpl::siteStages);
    ~UserPostsImpl() override;

    void start(const UserPosts::Callback& callback) override;
    void pause() override;
    void resume() override;
    void stop() override;

private:
    typedef std::map<std::uintptr_t, boost::shared_ptr<Photo>> Posts;

    boost::shared_ptr<UserPostsImpl> self();
    void startTask(const UserPosts::Callback& callback);
    void fetch(const UserPosts::Callback& callback);
    void onResult(const UserPosts::Callback& callback, const boost::shared_ptr<SearchAsyncBase>& chain,
                  const boost::shared_ptr<SearchResult>& result, const boost::system::error_code& ec,
                  bool finished);
    void ask(const UserPosts::Callback& callback, const boost::shared_ptr<SearchAsyncBase>& chain);
    // False when the loop met the stopped flag.
    bool reconcile(const UserPosts::Callback& callback);
    void armRestart(const UserPosts::Callback& callback);
    // Stores the change, then reports it.
    void report(const UserPosts::Callback& callback, const boost::shared_ptr<Photo>& photo,
                UserPosts::Action action);
    void log(const std::string& message) const;

    const boost::weak_ptr<SearchServices> core_;
    const boost::weak_ptr<Account> account_;
    const std::string userName_;
    const Stages stages_;
    std::atomic<int> started_{0};
    Posts known_;
    Posts current_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopped_{false};

    // Guards the parked result, the restart timer and the post-set id.
    mutable std::mutex mutex_;
    // The result that met the paused flag; resume() or stop() runs it.
    boost::function<void()> parked_;
    AsyncTimerPtr restart_;
    boost::optional<boost::uuids::uuid> postsId_;
};

} // namespace instagramcommunity
} // namespace velquor
