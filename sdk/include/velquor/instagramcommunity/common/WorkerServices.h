#pragma once

// What every worker of an account shares, whichever area it lives in (the
// accounts, the actions, the post scheduler, the searches and readers): the
// records and events roles, the Core's options and settings, the data
// folders, the account's registered context and whether it is going, and
// the account's relationship rows.

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/common/EventServices.h>
#include <velquor/instagramcommunity/common/RecordServices.h>

namespace velquor
{
namespace instagram
{
class InternalSettigns;
} // namespace instagram

namespace instagramcommunity
{

class Account;
class AccountContext;
struct CoreOptions;
class CoreSettings;
enum class DatabaseRelationshipType : int;
class User;

// Each member as the Core's member of the same name.
class WorkerServices : public virtual RecordServices, public virtual EventServices
{
public:
    virtual const CoreOptions& options() const = 0;
    virtual boost::shared_ptr<const CoreSettings> settings() const = 0;
    virtual boost::shared_ptr<instagram::InternalSettigns> getInternalSettings() const = 0;
    virtual std::string photoPath() const = 0;
    virtual std::string photoPath(const std::string& name) const = 0;
    virtual boost::weak_ptr<AccountContext>
    accountContext(const boost::shared_ptr<const Account>& account) const = 0;
    virtual bool accountDisposing(const boost::shared_ptr<const Account>& account) const = 0;
    virtual void addToRelationshipUsers(const boost::shared_ptr<Account>& account,
                                        const boost::shared_ptr<User>& user, DatabaseRelationshipType type,
                                        long long timestamp) = 0;

protected:
    ~WorkerServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
