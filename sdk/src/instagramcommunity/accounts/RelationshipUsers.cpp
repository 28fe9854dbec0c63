#include <velquor/instagramcommunity/RelationshipUsers.h>

#include <utility>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

class FakeRelationshipUsers : public RelationshipUsers
{
};

} // namespace

RelationshipUsers::~RelationshipUsers() = default;

boost::shared_ptr<RelationshipUsers> RelationshipUsers::createFake()
{
    return boost::make_shared<FakeRelationshipUsers>();
}

RelationshipUsersBase::~RelationshipUsersBase() = default;

RelationshipUsersImpl::RelationshipUsersImpl(const boost::shared_ptr<Core>& core,
                                             const boost::shared_ptr<Account>& account, std::string userName,
                                             RelationshipUsersBase::RelationshipType type)
    : core_(core), account_(account), userName_(std::move(userName)), type_(type)
{
}

const std::string& RelationshipUsersImpl::userName() const
{
    return userName_;
}

RelationshipUsersBase::RelationshipType RelationshipUsersImpl::type() const
{
    return type_;
}

RelationshipUsersAutoUnfollowList::RelationshipUsersAutoUnfollowList(
    const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
    const boost::shared_ptr<RelationshipUsersImpl>& source)
    : core_(core), account_(account), source_(source)
{
}

const boost::shared_ptr<RelationshipUsersImpl>& RelationshipUsersAutoUnfollowList::source() const
{
    return source_;
}

RelationshipUsersWrapper::RelationshipUsersWrapper(const boost::shared_ptr<Core>& core,
                                                   const boost::shared_ptr<RelationshipUsersImpl>& source)
    : core_(core), source_(source)
{
}

RelationshipUsersWrapper::RelationshipUsersWrapper(
    const boost::shared_ptr<Core>& core, const boost::shared_ptr<RelationshipUsersAutoUnfollowList>& source)
    : core_(core), source_(source)
{
}

const boost::shared_ptr<RelationshipUsers>& RelationshipUsersWrapper::source() const
{
    return source_;
}

} // namespace instagramcommunity
} // namespace velquor
