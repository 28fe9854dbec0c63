#pragma once

// The commenters or likers of all posts of one user: it walks the user's
// posts through the paced post source and, for each post, its comments or
// its likers, handing out every user met once per traversal (never one of
// the black list), refreshed first unless "disable_user_update" is set. The
// names met and the post source's cursor are the resumable state.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace boost
{
namespace asio
{
class coroutine;
} // namespace asio
} // namespace boost

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class Photo;
class User;

class SearchPostsTraversalAsync : public boost::enable_shared_from_this<SearchPostsTraversalAsync>,
                                  public SearchAsyncBase
{
public:
    enum Type
    {
        Commenters = 1,
        Likers = 2,
    };

    static const char* const kUsersKey;          // state: "search.commenters.users"
    static const char* const kPhotosFinishedKey; // state: "search.commenters.searchPhotosFinished"
    static const char* const kDisableUserUpdate; // settings: "disable_user_update"

    // `settings` gives the comment window ("commentStartTime",
    // "commentEndTime": seconds since the epoch, both inclusive); a value
    // that is not an integer throws boost::bad_lexical_cast.
    static boost::shared_ptr<SearchPostsTraversalAsync>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& userName, int type, bool checkActivity, const KeyValueMap& settings,
           const KeyValueMap& state);
    static boost::shared_ptr<SearchPostsTraversalAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               const std::string& userName, int type,
                                                               bool checkActivity, const KeyValueMap& state);
    ~SearchPostsTraversalAsync() override;

    // The names written under kUsersKey, and the reading of such a text
    // (names met; an unreadable text gives those read before the fault).
    static std::string writeUsers(const std::unordered_set<std::string>& names);
    static std::unordered_set<std::string> readUsers(const std::string& text);

    const std::unordered_set<std::string>& seenUsers() const { return seenUsers_; }

protected:
    SearchPostsTraversalAsync(const boost::shared_ptr<WorkerServices>& core,
                              const boost::shared_ptr<Account>& account, const std::string& userName,
                              int type, bool checkActivity, const KeyValueMap& settings,
                              const KeyValueMap& state);

    // From the first post again; the names met stay, so nobody comes twice.
    void restartImpl() override;
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void process(const Callback& callback);
    void run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void startUsersSearch(const boost::shared_ptr<WorkerServices>& core);
    void onPost(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                const boost::system::error_code& error, bool finished);
    void onUser(const Callback& callback, const boost::shared_ptr<SearchResult>& result, bool finished);
    void refresh(const Callback& callback);
    static void handle(const Callback& callback, const boost::shared_ptr<User>& user,
                       const boost::system::error_code& error, bool finished);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    const std::string userName_;
    const int type_;
    const bool checkActivity_;
    const KeyValueMap initialState_;
    boost::shared_ptr<boost::asio::coroutine> coroutine_;
    boost::shared_ptr<SearchAsyncBase> photosSearch_;
    boost::system::error_code lastError_;
    boost::shared_ptr<SearchAsyncBase> usersSearch_;
    boost::shared_ptr<Photo> currentPost_;
    std::unordered_set<std::string> seenUsers_;
    bool searchPhotosFinished_ = false;
    boost::shared_ptr<User> pendingUser_;
    bool refreshFailed_ = false;
    // Failed refreshes of pendingUser_ in a row.
    int refreshFailures_ = 0;
    KeyValueMap settings_;
    // Whole seconds since the epoch.
    boost::optional<std::int64_t> commentStart_;
    boost::optional<std::int64_t> commentEnd_;
};

} // namespace instagramcommunity
} // namespace velquor
