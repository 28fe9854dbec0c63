#pragma once

// One managed Instagram account.

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account
{
public:
    static boost::shared_ptr<Account> create(const boost::optional<boost::uuids::uuid>& identifier);

    explicit Account(const boost::optional<boost::uuids::uuid>& identifier);
    virtual ~Account();

    // The database identity; absent while the account has not been stored.
    boost::optional<boost::uuids::uuid> identifier() const;

private:
    boost::optional<boost::uuids::uuid> identifier_;
};

} // namespace instagramcommunity
} // namespace velquor
