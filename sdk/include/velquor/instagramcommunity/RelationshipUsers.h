#pragma once

// Followers and following lists of an account. Fetching the lists comes
// with the lists themselves; until then the layers are built and chained
// the way the account context uses them, and report nothing.

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

// A list that reports (user, added or removed) pairs.
class RelationshipUsers
{
public:
    virtual ~RelationshipUsers();

    // One that reports nothing.
    static boost::shared_ptr<RelationshipUsers> createFake();
};

class RelationshipUsersBase
{
public:
    enum RelationshipType : int
    {
        Following = 1,
        Followers = 2,
    };

    virtual ~RelationshipUsersBase();
};

// Fetches one user's following or followers list.
class RelationshipUsersImpl : public RelationshipUsersBase, public RelationshipUsers
{
public:
    RelationshipUsersImpl(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                          std::string userName, RelationshipUsersBase::RelationshipType type);

    const std::string& userName() const;
    RelationshipType type() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    std::string userName_;
    RelationshipType type_;
};

// Keeps the unfollow list in step with the users followed through the
// program, over a following fetcher.
class RelationshipUsersAutoUnfollowList : public RelationshipUsers
{
public:
    RelationshipUsersAutoUnfollowList(const boost::shared_ptr<Core>& core,
                                      const boost::shared_ptr<Account>& account,
                                      const boost::shared_ptr<RelationshipUsersImpl>& source);

    const boost::shared_ptr<RelationshipUsersImpl>& source() const;

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    boost::shared_ptr<RelationshipUsersImpl> source_;
};

// Passes a source's results to several subscribers.
class RelationshipUsersWrapper : public RelationshipUsers
{
public:
    RelationshipUsersWrapper(const boost::shared_ptr<Core>& core,
                             const boost::shared_ptr<RelationshipUsersImpl>& source);
    RelationshipUsersWrapper(const boost::shared_ptr<Core>& core,
                             const boost::shared_ptr<RelationshipUsersAutoUnfollowList>& source);

    const boost::shared_ptr<RelationshipUsers>& source() const;

private:
    boost::weak_ptr<Core> core_;
    boost::shared_ptr<RelationshipUsers> source_;
};

} // namespace instagramcommunity
} // namespace velquor
