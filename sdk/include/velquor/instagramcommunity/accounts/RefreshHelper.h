#pragma once

// Makes one user, or the owner of one post, complete before the caller goes
// on: refreshes it from the site when its name, id or profile picture is
// missing (or when asked to anyway), and repeats a failed refresh after
// growing pauses until the engine's retry rule gives up. The caller gets one
// final error code, at most once, and none at all once the engine is gone.
// Each pending step holds the helper, so callers may drop it.

#include <chrono>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class Photo;
class User;

class RefreshHelper : public boost::enable_shared_from_this<RefreshHelper>, private boost::noncopyable
{
public:
    typedef boost::function<void(const boost::system::error_code&)> Callback;

    struct Settings
    {
        // Refresh even a user that looks complete.
        bool update = false;
        // As update; for a post it also refreshes the post's owner.
        bool updateOwner = false;
        // Retry after any failed refresh.
        bool retry = true;
        // Without retry, still retry after a too-many-requests answer.
        bool retryOnTooManyRequests = true;
        // A user without a downloaded profile picture is incomplete.
        bool downloadUserThumbnail = true;

        Settings() = default;
        // "downloadUserThumbnail", "retry" and "update" as integers (absent or
        // empty: the default, non-zero: true); the other two keep their
        // defaults. A value that is not an integer throws
        // boost::bad_lexical_cast.
        explicit Settings(const KeyValueMap& map);
    };

    static boost::shared_ptr<RefreshHelper>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const Settings& settings, const boost::shared_ptr<User>& user, const Callback& callback);
    static boost::shared_ptr<RefreshHelper>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const Settings& settings, const boost::shared_ptr<Photo>& photo, const Callback& callback);
    static boost::shared_ptr<RefreshHelper>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const KeyValueMap& settings, const boost::shared_ptr<User>& user, const Callback& callback);
    static boost::shared_ptr<RefreshHelper>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const KeyValueMap& settings, const boost::shared_ptr<Photo>& photo, const Callback& callback);

    ~RefreshHelper();

    // The wait before retry number `attempt` (from 1): min(attempt, 5) times
    // unit, the largest duration where that does not fit.
    static std::chrono::nanoseconds pause(int attempt, std::chrono::nanoseconds unit);
    // Whether the user needs a refresh under the settings.
    static bool incomplete(const User& user, const Settings& settings);

protected:
    RefreshHelper(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                  const Settings& settings, const boost::shared_ptr<User>& user,
                  const boost::shared_ptr<Photo>& photo);

private:
    void refresh(const Callback& callback);
    void onRefreshImpl(const Callback& callback, const boost::system::error_code& ec);
    // Reports from the engine main thread.
    void handle(const Callback& callback, const boost::system::error_code& ec);

    const boost::weak_ptr<WorkerServices> core_;
    // Named by the caller; users and posts refresh with their own account.
    const boost::weak_ptr<Account> account_;
    const Settings settings_;
    const boost::shared_ptr<User> user_;
    const boost::shared_ptr<Photo> photo_;
    // Only one step of the chain is ever pending, so these take no lock.
    AsyncTimerPtr timer_;
    int attempts_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
