#pragma once

// An Instagram user as the engine knows it.

#include <string>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;

class User
{
public:
    // A user known only by name and numeric id.
    static boost::shared_ptr<User> create(const boost::shared_ptr<Core>& core,
                                          const boost::shared_ptr<Account>& account,
                                          const std::string& userName, const std::string& userId);

    User(const std::string& userName, const std::string& userId);
    virtual ~User();

    // The numeric Instagram id, as text.
    std::string userId() const;
    std::string userName() const;

private:
    std::string userName_;
    std::string userId_;
};

} // namespace instagramcommunity
} // namespace velquor
