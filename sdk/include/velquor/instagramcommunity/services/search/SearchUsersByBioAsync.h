#pragma once

// The users the site's quick user search finds for a text, as a source: the
// search runs once, its users are kept in the order they came, then handed
// out one per request, each reloaded from its profile first unless
// "disable_user_update" is set. The users found and the position among them
// are the resumable state.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class SearchInstagramCore;
class User;

class SearchUsersByBioAsync : public boost::enable_shared_from_this<SearchUsersByBioAsync>,
                              public SearchAsyncBase
{
public:
    static const char* const kUsersKey;          // state: "search.bio.users"
    static const char* const kFinishedKey;       // state: "search.bio.finished"
    static const char* const kCurrentKey;        // state: "search.bio.current"
    static const char* const kDisableUserUpdate; // settings: "disable_user_update"

    // A finished flag or position in `state` that is not a number throws
    // boost::bad_lexical_cast.
    static boost::shared_ptr<SearchUsersByBioAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const std::string& text, const KeyValueMap& state);
    ~SearchUsersByBioAsync() override;

    // The users under kUsersKey ({"id", "name"} each); an unreadable text
    // gives those read before the fault.
    static std::vector<std::pair<std::string, std::string>> readUsers(const std::string& text);

protected:
    SearchUsersByBioAsync(const boost::shared_ptr<WorkerServices>& core,
                          const boost::shared_ptr<Account>& account, const std::string& text,
                          const KeyValueMap& state);

    // The quick search runs again and adds to the users found.
    void restartImpl() override;
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    enum Point
    {
        Start,
        Search,
        Delivered,
        Ended,
    };

    void process(const Callback& callback);
    void step(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
              const Callback& callback);
    void startSearch(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                     const Callback& callback);
    // Hands out the user at current_, or the end.
    void emit(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
              const Callback& callback);
    void end(const Callback& callback, const boost::system::error_code& error);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    std::string query_;
    Point point_ = Start;
    // Appended to by the quick search's own threads while a step waits.
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<User>> candidates_;
    std::size_t current_ = 0;
    bool searchFinished_ = false;
    KeyValueMap settings_;
    boost::shared_ptr<SearchInstagramCore> quickSearch_;
};

} // namespace instagramcommunity
} // namespace velquor
