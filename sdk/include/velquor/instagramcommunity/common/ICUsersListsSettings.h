#pragma once

// Refresh intervals of the followers and following lists and of their users
// one by one.

#include <chrono>

#include <boost/shared_ptr.hpp>
#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagramcommunity
{

class UsersListsSettings
{
public:
    virtual std::chrono::nanoseconds updateFollowingInterval() const = 0;
    virtual std::chrono::nanoseconds updateFollowersInterval() const = 0;
    virtual bool updateUsersEnabled() const = 0;
    virtual std::chrono::nanoseconds updateUserInterval() const = 0;
    virtual std::chrono::nanoseconds updateUserIntervalInit() const = 0;
    virtual std::chrono::nanoseconds updateUserIntervalLoading() const = 0;
    virtual ~UsersListsSettings() = default;
};

// The built-in values: 60 min, 180 min, false, 60 s, 1.2 s, 6 s.
class UsersListsSettingsBase : public UsersListsSettings
{
public:
    UsersListsSettingsBase();

    std::chrono::nanoseconds updateFollowingInterval() const override { return updateFollowingInterval_; }
    std::chrono::nanoseconds updateFollowersInterval() const override { return updateFollowersInterval_; }
    bool updateUsersEnabled() const override { return updateUsersEnabled_; }
    std::chrono::nanoseconds updateUserInterval() const override { return updateUserInterval_; }
    std::chrono::nanoseconds updateUserIntervalInit() const override { return updateUserIntervalInit_; }
    std::chrono::nanoseconds updateUserIntervalLoading() const override { return updateUserIntervalLoading_; }

protected:
    std::chrono::nanoseconds updateFollowingInterval_;
    std::chrono::nanoseconds updateFollowersInterval_;
    bool updateUsersEnabled_ = false;
    std::chrono::nanoseconds updateUserInterval_;
    std::chrono::nanoseconds updateUserIntervalInit_;
    std::chrono::nanoseconds updateUserIntervalLoading_;
};

// Reads the six keys (intervals in minutes, numbers or numeric texts); a key
// that is absent, null or unreadable keeps its built-in value. Never throws
// for the content of the value.
class UsersListsSettingsFromJson : public UsersListsSettingsBase
{
public:
    explicit UsersListsSettingsFromJson(const nlohmann::json& json);

    static boost::shared_ptr<UsersListsSettings> create(const nlohmann::json& json);
};

} // namespace instagramcommunity
} // namespace velquor
