#pragma once

// One account's stored user list of one relationship type (black list,
// unfollow list), over its RelationshipUsers rows.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/DatabaseEntries.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class Photo;
class User;

class UsersListInternal
{
public:
    // Empty until load.
    static boost::shared_ptr<UsersListInternal> create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       DatabaseRelationshipType type);

    UsersListInternal(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                      DatabaseRelationshipType type);
    virtual ~UsersListInternal();

    // Reads the stored users; a failure is logged ("start error: %1%") and
    // leaves the list as it was.
    void load();
    // Stored at once; a user without an Instagram id is ignored. Database
    // errors pass to the caller.
    virtual void add(const boost::shared_ptr<User>& user);
    virtual void remove(const boost::shared_ptr<User>& user);
    // The post's author.
    void add(const boost::shared_ptr<Photo>& photo);

    // By Instagram id; false for a null user or an empty id.
    bool check(const std::string& userId) const;
    bool check(const boost::shared_ptr<User>& user) const;

    DatabaseRelationshipType type() const;
    std::vector<boost::shared_ptr<User>> users() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    const DatabaseRelationshipType type_;
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<User>> users_;
    std::set<std::string> ids_;
};

} // namespace instagramcommunity
} // namespace velquor
