#pragma once

// The live state of one account while the engine works with it.

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class LabeledTimingEventsImpl;
class UserCache;

class AccountContext : public boost::enable_shared_from_this<AccountContext>
{
public:
    // Made through here so that the core can hand it out.
    static boost::shared_ptr<AccountContext> create(const boost::shared_ptr<Core>& core,
                                                    const boost::shared_ptr<Account>& account);

    AccountContext(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account);
    virtual ~AccountContext();

    // The account's labelled events, loaded from the last window of the log.
    const boost::shared_ptr<LabeledTimingEventsImpl>& timingEvents() const;
    // The account's own user records.
    const boost::shared_ptr<UserCache>& userCache() const;

    // One extra poll of the activity feed, then callback. Without a feed
    // session there is nothing to poll and the callback runs at once.
    virtual void pollActivityFeed(boost::function<void()> callback);

private:
    boost::weak_ptr<Core> core_;
    boost::weak_ptr<Account> account_;
    boost::shared_ptr<LabeledTimingEventsImpl> timingEvents_;
    boost::shared_ptr<UserCache> userCache_;
};

} // namespace instagramcommunity
} // namespace velquor
