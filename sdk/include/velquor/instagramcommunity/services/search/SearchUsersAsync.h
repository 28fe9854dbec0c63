#pragma once

// The user source: for one account it walks the followings or followers of
// a user, or the likers or commenters of a post, page by page as the site
// lists them, one user per request, each reloaded from its profile first
// unless "disable_user_update" is set. The query names the list by its
// prefix ("following:", "followers:", "likersofpost:", "commentersofpost:",
// any letter case). The cursor of the page being handed out is the
// resumable state ("search.users.lastId"). Only a valid user name or short
// code goes into an address.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/exception_ptr.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/services/SearchPagedAsync.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class Photo;
class User;

class SearchUsersAsync : public SearchPagedAsync
{
public:
    enum Type
    {
        Invalid = 0,
        Following = 1,
        Followers = 2,
        LikersOfPost = 4,
        CommentersOfPost = 6,
    };

    static const char* const kLastIdKey;         // "search.users.lastId"
    static const char* const kIgnoreBlackList;   // settings: "ignore_black_list"
    static const char* const kDisableUserUpdate; // settings: "disable_user_update"
    static const char* const kPagePause;         // settings: "timeout_page_duration", milliseconds
    static const char* const kPageSize;          // settings: "query_page_size"
    static const char* const kCommentStart;      // options: "commentStartTime", seconds since the epoch
    static const char* const kCommentEnd;        // options: "commentEndTime"

    // A start or end in `options` that is not an integer throws
    // boost::bad_lexical_cast.
    static boost::shared_ptr<SearchUsersAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                      const boost::shared_ptr<Account>& account,
                                                      const std::string& query, bool checkActivity,
                                                      const KeyValueMap& state);
    static boost::shared_ptr<SearchUsersAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                      const boost::shared_ptr<Account>& account,
                                                      const std::string& query, bool checkActivity,
                                                      const KeyValueMap& options, const KeyValueMap& state);
    ~SearchUsersAsync() override;

    Type type() const { return type_; }
    const std::string& query() const { return query_; }
    std::chrono::nanoseconds pagePause() const { return pagePause_; }
    boost::optional<int> pageSize() const { return pageSize_; }

protected:
    SearchUsersAsync(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                     const std::string& query, bool checkActivity, const KeyValueMap& options,
                     const KeyValueMap& state);

    // From the front page again, paging on from the current cursor.
    void restartImpl() override;
    void writeStateImpl(KeyValueMap& state) const override;
    // A value that is not an integer throws boost::bad_lexical_cast, except
    // for the page size, which is logged and left as it was.
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback) override;
    void stepFailed(const WorkerServices& core, const std::string& diagnostic) override;
    void refreshTarget(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void sendPage(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void pause(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void readApart(const Callback& callback);
    void readPage(const WorkerServices& core);
    bool blackListed(const boost::shared_ptr<WorkerServices>& core,
                     const instagram::UserDescription& user) const;
    void deliver(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    static void handle(const Callback& callback, const boost::shared_ptr<User>& user,
                       const boost::system::error_code& error, bool finished);

    Type type_ = Invalid;
    std::string query_;
    const bool checkActivity_;
    boost::shared_ptr<User> targetUser_;
    boost::shared_ptr<Photo> targetPost_;
    std::string nextCursor_;
    std::string savedCursor_;
    std::vector<instagram::UserDescription> users_;
    std::size_t currentUser_ = 0;
    instagram::PageInfoDescription pageInfo_;
    bool retryStep_ = false;
    bool ignoreBlackList_ = false;
    bool disableUserUpdate_ = false;
    std::chrono::nanoseconds pagePause_{0};
    boost::optional<int> pageSize_;
    std::int64_t receivedCount_ = 0;
    boost::exception_ptr parseFailure_;
    // Whole seconds since the epoch, both bounds inclusive.
    boost::optional<std::int64_t> commentStart_;
    boost::optional<std::int64_t> commentEnd_;
};

} // namespace instagramcommunity
} // namespace velquor
