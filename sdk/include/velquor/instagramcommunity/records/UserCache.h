#pragma once

// Weak references to the live user records of one scope (one account, or the
// engine as a whole), found by user name, Instagram id or database uuid. It
// never keeps a record alive; an entry whose record died goes when a lookup
// meets it. Every operation holds the cache's one mutex.

#include <memory>

#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagram
{
struct UserDescription;
} // namespace instagram

namespace instagramcommunity
{

class UserImpl;

class UserCache
{
public:
    UserCache();
    UserCache(UserCache&& other) noexcept;
    UserCache(const UserCache&) = delete;
    UserCache& operator=(const UserCache&) = delete;
    ~UserCache();

    // By user name, else by Instagram id; live records only.
    boost::shared_ptr<UserImpl> get(const instagram::UserDescription& description) const;
    boost::shared_ptr<UserImpl> get(const boost::uuids::uuid& id) const;
    // Registers the record or brings its keys up to date; a record has one
    // entry at most.
    void update(boost::shared_ptr<UserImpl> user) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace instagramcommunity
} // namespace velquor
