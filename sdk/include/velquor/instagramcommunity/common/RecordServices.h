#pragma once

// What the user and post records need of the engine besides the basics:
// request performers, user caches, the photo identity maps, the user-picture
// folder, the readers a record hands out, the classifiers, an account's
// unfollow list, and the Core itself as the opaque handle a record gives
// back.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/EngineBasics.h>
#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
namespace http
{
class HttpRequestPerform;
} // namespace http

namespace instagramml
{
class AccountClassificator;
} // namespace instagramml

namespace instagramcommunity
{

class Account;
class Core;
struct PhotoIdentities;
class ReceiveComments;
class UserCache;
class UserPosts;

class RecordServices : public virtual EngineBasics
{
public:
    // The account's own performer, else the engine's plain one.
    virtual boost::shared_ptr<http::HttpRequestPerform>
    requestPerformer(const boost::shared_ptr<Account>& account) = 0;
    // The cache of the account's live context, else the engine's own.
    virtual boost::shared_ptr<UserCache> userCache(const boost::shared_ptr<Account>& account) const = 0;
    // Where a user's picture file of that name is kept.
    virtual std::string userPath(const std::string& name) const = 0;
    // The engine's photo records by id and by code.
    virtual PhotoIdentities& photoIdentities() = 0;
    // The readers of a post's comments and of a user's posts.
    virtual boost::shared_ptr<ReceiveComments> receiveComments(const boost::shared_ptr<Account>& account,
                                                               const std::string& code) = 0;
    virtual boost::shared_ptr<UserPosts> userPosts(const boost::shared_ptr<Account>& account,
                                                   const std::string& userName) = 0;
    // The classifier built for the target; null when there is none.
    virtual boost::shared_ptr<instagramml::AccountClassificator>
    getAccountClassificator(TargetVariable target) const = 0;
    // Whether the account's unfollow list holds that Instagram id: false for
    // an empty id or an account without a live context. For the records,
    // which may not see the account's context.
    virtual bool unfollowListHolds(const boost::shared_ptr<const Account>& account,
                                   const std::string& userId) const = 0;
    // The Core behind these services, handed on to callers above the lower
    // areas (a record's getCore); empty once it is gone.
    virtual boost::shared_ptr<Core> owningCore() = 0;

protected:
    ~RecordServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
