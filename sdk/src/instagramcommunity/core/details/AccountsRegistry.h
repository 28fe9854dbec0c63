#pragma once

// The Core's accounts: one context per managed account, keyed by the
// account's database id, and the contexts attached to bare accounts that
// have no row. The Core owns it and forwards its account calls here.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class AccountContext;

class AccountsRegistry
{
public:
    explicit AccountsRegistry(Core& core);
    AccountsRegistry(const AccountsRegistry&) = delete;
    AccountsRegistry& operator=(const AccountsRegistry&) = delete;

    // --- the map ---

    // The registered context of the database id; null when none.
    boost::shared_ptr<AccountContext> find(const boost::uuids::uuid& id) const;
    // The registered contexts in key order.
    std::vector<boost::shared_ptr<AccountContext>> contexts() const;
    std::vector<boost::uuids::uuid> ids() const;
    std::size_t size() const;
    // The registered context, else the one attached to the account.
    boost::weak_ptr<AccountContext> contextOf(const boost::shared_ptr<const Account>& account) const;
    void attach(const boost::shared_ptr<Account>& account, const boost::weak_ptr<AccountContext>& context);

    // A loading run closes the gate from its start until it ends: the map's
    // readers and writers on other threads than the engine main thread wait
    // for it to open, so that they see the loaded accounts. The run and
    // what it calls pass; the contexts of bare accounts never wait.
    void closeGate();
    void openGate();

    // --- account operations, as Core's members of the same names ---

    bool add(const boost::shared_ptr<Account>& account);
    bool update(const boost::shared_ptr<Account>& account);
    void setEnabled(const boost::shared_ptr<Account>& account, bool enabled);
    bool remove(const boost::shared_ptr<Account>& account);
    // Drops every context and disposes its account.
    void clear();
    void addRelationship(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                         DatabaseRelationshipType type, long long timestamp);
    void load(const OnLoadingProgress& progress);

private:
    // Lock order: mutex_ is taken while no other engine lock is held, and
    // nothing that may call out (a context, an account, a callback, the
    // database) runs under it.
    std::unique_lock<std::mutex> lock() const;
    boost::shared_ptr<AccountContext> registerContext(const boost::uuids::uuid& id,
                                                      const boost::shared_ptr<Account>& account);
    void removalCompleted(const boost::shared_ptr<Account>& account,
                          const boost::optional<boost::uuids::uuid>& id);

    Core& core_;
    mutable std::mutex mutex_;
    mutable std::condition_variable gateOpened_;
    bool gateClosed_ = false;
    std::map<boost::uuids::uuid, boost::shared_ptr<AccountContext>> accounts_;
    std::map<const Account*, boost::weak_ptr<AccountContext>> attached_;
};

} // namespace instagramcommunity
} // namespace velquor
