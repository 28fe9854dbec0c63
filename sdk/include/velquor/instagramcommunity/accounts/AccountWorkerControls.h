#pragma once

// What an account's context asks of the action queue and the activity poll it
// owns. The two live in the areas above the accounts and implement these; the
// context makes them through its AccountServices.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class ActionsRestrictionRules;

class AccountQueueControl
{
public:
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setRestriction(const boost::shared_ptr<ActionsRestrictionRules>& rules) = 0;

protected:
    // Never deleted through this interface: its owner keeps the queue.
    ~AccountQueueControl() = default;
};

class AccountPollControl
{
public:
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Every pass goes to the standard handler, for as long as the poll lives;
    // the handler holds the poll weakly.
    virtual void runWithDefaultHandler() = 0;
    // One pass to the standard handler, then done, then the poll stops; the
    // poll keeps itself alive until that pass.
    virtual void runOnce(const boost::function<void()>& done) = 0;

protected:
    ~AccountPollControl() = default;
};

} // namespace instagramcommunity
} // namespace velquor
