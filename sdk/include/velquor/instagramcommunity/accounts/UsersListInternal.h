#pragma once

// One account's stored user list of one relationship type (black list,
// unfollow list): the members' Instagram ids in memory for quick tests,
// every change mirrored into the RelationshipUsers rows and announced
// through signals.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <boost/enable_shared_from_this.hpp>
#include <boost/functional/hash.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>

namespace velquor
{
namespace instagramcommunity
{

class Photo;
class WorkerServices;

class UsersListNotifier
{
public:
    typedef boost::signals2::signal<void(const boost::shared_ptr<User>&)> Signal;

    Signal& addedSignal() { return added_; }
    Signal& removedSignal() { return removed_; }
    // Emitted under the list's lock: a slot must not call back into the list.
    Signal& loadedSignal() { return loaded_; }

private:
    Signal added_;
    Signal removed_;
    Signal loaded_;
};

class UsersListInternal : public UsersListBase,
                          public UsersListNotifier,
                          public boost::enable_shared_from_this<UsersListInternal>
{
public:
    enum UpdateDbType : int
    {
        Added = 0,
        Removed = 1,
    };

    // Empty until load.
    static boost::shared_ptr<UsersListInternal> create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       DatabaseRelationshipType type);

    ~UsersListInternal() override;

    // Reads the stored members once; a failure is logged ("start error: %1%")
    // and the next call reads again.
    void load();
    // Refreshes the user, then stores it and emits added; returns before.
    // A member, or a user whose id stays empty, changes nothing. A failed
    // database write leaves the members as they were and emits nothing.
    void add(const boost::shared_ptr<User>& user) override;
    // Refreshes the post, then adds its owner.
    void add(const boost::shared_ptr<Photo>& photo);
    // At once; emits removed unless the database write failed.
    void remove(const boost::shared_ptr<User>& user) override;

    // By Instagram id, exact; false for a null user or an empty id.
    bool check(const std::string& userId) const;
    bool check(const boost::shared_ptr<User>& user) const;

    DatabaseRelationshipType type() const;
    // Emits loaded for every user read by load(), removed ones included.
    void receive();

protected:
    UsersListInternal(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<Account>& account, DatabaseRelationshipType type);

private:
    struct Entry
    {
        std::int64_t timestamp = 0;
        boost::shared_ptr<User> user;
    };

    bool checkImpl(const std::string& userId) const;
    bool checkImpl(const boost::shared_ptr<User>& user) const;
    void onRefreshed(const boost::shared_ptr<User>& user);
    // The database mirror of one change; false when a write failed.
    bool updateDb(const boost::shared_ptr<User>& user, UpdateDbType kind);

    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::unordered_set<std::string> ids_;
    const boost::weak_ptr<WorkerServices> core_;
    const boost::weak_ptr<Account> account_;
    std::unordered_map<boost::uuids::uuid, Entry, boost::hash<boost::uuids::uuid>> entries_;
    const DatabaseRelationshipType type_;
};

} // namespace instagramcommunity
} // namespace velquor
