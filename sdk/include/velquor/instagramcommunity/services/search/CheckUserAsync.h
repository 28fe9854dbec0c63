#pragma once

// The source of a check of one user: each request looks the user up by
// name, brings the record up to date from the site when its id, name or
// picture is missing, and answers with that user and "finished", whatever
// the refresh achieved. It keeps no state between requests.

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class User;

class CheckUserAsync : public boost::enable_shared_from_this<CheckUserAsync>, public SearchAsyncBase
{
public:
    static boost::shared_ptr<CheckUserAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                    const boost::shared_ptr<Account>& account,
                                                    const std::string& username);
    ~CheckUserAsync() override;

    // Calls a non-empty callback with the user as result.
    static void handle(const Callback& callback, const boost::shared_ptr<User>& user,
                       const boost::system::error_code& error, bool finished);

protected:
    CheckUserAsync(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                   const std::string& username);

    void restartImpl() override;
    // Posts the look-up; false only once the engine is gone.
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void lookUp(const Callback& callback);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    const std::string username_;
};

} // namespace instagramcommunity
} // namespace velquor
